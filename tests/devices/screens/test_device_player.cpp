// The device player against the testbed's camera servers on a manual clock: a
// live channel playing with pictures and sound, its pan-tilt-zoom gestures and
// their HTTP commands, talk both ways, every refusal's text, a stream that
// breaks or carries malformed frames, an expired service, and a stop that
// silences everything. The pacing arithmetic is checked on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>

#include "devices/ALPlayer.h"
#include "devices/ALawCodec.h"
#include "devices/DevicePacing.h"
#include "devices/DeviceProtocol.h"
#include "devices/VideoDecoderQueue.h"
#include "net/TidalSocket.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/MusicPlayerController.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/GLView.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/devices/screens/DevicePlayerFixture.h"

using namespace devices;
using testbed::DeviceServer;

namespace {

// ---- Pacing arithmetic ----------------------------------------------------------------------

TEST(DevicePacing, IntervalsFollowTheFrameRateAndTheFramesWaiting) {
    EXPECT_DOUBLE_EQ(deviceDefaultInterval(25), 0.04);
    EXPECT_DOUBLE_EQ(deviceDefaultInterval(30), 0.03333);
    EXPECT_DOUBLE_EQ(deviceDefaultInterval(0), 1.0);  // a reply's rate of 0 counts as 1

    struct Case {
        DevicePlayType type;
        std::size_t waiting;
        bool sound, ptz;
        double expected;
    };
    const Case cases[] = {
        {DevicePlayType::Live, 201, true, false, 0.03},   // more than 8 s waiting with sound
        {DevicePlayType::Live, 200, true, false, 0.04},   // exactly 8 s: unchanged
        {DevicePlayType::Live, 101, false, false, 0.03},  // more than 4 s without sound
        {DevicePlayType::Live, 12, true, false, 0.05},    // under half a second
        {DevicePlayType::Live, 13, true, false, 0.04},
        {DevicePlayType::Live, 300, true, true, 0.02},  // pan-tilt-zoom mode wins
        {DevicePlayType::SharedLive, 5, true, false, 0.05},
        {DevicePlayType::CloudPlayback, 5, true, false, 0.04},  // playback types keep the rate
        {DevicePlayType::CloudPlayback, 500, true, true, 0.04},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(devicePacingInterval(0.04, c.type, c.waiting, 25, c.sound, c.ptz), c.expected, 1e-12)
            << int(c.type) << " " << c.waiting;
}

TEST(DevicePacing, CarriedRemaindersKeepTheAverageRateOnFourMillisecondTicks) {
    // 0.03 s frames on 4 ms ticks: ticks never fall on frame boundaries, yet 100 s
    // of ticks release 100 / 0.03 frames within one.
    for (double interval : {0.04, 0.03, 0.05, 0.02, 1.0 / 3}) {
        PacingClock clock;
        clock.reset(0);
        int released = 0;
        for (int tick = 1; tick <= 25000; ++tick) released += clock.take(tick * kDevicePacingTick, interval);
        EXPECT_NEAR(released, 100 / interval, 1.0) << interval;
    }
}

TEST(DevicePacing, SoundMoreThanASecondAheadIsTrimmed) {
    // 50 frames waiting, nothing in the player, no video: two seconds ahead, all go.
    EXPECT_DOUBLE_EQ(deviceAudioLead(0, 50, 0, 25), 2.0);
    EXPECT_EQ(deviceAudioFramesToDrop(2.0), 50u);
    EXPECT_DOUBLE_EQ(deviceAudioLead(5, 20, 25, 25), 0.0);
    EXPECT_EQ(deviceAudioFramesToDrop(1.01), 26u);
}

TEST(DeviceRequests, ACloudSeekPatchesTheBeginTimeWhereTheRequestHasIt) {
    // A Code of 5 bytes puts the begin time at 23, not at 50 (where the end time
    // and ACode length would be overwritten).
    for (const std::string& code : {std::string("abcde"), std::string(32, 'c'), std::string()}) {
        auto r = *cloudPlaybackRequest(301, 1, code, "20240301080000", "20240301083000", "739412");
        const auto expected = *cloudPlaybackRequest(301, 1, code, "20240301081500", "20240301083000", "739412");
        ASSERT_TRUE(patchSeekTime(r, DevicePlayType::CloudPlayback, "20240301081500")) << code;
        EXPECT_EQ(r, expected) << code;
        EXPECT_EQ(seekTimeOffset(DevicePlayType::CloudPlayback, r), 18 + code.size());
    }
}

// ---- Live play ------------------------------------------------------------------------------

using DevicePlayer = DevicePlayerFixture;

TEST_F(DevicePlayer, ALiveChannelPlaysPicturesAndSoundPacedByTheClock) {
    playLive(301, 2);  // 640x360 at 25 with sound
    EXPECT_EQ(player->videoPlayStatus(), 1);
    EXPECT_EQ(player->errorCode(), -1);
    EXPECT_TRUE(player->hud()->isShowing());
    EXPECT_EQ(events->plays, 1);
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 30; })) << overlayText();
    EXPECT_EQ(player->errorCode(), 0);
    EXPECT_TRUE(player->hasAudio());
    EXPECT_EQ(player->videoFrameRate(), 25);
    EXPECT_FALSE(player->hud()->isShowing());
    EXPECT_TRUE(player->isPacing());
    // The control shows with the first picture and hides 5 s later.
    EXPECT_FALSE(player->playButton()->isHidden());
    EXPECT_TRUE(player->playButton()->isSelected());

    // The picture is the camera's, not black.
    auto view = player->glView();
    const auto pixels = view->picturePixels();
    ASSERT_FALSE(pixels.empty());
    std::size_t lit = 0;
    for (auto p : pixels) lit += ((p >> 8) & 0xff) > 40;
    EXPECT_GT(lit, pixels.size() / 10);

    // Sound went to the sound player: its source has been started (it may be
    // paused now, waiting for video), or it plays silently without a device.
    EXPECT_TRUE(player->audioPlayer()->playStatus() != -1 || !player->audioPlayer()->hasDevice());
    // The tenth picture was handed back as the channel's screenshot.
    ASSERT_FALSE(events->screenshots.empty());
    EXPECT_EQ(events->screenshots.front(), 3012u);

    // Shown pictures come no faster, on average, than the shortest interval of
    // the rules (one picture may trail its release by a tick or two, so single
    // gaps are not judged).
    const auto& shown = player->shownTimes();
    ASSERT_GE(shown.size(), 20u);
    EXPECT_GE((shown.back() - shown.front()) / double(shown.size() - 1), 0.03 - kDevicePacingTick);

    driver->advance(6);
    EXPECT_TRUE(player->playButton()->isHidden());
}

