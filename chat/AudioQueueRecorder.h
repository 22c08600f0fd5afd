#pragma once
// Captures 8000 Hz mono 16-bit PCM with an input audio queue of three buffers of
// a little over 0.1 s each and hands every filled buffer to the voice file
// writer. One per process, kept by the RecorderManager; each recording gets a
// new queue.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

    // The writer's header pages go out first; answers whether the queue started.
    bool start(std::shared_ptr<Encapsulator> encapsulator);
    // Stops and disposes of the queue at once (what was captured goes to the
    // writer), then tells the writer that no more PCM comes.
    void stop();
    bool isRunning() const { return running_; }
    // The status of the last queue call.
    platform::media::AudioStatus lastStatus() const;

    // Peak of the channel on the linear scale 0 to 1; 0 when not recording.
    float peakPower() const;
    // Seconds of sound captured by the current (or last) queue.
    double recordedSeconds() const;

    // 801 samples: 0.1 in single precision times the rate, rounded up.
    static std::uint32_t bufferByteSize(const platform::media::AudioFormat& format);

    // Where the microphone's sound comes from (tests); none: the settings' source.
    using SourceFactory = std::function<std::shared_ptr<platform::media::CaptureSource>()>;
    void setCaptureSourceFactory(SourceFactory factory);

private:
    mutable std::mutex mutex_;  // guards the members below
    std::unique_ptr<platform::media::AudioInputQueue> queue_;
    std::shared_ptr<Encapsulator> encapsulator_;
    platform::media::AudioStatus lastStatus_ = platform::media::AudioStatus::Ok;
    double recordedSeconds_ = 0;
    SourceFactory sourceFactory_;
    std::atomic<bool> running_{false};
};

}  // namespace chat
