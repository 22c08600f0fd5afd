// The voice recorder end to end: sound from a WAV capture source, faster than
// real time, into a speex file; dates and timers on a manual clock.

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "chat/AudioQueueRecorder.h"
#include "chat/PlayerManager.h"
#include "chat/RecorderManager.h"
#include "chat/VoiceFileReader.h"
#include "chat/VoiceFileWriter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/WavFile.h"
#include "tests/chat/test_voice_file_support.h"
#include "tests/platform/media/test_audio_support.h"

namespace {

using namespace chat;
using audiotest::Recorded;
using platform::media::AudioSession;

struct Finished {
    std::string path;
    double time;
    std::thread::id thread;
};

struct Failed {
    std::string text, path;
};

class RecorderListener : public RecordingDelegate, public PlayingDelegate {
public:
    void recordingFinishedWithFileName(const std::string& filePath, double interval) override {
        finished.add({filePath, interval, std::this_thread::get_id()});
    }
    void recordingTimeout() override {
        timeouts.add(1);
        if (stopOnTimeout) RecorderManager::sharedManager()->stopRecording();
    }
    void recordingStopped() override { stopped.add(std::this_thread::get_id()); }
    void recordingFailed(const std::string& text, const std::string& filePath) override {
        failures.add({text, filePath});
    }
    void levelMeterChanged(float level) override { levels.add(level); }
    void playingStoped() override { playings.add(1); }

    Recorded<Finished> finished;
    Recorded<int> timeouts;
    Recorded<std::thread::id> stopped;
    Recorded<Failed> failures;
    Recorded<float> levels;
    Recorded<int> playings;
    bool stopOnTimeout = false;
};

class VoiceRecorderTest : public audiotest::AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        platform::sandbox::setRoot(path("sandbox"));
        clock = platform::ManualClock::install(platform::Date{1'700'000'000});
        useFastSilentAudio(5);
        voicetest::writeWav(path("voice.wav"), voicetest::speechLikePcm(3.0));
        platform::settings::set("AudioCaptureSource", platform::Value("wav:" + path("voice.wav")));
        AudioSession::sharedInstance().reset();
        recorder->setDelegate(listener);
    }
    void TearDown() override {
        if (recorder->isRecording()) recorder->cancelRecording();
        recorder->audioQueueRecorder().waitUntilIdle();
        recorder->audioQueueRecorder().setCaptureSourceFactory(nullptr);
        recorder->setDelegate({});
        PlayerManager::sharedManager()->stopPlaying();
        platform::ManualClock::uninstall();
        platform::dispatch::drainMain();
        platform::sandbox::setRoot("");
        AudioTest::TearDown();
    }

    // Lets `seconds` of sound be captured, with the clock moving alike.
    void record(double seconds) {
        const double start = recorder->audioQueueRecorder().recordedSeconds();
        for (int i = 1; i * 0.1 <= seconds + 1e-9; ++i) {
            while (recorder->audioQueueRecorder().recordedSeconds() < start + i * 0.1)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock->advance(0.1);
        }
    }

    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<RecorderManager> recorder = RecorderManager::sharedManager();
    std::shared_ptr<RecorderListener> listener = std::make_shared<RecorderListener>();
};

TEST_F(VoiceRecorderTest, ThreeSecondsOfSoundMakeAThreeSecondFileThatPlaysToItsEndOnce) {
    recorder->startRecording();
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_EQ(AudioSession::sharedInstance().category(), platform::media::AudioSessionCategory::PlayAndRecord);
    record(3.0);
    recorder->stopRecording();
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_EQ(listener->stopped.size(), 1u);
    EXPECT_EQ(listener->stopped.items()[0], std::this_thread::get_id());

    ASSERT_TRUE(listener->finished.waitFor(1));
    Finished f = listener->finished.items()[0];
    EXPECT_NE(f.thread, std::this_thread::get_id());  // the writer's thread
    EXPECT_NEAR(f.time, 3.0, 1e-4);
    EXPECT_EQ(f.path, recorder->filename());
    const std::string folder = platform::sandbox::join(platform::sandbox::documents(), "AppFiles");
    EXPECT_TRUE(f.path.starts_with(folder + "/Chat-")) << f.path;
    EXPECT_TRUE(f.path.ends_with(".spx"));
    EXPECT_TRUE(RecorderManager::isSendableLength(f.time));

    // The level meter followed the voice every 0.1 s.
    auto levels = listener->levels.items();
    EXPECT_EQ(levels.size(), 30u);
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.1f);

