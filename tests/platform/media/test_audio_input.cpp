// The input queue: buffers filled from WAV and tone capture sources at the pace
// of the clock, the level meter, the immediate stop, the choice of source.

#include <cstring>

#include "platform/dispatch/Dispatch.h"
#include "platform/media/AudioInputQueue.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/WavFile.h"
#include "test_audio_support.h"

namespace {

using namespace platform::media;
using audiotest::AudioTest;
using audiotest::Recorded;
using SteadyClock = std::chrono::steady_clock;

// Filled is one callback's record: the buffer, a copy of its byteSize / 2 samples, the thread it
// ran on, and the meter reading at that moment.
struct Filled {
    AudioBuffer* buffer;
    std::vector<std::int16_t> samples;
    std::thread::id thread;
    AudioLevel db;  // the meter when the buffer came
};

class AudioInputTest : public AudioTest {
protected:
    // With no source given, create picks one itself; other tests here show that choice follows the
    // AudioCaptureSource setting and defaults to the tone. The callback copies the samples and,
    // while `requeue` is true, hands the buffer straight back. That is how three buffers can yield
    // 13 callbacks.
    std::unique_ptr<AudioInputQueue> makeQueue(std::shared_ptr<CaptureSource> source = nullptr,
                                               AudioFormat f = AudioFormat::voice()) {
        AudioStatus status = AudioStatus::Ok;
        auto q = AudioInputQueue::create(
            f,
            [this](AudioInputQueue& queue, AudioBuffer* b) {
                const auto* s = reinterpret_cast<const std::int16_t*>(b->data);
                filled.add({b, std::vector<std::int16_t>(s, s + b->byteSize / 2), std::this_thread::get_id(),
                            queue.currentLevelMeterDB()});
                // With `requeue` false, each buffer comes back once, so a test can count exactly
                // the buffers it enqueued.
                if (requeue) queue.enqueueBuffer(b);
            },
            std::move(source), &status);
        // EXPECT rather than ASSERT because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(status, AudioStatus::Ok);
        return q;
    }

    void enqueue(AudioInputQueue& q, int count, std::uint32_t bytes) {
        // A failed ASSERT returns only from this helper; the calling test carries on.
        for (int i = 0; i < count; ++i) ASSERT_EQ(q.enqueueBuffer(q.allocateBuffer(bytes)), AudioStatus::Ok);
    }

    // Joins every buffer's samples in callback order into one stream.
    std::vector<std::int16_t> captured() const {
        std::vector<std::int16_t> all;
        for (auto& f : filled.items()) all.insert(all.end(), f.samples.begin(), f.samples.end());
        return all;
    }

    Recorded<Filled> filled;
    bool requeue = true;
};

TEST_F(AudioInputTest, WavSourceFillsTenthOfASecondBuffersWithTheFileThenSilence) {
    // The argument is the speed factor for the clock of silent audio; the output tests use 20 for
    // "20 times real time".
    useFastSilentAudio(5);
    auto wave = audiotest::sine(500, 1.0);  // half of full scale
    ASSERT_TRUE(writeWavFile(path("in.wav"), AudioFormat::voice(), wave));
    auto q = makeQueue(makeWavCaptureSource(path("in.wav")));
    q->setLevelMeteringEnabled(true);
    // 1600 bytes of 16-bit mono is 800 samples, or 0.1 s at the voice format's 8000 Hz.
    enqueue(*q, 3, 1600);
    q->start();

    // 13 buffers × 800 = 10400 samples: the 8000 of the one-second file, then 2400 of silence.
    ASSERT_TRUE(filled.waitFor(13));
    q->stop();

    auto items = filled.items();
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(items[i].samples.size(), 800u) << i;
        EXPECT_NE(items[i].thread, std::this_thread::get_id());
    }
    // Mid-file the meter reads the sine: peak -6 dB, average 3 dB under it.
    EXPECT_NEAR(items[3].db.peakPower, -6.0, 0.3);
    EXPECT_NEAR(items[3].db.averagePower, -9.0, 0.3);
    auto all = captured();
    ASSERT_GE(all.size(), 10400u);
    EXPECT_TRUE(std::equal(wave.begin(), wave.end(), all.begin()));
    // Samples 8000 to 10400 are the last three buffers, all after the file ended.
    EXPECT_TRUE(std::all_of(all.begin() + 8000, all.begin() + 10400, [](std::int16_t s) { return s == 0; }));
    // After the file: silence on the meter too.
    EXPECT_EQ(q->currentLevelMeterDB().peakPower, kSilenceDecibels);
    EXPECT_EQ(q->currentLevelMeter().peakPower, 0.0f);
}

