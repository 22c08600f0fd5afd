// The output queue on OpenAL Soft's null device (ALSOFT_CONF from CTest), the
// silent clock-paced output, and, in a child process, the wave-file device.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/media/AudioOutputQueue.h"
#include "platform/media/MusicPlayerController.h"
#include "platform/media/WavFile.h"
#include "test_audio_support.h"
#include "tests/support/OpenALChild.h"

extern char** environ;

namespace {

using namespace platform::media;
using audiotest::AudioTest;
using audiotest::Recorded;
using SteadyClock = std::chrono::steady_clock;

// Done is one returned buffer: the pointer, the thread it came back on, and its byteSize at that
// moment.
struct Done {
    AudioBuffer* buffer;
    std::thread::id thread;
    std::uint32_t byteSize;
};

class AudioOutputTest : public AudioTest {
protected:
    // `count` buffers of `seconds` each, filled with a constant marking their number.
    std::vector<AudioBuffer*> makeBuffers(AudioOutputQueue& q, int count, double seconds) {
        // Bytes are seconds × sample rate × 2, one 16-bit sample per frame: 0.06 s at 8000 Hz
        // gives 480 samples, or 960 bytes. Buffer i is filled with 1000·(i+1), and byteSize is set
        // to the whole buffer.
        std::vector<AudioBuffer*> v;
        auto bytes = static_cast<std::uint32_t>(seconds * q.format().sampleRate) * 2u;
        for (int i = 0; i < count; ++i) {
            AudioBuffer* b = q.allocateBuffer(bytes);
            std::fill_n(reinterpret_cast<std::int16_t*>(b->data), bytes / 2, static_cast<std::int16_t>(1000 * (i + 1)));
            b->byteSize = bytes;
            v.push_back(b);
        }
        return v;
    }

    std::unique_ptr<AudioOutputQueue> makeQueue(AudioFormat f = AudioFormat::voice()) {
        // The callback records the pointer, its thread and byteSize; the tests rely on it for
        // order and timing.
        auto q = AudioOutputQueue::create(f, [this](AudioOutputQueue&, AudioBuffer* b) {
            done.add({b, std::this_thread::get_id(), b->byteSize});
        });
        EXPECT_NE(q, nullptr);
        return q;
    }

    Recorded<Done> done;
};

TEST_F(AudioOutputTest, PlaysBuffersInOrderAtThePaceOfTheirAudio) {
    auto q = makeQueue();
    EXPECT_FALSE(q->isSilent());  // OpenAL's null device
    // Five buffers of 0.06 s make 0.3 s of audio.
    auto buffers = makeBuffers(*q, 5, 0.06);
    for (auto* b : buffers) ASSERT_EQ(q->enqueueBuffer(b), AudioStatus::Ok);
    EXPECT_EQ(q->enqueuedBufferCount(), 5u);
    auto t0 = SteadyClock::now();
    ASSERT_EQ(q->start(), AudioStatus::Ok);
    ASSERT_TRUE(done.waitFor(5));
    double elapsed = std::chrono::duration<double>(SteadyClock::now() - t0).count();

    auto got = done.items();
    // Every buffer comes back in enqueue order, all on the same thread, which is not the test's.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].buffer, buffers[i]);
        EXPECT_NE(got[i].thread, std::this_thread::get_id());
        EXPECT_EQ(got[i].thread, got[0].thread);
    }
    // 0.3 s of audio; the mixer may run a period or so ahead of the clock.
    EXPECT_GT(elapsed, 0.2);
    // The played time matches 0.3 to 1e-9, so it is not taken from the wall clock.
    EXPECT_NEAR(q->playedSeconds(), 0.3, 1e-9);
    EXPECT_EQ(q->enqueuedBufferCount(), 0u);
}

TEST_F(AudioOutputTest, PauseHoldsThePlayingAndStartGoesOn) {
    auto q = makeQueue();
    auto buffers = makeBuffers(*q, 3, 0.1);
    for (auto* b : buffers) q->enqueueBuffer(b);
    q->start();
    ASSERT_TRUE(done.waitFor(1));
    q->pause();
    EXPECT_EQ(q->state(), AudioOutputQueue::State::Paused);
    // The count at the pause must stay put for 300 ms, and must be under three, so the pause
    // caught playback with buffers left.
    std::size_t atPause = done.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(done.size(), atPause);
    EXPECT_LT(done.size(), 3u);
    q->start();
    ASSERT_TRUE(done.waitFor(3));
    auto got = done.items();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].buffer, buffers[i]);
}

