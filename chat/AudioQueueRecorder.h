#pragma once
// Captures 8000 Hz mono 16-bit PCM with an input audio queue of three buffers of
// a little over 0.1 s each and hands every filled buffer to the voice file
// writer. One per process, kept by the RecorderManager; each recording gets a
// new queue.
//
// start() and stop() answer at once: the writer's calls, the microphone's open
// and the queue's start, stop and disposal run in the order asked on the
// recorder's own worker, so a slow device or a long file never holds up the
// main thread. A start that fails there is reported through the start-failure
// handler on the main thread. The worker holds no reference to this object:
// destroyed while a source is still opening, the recorder returns at once and
// the worker drops what it made without a callback.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/AudioInputQueue.h"

namespace platform::media {
class CaptureSource;
}

namespace chat {

class Encapsulator;

class AudioQueueRecorder {
public:
    static constexpr int kNumberBuffers = 3;
    static constexpr float kBufferDurationSeconds = 0.1f;

    AudioQueueRecorder();
    ~AudioQueueRecorder();
    AudioQueueRecorder(const AudioQueueRecorder&) = delete;
    AudioQueueRecorder& operator=(const AudioQueueRecorder&) = delete;

    // Main thread. The writer takes `fileName` (when given) and writes its
    // header pages, then the queue starts; answers whether the start was taken
    // on (false only while a recording runs).
    bool start(std::shared_ptr<Encapsulator> encapsulator, std::string fileName = {});
    // Main thread. Stops and disposes of the queue (what was captured goes to
    // the writer), then tells the writer that no more PCM comes; with cancel
    // the writing is abandoned first.
    void stop(bool cancel = false);
    bool isRunning() const { return link_->running; }
    // The status of the last queue call.
    platform::media::AudioStatus lastStatus() const;

    // Main thread, once per start that failed on the worker (the file name it
    // was given); not for a start a stop overtook.
    using StartFailedHandler = std::function<void(const std::string& fileName)>;
    void setStartFailedHandler(StartFailedHandler handler);

    // Peak of the channel on the linear scale 0 to 1; 0 when not recording.
    float peakPower() const;
    // Seconds of sound captured by the current (or last) queue.
    double recordedSeconds() const;
    // Waits until the worker has done what it was handed (tests).
    void waitUntilIdle();

    // 801 samples: 0.1 in single precision times the rate, rounded up.
    static std::uint32_t bufferByteSize(const platform::media::AudioFormat& format);

    // Where the microphone's sound comes from (tests); none: the settings' source.
    using SourceFactory = std::function<std::shared_ptr<platform::media::CaptureSource>()>;
    void setCaptureSourceFactory(SourceFactory factory);

private:
    // What the worker's reports reach the main thread through; outlives this
    // object when the worker does.
    struct Link {
        std::mutex mutex;  // guards the members below
        bool closed = false;
        std::uint64_t generation = 0;  // of the last start
        std::atomic<bool> running{false};
        StartFailedHandler startFailed;
    };

    mutable std::mutex mutex_;  // guards sourceFactory_
    SourceFactory sourceFactory_;
    std::shared_ptr<Encapsulator> encapsulator_;  // main thread
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
    // Last: destroyed first, while the rest is still here.
    platform::media::AudioInputWorker worker_{"AudioQueueRecorder"};
};

}  // namespace chat
