#pragma once
// An input audio queue: the app allocates buffers from it and enqueues them; the
// queue fills them in order from its capture source and hands each full one to
// the callback, on the queue's own input thread. A buffer is full at its
// capacity rounded down to whole frames: 1600 bytes at 8000 Hz mono are 0.1 s.
//
// The capture source is the one given, or the one the settings name (see
// CaptureSource.h). Generator sources run at the pace of real time, or faster by
// the setting "AudioTimeScale" (tests). Sound captured while no buffer is
// enqueued is lost, as from a microphone.
//
// stop() is immediate: the buffer being filled comes back through the callback
// with what it holds so far (possibly nothing), then every other enqueued buffer
// with byteSize 0, all before stop() returns (from the callback itself: right
// after it). dispose() (or the destructor) drops everything without callbacks.
//
// The level meter, when enabled, follows the last 50 ms of sound captured.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/media/AudioQueue.h"

namespace platform::media {

class CaptureSource;

class AudioInputQueue {
public:
    using Callback = std::function<void(AudioInputQueue& queue, AudioBuffer* buffer)>;

    // Nothing (and `status` set) for a format it cannot capture or a given
    // source that cannot be opened.
    static std::unique_ptr<AudioInputQueue> create(const AudioFormat& format, Callback callback,
                                                   std::shared_ptr<CaptureSource> source = nullptr,
                                                   AudioStatus* status = nullptr);
    ~AudioInputQueue();
    AudioInputQueue(const AudioInputQueue&) = delete;
    AudioInputQueue& operator=(const AudioInputQueue&) = delete;

    AudioBuffer* allocateBuffer(std::uint32_t capacityBytes, AudioStatus* status = nullptr);
    // Capacity of at least one frame; byteSize is set by the queue.
    AudioStatus enqueueBuffer(AudioBuffer* buffer);

    AudioStatus start();
    AudioStatus stop();
    void dispose();
    bool isRunning() const;

    void setLevelMeteringEnabled(bool enabled);
    bool isLevelMeteringEnabled() const;
    // Of one channel; all zero (silence) while metering is off or nothing came yet.
    AudioLevel currentLevelMeter(int channel = 0) const;
    AudioLevel currentLevelMeterDB(int channel = 0) const;

    const AudioFormat& format() const;
    // Frames captured since the queue was made, kept or not.
    std::uint64_t capturedFrames() const;
    const CaptureSource& source() const;

    struct Impl;

private:
    explicit AudioInputQueue(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::media
