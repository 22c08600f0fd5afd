#pragma once
// The device player's queue of received video frames, oldest first, between the
// socket and the decoder. It is bounded, by frames and by bytes: a frame that
// would pass the bound first drops the oldest frames up to the next queued key
// frame, or, with no key frame queued, every queued frame; P-frames are then
// refused until a key frame arrives, so the decoder never gets a frame whose
// references were thrown away.
//
// Used on one queue at a time (the player's "VideoDecoderQueue"); count() may be
// read from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "devices/DeviceProtocol.h"

namespace devices {

struct VideoPayload {
    DevicePayload bytes;
    bool keyFrame = false;
};

class VideoDataQueue {
public:
    // 100 s at 25 frames a second; the bytes of a few seconds of the largest frames.
    static constexpr std::size_t kMaxFrames = 2500;
    static constexpr std::size_t kMaxBytes = std::size_t(64) << 20;

    explicit VideoDataQueue(std::size_t maxFrames = kMaxFrames, std::size_t maxBytes = kMaxBytes);

    void enqueue(VideoPayload payload);
    std::optional<VideoPayload> dequeue();
    // Empties the queue and forgets any wait for a key frame.
    void clear();

    std::size_t count() const { return count_.load(std::memory_order_relaxed); }
    std::size_t byteCount() const { return bytes_; }
    bool isWaitingForKeyFrame() const { return waitingForKeyFrame_; }
    // Frames dropped or refused because of the bound.
    std::uint64_t droppedCount() const { return dropped_; }

private:
    bool fits(std::size_t more) const;
    void dropToNextKeyFrame();
    void pop();

    std::size_t maxFrames_;
    std::size_t maxBytes_;
    std::deque<VideoPayload> frames_;
    std::atomic<std::size_t> count_{0};
    std::size_t bytes_ = 0;
    bool waitingForKeyFrame_ = false;
    std::uint64_t dropped_ = 0;
};

}  // namespace devices