    auto reader = VoiceFileReader::fromFile(f.path);
    ASSERT_TRUE(reader.ok()) << reader.errorText();
    EXPECT_NEAR(static_cast<double>(reader.totalSamples()) / 8000, 3.0, 0.25);
    // A real decoder agrees.
    if (voicetest::haveTool("speexdec")) {
        ASSERT_EQ(voicetest::run("speexdec " + f.path + " " + path("out.wav")), 0);
        platform::media::WavAudio out;
        ASSERT_TRUE(platform::media::readWavFile(path("out.wav"), out));
        EXPECT_NEAR(out.duration(), 3.0, 0.25);
    }

    PlayerManager::sharedManager()->playAudioWithFileName(f.path, listener);
    ASSERT_TRUE(listener->playings.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener->playings.size(), 1u);
}

TEST_F(VoiceRecorderTest, ARecordingStoppedByItsTimeOutIsKeptAtSixtySeconds) {
    recorder->startRecording();
    record(0.3);
    clock->advance(59.7);
    ASSERT_EQ(listener->timeouts.size(), 1u);
    EXPECT_TRUE(recorder->isRecording());  // the delegate decides
    clock->advance(0.25);                  // the stop comes a moment later
    recorder->stopRecording();
    ASSERT_TRUE(listener->finished.waitFor(1));
    EXPECT_NEAR(listener->finished.items()[0].time, 60.0, 1e-4);
    EXPECT_TRUE(RecorderManager::isSendableLength(listener->finished.items()[0].time));
    EXPECT_EQ(listener->timeouts.size(), 1u);
}

TEST_F(VoiceRecorderTest, InterruptionsAndNewRoutesStopARecordingCategoryChangesDoNot) {
    struct Case {
        const char* what;
        std::function<void()> event;
        bool stops;
    };
    AudioSession& session = AudioSession::sharedInstance();
    const Case cases[] = {
        {"a call comes in",
         [&] { session.simulateInterruption(platform::media::AudioSessionInterruptionState::Began); }, true},
        {"a call ends", [&] { session.simulateInterruption(platform::media::AudioSessionInterruptionState::Ended); },
         false},
        {"headphones in", [&] { session.simulateHeadphones(true); }, true},
        {"headphones out", [&] { session.simulateHeadphones(false); }, true},
        {"category change", [&] { session.setCategory(platform::media::AudioSessionCategory::Playback); }, false},
        {"speaker override",
         [&] { session.overrideOutputAudioPort(platform::media::AudioSessionPortOverride::Speaker); }, true},
    };
    std::size_t reports = 0;
    for (const auto& c : cases) {
        recorder->startRecording();
        ASSERT_TRUE(recorder->isRecording()) << c.what;
        record(0.6);
        const std::size_t stopsBefore = listener->stopped.size();
        c.event();
        EXPECT_EQ(!recorder->isRecording(), c.stops) << c.what;
        EXPECT_EQ(listener->stopped.size(), stopsBefore + (c.stops ? 1 : 0)) << c.what;
        if (recorder->isRecording()) recorder->stopRecording();
        ASSERT_TRUE(listener->finished.waitFor(++reports)) << c.what;
    }
}

TEST_F(VoiceRecorderTest, AFailedStartReportsTheFailureAndLeavesNoFile) {
    // A microphone that cannot be opened.
    recorder->audioQueueRecorder().setCaptureSourceFactory(
        [this] { return platform::media::makeWavCaptureSource(path("missing.wav")); });
    recorder->startRecording();
    // The microphone opens off the main thread: the failure comes back there.
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return listener->failures.size() > 0; }, 5));
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_EQ(listener->failures.size(), 1u);
    EXPECT_EQ(listener->failures.items()[0].text, "程序错误，无法继续录音，请重启程序试试");
    EXPECT_EQ(listener->failures.items()[0].path, recorder->filename());
    recorder->stopRecording();  // what the chat does on letting go
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listener->finished.size(), 0u);
    EXPECT_FALSE(platform::sandbox::fileExists(recorder->filename()));

    // The next start tries again.
    recorder->audioQueueRecorder().setCaptureSourceFactory(nullptr);
    recorder->startRecording();
    EXPECT_TRUE(recorder->isRecording());
    record(0.6);
    recorder->stopRecording();
    ASSERT_TRUE(listener->finished.waitFor(1));
}

