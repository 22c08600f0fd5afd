// The push client against the testbed's broadcast servers on loopback: the
// synthetic camera stepped by hand (manual pacing), the frames read back by
// the media server and played by the live player on a manual clock; the
// failures' states and texts; congestion; timestamp continuation.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "../../support/TempSandbox.h"
#include "ClientFixture.h"
#include "live/engine/AVCamera.h"
#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/LivePlayClient.h"
#include "live/engine/MediaFrame.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "testbed/AppServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"
#include "tests/live/engine/PushSupport.h"

using namespace live::engine;
using platform::media::CaptureSession;

namespace {

struct CameraEvents : AVCameraDelegate, AVCameraDataSource {
    std::mutex m;
    std::optional<LiveParams> params;
    std::vector<std::pair<int, int>> live, network, preview;
    std::vector<std::string> errors;
    std::vector<ServerAddress> servers;
    int focus = 0;
    std::optional<LiveParams> avCameraLiveParams() override { return params; }
    void avCameraErrorCallback(int, const std::string& message) override { errors.push_back(message); }
    void avCameraLiveStateDidChangeCallback(int n, int o) override { live.emplace_back(n, o); }
    void avCameraNetworkStateDidChangeCallback(int n, int o) override { network.emplace_back(n, o); }
    void avCameraPreviewStateDidChangeCallback(int n, int o) override { preview.emplace_back(n, o); }
    void avCameraAdjustingFocusCallback() override { ++focus; }
    void avCameraGetMSCallback(const ServerAddress& s) override {
        std::lock_guard lock(m);
        servers.push_back(s);
    }
};

constexpr std::int64_t kLookupID = 1003;  // found through GetMS
constexpr std::int64_t kDirectID = 160;   // the scheduling server is its media server

}  // namespace

class PushClientTest : public enginetest::ManualClockTest {
protected:
    void SetUp() override {
        testbed::media::quietMediaLogs();
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::Manual);
        testbed::AppServer::Options o;
        o.dataDir = sandbox_ / "bed";
        o.log = false;
        app_ = std::make_unique<testbed::AppServer>(o);
        ASSERT_GT(app_->start(0), 0) << app_->error();
        auto broadcast = [this](std::int64_t id) { return app_->school().broadcast(id); };
        media_ = std::make_unique<testbed::MediaServer>(
            testbed::MediaServer::Options{broadcast, "", sandbox_ / "pushed", false});
        ASSERT_GT(media_->start(0), 0);
        testbed::SchedulingServer::Options s;
        s.broadcast = broadcast;
        s.mediaPort = media_->port();
        scheduling_ = std::make_unique<testbed::SchedulingServer>(s);
        ASSERT_GT(scheduling_->start(0), 0);
        app_->setLiveServers({"127.0.0.1", scheduling_->port(), media_->port(), 0});
        ManualClockTest::SetUp();
        events_ = std::make_shared<CameraEvents>();
        events_->params = params(kLookupID);
        ASSERT_TRUE(events_->params);
        camera_ = AVCamera::create();
        camera_->setDelegate(events_);
        camera_->setDataSource(events_);
    }
    void TearDown() override {
        if (camera_) camera_->shutdown();
        camera_.reset();
        ManualClockTest::TearDown();
        scheduling_.reset();
        media_.reset();
        app_.reset();
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::RealTime);
    }

    std::optional<LiveParams> params(std::int64_t id) {
        httplib::Client c("127.0.0.1", app_->port());
        auto res = c.Get("/LiveAPI/Client/GetSS?ClientType=1&LiveID=" + std::to_string(id));
        if (!res || res->status != 200) return std::nullopt;
        return LiveParams::fromSchedulingReply(platform::json::parse(res->body), std::uint64_t(id));
    }

    void preview() {
        camera_->startup();
        ASSERT_TRUE(pump([&] { return camera_->previewState() == AVCamera::kPreviewRunning; }));
    }
    // Waits for this start's own report of running: right after a stop the
    // state may still read running from the live before, and pictures stepped
    // before the new encoder is up are dropped.
    void goLive() {
        const std::size_t seen = events_->live.size();
        camera_->startLive();
        ASSERT_TRUE(pump(
            [&] {
                for (std::size_t i = seen; i < events_->live.size(); ++i)
                    if (events_->live[i].first == AVCamera::kLiveRunning) return true;
                return false;
            },
            10));
    }
    testbed::MediaServer::PushSession lastPush() {
        auto all = media_->pushSessions();
        return all.empty() ? testbed::MediaServer::PushSession{} : all.back();
    }
    // Steps the camera, each picture once the one before it has reached the
    // server (a frame leaves when the next picture's first unit is read).
    void pushPictures(int count) {
        for (int i = 0; i < count; ++i) {
            const auto before = lastPush().videoFrames;
            ASSERT_TRUE(camera_->session()->step());
            if (pushed_++ == 0) continue;
            ASSERT_TRUE(pump([&] { return lastPush().videoFrames > before || !events_->errors.empty(); }, 10))
                << "picture " << pushed_;
        }
    }

    TempSandbox sandbox_;
    std::unique_ptr<testbed::AppServer> app_;
    std::unique_ptr<testbed::MediaServer> media_;
    std::unique_ptr<testbed::SchedulingServer> scheduling_;
    std::shared_ptr<CameraEvents> events_;
    std::shared_ptr<AVCamera> camera_;
    int pushed_ = 0;
};