TEST_F(DevicePlayer, AStopSilencesThePlayerForGood) {
    playLive(301, 2);
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 5; }));
    player->stop();
    EXPECT_FALSE(player->isPacing());
    EXPECT_EQ(player->videoPlayStatus(), 0);
    EXPECT_EQ(player->audioPlayer(), nullptr);
    const auto shown = player->videoDecodedCount();
    // Pictures still being decoded and frames still on the way are dropped.
    until([] { return false; }, 0.5);
    EXPECT_EQ(player->videoDecodedCount(), shown);
    EXPECT_EQ(player->videoQueueCount(), 0u);
    EXPECT_GE(events->stops, 1);
    EXPECT_FALSE(player->playButton()->isHidden());  // the play control is offered again
    EXPECT_FALSE(player->playButton()->isSelected());
}

TEST_F(DevicePlayer, PanTiltZoomGesturesSendTheirCommands) {
    playLive(301, 1);
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 2; }));
    // Outside the mode a swipe pages and a pinch does nothing.
    driver->swipe({250, 90}, {60, 90});
    driver->swipe({60, 90}, {250, 90});
    EXPECT_EQ(events->nexts, 1);
    EXPECT_EQ(events->previouses, 1);

    player->callPTZ(true);
    ASSERT_TRUE(player->isPTZing());
    // Each gesture, then the command the device server received for it.
    auto sent = [&](const std::function<void()>& gesture) {
        servers.server().clearRequests();
        gesture();
        if (!until([&] { return !requestsOf(DeviceServer::Kind::Ptz).empty(); }, 5)) return std::string("none");
        const auto bytes = requestsOf(DeviceServer::Kind::Ptz).front().bytes;
        const auto at = bytes.find("/PTZ/301/1/");
        return at == std::string::npos ? bytes : bytes.substr(at + 11, 3);
    };
    auto pinch = [&](double from, double to) {
        auto a = driver->touchDown({160 - from, 90});
        auto b = driver->touchDown({160 + from, 90});
        for (int i = 1; i <= 5; ++i) {
            const double d = from + (to - from) * i / 5;
            driver->touchesMove({{a, {160 - d, 90}}, {b, {160 + d, 90}}});
            driver->advance(0.02);
        }
        driver->touchUp(a);
        driver->touchUp(b);
        driver->advance(0.1);
    };
    EXPECT_EQ(sent([&] { driver->swipe({160, 160}, {160, 20}); }), "100");
    EXPECT_EQ(sent([&] { driver->swipe({160, 20}, {160, 160}); }), "102");
    EXPECT_EQ(sent([&] { driver->swipe({250, 90}, {60, 90}); }), "104");
    EXPECT_EQ(sent([&] { driver->swipe({60, 90}, {250, 90}); }), "106");
    EXPECT_EQ(sent([&] { pinch(30, 90); }), "111");
    EXPECT_EQ(sent([&] { pinch(90, 30); }), "110");
    EXPECT_EQ(events->nexts, 1);  // no paging in the mode

    // Commands below 300 are refused outside the mode.
    player->callPTZ(false);
    servers.server().clearRequests();
    player->ptzControl(100);
    until([] { return false; }, 0.3);
    EXPECT_TRUE(requestsOf(DeviceServer::Kind::Ptz).empty());
}