TEST_F(AudioInputTest, WavSourceIsConvertedToTheQueueFormatAndCanLoop) {
    useFastSilentAudio(20);
    // 0.25 s at 16000 Hz stereo: 2000 frames at 8000 Hz mono.
    ASSERT_TRUE(writeWavFile(path("in.wav"), {16000, 2, 16}, audiotest::sine(300, 0.25, 16000, 0.5, 2)));
    // Settings choose the source because makeQueue passes none below; looping restarts the file at
    // its end instead of going silent.
    platform::settings::set("AudioCaptureSource", platform::Value("wav:" + path("in.wav")));
    platform::settings::set("AudioCaptureLoop", platform::Value(true));
    auto q = makeQueue();
    EXPECT_EQ(q->source().description(), "wav:" + path("in.wav"));
    enqueue(*q, 2, 1600);
    q->start();
    // One pass of the converted file is 2000 frames, so 4800 frames hold more than two passes.
    ASSERT_TRUE(filled.waitFor(6));  // 4800 frames: the file more than twice
    q->stop();
    auto all = captured();
    // Returns the largest absolute sample in [from, to).
    auto loud = [&](std::size_t from, std::size_t to) {
        int peak = 0;
        for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int{all[i]}));
        return peak;
    };
    // 16384 is 0.5 of full scale. The windows stay 200 samples clear of each pass's ends; the
    // second window is the first shifted by 2000, one pass length.
    EXPECT_NEAR(loud(200, 1800), 16384, 600);   // the first pass
    EXPECT_NEAR(loud(2200, 3800), 16384, 600);  // looped, not silence
}

TEST_F(AudioInputTest, ToneIsAVoiceLikeSignalTheSameEachTime) {
    useFastSilentAudio(10);
    auto q = makeQueue();  // the default source
    EXPECT_EQ(q->source().description(), "tone");
    q->setLevelMeteringEnabled(true);
    enqueue(*q, 3, 1600);
    q->start();
    ASSERT_TRUE(filled.waitFor(2));
    q->stop();
    AudioLevel db = filled.items()[1].db;  // at 0.2 s, in the first syllable
    EXPECT_GT(db.peakPower, -40.0f);
    EXPECT_LT(db.peakPower, -3.0f);
    EXPECT_LE(db.averagePower, db.peakPower);

    // A fresh tone source, read from its start, must give exactly what the queue captured: the
    // tone depends on nothing but its position.
    auto tone = makeToneCaptureSource();
    ASSERT_TRUE(tone->open(AudioFormat::voice()));
    std::vector<std::int16_t> again(4000);
    tone->read(again.data(), again.size());
    auto all = captured();
    ASSERT_GE(all.size(), 1600u);
    // 1600 samples are the first two buffers.
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + 1600, again.begin()));
    // Syllables and gaps: some 20 ms stretches are loud, some silent.
    int loud = 0, quiet = 0;
    // 160 samples is 20 ms at 8000 Hz, so the 4000 samples make 25 stretches.
    for (std::size_t at = 0; at + 160 <= again.size(); at += 160) {
        int peak = 0;
        for (std::size_t i = at; i < at + 160; ++i) peak = std::max(peak, std::abs(int{again[i]}));
        if (peak > 3000) ++loud;
        if (peak == 0) ++quiet;
    }
    EXPECT_GT(loud, 5);
    EXPECT_GT(quiet, 2);
}