TEST_F(AudioOutputTest, StopGivesEveryBufferBackAtOnceAndLaterBuffersWaitForStart) {
    auto q = makeQueue();
    // Four buffers of 0.5 s are 8000 bytes each, 2 s in all, far longer than the 50 ms before
    // stop.
    auto buffers = makeBuffers(*q, 4, 0.5);
    for (auto* b : buffers) q->enqueueBuffer(b);
    q->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = SteadyClock::now();
    ASSERT_EQ(q->stop(), AudioStatus::Ok);
    // Everything came back before stop() returned, in order, untouched.
    auto got = done.items();
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].buffer, buffers[i]);
        EXPECT_EQ(got[i].byteSize, 8000u);
    }
    EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - t0).count(), 0.2);
    EXPECT_EQ(q->state(), AudioOutputQueue::State::Stopped);
    EXPECT_EQ(q->enqueuedBufferCount(), 0u);

    // Enqueued while stopped: nothing plays until start().
    buffers[0]->byteSize = 800;
    q->enqueueBuffer(buffers[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(done.size(), 4u);
    q->start();
    ASSERT_TRUE(done.waitFor(5));
    EXPECT_EQ(done.items()[4].buffer, buffers[0]);
}

TEST_F(AudioOutputTest, StopFromTheCallbackReturnsTheRestRightAfterIt) {
    Recorded<AudioBuffer*> seen;
    auto q = AudioOutputQueue::create(AudioFormat::voice(), [&](AudioOutputQueue& queue, AudioBuffer* b) {
        seen.add(b);
        // Stop is called inside the first callback; the other two buffers still come back, after
        // this callback returns.
        if (seen.size() == 1) queue.stop();
    });
    auto buffers = makeBuffers(*q, 3, 0.05);
    for (auto* b : buffers) q->enqueueBuffer(b);
    q->start();
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(seen.items(), buffers);
    EXPECT_FALSE(q->isRunning());
}

// In 16-bit stereo a frame is 4 bytes. So on the 64-byte buffer, 68 is over capacity, 6 is half a
// frame and 8 is two whole frames; enqueueing it a second time is refused as already enqueued.
TEST_F(AudioOutputTest, RefusesBuffersItCannotPlay) {
    auto stereo = makeQueue({8000, 2, 16});
    auto other = makeQueue();
    AudioBuffer* b = stereo->allocateBuffer(64);
    AudioBuffer* foreign = other->allocateBuffer(64);
    AudioBuffer loose;

    struct Case {
        const char* what;
        AudioBuffer* buffer;
        std::uint32_t byteSize;
        AudioStatus expected;
    };
    const Case cases[] = {
        {"null", nullptr, 0, AudioStatus::InvalidBuffer},
        {"not allocated by a queue", &loose, 4, AudioStatus::InvalidBuffer},
        {"another queue's", foreign, 4, AudioStatus::InvalidBuffer},
        {"empty", b, 0, AudioStatus::InvalidBuffer},
        {"over its capacity", b, 68, AudioStatus::InvalidBuffer},
        {"half a stereo frame", b, 6, AudioStatus::InvalidBuffer},
        {"whole frames", b, 8, AudioStatus::Ok},
        {"already enqueued", b, 8, AudioStatus::BufferEnqueued},
    };
    for (const auto& c : cases) {
        if (c.buffer) c.buffer->byteSize = c.byteSize;
        EXPECT_EQ(stereo->enqueueBuffer(c.buffer), c.expected) << c.what;
    }

    AudioStatus status = AudioStatus::Ok;
    // 8-bit samples, three channels and a fractional sample rate are each refused as formats.
    EXPECT_EQ(AudioOutputQueue::create({8000, 1, 8}, nullptr, &status), nullptr);
    EXPECT_EQ(status, AudioStatus::InvalidFormat);
    EXPECT_EQ(AudioOutputQueue::create({8000, 3, 16}, nullptr, &status), nullptr);
    EXPECT_EQ(AudioOutputQueue::create({8000.5, 1, 16}, nullptr, &status), nullptr);

    // After dispose, every call is refused and no buffer can be allocated.
    stereo->dispose();
    EXPECT_EQ(stereo->enqueueBuffer(b), AudioStatus::Disposed);
    EXPECT_EQ(stereo->start(), AudioStatus::Disposed);
    EXPECT_EQ(stereo->allocateBuffer(64), nullptr);
}

TEST_F(AudioOutputTest, DisposedQueueCallsNothingMore) {
    auto q = makeQueue();
    auto buffers = makeBuffers(*q, 3, 0.05);
    for (auto* b : buffers) q->enqueueBuffer(b);
    q->start();
    ASSERT_TRUE(done.waitFor(1));
    // Destroying the queue mid-playback; 150 ms is longer than the 0.1 s of audio still queued, so
    // any late callback would show.
    q.reset();
    std::size_t n = done.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(done.size(), n);
}

// The callback destroys the queue that called it. The mutex keeps that reset from running until
// the test has finished using `q` to set up.
TEST_F(AudioOutputTest, ReleasingTheQueueFromItsOwnCallbackIsSafe) {
    std::unique_ptr<AudioOutputQueue> q;
    Recorded<int> calls;
    std::mutex m;
    q = AudioOutputQueue::create(AudioFormat::voice(), [&](AudioOutputQueue&, AudioBuffer*) {
        calls.add(1);
        std::lock_guard lk(m);
        q.reset();
    });
    std::unique_lock lk(m);
    auto buffers = makeBuffers(*q, 2, 0.02);
    for (auto* b : buffers) q->enqueueBuffer(b);
    q->start();
    lk.unlock();
    ASSERT_TRUE(calls.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Exactly one callback: the rest die with the queue.
    EXPECT_EQ(calls.size(), 1u);
    std::lock_guard lk2(m);
    EXPECT_EQ(q, nullptr);
}

TEST_F(AudioOutputTest, SilentOutputKeepsTimeWithoutADevice) {
    useFastSilentAudio(20);
    auto q = makeQueue();
    EXPECT_TRUE(q->isSilent());
    auto buffers = makeBuffers(*q, 10, 0.1);
    for (auto* b : buffers) q->enqueueBuffer(b);
    auto t0 = SteadyClock::now();
    q->start();
    ASSERT_TRUE(done.waitFor(10));
    double elapsed = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    // 1/20 s is 0.05; the bound leaves a little slack.
    EXPECT_GE(elapsed, 0.045);  // 1 s of audio at 20 times real time
    auto got = done.items();
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(got[i].buffer, buffers[i]);
    EXPECT_NEAR(q->playedSeconds(), 1.0, 1e-9);
}

// The wave-file device can only be chosen before OpenAL starts, so a child
// process (this program, running the next test alone) plays into it, with the
// app's playback volume (the music player's) as the gain of what it plays.
TEST_F(AudioOutputTest, WaveDeviceReceivesTheSamplesPlayedAtThePlaybackVolume) {
    // Each volume runs a child process of this program: the OpenAL config file routes output to
    // `wav`, and SF_AUDIO_WAVE_CHILD makes the child test run instead of skipping. The volume
    // travels in SF_AUDIO_WAVE_VOLUME.
    for (double volume : {1.0, 0.25}) {
        SCOPED_TRACE(volume);
        std::string wav = path("out.wav");
        std::string conf = path("alsoft.conf");
        ::setenv("SF_AUDIO_WAVE_VOLUME", std::to_string(volume).c_str(), 1);
        const bool ran = testsupport::runSelfWithOpenALConf("AudioOutputWaveChild.PlaysASine", conf,
                                                            testsupport::waveDeviceConf(wav), "SF_AUDIO_WAVE_CHILD");
        ::unsetenv("SF_AUDIO_WAVE_VOLUME");
        ASSERT_TRUE(ran);

        WavAudio out;
        std::string error;
        ASSERT_TRUE(readWavFile(wav, out, &error)) << error;
        EXPECT_EQ(out.format, AudioFormat::voice());
        auto played = audiotest::sine(440, 0.3);
        // The device writes silence before the source starts; the sine follows,
        // scaled by the volume (give or take the mixer's rounding).
        auto mismatch = [&](std::size_t at, std::size_t n) {
            double worst = 0;
            for (std::size_t i = 0; i < n; ++i)
                worst = std::max(worst, std::abs(out.samples[at + i] - played[i] * volume));
            return worst;
        };
        ASSERT_GT(out.samples.size(), played.size());
        // Finds the first offset whose next 100 samples are within 2 of the scaled sine, then
        // checks the whole sine from there.
        std::size_t at = 0;
        while (at + played.size() <= out.samples.size() && mismatch(at, 100) > 2) ++at;
        ASSERT_LE(at + played.size(), out.samples.size()) << "the sine is not in the output";
        EXPECT_LE(mismatch(at, played.size()), 2);
    }
}

TEST(AudioOutputWaveChild, PlaysASine) {
    // Outside the child process the variable is unset, so a normal run skips this test.
    if (!std::getenv("SF_AUDIO_WAVE_CHILD")) GTEST_SKIP() << "runs as the wave-device test's child";
    if (const char* volume = std::getenv("SF_AUDIO_WAVE_VOLUME"))
        MusicPlayerController::applicationMusicPlayer().setVolume(std::atof(volume));
    Recorded<int> done;
    auto q = AudioOutputQueue::create(AudioFormat::voice(), [&](AudioOutputQueue&, AudioBuffer*) { done.add(1); });
    ASSERT_FALSE(q->isSilent());
    auto samples = audiotest::sine(440, 0.3);
    // The 0.3 s sine is 2400 samples, queued as three 800-sample (1600-byte) buffers.
    for (std::size_t at = 0; at < samples.size(); at += 800) {
        AudioBuffer* b = q->allocateBuffer(1600);
        std::copy_n(samples.data() + at, 800, reinterpret_cast<std::int16_t*>(b->data));
        b->byteSize = 1600;
        q->enqueueBuffer(b);
    }
    q->start();
    // Waits until every buffer has played before closing the device.
    ASSERT_TRUE(done.waitFor(samples.size() / 800));
    q.reset();  // the last queue closes the device, which completes the file
}

}  // namespace