// ---- Recording and screenshots -------------------------------------------------------------

// The recordings the album holds.
std::vector<std::filesystem::path> albumVideos() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator(platform::media::PhotoLibrary::defaultRoot() + "/Saved Photos", ec))
        if (e.path().extension() == ".mp4" || e.path().extension() == ".MP4") out.push_back(e.path());
    return out;
}

TEST_F(DevicePlayer, ARecordingOfThePlayingChannelReachesTheAlbumAtTheRepliesSizeAndRate) {
    player->callRecord(true);  // nothing plays: nothing starts
    EXPECT_FALSE(player->isRecording());
    playLive(303, 3);  // 640x360 at 15, no sound
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 2; }));

    // Stopped at once, before any key frame: too short, nothing saved.
    player->callRecord(true);
    EXPECT_TRUE(player->isRecording());
    EXPECT_EQ(overlayText(), "开始保存录像到相册");
    player->callRecord(false);
    EXPECT_FALSE(player->isRecording());
    EXPECT_EQ(overlayText(), "保存录像到相册失败,录制时间过短.");
    EXPECT_TRUE(albumVideos().empty());

    player->callRecord(true);
    ASSERT_TRUE(until([&] { return player->mp4Writer().pts() >= 20; }));
    const auto frames = player->mp4Writer().pts();
    player->callRecord(false);
    ASSERT_TRUE(until([&] { return overlayText() == "已经成功将录像保存到相册."; }, 10));
    const auto saved = albumVideos();
    ASSERT_EQ(saved.size(), 1u);
    const platform::Value s =
        platform::json::parse(devfix::run("ffprobe -v error -count_frames -select_streams v -show_entries "
                                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of json '" +
                                          saved[0].string() + "'"))
            .get("streams")
            .at(0);
    EXPECT_EQ(s.get("codec_name").string(), "h264");
    EXPECT_EQ(s.get("width").int64Value(), 640);
    EXPECT_EQ(s.get("height").int64Value(), 360);
    EXPECT_EQ(s.get("r_frame_rate").string(), "15/1");
    EXPECT_EQ(s.get("nb_read_frames").string(), std::to_string(frames));
    EXPECT_TRUE(player->videoPlayStatus() == 1);  // recording never stops the play

    // A stop of the player closes and saves a running recording.
    player->callRecord(true);
    ASSERT_TRUE(until([&] { return player->mp4Writer().pts() >= 1; }));
    player->stop(false);
    EXPECT_FALSE(player->isRecording());
    ASSERT_TRUE(until([&] { return albumVideos().size() == 2; }, 10));
}