TEST_F(PushClientTest, APushIsPlayedByAViewerFrameByFrameWithTheCaptureTimesAsPts) {
    auto audio = std::make_shared<AudioUnitPlayer>(AudioUnitPlayer::Output::Manual);
    auto viewer = LivePlayClient::create(audio);
    auto renderer = std::make_shared<enginetest::RecordingRenderer>();
    viewer->setRenderer(renderer);
    viewer->setLiveParams(params(kLookupID));
    viewer->load();
    ASSERT_TRUE(viewer->play());
    ASSERT_TRUE(pump([&] { return media_->viewerCount(kLookupID) == 1; }));

    preview();
    goLive();
    ASSERT_EQ(events_->servers.size(), 1u);
    EXPECT_EQ(events_->servers[0].port, media_->port());
    constexpr int kPictures = 40;
    pushPictures(kPictures);
    ASSERT_TRUE(pump([&] { return lastPush().videoFrames >= kPictures - 1 && lastPush().audioFrames > 40; }));
    const auto push = lastPush();
    EXPECT_TRUE(push.videoPtsInOrder);
    EXPECT_TRUE(push.audioPtsInOrder);
    EXPECT_EQ(push.width, 1280);
    EXPECT_EQ(push.fps, 25);
    EXPECT_EQ(push.firstVideoPts, 1000000000u);  // the first picture's capture time
    EXPECT_GE(push.firstAudioPts, push.firstVideoPts);

    // The viewer gets every frame, in order, each with its capture time.
    ASSERT_TRUE(
        pump([&] { return viewer->pacer().videoCount() + renderer->pts.size() >= std::size_t(kPictures - 1); }));
    ASSERT_TRUE(advanceUntil([&] { return renderer->pts.size() >= std::size_t(kPictures - 1); }, 5));
    for (std::size_t i = 0; i < renderer->pts.size(); ++i)
        EXPECT_EQ(renderer->pts[i], 1000000000u + 40000u * i) << "frame " << i;

    // On the wire: the first frame is a key frame with SPS and PPS and no SEI.
    std::ifstream in(push.videoFile, std::ios::binary);
    const platform::Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto units = pushtest::nalUnits(stream);
    ASSERT_GE(units.size(), 3u);
    EXPECT_EQ(units[0][0] & 0x1F, 7);
    EXPECT_EQ(units[1][0] & 0x1F, 8);
    EXPECT_EQ(units[2][0] & 0x1F, 5);
    for (const auto& u : units) EXPECT_NE(u[0] & 0x1F, 6);
    viewer->stop();
}

