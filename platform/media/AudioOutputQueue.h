#pragma once
// An output audio queue: the app allocates buffers from it, fills them with PCM
// and enqueues them; they play in order, and each one comes back through the
// callback, on the queue's own audio thread, once it has been played.
//
// Sound goes to OpenAL Soft (one source per queue, fed the queued buffers). When
// no device can be opened, or the setting "AudioOutput" is "silent", the queue
// plays silently against the clock: the callbacks come at the pace the audio
// would have played, and nothing is reported as an error. The setting
// "AudioTimeScale" (default 1) makes that silent clock run faster, for tests.
//
// stop() is immediate: what is playing is cut off, and every buffer still in the
// queue comes back through the callback (byteSize left as it was) before stop()
// returns, so the owner knows that all its buffers are free. Called from the
// callback itself, the dropped buffers come back right after that callback.
// Buffers enqueued after a stop wait for the next start(). pause() too has taken
// effect when it returns: buffers that finished before it have been given back,
// and no more come until start(). dispose() (or the destructor) drops
// everything without callbacks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/media/AudioQueue.h"

namespace platform::media {

class AudioOutputQueue {
public:
    enum class State { Stopped, Running, Paused };
    // A buffer has been played (or dropped by stop) and is the caller's again.
    using Callback = std::function<void(AudioOutputQueue& queue, AudioBuffer* buffer)>;

    // Nothing (and `status` set) only for a format it cannot play.
    static std::unique_ptr<AudioOutputQueue> create(const AudioFormat& format, Callback callback,
                                                    AudioStatus* status = nullptr);
    ~AudioOutputQueue();
    AudioOutputQueue(const AudioOutputQueue&) = delete;
    AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

    AudioBuffer* allocateBuffer(std::uint32_t capacityBytes, AudioStatus* status = nullptr);
    // byteSize must be a whole number of frames, 1 frame or more.
    AudioStatus enqueueBuffer(AudioBuffer* buffer);

    AudioStatus start();
    // Holds the sound where it is; start() goes on from there.
    AudioStatus pause();
    AudioStatus stop();
    // May be called from the callback; the callback must not use the queue after.
    void dispose();

    State state() const;
    bool isRunning() const { return state() != State::Stopped; }
    // Buffers enqueued and not yet given back.
    std::size_t enqueuedBufferCount() const;
    // Seconds of audio played (given back as played) since the queue was made.
    double playedSeconds() const;
    // No device: the queue keeps time without sound.
    bool isSilent() const;
    const AudioFormat& format() const;

    // 0 to 1.
    void setVolume(float volume);
    float volume() const;

    struct Impl;

private:
    explicit AudioOutputQueue(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::media
