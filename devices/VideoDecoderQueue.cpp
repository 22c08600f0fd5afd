/*
 * Each call posts a closure onto the serial queue holding a strong reference, so work runs in the
 * order asked and the object outlives its pending closures. generation_ is bumped on the main
 * thread by setup and stop. A queued set-up, or a picture on its way to the main thread, compares
 * the value it captured to find out it is stale.
 */
#include "devices/VideoDecoderQueue.h"

#include "platform/dispatch/SequenceChecker.h"

namespace devices {

namespace dispatch = platform::dispatch;

std::shared_ptr<VideoDecoderQueue> VideoDecoderQueue::create(std::size_t maxFrames, std::size_t maxBytes) {
    return std::make_shared<VideoDecoderQueue>(maxFrames, maxBytes);
}

VideoDecoderQueue::VideoDecoderQueue(std::size_t maxFrames, std::size_t maxBytes)
    : queue_(dispatch::SerialQueue(kLabel)), frames_(maxFrames, maxBytes) {}

VideoDecoderQueue::~VideoDecoderQueue() = default;

void VideoDecoderQueue::setup(std::uint64_t width, std::uint64_t height) {
    SF_DCHECK_ON_MAIN_THREAD();
    // The counter is taken now, on the main thread. A later setup or stop changes it before this
    // closure runs.
    const std::uint64_t generation = ++generation_;
    needRender_ = true;
    auto self = shared_from_this();
    queue_->async([self, width, height, generation] {
        if (self->generation_ != generation) return;  // stopped or set up again meanwhile
        self->frames_.clear();
        self->decoder_.setupDecoder(width, height);
    });
}

void VideoDecoderQueue::stop() {
    SF_DCHECK_ON_MAIN_THREAD();
    needRender_ = false;
    ++generation_;
    auto self = shared_from_this();
    queue_->async([self] { self->frames_.clear(); });
}

void VideoDecoderQueue::enqueue(const DevicePayload& payload, bool keyFrame) {
    if (!payload) return;
    auto self = shared_from_this();
    queue_->async([self, payload, keyFrame] {
        const std::uint64_t before = self->frames_.droppedCount();
        self->frames_.enqueue({payload, keyFrame});
        // The change in the inner drop count is what this enqueue dropped or refused. It is added
        // to an atomic that any thread may read.
        self->dropped_ += self->frames_.droppedCount() - before;
    });
}

void VideoDecoderQueue::render() {
    if (!needRender_) return;
    auto self = shared_from_this();
    queue_->async([self] { self->decodeNext(); });
}

void VideoDecoderQueue::decodeNext() {
    SF_DCHECK(queue_->isCurrent());
    auto payload = frames_.dequeue();
    if (!payload) return;
    // This is read before decoding, so a setup or stop that lands during the decode marks the
    // picture stale.
    const std::uint64_t generation = generation_;
    auto picture = std::make_shared<DecodedPicture>();
    if (!decoder_.decodeDataToFrame(*payload->bytes, *picture) || !needRender_) return;
    // Only a weak reference crosses to the main thread, so a pending delivery does not keep the
    // object alive. The shared picture keeps its own buffer reference until the closure ends.
    std::weak_ptr<VideoDecoderQueue> weak = shared_from_this();
    dispatch::mainQueue()->async([weak, picture, generation] {
        auto self = weak.lock();
        if (!self || !self->needRender_ || self->generation_ != generation) return;
        if (self->on_picture) self->on_picture(*picture);
    });
}

void VideoDecoderQueue::waitUntilIdle() const {
    // The empty sync call returns only after every closure posted earlier has run on the serial
    // queue.
    queue_->sync([] {});
}

}  // namespace devices
