// Playing voice messages: the PlayerManager's paths and its one end report per
// playback, and the RawAudioDataPlayer's pacing and end.

#include <fstream>

#include "chat/PlayerManager.h"
#include "chat/RawAudioDataPlayer.h"
#include "chat/VoiceFileWriter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "tests/chat/test_voice_file_support.h"
#include "tests/platform/media/test_audio_support.h"

namespace {

using namespace chat;
using audiotest::Recorded;
using SteadyClock = std::chrono::steady_clock;

// Counts each end-of-playback report, so a test can check that a caller hears the end exactly
// once, or not at all.
class Listener : public PlayingDelegate {
public:
    void playingStoped() override { stops.add(1); }
    Recorded<int> stops;
};

class VoicePlaybackTest : public audiotest::AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        platform::sandbox::setRoot(path("sandbox"));
    }
    void TearDown() override {
        manager->stopPlaying();
        platform::sandbox::setRoot("");
        AudioTest::TearDown();
    }

    // A voice message file of `seconds` of speech, written by our writer.
    std::string message(const std::string& name, double seconds) {
        // Encodes generated speech through the same writer the recorder uses; the length is passed
        // in bytes, two per PCM element.
        std::string file = path(name);
        auto pcm = voicetest::speechLikePcm(seconds);
        auto writer = Encapsulator::initWithFileName(file);
        writer->prepareForEncapsulating();
        writer->inputPCMDataFromBuffer(pcm.data(), pcm.size() * 2);
        writer->stopEncapsulating(false);
        // Blocks until the writer has finished, so the file is complete before anyone plays it.
        writer->waitUntilIdle();
        return file;
    }

    // Waits to see that nothing more arrives.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
    // Until the voice message now playing has handed sound to its player.
    bool sounding() const {
        // Turns the main loop for up to 5 s until a decapsulator exists and has read more than two
        // packets, so playback is really under way.
        return platform::dispatch::runUntil(
            [this] {
                auto d = manager->decapsulator();
                return d && d->packetNo() > 2;
            },
            5);
    }

    std::shared_ptr<PlayerManager> manager = PlayerManager::sharedManager();
    std::shared_ptr<Listener> first = std::make_shared<Listener>();
    std::shared_ptr<Listener> second = std::make_shared<Listener>();
};

TEST_F(VoicePlaybackTest, WhatCannotBePlayedEndsAtOnceForItsCaller) {
    std::string truncated = message("cut.spx", 1.0);
    // Chops 7 bytes off the end so the file is incomplete.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) - 7);
    std::ofstream(path("words.spx")) << "not a voice message";
    // Each name fails differently: missing file, truncated file, text under a voice extension,
    // missing mp3, and an extension that is not played.
    const char* names[] = {"missing.spx", "cut.spx", "words.spx", "missing.mp3", "note.txt"};
    for (const char* name : names) {
        auto listener = std::make_shared<Listener>();
        manager->playAudioWithFileName(path(name), listener);
        ASSERT_TRUE(listener->stops.waitFor(1)) << name;
        settle();
        // The wait lets a late second report show up; exactly one must have come.
        EXPECT_EQ(listener->stops.size(), 1u) << name;
    }
    // No path, no call.
    manager->playAudioWithFileName("", first);
    settle();
    EXPECT_EQ(first->stops.size(), 0u);
}

TEST_F(VoicePlaybackTest, StopIsSilentAndANewMessageReplacesThePlayingOne) {
    // Sound is played silently and faster than real time, so the 3 s message does not take 3 s.
    useFastSilentAudio(5);
    std::string a = message("a.spx", 3.0), b = message("b.spx", 1.0);
    manager->playAudioWithFileName(a, first);
    ASSERT_TRUE(sounding());
    manager->stopPlaying();
    settle();
    // Stopping on request gives the caller no end report.
    EXPECT_EQ(first->stops.size(), 0u);

    manager->playAudioWithFileName(a, first);
    ASSERT_TRUE(sounding());
    // Replacing a playing message silences it without telling its caller; only the new caller is
    // told, once its shorter message ends.
    manager->playAudioWithFileName(b, second);
    ASSERT_TRUE(second->stops.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // longer than what was left of a
    EXPECT_EQ(first->stops.size(), 0u);
    EXPECT_EQ(second->stops.size(), 1u);
}

TEST_F(VoicePlaybackTest, Mp3PlaysThroughTheAudioPlayerAndSilencesAVoiceMessage) {
    useFastSilentAudio(5);
    std::string mp3 = path("song.mp3");
    // Needs ffmpeg on the path; it writes a 0.5 s, 440 Hz sine tone as mp3.
    ASSERT_EQ(audiotest::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -ac 1 "
                             "-c:a libmp3lame -b:a 32k " +
                             mp3),
              0);
    manager->playAudioWithFileName(message("long.spx", 3.0), first);
    ASSERT_TRUE(sounding());
    manager->playAudioWithFileName(mp3, second);
    EXPECT_NE(manager->avAudioPlayer(), nullptr);
    // The caller of the last playback hears that it is over; the voice message is silenced.
    EXPECT_EQ(first->stops.size(), 1u);
    EXPECT_EQ(manager->decapsulator(), nullptr);
    ASSERT_TRUE(second->stops.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(first->stops.size(), 1u);
    EXPECT_EQ(second->stops.size(), 1u);
}

TEST_F(VoicePlaybackTest, RawPlayerPlaysInRealTimeAndEndsOnceWithTheShortLastPart) {
    struct Case {
        std::size_t bytes;
        double atLeastSeconds;
    };
    // 1 s in 320-byte frames; 2500 bytes end with a 500-byte buffer; 300 bytes
    // are shorter than one buffer's share.
    const Case cases[] = {{16000, 0.8}, {2500, 0.1}, {300, 0.0}};
    for (const auto& c : cases) {
        auto player = RawAudioDataPlayer::create();
        Recorded<int> over;
        platform::ObserverSet observer;
        // Listens only for posts whose object is this player seen as its sink, so other players'
        // notifications are not counted.
        observer.observe(
            kPlayingOverNotification, [&](const platform::Notification&) { over.add(1); },
            static_cast<const RawAudioDataSink*>(player.get()));
        // At 16000 bytes per second the PCM is made 0.01 s longer than needed, so the feeding loop
        // never reads past its end.
        auto pcm = voicetest::speechLikePcm(static_cast<double>(c.bytes) / 16000 + 0.01);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
        auto t0 = SteadyClock::now();
        player->startPlay();
        // Feeds 320-byte pieces with a shorter last one, e.g. 2500 = 7 × 320 + 260.
        for (std::size_t at = 0; at < c.bytes; at += 320)
            player->inputNewDataFromBuffer(bytes + at, std::min<std::size_t>(320, c.bytes - at));
        player->setIsDataInputOver(true);
        ASSERT_TRUE(over.waitFor(1)) << c.bytes;
        // The time from start to the end notification shows the sound is paced: 16000 bytes must
        // take at least 0.8 s, not arrive at once.
        EXPECT_GE(std::chrono::duration<double>(SteadyClock::now() - t0).count(), c.atLeastSeconds) << c.bytes;
        settle();
        EXPECT_EQ(over.size(), 1u) << c.bytes;
        player->stopPlay();
    }
}

}  // namespace