TEST_F(DevicePlayer, AScreenshotIsTheNextPictureOfTheChannel) {
    playLive(303, 3);
    // The automatic one at the tenth picture, then one asked for.
    ASSERT_TRUE(until([&] { return events->screenshots.size() == 1; }));
    EXPECT_FALSE(player->isNeedScreenshot());
    const auto shown = player->videoDecodedCount();
    player->screenshot();
    EXPECT_TRUE(player->isNeedScreenshot());
    ASSERT_TRUE(until([&] { return events->screenshots.size() == 2; }));
    EXPECT_EQ(events->screenshots, (std::vector<std::uint64_t>{3033, 3033}));
    EXPECT_LE(player->videoDecodedCount(), shown + 2);
    EXPECT_FALSE(player->isNeedScreenshot());
    // No more come unasked.
    until([] { return false; }, 1);
    EXPECT_EQ(events->screenshots.size(), 2u);
}

// ---- Refusals and broken streams ------------------------------------------------------------

TEST_F(DevicePlayer, EveryResultCodeShowsItsText) {
    const std::pair<int, std::string> cases[] = {
        {300, "该时段没有录像."},           {1400, "该时段没有录像."},           {1403, "该时段没有录像."},
        {2401, "该时段没有录像."},          {400, "当前设备不在线.请稍后再试."}, {401, "设备密码核对错误.请核实."},
        {1401, "设备密码核对错误.请核实."}, {402, "登录已超时.请重新登录."},     {1402, "登录已超时.请重新登录."},
        {403, "视频不在开放时段内."},       {404, "用户连接数已超过上限."},      {777, "命令出错(777).请稍后再试."},
    };
    for (const auto& [code, text] : cases) {
        DeviceServer::Script s;
        s.device = 301;
        s.resultCode = code;
        servers.server().script(s);
        events->errors.clear();
        playLive(301, 2);
        ASSERT_TRUE(until([&] { return !events->errors.empty(); })) << code;
        EXPECT_EQ(events->errors.front().first, code);
        EXPECT_EQ(overlayText(), text) << code;
        EXPECT_EQ(player->videoPlayStatus(), 0);
        EXPECT_TRUE(player->playButton()->isHidden());
        EXPECT_TRUE(player->playbackControlBar()->isHidden());
    }
    // A shared play's 402 is an expired share.
    {
        DeviceServer::Script s;
        s.device = 301;
        s.resultCode = 402;
        servers.server().script(s);
        events->errors.clear();
        player->play("127.0.0.1", std::uint16_t(servers.ports().device), *servers.liveRequest(301, 2),
                     platform::Value::dictionary({{"DeviceID", platform::Value(301)}}), DevicePlayType::SharedLive);
        ASSERT_TRUE(until([&] { return !events->errors.empty(); }));
        EXPECT_EQ(events->errors.front().first, 402);
        EXPECT_EQ(overlayText(), "分享已过期");
    }
    // A delegate that answers for offline devices blanks the 400 text.
    events->notOnLine = true;
    DeviceServer::Script s;
    s.device = 301;
    s.resultCode = 400;
    servers.server().script(s);
    events->errors.clear();
    playLive(301, 2);
    ASSERT_TRUE(until([&] { return !events->errors.empty(); }));
    EXPECT_EQ(overlayText(), "");
}

