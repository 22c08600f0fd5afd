// The live player and the replayer as screens embed them, against the testbed's
// own servers on loopback: frame numbers are read back from every picture
// drawn, the sound is watched at the output, the manual clock follows real
// time (the servers send in real time) or jumps over the waits, and each
// failure ends in its code and text on the overlay and at the delegate.

#include <gtest/gtest.h>

#include <algorithm>

#include "EngineBed.h"
#include "PictureReader.h"
#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/EngineMessages.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVReplayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "platform/ui/GLView.h"
#include "ui/ProgressHud.h"

using namespace live::engine;
using namespace enginetest;

namespace {

constexpr int kLoopPictures = 256;  // the testbed's live feed loops this many

constexpr int kKeyInterval = 25;  // a key picture each second

struct Picture {
    double at;  // manual clock
    std::uint64_t pts;
    std::optional<std::uint32_t> number;
};

// Pictures follow the feed in order, 40 ms apart; a player far behind its
// stream drops pictures from its queue, but only up to the next key picture.
// Answers the count missing between the pictures shown; each fault is reported.
int expectInOrder(const std::vector<Picture>& pictures) {
    int dropped = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!pictures[i].number) {
            ADD_FAILURE() << "picture " << i << " shows no number";
            return dropped;
        }
        if (i == 0) continue;
        const std::uint64_t step = pictures[i].pts - pictures[i - 1].pts;
        const auto n = std::uint64_t(step / 40000);
        EXPECT_TRUE(step % 40000 == 0 && n >= 1) << i << ": " << step;
        EXPECT_EQ(*pictures[i].number, (*pictures[i - 1].number + n) % kLoopPictures) << i;
        if (n > 1) {
            EXPECT_EQ(*pictures[i].number % kKeyInterval, 0u) << i << ": a drop ends on a key picture";
            dropped += int(n - 1);
        }
    }
    return dropped;
}

// Every picture a video view draws, with the number it shows.
void watchPictures(const std::shared_ptr<AVVideoPlayerViewController>& player, std::vector<Picture>& out) {
    auto view = player->glView();
    player->on_picture = [&out, view](std::uint64_t pts) {
        out.push_back({platform::Clock::monotonicNow(), pts, frameNumberShown(*view)});
    };
}

struct LiveDelegate : AVLivePlayerWarpperViewControllerDelegate {
    std::vector<std::pair<int, int>> states;
    std::vector<std::pair<std::uint64_t, std::string>> errors;
    void avLivePlayerWarpperViewControllerPlayStateDidChangeCallback(AVLivePlayerWarpperViewController&, int n,
                                                                     int o) override {
        states.emplace_back(n, o);
    }
    void avLivePlayerWarpperViewControllerErrorCallback(AVLivePlayerWarpperViewController&, std::uint64_t code,
                                                        const std::string& m) override {
        errors.emplace_back(code, m);
    }
};

struct ReplayDelegate : AVReplayerWarpperViewControllerDelegate {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> states;
    std::vector<ReplayParamsHeader> headers;
    std::vector<std::uint64_t> played;
    std::vector<std::pair<std::uint64_t, std::string>> errors;
    void avReplayerWarpperViewControllerPlayStateDidChangeCallback(AVReplayerWarpperViewController&, std::uint64_t n,
                                                                   std::uint64_t o) override {
        states.emplace_back(n, o);
    }
    void avReplayerWarpperViewControllerReplayParamsHeaderDidGotCallback(AVReplayerWarpperViewController&,
                                                                         ReplayParamsHeader h) override {
        headers.push_back(h);
    }
    void avReplayerWarpperViewControllerVideoFrameDidPlayCallback(AVReplayerWarpperViewController&,
                                                                  std::uint64_t pts) override {
        played.push_back(pts);
    }
    void avReplayerWarpperViewControllerErrorCallback(AVReplayerWarpperViewController&, std::uint64_t code,
                                                      const std::string& m) override {
        errors.emplace_back(code, m);
    }
};

// ---- Live

