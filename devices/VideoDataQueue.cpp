/*
 * Frames sit in a deque, and bytes_ is kept as the running total of their sizes by push_back and
 * pop. enqueue first refuses P-frames while a key frame is awaited. It then drops whole groups of
 * frames from the front until the new one fits, and leaves a wait for a key frame behind when
 * nothing is left to drop. After each change count_ is republished, so other threads read the size
 * without touching the deque.
 */
#include "devices/VideoDataQueue.h"

namespace devices {

namespace {

// A payload with no bytes counts as zero, so pushing and popping it leaves bytes_ unchanged.
std::size_t sizeOf(const VideoPayload& p) { return p.bytes ? p.bytes->size() : 0; }

}  // namespace

VideoDataQueue::VideoDataQueue(std::size_t maxFrames, std::size_t maxBytes)
    : maxFrames_(maxFrames < 1 ? 1 : maxFrames), maxBytes_(maxBytes) {}

bool VideoDataQueue::fits(std::size_t more) const {
    // With maxFrames_ 2500 and 2500 frames queued, 2501 > 2500, so nothing more fits.
    return frames_.size() + 1 <= maxFrames_ && bytes_ + more <= maxBytes_;
}

void VideoDataQueue::pop() {
    bytes_ -= sizeOf(frames_.front());
    frames_.pop_front();
}

void VideoDataQueue::dropToNextKeyFrame() {
    // The head itself may be a key frame: the next one after it is looked for.
    std::size_t next = 1;
    while (next < frames_.size() && !frames_[next].keyFrame) ++next;
    // For [K,P,P,K,P], next stops at 3: three frames go and the queue starts at a key frame. For
    // [K,P,P], no key frame follows, so all three go and the wait begins.
    const bool found = next < frames_.size();
    const std::size_t n = found ? next : frames_.size();
    for (std::size_t i = 0; i < n; ++i) pop();
    dropped_ += n;
    if (!found) waitingForKeyFrame_ = true;
}

void VideoDataQueue::enqueue(VideoPayload payload) {
    const std::size_t size = sizeOf(payload);
    if (waitingForKeyFrame_ && !payload.keyFrame) {
        ++dropped_;
        return;
    }
    while (!frames_.empty() && !waitingForKeyFrame_ && !fits(size)) dropToNextKeyFrame();
    if (waitingForKeyFrame_) {
        if (!payload.keyFrame) {
            ++dropped_;
            count_.store(frames_.size(), std::memory_order_relaxed);
            return;
        }
        waitingForKeyFrame_ = false;
    }
    // For example, a 70 MiB key frame against a 64 MiB bound empties the queue, is refused, and
    // makes the following P-frames wait for another key frame.
    if (!fits(size)) {
        // A single frame larger than the whole bound is never queued.
        ++dropped_;
        waitingForKeyFrame_ = true;
        count_.store(frames_.size(), std::memory_order_relaxed);
        return;
    }
    bytes_ += size;
    frames_.push_back(std::move(payload));
    count_.store(frames_.size(), std::memory_order_relaxed);
}

std::optional<VideoPayload> VideoDataQueue::dequeue() {
    if (frames_.empty()) return std::nullopt;
    VideoPayload p = std::move(frames_.front());
    pop();
    count_.store(frames_.size(), std::memory_order_relaxed);
    return p;
}

void VideoDataQueue::clear() {
    frames_.clear();
    bytes_ = 0;
    waitingForKeyFrame_ = false;
    count_.store(0, std::memory_order_relaxed);
}

}  // namespace devices