namespace {
platform::Bytes fakeFrame(int type, std::size_t bytes) {
    platform::Bytes f;
    appendMediaFrame(f, std::uint8_t(type), 0, platform::Bytes(bytes, 0x11));
    return f;
}
}  // namespace

// The network state for each backlog, P-frames dropped until the next key
// frame, a key frame never dropped, and the stop past 2,500,000 bytes.
TEST_F(PushClientTest, CongestionDropsPFramesUntilAKeyFrameAndStopsPast2500000Bytes) {
    events_->params = params(kDirectID);
    preview();
    goLive();
    camera_->processFrame(10, 1000.0, fakeFrame(10, 1000));
    ASSERT_TRUE(
        pump([&] { return camera_->bufferLength() > 0 && camera_->bufferLength() == camera_->uploadedLength(); }));
    struct Case {
        std::uint64_t backlog;
        int type;
        int state;
        bool sent;
    };
    const Case cases[] = {
        {500000, 9, 5, true},  {500001, 9, 4, true},   {1500000, 9, 3, true},
        {2000000, 9, 2, true}, {2000001, 9, 1, true},                     // dropping begins; this P-frame still goes
        {0, 9, 1, false},      {0, 8, 1, true},        {0, 10, 1, true},  // the key frame ends it
        {0, 9, 5, true},       {2500000, 10, 1, true},                    // a key frame meeting the congestion is sent
        {0, 9, 1, false},      {0, 10, 1, true},
    };
    double t = 1000.04;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.backlog << " type " << c.type);
        camera_->captureQueue()->sync([&] { camera_->setBacklogForTesting(c.backlog, 0); });
        camera_->processFrame(c.type, t, fakeFrame(c.type, 100));
        t += 0.04;
        camera_->captureQueue()->sync([] {});
        EXPECT_EQ(camera_->networkState(), c.state);
        EXPECT_EQ(camera_->bufferLength() > c.backlog, c.sent);
        ASSERT_TRUE(pump([&] { return camera_->uploadedLength() >= (c.sent ? 100u : 0u); }));
    }
    camera_->captureQueue()->sync([&] { camera_->setBacklogForTesting(2500001, 0); });
    camera_->processFrame(9, t, fakeFrame(9, 100));
    ASSERT_TRUE(pump([&] { return camera_->liveState() == 0 && !events_->errors.empty(); }));
    EXPECT_EQ(events_->errors.back(), "网络不给力,请稍后再试");
    EXPECT_EQ(camera_->networkState(), 0);
}

// A media server that stops reading: the backlog grows, the states go down
// from 5 to 1, and the live ends.
TEST_F(PushClientTest, AServerThatStopsReadingTakesTheStatesFrom5To1AndEndsTheLive) {
    testbed::MediaServer::Script s;
    s.role = testbed::MediaServer::Role::Push;
    s.stopAfterFrames = 1;
    media_->script(s);
    preview();
    goLive();
    double t = 1000.0;
    camera_->processFrame(10, t, fakeFrame(10, 1000));
    // Until the live ends, however much the kernel's buffers take in first.
    for (int i = 0; i < 1500 && camera_->liveState() == 2; ++i) {
        t += 0.04;
        // A key frame now and then: while dropping, only those add to the backlog.
        const int type = i % 10 == 9 ? 10 : 9;
        camera_->processFrame(type, t, fakeFrame(type, 100000));
        camera_->captureQueue()->sync([] {});
        settle(0.002);
    }
    ASSERT_TRUE(pump([&] { return camera_->liveState() == 0 && !events_->errors.empty(); }));
    EXPECT_EQ(events_->errors.back(), "网络不给力,请稍后再试");
    ASSERT_TRUE(pump([&] { return !events_->network.empty() && events_->network.back().first == 0; }));
    // Each change reported once, in order.
    std::vector<int> states;
    int before = 0;
    for (auto [n, o] : events_->network) {
        EXPECT_EQ(o, before) << ::testing::PrintToString(events_->network);
        states.push_back(n);
        before = n;
    }
    // The backlog grows a frame (a fifth of a band) at a time, so on the way
    // down no state is skipped. Until the kernel's buffers are full it may
    // also shrink (writes queued behind a busy socket queue go through), so a
    // state may come back up first.
    ASSERT_GE(states.size(), 2u) << ::testing::PrintToString(states);
    EXPECT_EQ(states.front(), 5) << ::testing::PrintToString(states);
    for (std::size_t i = 1; i + 1 < states.size(); ++i)
        EXPECT_GE(states[i], states[i - 1] - 1) << i << " in " << ::testing::PrintToString(states);
    for (int state = 4; state >= 1; --state) {
        EXPECT_NE(std::count(states.begin(), states.end(), state), 0)
            << state << " in " << ::testing::PrintToString(states);
    }
    EXPECT_EQ(states[states.size() - 2], 1) << ::testing::PrintToString(states);  // dropping, then the end
    EXPECT_EQ(states.back(), 0);
}

