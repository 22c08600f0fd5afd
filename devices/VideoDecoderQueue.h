#pragma once
// The device player's decoding: the serial queue "VideoDecoderQueue", the video
// frame queue it owns (VideoDataQueue) and the decoder (VideoDecoder).
//
// The player appends each received video payload (on the decoder queue), reads
// the number waiting for its pacing (any thread), and for each frame its pacing
// releases asks for one decode pass, render(): on the decoder queue the next
// payload is taken and decoded; a picture goes to the main thread, where
// `on_picture` converts and draws it. Decoding and drawing are allowed only
// while isNeedRender() is set; a picture decoded before a stop, or for an
// earlier set-up, is dropped on the way.
//
// setup() and stop() are called on the main thread and take effect on the
// decoder queue in order with the frames and passes asked for around them, so
// a new reply's set-up never overlaps a running decode.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "devices/VideoDataQueue.h"
#include "devices/VideoDecoder.h"
#include "platform/dispatch/Dispatch.h"

namespace devices {

class VideoDecoderQueue : public std::enable_shared_from_this<VideoDecoderQueue> {
public:
    static constexpr const char* kLabel = "VideoDecoderQueue";

    static std::shared_ptr<VideoDecoderQueue> create(std::size_t maxFrames = VideoDataQueue::kMaxFrames,
                                                     std::size_t maxBytes = VideoDataQueue::kMaxBytes);
    VideoDecoderQueue(std::size_t maxFrames, std::size_t maxBytes);
    ~VideoDecoderQueue();
    VideoDecoderQueue(const VideoDecoderQueue&) = delete;
    VideoDecoderQueue& operator=(const VideoDecoderQueue&) = delete;

    // Main thread, once per decoded picture while isNeedRender() is set. The
    // picture is valid during the call; convert it with decoder().
    std::function<void(const DecodedPicture& picture)> on_picture;

    // A new play's reply: empties the frame queue and sets the decoder up for the
    // size; decoding and drawing are allowed from now on.
    void setup(std::uint64_t width, std::uint64_t height);
    // Ends decoding and drawing; the frame queue is emptied.
    void stop();
    bool isNeedRender() const { return needRender_.load(); }

    // Appends a received video payload.
    void enqueue(const DevicePayload& payload, bool keyFrame);
    // Frames waiting to be decoded.
    std::size_t count() const { return frames_.count(); }
    // One decode pass (nothing while decoding is not allowed).
    void render();

    // The conversions of the pictures handed to on_picture (main thread).
    const VideoDecoder& decoder() const { return decoder_; }
    const platform::dispatch::QueueRef& queue() const { return queue_; }
    // Frames dropped at the queue's bound.
    std::uint64_t droppedCount() const { return dropped_.load(); }
    // Waits until the work asked for so far has run on the decoder queue.
    void waitUntilIdle() const;

private:
    void decodeNext();

    platform::dispatch::QueueRef queue_;
    VideoDataQueue frames_;  // decoder queue only (its count from anywhere)
    VideoDecoder decoder_;   // decodes on the decoder queue; converts on the main thread
    std::atomic<bool> needRender_{false};
    std::atomic<std::uint64_t> generation_{0};  // one per set-up and stop
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace devices
