/*
 * Hands capture samples to the output's delegate on the delegate's dispatch queue, and turns the
 * session's latest picture into JPEG data. deliver() copies the delegate and queue under the
 * mutex, counts the delivery in the shared in-flight counter and posts the call; the posted work
 * lowers the count when it is done. For real-time video with discardLate_ set, a sample that
 * arrives while any delivery is in flight is dropped.
 */
#include <vector>

#include "platform/media/CaptureSession.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/Image.h"

namespace platform::media {

void CaptureOutput::setSampleBufferDelegate(std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate,
                                            platform::dispatch::QueueRef queue) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

void CaptureOutput::deliver(const SampleBufferRef& sample, bool realTime) {
    std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate;
    platform::dispatch::QueueRef queue;
    {
        std::lock_guard lock(m_);
        delegate = delegate_;
        queue = queue_;
        // With no queue or a released delegate, nothing is posted and the sample is dropped.
        if (!queue || delegate.expired()) return;
        // Only video is dropped: with one delivery in flight, a video sample is discarded but an
        // audio sample is still queued.
        if (realTime && discardLate_ && sample->isVideo() && *inFlight_ > 0) return;
        ++*inFlight_;
    }
    // The output outlives no delivery: the work holds it.
    std::weak_ptr<int> inFlight = inFlight_;
    auto self = shared_from_this();
    queue->async([self, delegate, sample, inFlight] {
        // The delegate is locked only when the work runs; if it has been released by then, the
        // call is skipped but the count still goes down.
        if (auto d = delegate.lock()) d->captureOutputDidOutputSampleBuffer(*self, sample);
        if (auto n = inFlight.lock()) {
            // Lowered under the output's mutex because deliver() reads the count under that same
            // mutex.
            std::lock_guard lock(self->m_);
            --*n;
        }
    });
}

void CaptureOutput::captureStillImageAsynchronously(StillCompletion completion) {
    auto session = session_.lock();
    // With no session, or no picture yet, the completion receives empty data.
    SampleBufferRef picture = session ? session->latestPicture() : nullptr;
    platform::dispatch::globalQueue()->async([picture, completion = std::move(completion)] {
        std::vector<std::uint8_t> jpeg;
        // The picture is read as NV12: a w-by-h luma plane followed by the interleaved chroma,
        // both rows w bytes wide.
        if (picture && picture->isWholePicture()) {
            const int w = picture->width, h = picture->height;
            std::vector<std::uint32_t> argb(std::size_t(w) * h);
            ff::SwsPtr sws(
                sws_getContext(w, h, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (sws) {
                const std::uint8_t* src[4] = {picture->data.data(), picture->data.data() + std::size_t(w) * h, nullptr,
                                              nullptr};
                int srcStride[4] = {w, w, 0, 0};
                std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(argb.data()), nullptr, nullptr, nullptr};
                int dstStride[4] = {w * 4, 0, 0, 0};
                sws_scale(sws.get(), src, srcStride, 0, h, dst, dstStride);
                // Converted to 32-bit RGB, then encoded at quality 0.9.
                jpeg = Image::fromPixels(w, h, argb.data(), w * 4).jpegData(0.9);
            }
        }
        // The completion always runs on the main queue, with an empty vector whenever any step
        // above failed.
        platform::dispatch::mainQueue()->async([completion, jpeg] { completion(jpeg); });
    });
}

}  // namespace platform::media