TEST_F(PushClientTest, ARefusedLoginAndADroppedConnectionEndTheLiveWithTheirTexts) {
    testbed::MediaServer::Script s;
    s.role = testbed::MediaServer::Role::Push;
    s.resultCode = 500;
    media_->script(s);
    preview();
    camera_->startLive();
    ASSERT_TRUE(pump([&] { return !events_->errors.empty() && camera_->liveState() == 0; }));
    EXPECT_EQ(events_->errors.back(), "请求出错(500)");

    goLive();
    camera_->processFrame(10, 1000.0, fakeFrame(10, 1000));
    media_->dropConnections(kLookupID, testbed::MediaServer::Role::Push);
    for (int i = 0; i < 200 && camera_->liveState() == 2; ++i) {
        camera_->processFrame(9, 1000.04 + 0.04 * i, fakeFrame(9, 50000));
        settle(0.005);
    }
    ASSERT_TRUE(pump([&] { return camera_->liveState() == 0 && events_->errors.size() == 2; }));
    EXPECT_EQ(events_->errors.back().rfind("网络连接断开,", 0), 0u) << events_->errors.back();
}

// Both streams continue from one offset fixed at the first key frame.
// A camera that ends leaves the live running on its sound: the last picture's
// frame waiting for a next picture is no encoder fault.
TEST_F(PushClientTest, ACameraThatEndsLeavesTheLiveRunningOnItsSound) {
    struct FrameLimit {
        FrameLimit() { platform::settings::set("CameraFrameLimit", platform::Value(std::int64_t(10))); }
        ~FrameLimit() { platform::settings::set("CameraFrameLimit", platform::Value(std::int64_t(0))); }
    } limit;
    events_->params = params(kDirectID);
    preview();
    goLive();
    pushPictures(10);
    ASSERT_TRUE(pump([&] { return lastPush().videoFrames >= 9; }));
    const auto soundBefore = lastPush().audioFrames;
    // 4 s on the clock, a buffer of sound at each step (the session says the camera has ended).
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(camera_->session()->step());
        camera_->captureQueue()->sync([] {});
        advance(0.04);
    }
    ASSERT_TRUE(pump([&] { return lastPush().audioFrames >= soundBefore + 100 || !events_->errors.empty(); }))
        << soundBefore << " then " << lastPush().audioFrames;
    EXPECT_TRUE(events_->errors.empty()) << events_->errors.front();
    EXPECT_EQ(camera_->liveState(), AVCamera::kLiveRunning);
    EXPECT_EQ(lastPush().videoFrames, 9);
    EXPECT_TRUE(lastPush().open);
}

// An encoder that can deliver no more ends the live with its text.
TEST_F(PushClientTest, AFailedEncoderEndsTheLiveWithItsText) {
    events_->params = params(kDirectID);
    preview();
    goLive();
    auto other = HWEncoder::create(1280, 720, 25, 100, 800000);
    camera_->avEncoderDidFail(*other, "no encoded data for 2 s");
    ASSERT_TRUE(pump([&] { return camera_->liveState() == AVCamera::kLiveIdle && !events_->errors.empty(); }));
    EXPECT_EQ(events_->errors.back(), AVCamera::kEncoderFailedText);
    ASSERT_TRUE(pump([&] { return !lastPush().open; }));
    // A second report finds nothing left to end.
    camera_->avEncoderDidFail(*other, "again");
    settle();
    EXPECT_EQ(events_->errors.size(), 1u);
}