class LiveLoopbackTest : public EngineBed {
protected:
    void SetUp() override {
        EngineBed::SetUp();
        ASSERT_TRUE(platform::ui::GLView::isGLAvailable());
        player = AVLivePlayerWarpperViewController::create();
        player->setDelegate(delegate);
        player->view()->setFrame({0, 0, 640, 360});  // 1280 x 720 pixels
        player->videoPlayer()->view()->setFrame(player->view()->bounds());
        watchPictures(player->videoPlayer(), pictures);
    }
    void TearDown() override {
        player->stop();
        player.reset();
        EngineBed::TearDown();
    }
    void setSize(double w, double h) {
        player->view()->setFrame({0, 0, w, h});
        player->videoPlayer()->view()->setFrame(player->view()->bounds());
    }
    bool failed() const { return !delegate->errors.empty(); }
    std::pair<std::uint64_t, std::string> error() const { return delegate->errors.back(); }

    std::shared_ptr<AVLivePlayerWarpperViewController> player;
    std::shared_ptr<LiveDelegate> delegate = std::make_shared<LiveDelegate>();
    std::vector<Picture> pictures;
};

TEST_F(LiveLoopbackTest, ABroadcastPlaysInOrderWithItsSound) {
    ASSERT_NO_FATAL_FAILURE(feedRunning(150));
    const auto params = viewerParams(150);  // 101 to 200: the media server itself
    ASSERT_TRUE(params);
    EXPECT_EQ(params->schedulingServer.port, media->port());
    player->setLiveParams(params);
    EXPECT_EQ(delegate->states, (std::vector<std::pair<int, int>>{{2, 0}}));  // when the view loaded
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->hud()->isShowing());  // the wait
    // 4 s of pictures and more: the first seconds drain the burst a new viewer joins on.
    ASSERT_TRUE(runInRealTime(60.0, [&] { return pictures.size() >= 100; }));
    EXPECT_FALSE(player->hud()->isShowing());
    EXPECT_TRUE(delegate->errors.empty());
    EXPECT_EQ(delegate->states, (std::vector<std::pair<int, int>>{{2, 0}, {1, 2}}));

    // In order: numbers go up with the pts (round the feed's loop), and a
    // picture is missing only where the player's queue let it go.
    EXPECT_LE(expectInOrder(pictures), player->client()->pacer().droppedFrames());
    // Whether each picture is drawn on its time is judged on a manual clock by
    // the pacer's own tests and measured on loopback by the playback bench:
    // in real time here a busy machine (a sanitizer build among other tests)
    // makes any such check a guess.
    // The sound went through the decoder to the output, which plays it.
    const auto sound = player->client()->audioPlayer().stats();
    EXPECT_GT(sound.bytesQueued, 2u * 44100u * 2u);
    EXPECT_GT(sound.bytesPlayed, 1u * 44100u * 2u);

    ASSERT_TRUE(player->stop());
    EXPECT_TRUE(showsBlack(*player->videoPlayer()->glView()));
}

TEST_F(LiveLoopbackTest, ABroadcastFoundThroughTheSchedulingServerLogsInWithItsToken) {
    setSize(320, 180);  // 640 x 360 pixels
    ASSERT_NO_FATAL_FAILURE(feedRunning(1001));
    const auto params = viewerParams(1001);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->schedulingServer.port, scheduling->port());
    player->setLiveParams(params);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(runInRealTime(30, [&] { return pictures.size() >= 30; }));
    EXPECT_LE(expectInOrder(pictures), player->client()->pacer().droppedFrames());
    const auto asked = scheduling->requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].endpoint, "LiveApi/Client/GetMS");
    const auto logins = media->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].token, "直播-7c4e2a90b15d3f68");  // the scheduling token, not the lookup's
    EXPECT_EQ(logins[0].result, 200);
}