TEST_F(AudioInputTest, CapturesAtThePaceOfRealTime) {
    // No speed factor here, so three 0.1 s buffers cannot finish in under about 0.3 s.
    auto q = makeQueue(makeToneCaptureSource());
    enqueue(*q, 3, 1600);
    auto t0 = SteadyClock::now();
    q->start();
    ASSERT_TRUE(filled.waitFor(3));
    double elapsed = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    q->stop();
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, 5.0);  // only a bound against a hang: busy machines run late
}

TEST_F(AudioInputTest, StopHandsBackThePartBufferThenTheEmptyOnesAtOnce) {
    useFastSilentAudio(10);
    // Buffers are not requeued, so after stop exactly three callbacks can arrive.
    requeue = false;
    auto q = makeQueue(makeToneCaptureSource());
    // 16000 bytes is 8000 samples per buffer; at ten times real time, 30 ms fills about 2400
    // samples of the first, under the 8000 checked below.
    enqueue(*q, 3, 16000);  // a second each
    q->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // about 0.3 s of sound
    q->stop();
    EXPECT_FALSE(q->isRunning());
    auto items = filled.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_GT(items[0].samples.size(), 0u);
    EXPECT_LT(items[0].samples.size(), 8000u);
    EXPECT_TRUE(items[1].samples.empty());
    EXPECT_TRUE(items[2].samples.empty());
    // A second pause shows nothing further is called back after stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(filled.size(), 3u);
}

TEST_F(AudioInputTest, AnyMissingSourceFallsBackToTheTone) {
    const char* names[] = {"device", "wav:/nonexistent/voice.wav", "tone", "no such source"};
    for (const char* name : names) {
        platform::settings::set("AudioCaptureSource", platform::Value(name));
        auto source = openCaptureSourceFromSettings(AudioFormat::voice());
        ASSERT_NE(source, nullptr) << name;
        // No capture device on these machines.
        EXPECT_EQ(source->description(), "tone") << name;
    }
    AudioStatus status = AudioStatus::Ok;
    // The fallback to the tone belongs to the settings lookup only: a missing WAV source given
    // directly makes create fail.
    EXPECT_EQ(AudioInputQueue::create(AudioFormat::voice(), nullptr, makeWavCaptureSource("/nonexistent.wav"), &status),
              nullptr);
    EXPECT_EQ(status, AudioStatus::NoSource);
}

TEST_F(AudioInputTest, MeterIsSilentWhileDisabled) {
    useFastSilentAudio(10);
    auto q = makeQueue(makeToneCaptureSource());
    enqueue(*q, 2, 1600);
    q->start();
    ASSERT_TRUE(filled.waitFor(2));
    // Metering was never enabled, so it reads the silence value in dB and 0 linear.
    EXPECT_EQ(q->currentLevelMeterDB().peakPower, kSilenceDecibels);
    EXPECT_EQ(q->currentLevelMeter().averagePower, 0.0f);
}

}  // namespace

// ---- The input queue run by a worker: the caller never waits for a device.

namespace {

class AudioInputWorkerTest : public AudioTest {
protected:
    // Builds a request whose factory returns `source`, even when it is null. The callback refills
    // a buffer only while the queue runs, so after stop the buffers stop circulating. Every format
    // gets 1600-byte buffers, and each final status is recorded.
    AudioInputWorker::Request request(std::shared_ptr<CaptureSource> source) {
        AudioInputWorker::Request r;
        r.makeSource = [source] { return source; };
        r.callback = [this](AudioInputQueue& q, AudioBuffer* b) {
            callbacks.add(b->byteSize);
            if (q.isRunning()) q.enqueueBuffer(b);
        };
        r.bufferBytes = [](const AudioFormat&) { return std::uint32_t(1600); };
        r.done = [this](AudioStatus s) { done.add(s); };
        return r;
    }
    // Whether the main run loop gets to run work while the source is held.
    static bool mainLoopTurns() {
        bool ran = false;
        platform::dispatch::mainQueue()->async([&ran] { ran = true; });
        return platform::dispatch::runUntil([&] { return ran; }, 5);
    }