TEST_F(DevicePlayer, BrokenStreamsEndInTheirTextsAndATapPlaysAgain) {
    struct Case {
        DeviceServer::Script script;
        std::int64_t code;
        std::string text;
    };
    auto script = [](auto set) {
        DeviceServer::Script s;
        s.device = 301;
        set(s);
        return s;
    };
    const Case cases[] = {
        {script([](auto& s) { s.stopAfterFrames = 8; }), 601, "连接断开.请再试."},
        {script([](auto& s) {
             s.fault = DeviceServer::FrameFault::ShortAudio;
             s.faultAfterFrames = 3;
         }),
         503, "Read FrameHeader Error:Audio FrameLength error."},
        {script([](auto& s) {
             s.fault = DeviceServer::FrameFault::Oversized;
             s.faultAfterFrames = 3;
         }),
         502, "Read FrameHeader Error:Video FrameLength is too large.(512001)"},
        {script([](auto& s) {
             s.fault = DeviceServer::FrameFault::UnknownType;
             s.faultAfterFrames = 3;
         }),
         501, "Read FrameHeader Error:Unknow FrameType."},
        {script([](auto& s) { s.width = 2400; }), 500, "Acquisition resolution of the videos error."},
        {script([](auto& s) { s.magic = 0x12345678u; }), 0, "命令出错(0).请稍后再试."},
    };
    for (const auto& c : cases) {
        servers.server().script(c.script);
        events->errors.clear();
        playLive(301, 2);
        ASSERT_TRUE(until([&] { return !events->errors.empty(); })) << c.text;
        EXPECT_EQ(events->errors.front().first, c.code) << c.text;
        EXPECT_EQ(overlayText(), c.text);
        EXPECT_EQ(player->videoPlayStatus(), 0);
        EXPECT_FALSE(player->isPacing());
    }
    // The player is usable again: a tap on it plays the channel.
    servers.server().clearScripts();
    driver->tap({160, 90});
    EXPECT_EQ(player->videoPlayStatus(), 1);
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 3; }));
}

TEST_F(DevicePlayer, AnExpiredServiceIsNotPlayed) {
    const auto past = platform::text::DateFormatter::shared(PlayerViewController::kExpirationFormat)
                          .format({platform::Clock::wallNow().seconds - 1});
    servers.server().clearRequests();
    playLive(301, 2, platform::Value::dictionary({{"ExpirationTime", platform::Value(past)}}));
    EXPECT_EQ(overlayText(), "设备已经到期,请续费.");
    EXPECT_EQ(player->videoPlayStatus(), 0);
    EXPECT_EQ(events->plays, 0);
    until([] { return false; }, 0.2);
    EXPECT_TRUE(servers.server().requests().empty());
}

TEST_F(DevicePlayer, AConnectionThatNeverStoodShowsItsCause) {
    // Nothing listens there any more: the connect is refused.
    const auto port = std::uint16_t(servers.ports().device);
    const auto request = *servers.liveRequest(301, 2);
    servers.server().stop();
    // The overlay's texts as they change: the busy indicator (no text), then
    // the cause, which stays.
    std::vector<std::string> texts;
    auto note = [&] {
        if (texts.empty() || texts.back() != overlayText()) texts.push_back(overlayText());
    };
    player->play("127.0.0.1", port, request, platform::Value::dictionary({{"ChannelID", platform::Value(3012)}}));
    note();
    EXPECT_EQ(player->videoPlayStatus(), 1);
    ASSERT_TRUE(until([&] {
        note();
        return player->videoPlayStatus() == 0;
    }));
    until(
        [&] {
            note();
            return false;
        },
        0.5);
    EXPECT_EQ(texts, (std::vector<std::string>{"", "连接被拒绝.请再试."}));
    EXPECT_TRUE(events->errors.empty());
}

// ---- Talk ----------------------------------------------------------------------------------

