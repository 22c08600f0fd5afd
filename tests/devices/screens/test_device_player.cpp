// The device player against the testbed's camera servers on a manual clock: a
// live channel playing with pictures and sound, its pan-tilt-zoom gestures and
// their HTTP commands, talk both ways, every refusal's text, a stream that
// breaks or carries malformed frames, an expired service, and a stop that
// silences everything. The pacing arithmetic is checked on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "devices/ALPlayer.h"
#include "devices/ALawCodec.h"
#include "devices/DevicePacing.h"
#include "devices/VideoDecoderQueue.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/media/CaptureSource.h"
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
        {DevicePlayType::Live, 201, true, false, 0.03},           // more than 8 s waiting with sound
        {DevicePlayType::Live, 200, true, false, 0.04},           // exactly 8 s: unchanged
        {DevicePlayType::Live, 101, false, false, 0.03},          // more than 4 s without sound
        {DevicePlayType::Live, 12, true, false, 0.05},            // under half a second
        {DevicePlayType::Live, 13, true, false, 0.04},
        {DevicePlayType::Live, 300, true, true, 0.02},            // pan-tilt-zoom mode wins
        {DevicePlayType::SharedLive, 5, true, false, 0.05},
        {DevicePlayType::CloudPlayback, 5, true, false, 0.04},    // playback types keep the rate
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

    // Sound went to the sound player (its source, or silently without a device).
    EXPECT_TRUE(player->audioPlayer()->isCanOutput() || !player->audioPlayer()->hasDevice());
    // The tenth picture was handed back as the channel's screenshot.
    ASSERT_FALSE(events->screenshots.empty());
    EXPECT_EQ(events->screenshots.front(), 3012u);

    // Shown pictures never come closer than the shortest interval of the rules.
    const auto& shown = player->shownTimes();
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i] - shown[i - 1], 0.03 - 1e-9);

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

// ---- Refusals and broken streams ------------------------------------------------------------

TEST_F(DevicePlayer, EveryResultCodeShowsItsText) {
    const std::pair<int, std::string> cases[] = {
        {300, "该时段没有录像."},          {1400, "该时段没有录像."},
        {1403, "该时段没有录像."},         {2401, "该时段没有录像."},
        {400, "当前设备不在线.请稍后再试."}, {401, "设备密码核对错误.请核实."},
        {1401, "设备密码核对错误.请核实."}, {402, "登录已超时.请重新登录."},
        {1402, "登录已超时.请重新登录."},   {403, "视频不在开放时段内."},
        {404, "用户连接数已超过上限."},     {777, "命令出错(777).请稍后再试."},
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
    servers.server().stop();
    playLive(301, 2);
    ASSERT_TRUE(until([&] { return player->videoPlayStatus() == 0; }));
    EXPECT_TRUE(overlayText() == "连接被拒绝.请再试." || overlayText().empty()) << overlayText() << player->errorCode();
    EXPECT_TRUE(events->errors.empty());
}

// ---- Talk ----------------------------------------------------------------------------------

TEST_F(DevicePlayer, TalkSendsTheMicrophoneAsALawAfterTheFirstChunkAndPlaysTheDevice) {
    platform::settings::set("AudioTimeScale", platform::Value(8.0));
    player->setTalkCaptureSource(platform::media::makeToneCaptureSource());
    playLive(301, 1);
    ASSERT_TRUE(until([&] { return player->videoDecodedCount() >= 2; }));
    player->callTalk(true);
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
    // The device's sound reached the talker and its player while the play's own
    // sound is dropped.
    EXPECT_TRUE(until([&] { return player->talker()->waitingChunks() > 0 || player->audioPlayer()->queuedCount() > 0 ||
                                   !player->audioPlayer()->hasDevice(); }));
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
    player->callTalk(true);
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
