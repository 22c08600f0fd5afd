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
#include <string>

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

// An input queue whose whole life runs on a serial queue of its owner's: the
// source is opened there (a microphone's driver, a WAV file read whole), the
// queue made, started, stopped and disposed of there (which joins its input
// thread), in the order asked. The owner's thread (the main thread) never waits
// for any of it.
//
// Ownership and shutdown: what the worker does holds only the worker's shared
// state, never the owner. The destructor hands a last disposal to the worker
// and waits for it, unless a source is still opening (a device may take its
// time): then it returns at once, and the open, when it ends, finds the worker
// closed and disposes of what it made without starting it. Either way no queue
// callback and no `done` runs once the destructor has returned.
class AudioInputWorker {
public:
    struct Request {
        AudioFormat format = AudioFormat::voice();
        // Makes the source on the worker; none: the settings' source. A
        // factory that answers nothing fails the start with NoSource.
        std::function<std::shared_ptr<CaptureSource>()> makeSource;
        AudioInputQueue::Callback callback;  // on the input thread
        int bufferCount = 3;
        // The capacity of each buffer for the queue's format.
        std::function<std::uint32_t(const AudioFormat&)> bufferBytes;
        bool metering = false;
        // On the worker, after the attempt, unless a stop or the destruction
        // came first: Ok once the queue runs, else why it does not.
        std::function<void(AudioStatus)> done;
    };

    explicit AudioInputWorker(const std::string& label);
    ~AudioInputWorker();
    AudioInputWorker(const AudioInputWorker&) = delete;
    AudioInputWorker& operator=(const AudioInputWorker&) = delete;

    // Answers at once; the worker opens and starts.
    void start(Request request);
    // Answers at once; the worker stops the queue (the buffer being filled
    // comes back with its part), disposes of it, then runs `after` with the
    // frames it captured. A start not yet carried out is dropped.
    void stop(std::function<void(std::uint64_t capturedFrames)> after = {});
    // Other work of the owner's, in order with starts and stops.
    void async(std::function<void()> work);
    // Waits until everything handed over so far is done (tests).
    void waitUntilIdle();

    // A source is being opened right now.
    bool isOpening() const;
    // Of the running queue; silence while none runs.
    AudioLevel currentLevelMeter(int channel = 0) const;
    // Of the running queue, or of the last one once stopped; 0 from a start on.
    std::uint64_t capturedFrames() const;
    // The status of the last queue call made for this worker.
    AudioStatus lastStatus() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace platform::media
