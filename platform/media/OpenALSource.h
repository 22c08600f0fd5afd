#pragma once
// One streaming OpenAL source on the process's playback device (the device the
// output queues share), for callers that work with OpenAL's own queue model:
// each buffer of 16-bit PCM is queued on the source and plays in order; played
// ("processed") buffers stay queued until the caller takes them off. State and
// counts are the source's own.
//
// create() answers null when no playback device opens (or the setting
// "AudioOutput" is "silent"); the caller then plays silently. Any thread: calls
// are serialised with every other OpenAL call of the process.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/media/AudioQueue.h"

namespace platform::media {

class OpenALSource {
public:
    enum class State { Initial, Playing, Paused, Stopped };

    static std::unique_ptr<OpenALSource> create();
    // Stops the source and deletes it with its buffers.
    ~OpenALSource();
    OpenALSource(const OpenALSource&) = delete;
    OpenALSource& operator=(const OpenALSource&) = delete;

    // A new buffer holding the samples, queued behind the others; false when the
    // format is not 16-bit mono or stereo, the samples are not whole frames, or
    // OpenAL refuses it.
    bool queueBuffer(std::span<const std::uint8_t> pcm, const AudioFormat& format);
    // Takes the processed buffers off the source and deletes them; how many.
    int unqueueProcessed();
    // Stops the source and takes every queued buffer off.
    void unqueueAll();

    void play();
    void pause();
    void stop();
    // Back to the initial state: what is queued next counts as not yet played,
    // where a stopped source counts everything it holds as played.
    void rewind();
    State state() const;
    // Buffers on the source, processed ones included until taken off.
    int queuedCount() const;
    int processedCount() const;

private:
    OpenALSource(std::shared_ptr<void> device, unsigned source);

    std::shared_ptr<void> device_;
    unsigned source_ = 0;
};

}  // namespace platform::media