    Recorded<std::uint32_t> callbacks;
    Recorded<AudioStatus> done;
};

TEST_F(AudioInputWorkerTest, ASlowSourceOpensOnTheWorkerAndTheQueueRunsOnceItIsOpen) {
    useFastSilentAudio(10);
    // GatedSource's open blocks until release(), and it records the thread it was entered on.
    auto source = std::make_shared<audiotest::GatedSource>();
    AudioInputWorker worker("test-input");
    worker.start(request(source));
    ASSERT_TRUE(source->entered.waitFor(1));
    // The open ran on the worker's thread, not the test's.
    EXPECT_NE(source->entered.items()[0], std::this_thread::get_id());
    EXPECT_TRUE(worker.isOpening());
    EXPECT_TRUE(mainLoopTurns());
    EXPECT_EQ(callbacks.size(), 0u);

    source->release();
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.items()[0], AudioStatus::Ok);
    ASSERT_TRUE(callbacks.waitFor(2));
    Recorded<std::uint64_t> stopped;
    worker.stop([&](std::uint64_t frames) { stopped.add(frames); });
    ASSERT_TRUE(stopped.waitFor(1));
    // Two or more callbacks of 800 frames each mean at least 1600 frames were captured.
    EXPECT_GE(stopped.items()[0], 2 * 800u);
    const std::size_t after = callbacks.size();
    // Once the worker is idle, the count has not moved: no callback came after stop reported.
    worker.waitUntilIdle();
    EXPECT_EQ(callbacks.size(), after);
    EXPECT_FALSE(source->watchdogFired);
}

// A stop or the owner's end while the source is still opening: neither waits
// for it, the start never runs, and nothing calls back afterwards.
TEST_F(AudioInputWorkerTest, StopOrDestroyWhileTheSourceOpensNeitherWaitsNorCallsBack) {
    useFastSilentAudio(10);
    // Runs once with a stop and once with the worker destroyed, each while the open is still
    // blocked.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        auto source = std::make_shared<audiotest::GatedSource>();
        // The weak pointer shows when the last strong reference, the worker's, is gone.
        std::weak_ptr<CaptureSource> weakSource = source;
        auto worker = std::make_unique<AudioInputWorker>("test-input");
        worker->start(request(source));
        ASSERT_TRUE(source->entered.waitFor(1));
        Recorded<std::uint64_t> stopped;
        if (destroy)
            worker.reset();
        else
            worker->stop([&](std::uint64_t frames) { stopped.add(frames); });
        EXPECT_TRUE(mainLoopTurns());
        EXPECT_EQ(stopped.size(), 0u);

        source->release();
        // Drops the test's own reference, so only the worker can still hold the source.
        source.reset();
        if (worker) {
            ASSERT_TRUE(stopped.waitFor(1));
            // The queue never started, so stop reports zero frames.
            EXPECT_EQ(stopped.items()[0], 0u);
            worker->waitUntilIdle();
        }
        // The worker lets go of the source once it is done with it.
        ASSERT_TRUE(platform::dispatch::runUntil([&] { return weakSource.expired(); }, 5));
        EXPECT_EQ(callbacks.size(), 0u);
        EXPECT_EQ(done.size(), 0u);
    }
}

TEST_F(AudioInputWorkerTest, ASourceThatCannotOpenIsReportedOnTheWorker) {
    // Released before the start, so open returns at once; the NoSource result below shows it
    // fails.
    auto source = std::make_shared<audiotest::GatedSource>(false);
    source->release();
    AudioInputWorker worker("test-input");
    worker.start(request(source));
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.items()[0], AudioStatus::NoSource);
    // The same worker can be started again after a failed start.
    worker.start(request(nullptr));  // a factory that gives none
    ASSERT_TRUE(done.waitFor(2));
    EXPECT_EQ(done.items()[1], AudioStatus::NoSource);
    EXPECT_EQ(callbacks.size(), 0u);
}

}  // namespace