TEST_F(VoiceRecorderTest, BackToBackRecordingsEachGetTheirOwnCompleteFile) {
    recorder->startRecording();
    record(0.6);
    const std::string first = recorder->filename();
    recorder->startRecording();  // while recording: ignored
    EXPECT_EQ(recorder->filename(), first);
    recorder->stopRecording();
    recorder->startRecording();  // at once, before the first file is written out
    const std::string second = recorder->filename();
    EXPECT_NE(second, first);
    record(0.6);
    recorder->stopRecording();
    ASSERT_TRUE(listener->finished.waitFor(2));
    auto got = listener->finished.items();
    EXPECT_EQ(got[0].path, first);
    EXPECT_EQ(got[1].path, second);
    for (const auto& f : got) {
        auto reader = VoiceFileReader::fromFile(f.path);
        ASSERT_TRUE(reader.ok()) << f.path << ": " << reader.errorText();
        // The capture runs faster than real time, so a busy machine lets more sound
        // slip in before the stop; what matters is that each file is whole.
        const double seconds = static_cast<double>(reader.totalSamples()) / 8000;
        EXPECT_GE(seconds, 0.55);
        EXPECT_LT(seconds, 5.0);
        EXPECT_NEAR(f.time, 0.6, 1e-4);
    }
}

