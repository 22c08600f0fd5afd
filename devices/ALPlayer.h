#pragma once
// Device sound: A-law frames decoded to 16-bit PCM at 8000 Hz and played through
// one OpenAL source, one buffer per frame (320 bytes of A-law give a 640-byte
// buffer), deleted once played. The device player makes one per play; the talk
// client borrows it.
//
// Output starts disabled: play() enables it and the next frame (or service)
// starts the source; pause() disables it and holds the source, and frames given
// while paused still queue and play once output is enabled again; stop()
// disables it and drops what is queued. A frame given while output is disabled
// and the source is not paused is dropped.
//
// Where no sound device opens, the player plays silently: it takes frames and
// drops them, reports no queued buffers and a source that never played.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <span>

namespace platform::media {
class OpenALSource;
}

namespace devices {

class ALPlayer {
public:
    ALPlayer();
    ~ALPlayer();
    ALPlayer(const ALPlayer&) = delete;
    ALPlayer& operator=(const ALPlayer&) = delete;

    // One A-law frame; an empty one only services the queue.
    void playFrameData(std::span<const std::uint8_t> alaw);
    void playFrameData() { playFrameData({}); }
    // Starts a source that is not playing while output is enabled (false), or
    // takes played buffers off (true).
    bool updateQueueBuffer();

    void play();
    void pause();
    void stop();
    // Stops the source and drops every queued buffer.
    void clearQueue();

    // The source's state: playing 1, paused 2 (held by pause(), also where the
    // source had not started), stopped 0, anything else -1.
    int playStatus() const;
    // Buffers on the source, played ones included until they are taken off.
    int queuedCount() const;
    bool isCanOutput() const { return canOutput_; }
    // False when no sound device opened: frames are dropped.
    bool hasDevice() const { return source_ != nullptr; }

private:
    void initAL();
    // updateQueueBuffer; a caller that just queued onto a stopped source keeps
    // what it queued.
    bool service(bool dropPlayedWhenStopped);

    std::unique_ptr<platform::media::OpenALSource> source_;
    bool canOutput_ = false;
    // Held by pause() until play() or stop(): frames still queue.
    bool paused_ = false;
};

}  // namespace devices