TEST_F(DevicePlayer, TalkSendsTheMicrophoneAsALawAfterTheFirstChunkAndPlaysTheDevice) {
    platform::settings::set("AudioTimeScale", platform::Value(8.0));
    player->setTalkCaptureSource(platform::media::makeToneCaptureSource());
    playLive(301, 1);
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 2; }));
    // The device is to be heard: a music volume of 0 becomes 0.5.
    auto& music = platform::media::MusicPlayerController::applicationMusicPlayer();
    music.setVolume(0);
    player->callTalk(true);
    EXPECT_EQ(music.volume(), 0.5);
    const std::size_t queuedBefore = player->audioQueueCount();
    EXPECT_EQ(events->talkStarts, 1);
    EXPECT_EQ(overlayText(), PlayerViewController::kTalkRequestingText);
    ASSERT_TRUE(until([&] {
        auto sessions = servers.server().talkSessions();
        return !sessions.empty() && sessions.back().total >= 3 * kTalkSendLength;
    }));
    EXPECT_TRUE(player->isTalking());
    ASSERT_TRUE(player->talker()->isRecording());
    const auto session = servers.server().talkSessions().back();
    EXPECT_EQ(session.device, 301);
    EXPECT_EQ(session.total % kTalkSendLength, 0u);  // whole 800-byte writes
    // The bytes are the tone's A-law: decoding them gives sound, not silence.
    const auto pcm = ALawCodec::decodeWithData(
        std::span(reinterpret_cast<const std::uint8_t*>(session.received.data()), session.received.size()));
    long peak = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
        peak = std::max<long>(peak, std::labs(std::int16_t(pcm[i] | pcm[i + 1] << 8)));
    EXPECT_GT(peak, 1000);
    // The device's sound is played while the play's own sound is dropped: its
    // chunks come one at a time, the paused player keeps each, and five kept
    // start the source.
    const auto sound = player->audioPlayer();
    ASSERT_TRUE(sound && sound->hasDevice());
    EXPECT_TRUE(until([&] { return sound->playStatus() == 1; }));
    EXPECT_LE(player->audioQueueCount(), queuedBefore);

    player->callTalk(false);
    EXPECT_FALSE(player->isTalking());
    EXPECT_FALSE(player->talker()->isRecording());
    EXPECT_EQ(events->talkStops, 1);
    EXPECT_EQ(overlayText(), PlayerViewController::kTalkStoppedText);
}

TEST_F(DevicePlayer, ARefusedTalkShowsTheTalkText) {
    playLive(301, 1);
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 2; }));
    DeviceServer::Script s;
    s.device = 301;
    s.kind = DeviceServer::Kind::Talk;
    s.resultCode = 403;
    servers.server().script(s);
    // A volume the user set is left as it is.
    auto& music = platform::media::MusicPlayerController::applicationMusicPlayer();
    music.setVolume(0.2);
    player->callTalk(true);
    EXPECT_EQ(music.volume(), 0.2);
    music.setVolume(0.5);
    ASSERT_TRUE(until([&] { return overlayText() == "视频不在开放时段内."; }));
    EXPECT_FALSE(player->isTalking());
    EXPECT_FALSE(player->talker()->isRecording());
    // A wrong header reports code 0.
    s.resultCode.reset();
    s.command = 0x30000001u;
    servers.server().script(s);
    player->callTalk(true);
    ASSERT_TRUE(until([&] { return overlayText() == "命令出错(0).请稍后再试."; }));
}