// A start never waits on the main thread for the last file: with the writer
// still busy, the next recording starts at once, and each file is reported
// later with its own name and length (the first one cut at the time-out).
TEST_F(VoiceRecorderTest, AStartDoesNotWaitForTheLastFile) {
    recorder->startRecording();
    record(0.3);
    clock->advance(59.7);
    ASSERT_EQ(listener->timeouts.size(), 1u);
    clock->advance(0.25);
    const std::string first = recorder->filename();

    // The writer is held up, as by a slow disk, until the second recording ends
    // (or, should the start wait for it after all, until a watchdog lets go).
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> watchdogFired{false};
    std::once_flag once;
    auto letGo = [&] { std::call_once(once, [&] { release.set_value(); }); };
    std::thread watchdog([&] {
        if (released.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return;
        watchdogFired = true;
        letGo();
    });
    recorder->encapsulator()->afterPendingWork([released] { released.wait(); });
    recorder->stopRecording();
    recorder->startRecording();  // returns although the first file is not written yet
    EXPECT_FALSE(watchdogFired) << "the start waited for the last file";
    EXPECT_TRUE(recorder->isRecording());
    const std::string second = recorder->filename();
    EXPECT_NE(second, first);
    record(0.6);
    recorder->stopRecording();
    EXPECT_EQ(listener->finished.size(), 0u);
    letGo();
    watchdog.join();

    ASSERT_TRUE(listener->finished.waitFor(2));
    const auto got = listener->finished.items();
    EXPECT_EQ(got[0].path, first);
    EXPECT_NEAR(got[0].time, 60.0, 1e-4);
    EXPECT_EQ(got[1].path, second);
    EXPECT_NEAR(got[1].time, 0.6, 1e-4);
    for (const auto& f : got) {
        auto reader = VoiceFileReader::fromFile(f.path);
        EXPECT_TRUE(reader.ok()) << f.path << ": " << reader.errorText();
    }
}

// The writer meets a file it cannot write only once the next recording runs:
// the failure names that file, and the next recording goes on and is reported
// finished under its own name.
TEST_F(VoiceRecorderTest, AFileTheWriterCannotWriteIsReportedFailedByItsName) {
    if (!recorder->encapsulator()) {
        recorder->startRecording();
        recorder->cancelRecording();
    }
    // The writer is held until the first recording's path is taken by a folder,
    // so that it meets the folder when it opens the file.
    std::promise<void> release;
    recorder->encapsulator()->afterPendingWork([held = release.get_future().share()] { held.wait(); });
    recorder->startRecording();
    const std::string first = recorder->filename();
    record(0.6);  // sound comes once the recorder has handed the writer the file
    ASSERT_TRUE(std::filesystem::create_directory(first));
    recorder->stopRecording();
    recorder->startRecording();
    const std::string second = recorder->filename();
    release.set_value();

    ASSERT_TRUE(listener->failures.waitFor(1));
    EXPECT_EQ(listener->failures.items()[0].path, first);
    EXPECT_EQ(listener->failures.items()[0].text, kRecordingFailedText);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(std::filesystem::exists(first));
    record(0.6);
    recorder->stopRecording();
    ASSERT_TRUE(listener->finished.waitFor(1));
    EXPECT_EQ(listener->finished.items()[0].path, second);
    EXPECT_EQ(listener->failures.size(), 1u);
}

// Whether the main run loop gets to run work right now.
bool mainLoopTurns() {
    bool ran = false;
    platform::dispatch::mainQueue()->async([&ran] { ran = true; });
    return platform::dispatch::runUntil([&] { return ran; }, 5);
}

// A microphone slow to open holds up neither the main thread nor a stop; the
// recording stopped while it opened is still reported, and the next one, its
// microphone let through, records into its own file.
TEST_F(VoiceRecorderTest, AMicrophoneSlowToOpenHoldsUpNeitherTheMainThreadNorTheStop) {
    auto slow = std::make_shared<audiotest::GatedSource>();
    recorder->audioQueueRecorder().setCaptureSourceFactory([slow] { return slow; });
    recorder->startRecording();
    ASSERT_TRUE(slow->entered.waitFor(1));
    EXPECT_NE(slow->entered.items()[0], std::this_thread::get_id());
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(mainLoopTurns());
    clock->advance(0.1);
    EXPECT_EQ(listener->levels.size(), 1u);  // the meter runs, silent
    recorder->stopRecording();
    EXPECT_EQ(listener->stopped.size(), 1u);
    EXPECT_TRUE(mainLoopTurns());
    slow->release();
    ASSERT_TRUE(listener->finished.waitFor(1));
    EXPECT_EQ(slow->reads, 0);

    auto next = std::make_shared<audiotest::GatedSource>();
    recorder->audioQueueRecorder().setCaptureSourceFactory([next] { return next; });
    recorder->startRecording();
    ASSERT_TRUE(next->entered.waitFor(1));
    EXPECT_TRUE(mainLoopTurns());
    next->release();
    record(0.6);
    recorder->stopRecording();
    ASSERT_TRUE(listener->finished.waitFor(2));
    const auto got = listener->finished.items();
    EXPECT_NE(got[0].path, got[1].path);
    EXPECT_NEAR(got[1].time, 0.6, 1e-4);
    auto reader = VoiceFileReader::fromFile(got[1].path);
    ASSERT_TRUE(reader.ok()) << reader.errorText();
    EXPECT_GE(static_cast<double>(reader.totalSamples()) / 8000, 0.55);
    EXPECT_FALSE(slow->watchdogFired);
    EXPECT_FALSE(next->watchdogFired);
    EXPECT_TRUE(listener->failures.items().empty());
}

// A recorder destroyed while its microphone opens goes at once; the worker
// finishes alone, and neither the start's failure nor any sound reaches
// anyone afterwards.
TEST_F(VoiceRecorderTest, ARecorderDestroyedWhileItsMicrophoneOpensGoesAtOnceAndStaysSilent) {
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "the microphone opens" : "the microphone fails");
        auto slow = std::make_shared<audiotest::GatedSource>(opens);
        std::weak_ptr<audiotest::GatedSource> weak = slow;
        auto own = std::make_unique<AudioQueueRecorder>();
        int failures = 0;
        own->setStartFailedHandler([&failures](const std::string&) { ++failures; });
        own->setCaptureSourceFactory([slow] { return slow; });
        auto encapsulator = Encapsulator::initWithFileName(path("own.spx"));
        ASSERT_TRUE(own->start(encapsulator, path("own.spx")));
        ASSERT_TRUE(slow->entered.waitFor(1));
        own.reset();
        EXPECT_TRUE(mainLoopTurns());
        slow->release();
        slow.reset();
        ASSERT_TRUE(platform::dispatch::runUntil([&] { return weak.expired(); }, 5));
        platform::dispatch::drainMain();
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(encapsulator->encapsulationOperation() ? encapsulator->encapsulationOperation()->queuedChunks() : 0u,
                  0u);
    }
}

TEST_F(VoiceRecorderTest, CancelledRecordingIsNotReported) {
    recorder->startRecording();
    record(0.3);
    recorder->cancelRecording();
    EXPECT_EQ(listener->stopped.size(), 1u);
    recorder->encapsulator()->waitUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(listener->finished.size(), 0u);
}

}  // namespace