TEST_F(LiveLoopbackTest, EachFailureShowsItsCodeAndTextForThreeSeconds) {
    setSize(320, 180);
    struct Case {
        const char* name;
        std::function<void()> script;
        std::uint64_t code;
        std::string text;
        double wait;  // manual seconds to jump after the failure is due
    };
    auto mediaScript = [this](auto edit) {
        return [this, edit] {
            testbed::MediaServer::Script s;
            s.liveId = 1001;
            s.role = testbed::MediaServer::Role::View;
            edit(s);
            media->script(s);
        };
    };
    auto lookupScript = [this](auto edit) {
        return [this, edit] {
            testbed::Script s;
            edit(s);
            scheduling->script("LiveApi/Client/GetMS", s);
        };
    };
    const Case cases[] = {
        {"GetMS code", lookupScript([](testbed::Script& s) { s.resultCode = 10000; }), 10000,
         "直播暂停中，请稍后再试[10000]", 0},
        {"GetMS HTTP error", lookupScript([](testbed::Script& s) { s.httpStatus = 500; }), 10001,
         "直播暂停中，请稍后再试[10001]", 0},
        {"GetMS dropped", lookupScript([](testbed::Script& s) { s.drop = true; }), 10001,
         "直播暂停中，请稍后再试[10001]", 0},
        {"login refused", mediaScript([](auto& s) { s.resultCode = 201; }), 0, "直播暂停中，请稍后再试[201]", 0},
        {"bad magic", mediaScript([](auto& s) { s.magic = 0x12345678u; }), 0, "命令头错误", 0},
        {"long reply", mediaScript([](auto& s) { s.length = 1025u; }), 0, "命令长度异常", 0},
        {"bad command", mediaScript([](auto& s) { s.command = 0x31000001u; }), 0, "命令错误", 0},
        {"bad frame type", mediaScript([](auto& s) {
             s.fault = testbed::MediaServer::Fault::BadType;
             s.faultAfterFrames = 3;
         }),
         0, "帧类型错误", 0},
        {"oversized frame", mediaScript([](auto& s) {
             s.fault = testbed::MediaServer::Fault::Oversized;
             s.faultAfterFrames = 3;
         }),
         20006, "播放停止,请重新播放[20006]", 0},
        {"dropped", mediaScript([](auto& s) { s.dropAfterFrames = 5; }), 20007, "播放停止,请重新播放[20007]", 0},
        {"truncated frame", mediaScript([](auto& s) {
             s.fault = testbed::MediaServer::Fault::Truncated;
             s.faultAfterFrames = 5;
         }),
         20007, "播放停止,请重新播放[20007]", 0},
        {"stops sending", mediaScript([](auto& s) { s.stopAfterFrames = 5; }), 20004, "播放停止,请重新播放[20004]",
         LivePlayClient::kIOTimeout + 0.5},
    };
    ASSERT_NO_FATAL_FAILURE(feedRunning(1001));
    const auto params = viewerParams(1001);
    ASSERT_TRUE(params);
    player->setLiveParams(params);
    for (const auto& c : cases) {
        c.script();
        delegate->errors.clear();
        ASSERT_TRUE(player->play()) << c.name;
        if (c.wait > 0) {
            ASSERT_TRUE(runInRealTime(10, [&] {
                return pictures.size() >= 5 && player->client()->pacer().videoCount() == 0;
            })) << c.name;
            platform::dispatch::runUntil([] { return false; }, 0.1);
            advance(c.wait);
        }
        ASSERT_TRUE(runInRealTime(10, [&] { return failed(); })) << c.name;
        EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{c.code, c.text})) << c.name;
        EXPECT_EQ(player->playState(), LivePlayClient::kStopped) << c.name;
        EXPECT_TRUE(player->hud()->isShowing()) << c.name;
        EXPECT_EQ(player->hud()->labelText(), c.text) << c.name;
        advance(AVLivePlayerWarpperViewController::kErrorShownFor + 0.5);
        EXPECT_FALSE(player->hud()->isShowing()) << c.name;
        media->clearScripts();
        scheduling->clearScripts();
        pictures.clear();
    }

    // A media server that has gone: refused.
    setSize(640, 360);
    player->setLiveParams(viewerParams(150));
    media->stop();
    delegate->errors.clear();
    player->setErrorMessageHidden(true);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(runInRealTime(5, [&] { return failed(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20008, "播放停止,请重新播放[20008]"}));
    EXPECT_FALSE(player->hud()->isShowing());  // no wait left, no message: it still reaches the delegate
}

// ---- Replay

class ReplayLoopbackTest : public EngineBed {
protected:
    void SetUp() override {
        EngineBed::SetUp();
        ASSERT_TRUE(platform::ui::GLView::isGLAvailable());
        replayer = AVReplayerWarpperViewController::create();
        replayer->setDelegate(delegate);
        replayer->view()->setFrame({0, 0, 320, 180});  // 640 x 360 pixels
        replayer->videoPlayer()->view()->setFrame(replayer->view()->bounds());
        watchPictures(replayer->videoPlayer(), pictures);
    }
    void TearDown() override {
        replayer->stop();
        replayer.reset();
        EngineBed::TearDown();
    }
    std::vector<testbed::ReplayServer::Packet> sent(const std::string& name) const {
        std::vector<testbed::ReplayServer::Packet> out;
        for (const auto& p : replay->packets())
            if (p.name == name) out.push_back(p);
        return out;
    }
    bool failed() const { return !delegate->errors.empty(); }
    std::pair<std::uint64_t, std::string> error() const { return delegate->errors.back(); }