TEST_F(DevicePlayer, TheMicrophoneWaitsForTheDevicesFirstSoundAndASilentReplyEndsTheTalk) {
    player->setTalkCaptureSource(platform::media::makeToneCaptureSource());
    playLive(301, 1);
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 2; }));
    // A device that only echoes sends nothing first: the talk stands, the
    // microphone never starts and nothing is written.
    DeviceServer::Script s;
    s.device = 301;
    s.kind = DeviceServer::Kind::Talk;
    s.echo = true;
    servers.server().script(s);
    player->callTalk(true);
    ASSERT_TRUE(until([&] { return overlayText() == PlayerViewController::kTalkConnectedText; }));
    until([] { return false; }, 1);
    ASSERT_FALSE(servers.server().talkSessions().empty());
    EXPECT_EQ(servers.server().talkSessions().back().total, 0u);
    EXPECT_TRUE(player->isTalking());
    EXPECT_FALSE(player->talker()->isRecording());
    player->callTalk(false);

    // A reply that does not come within 60 s ends the talk. The clock stands
    // while the request goes out, so the time-out is measured from its start.
    s.echo = false;
    s.delaySeconds = 120;
    servers.server().script(s);
    servers.server().clearRequests();
    auto standing = [&](const std::function<bool()>& condition, double seconds) {
        return platform::dispatch::runUntil(
            [&] {
                driver->settle();
                return condition();
            },
            seconds);
    };
    player->callTalk(true);
    // The reply's time-out runs from when the socket starts reading for it, on
    // the socket's own queue: the server can have the request before that.
    const auto readingTheReply = [&] {
        const auto& sock = player->talker() ? player->talker()->socket() : nullptr;
        long tag = -1;
        if (sock) sock->progressOfReadReturningTag(&tag, nullptr, nullptr);
        return sock && tag == DeviceTalkTag::kRequest;
    };
    ASSERT_TRUE(standing([&] { return !requestsOf(DeviceServer::Kind::Talk).empty() && readingTheReply(); }, 10));
    clock->advance(59.9);
    standing([] { return false; }, 0.2);
    EXPECT_TRUE(player->isTalking());
    clock->advance(0.2);
    ASSERT_TRUE(standing([&] { return !player->isTalking(); }, 10));
    EXPECT_EQ(overlayText(), PlayerViewController::kTalkStoppedText);
    EXPECT_EQ(player->videoPlayStatus(), 1);  // the play goes on
}

TEST(Talker, OneChunkWaitingIsQueuedInThePausedPlayerAndFiveStartTheSound) {
    platform::dispatch::drainMain();
    auto talker = Talker::create({});
    auto sound = std::make_shared<ALPlayer>();
    ASSERT_TRUE(sound->hasDevice());
    talker->setAudioPlayer(sound);
    const platform::Bytes chunk(kTalkChunkLength, 0xD5);
    // Each tick finds the one chunk that came since the last.
    std::vector<int> queued, status;
    for (int i = 0; i < 6; ++i) {
        talker->appendReceivedChunk(chunk);
        talker->playReceivedSound();
        queued.push_back(sound->queuedCount());
        status.push_back(sound->playStatus());
    }
    EXPECT_EQ(queued, (std::vector<int>{1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(status, (std::vector<int>{2, 2, 2, 2, 2, 1}));
    EXPECT_EQ(talker->waitingChunks(), 1u);
}

TEST(Talker, TheJitterRuleKeepsTheBacklogShort) {
    platform::dispatch::drainMain();
    auto talker = Talker::create({});
    auto sound = std::make_shared<ALPlayer>();
    talker->setAudioPlayer(sound);
    const platform::Bytes chunk(kTalkChunkLength, 0xD5);
    // 120 waiting: one plays, the other 119 go.
    for (int i = 0; i < 121; ++i) talker->appendReceivedChunk(chunk);
    talker->playReceivedSound();
    EXPECT_EQ(talker->waitingChunks(), 0u);
    // 50 waiting: two are taken together.
    for (int i = 0; i < 51; ++i) talker->appendReceivedChunk(chunk);
    sound->stop();
    talker->playReceivedSound();
    EXPECT_EQ(talker->waitingChunks(), 49u);
    // Stopping twice is harmless and leaves both queues empty.
    talker->stopRecord();
    talker->stopRecord();
    EXPECT_EQ(talker->waitingChunks(), 0u);
}

}  // namespace