TEST_F(PushClientTest, ARestartContinuesBothTimestampsFromOneOffset) {
    camera_->captureQueue()->sync([&] {
        camera_->setSavedTimestampsForTesting(100.00, 99.98);
        EXPECT_NEAR(camera_->adjustPTS(10, 5000.00), 100.04, 1e-9);
        EXPECT_NEAR(camera_->adjustPTS(9, 5000.04), 100.08, 1e-9);
        EXPECT_NEAR(camera_->adjustPTS(8, 5000.05), 100.09, 1e-9);
    });

    preview();
    goLive();
    pushPictures(12);
    ASSERT_TRUE(pump([&] { return lastPush().videoFrames >= 11 && lastPush().audioFrames > 5; }));
    // Saved at every completed write, while the live runs and the clock stands
    // still: what the server has last is what a restart after a crash continues from.
    auto& defaults = platform::UserDefaults::standard();
    const std::string videoKey = AVCamera::savedKey(AVCamera::kLastVideoPTSKey, kLookupID);
    const std::string audioKey = AVCamera::savedKey(AVCamera::kLastAudioPTSKey, kLookupID);
    const auto micros = [&](const std::string& key) {
        return std::uint64_t(std::llround(defaults.doubleForKey(key) * 1e6));
    };
    EXPECT_TRUE(pump([&] {
        const auto got = lastPush();
        return micros(videoKey) == got.lastVideoPts && micros(audioKey) == got.lastAudioPts;
    })) << micros(videoKey)
        << " " << lastPush().lastVideoPts << " " << micros(audioKey) << " " << lastPush().lastAudioPts;
    camera_->stopLive();
    ASSERT_TRUE(pump([&] { return camera_->liveState() == AVCamera::kLiveIdle; }));
    camera_->flushSavedTimestampsForTesting();
    const double saved = std::max(defaults.doubleForKey(videoKey), defaults.doubleForKey(audioKey));
    const auto first = lastPush();

    goLive();
    pushed_ = 0;
    pushPictures(12);
    ASSERT_TRUE(pump([&] {
        return media_->pushSessions().size() == 2 && lastPush().videoFrames >= 11 && lastPush().audioFrames > 5;
    }));
    const auto second = lastPush();
    EXPECT_EQ(second.firstVideoPts, std::uint64_t((saved + 0.04) * 1000000.0));
    EXPECT_GT(second.firstVideoPts, first.lastVideoPts);
    // Sound follows the pictures it was captured with, not 40 ms per frame later.
    EXPECT_GE(second.firstAudioPts, second.firstVideoPts);
    EXPECT_LT(second.firstAudioPts - second.firstVideoPts, 100000u);

    // Stopped and started again at once: the restart reads what this live
    // saved, never the values it began from, so no timestamp is sent twice.
    camera_->stopLive();
    goLive();
    // Counted from the new push's frames, not the old one's.
    ASSERT_TRUE(pump([&] { return media_->pushSessions().size() == 3; })) << media_->pushSessions().size();
    pushed_ = 0;
    pushPictures(12);
    ASSERT_TRUE(pump([&] {
        return media_->pushSessions().size() == 3 && lastPush().videoFrames >= 11 && lastPush().audioFrames > 5;
    }));
    const auto third = lastPush();
    EXPECT_GT(third.firstVideoPts, std::max(second.lastVideoPts, second.lastAudioPts));
    EXPECT_GT(third.firstAudioPts, second.lastAudioPts);

    camera_->stopLive();
    ASSERT_TRUE(pump([&] { return camera_->liveState() == AVCamera::kLiveIdle; }));
    camera_->flushSavedTimestampsForTesting();
    AVCamera::removeSavedTimestamps(kLookupID);
    EXPECT_EQ(defaults.objectForKey(videoKey).isAbsent(), true);
}