    std::shared_ptr<AVReplayerWarpperViewController> replayer;
    std::shared_ptr<ReplayDelegate> delegate = std::make_shared<ReplayDelegate>();
    std::vector<Picture> pictures;
};

using States = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST_F(ReplayLoopbackTest, ARecordingPlaysPausesResumesReconnectsSeeksAndEnds) {
    replayer->setUrlForGetRS(getRS(1002));
    replayer->setVideoID(1002);
    ASSERT_TRUE(replayer->play());
    // The first login makes the recording: the clock stands till it is described.
    ASSERT_TRUE(waitFor([&] { return !delegate->headers.empty() || failed(); }));
    ASSERT_TRUE(runInRealTime(10, [&] { return pictures.size() >= 40; }));
    ASSERT_EQ(delegate->headers.size(), 1u);
    EXPECT_EQ(delegate->headers[0].duration, 60000u);
    EXPECT_EQ(*pictures.front().number, 0u);  // from the start

    // Pause: the server hears it, and once what went to the view before is
    // drawn, nothing more is.
    ASSERT_TRUE(replayer->pause());
    ASSERT_TRUE(waitFor([&] { return sent("pause").size() >= 1 && pictures.size() >= delegate->played.size(); }));
    const std::size_t paused = pictures.size();
    ASSERT_TRUE(runInRealTime(0.5));
    EXPECT_EQ(pictures.size(), paused);
    EXPECT_EQ(sent("pause").size(), 1u);
    ASSERT_TRUE(replayer->play());
    ASSERT_TRUE(runInRealTime(5, [&] { return pictures.size() >= paused + 20; }));
    ASSERT_TRUE(waitFor([&] { return sent("resume").size() >= 1; }));
    EXPECT_EQ(sent("resume").size(), 1u);

    // The connection drops: 3 s later a login after the last frame received.
    // The clock stands while the hang-up is heard, then jumps over the delay.
    replay->dropConnections(1002);
    ASSERT_TRUE(waitFor([&] { return replayer->client()->reconnectTimes() == 1; }));
    const std::uint8_t lastType = replayer->client()->lastFrameType();
    const std::uint64_t lastPts = replayer->client()->lastFramePTS();
    advance(ReplayClient::kReconnectDelay + 0.1);
    ASSERT_TRUE(waitFor([&] { return sent("login").size() >= 2; }));
    EXPECT_EQ(sent("login").size(), 2u);
    const auto relogin = sent("login")[1];
    EXPECT_EQ(relogin.lastFrameType, lastType);
    EXPECT_EQ(relogin.lastFramePts, lastPts);
    const std::size_t before = pictures.size();
    ASSERT_TRUE(runInRealTime(8, [&] { return pictures.size() >= before + 25; }));

    // Seeks: 59 of 60 s is refused, 58 plays the last two seconds.
    EXPECT_FALSE(replayer->seek(59));
    const std::size_t beforeSeek = pictures.size();
    ASSERT_TRUE(replayer->seek(58));
    ASSERT_TRUE(runInRealTime(10, [&] { return replayer->playState() == ReplayClient::kPlayedOut; }));
    // The last pictures may still be on their way to the view when the play ends.
    ASSERT_TRUE(waitFor([&] { return pictures.size() >= delegate->played.size(); }));
    ASSERT_EQ(sent("seek").size(), 1u);
    EXPECT_EQ(sent("seek")[0].seconds, 58);

    // Every picture once and in order up to the seek, then 58 s to the end.
    for (std::size_t i = 1; i < beforeSeek; ++i) EXPECT_EQ(*pictures[i].number, *pictures[i - 1].number + 1) << i;
    std::size_t s = beforeSeek;
    while (s < pictures.size() && pictures[s].number != 58u * 25u) ++s;
    ASSERT_LT(s, pictures.size()) << "no picture of second 58";
    for (std::size_t i = s + 1; i < pictures.size(); ++i) EXPECT_EQ(*pictures[i].number, *pictures[i - 1].number + 1);
    EXPECT_EQ(*pictures.back().number, 60u * 25u - 1u);
    EXPECT_EQ(std::vector(delegate->states.end() - 2, delegate->states.end()), (States{{3, 2}, {5, 3}}));
    EXPECT_FALSE(showsBlack(*replayer->videoPlayer()->glView()));  // the last picture stays
    EXPECT_GT(replayer->client()->audioPlayer().stats().bytesQueued, 0u);
    EXPECT_TRUE(delegate->errors.empty());
}

TEST_F(ReplayLoopbackTest, LookupAndLoginFailuresShowTheirTexts) {
    // A broadcast without a recording: the overlay keeps its own text.
    replayer->setUrlForGetRS(getRS(1001));
    replayer->setVideoID(1001);
    ASSERT_TRUE(replayer->play());
    ASSERT_TRUE(runInRealTime(5, [&] { return failed(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{1007, "获取播放地址失败，请稍后再试[1007]"}));
    EXPECT_EQ(replayer->hud()->labelText(), kNoRecordingText);
    advance(5);
    EXPECT_TRUE(replayer->hud()->isShowing());
    EXPECT_EQ(replayer->playState(), ReplayClient::kStopped);

    // A sign-in that is no longer valid is a code like any other here.
    delegate->errors.clear();
    replayer->setUrlForGetRS(getRS(1002, "wrong"));
    replayer->setVideoID(1002);
    ASSERT_TRUE(replayer->play());
    ASSERT_TRUE(runInRealTime(5, [&] { return failed(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{10000, "获取播放地址失败，请稍后再试[10000]"}));
    EXPECT_EQ(replayer->hud()->labelText(), "获取播放地址失败，请稍后再试[10000]");
    advance(AVReplayerWarpperViewController::kErrorShownFor + 0.5);
    EXPECT_FALSE(replayer->hud()->isShowing());

    // The replay server refuses the login.
    delegate->errors.clear();
    testbed::ReplayServer::Script refuse;
    refuse.resultCode = 201;
    replay->script(refuse);
    replayer->setUrlForGetRS(getRS(1002));
    ASSERT_TRUE(replayer->play());
    ASSERT_TRUE(runInRealTime(5, [&] { return failed(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{201, "请求失败，请稍后再试[201]"}));

    // An application server that is gone: the request fails.
    delegate->errors.clear();
    replayer->setUrlForGetRS(ReplayClient::getRSUrl(
        "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()), "teacher", "123456", 1002));
    ASSERT_TRUE(replayer->play());
    ASSERT_TRUE(runInRealTime(8, [&] { return failed(); }));
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{10001, "获取播放地址失败，请稍后再试[10001]"}));
}

TEST_F(ReplayLoopbackTest, AServerThatKeepsDroppingIsRetriedFiveTimesThenReported) {
    replayer->setUrlForGetRS(getRS(1002));
    replayer->setVideoID(1002);
    testbed::ReplayServer::Script drop;
    drop.dropAfterFrames = 0;  // every login hangs up before a frame
    drop.times = 0;
    replay->script(drop);
    ASSERT_TRUE(replayer->play());
    // The clock stands while the server answers (its first login waits for the
    // recording to be made): only the jumps over the retry delay move it, so
    // no retry can come before the test has seen the one before.
    for (std::uint64_t login = 1; login <= 6; ++login) {
        ASSERT_TRUE(waitFor([&] { return failed() || sent("login").size() >= login; })) << login;
        // The hang-up heard: a retry set, or after the fifth retry the failure.
        ASSERT_TRUE(waitFor([&] { return failed() || replayer->client()->reconnectTimes() >= login; })) << login;
        if (login == 6) break;
        ASSERT_FALSE(failed()) << "after login " << login << ": " << error().second;
        EXPECT_EQ(sent("login").size(), login);
        EXPECT_EQ(replayer->client()->reconnectTimes(), login);
        advance(ReplayClient::kReconnectDelay + 0.1);
    }
    ASSERT_TRUE(failed()) << "a sixth retry: " << replayer->client()->reconnectTimes();
    EXPECT_EQ(sent("login").size(), 6u);  // the first and five retries
    EXPECT_EQ(error(), (std::pair<std::uint64_t, std::string>{20007, "请求失败,请重新播放[20007]"}));
    EXPECT_EQ(replayer->playState(), ReplayClient::kStopped);
}

}  // namespace
