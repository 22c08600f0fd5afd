/*
 * Chooses and implements the picture makers the capture session draws with. cameraSetting() reads
 * VideoCaptureSource, defaulting to "stamped". makePictureMaker() maps "file:" plus a path to a
 * FileMaker over a file video source, maps "stamped", "pattern" or empty to a StampedMaker, and
 * maps anything else to null. Both makers fill an NV12 buffer: a full-size luma plane followed by
 * a half-height plane of interleaved Cb and Cr pairs.
 */
#include "platform/media/CapturePictureMaker.h"

#include <cmath>

#include "platform/foundation/Settings.h"
#include "platform/media/CaptureStamp.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/VideoCaptureSource.h"

namespace platform::media::capture {

std::string cameraSetting() { return settings::string("VideoCaptureSource", "stamped"); }

namespace {

// Colour bars (back camera) or a softer gradient (front camera), then the stamp.
class StampedMaker final : public PictureMaker {
public:
    explicit StampedMaker(bool front) : front_(front) {}
    bool make(std::vector<std::uint8_t>& nv12, int width, int height, std::uint32_t number, double seconds,
              double) override {
        // The background is painted again only when the size changes; 640x480 needs 460800 bytes.
        // Each picture copies it and stamps the copy, so stamps never pile up.
        if (background_.size() != std::size_t(width) * height * 3 / 2) paint(width, height);
        nv12 = background_;
        // The time goes in as rounded milliseconds: 1.2345 seconds becomes 1235.
        stamp::drawNV12(nv12.data(), width, height, number, std::uint32_t(std::llround(seconds * 1000.0)));
        return true;
    }

private:
    void paint(int width, int height) {
        background_.assign(std::size_t(width) * height * 3 / 2, 0);
        // Y, Cb, Cr of eight bars (video range).
        static constexpr std::uint8_t bars[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                                    {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {40, 128, 128}};
        std::uint8_t* chroma = background_.data() + std::size_t(width) * height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Maps a column to one of eight bars: with width 640, x = 100 gives bar 1. The
                // front camera takes the bars in reverse order.
                const int b = front_ ? 7 - x * 8 / width : x * 8 / width;
                // The front camera's luma is a vertical gradient from 60 at the top to nearly 180
                // at the bottom; only its chroma comes from the reversed bars.
                background_[std::size_t(y) * width + x] = front_ ? std::uint8_t(60 + 120 * y / height) : bars[b][0];
                // One chroma pair for each 2x2 block, taken at even x and y: Cb at column x and Cr
                // at x+1 of chroma row y/2.
                if (y % 2 == 0 && x % 2 == 0) {
                    chroma[std::size_t(y / 2) * width + x] = bars[b][1];
                    chroma[std::size_t(y / 2) * width + x + 1] = bars[b][2];
                }
            }
    }

    bool front_;
    std::vector<std::uint8_t> background_;
};

// A media file's video (looped), scaled into the picture.
class FileMaker final : public PictureMaker {
public:
    explicit FileMaker(std::shared_ptr<VideoCaptureSource> source) : source_(std::move(source)) {}
    bool make(std::vector<std::uint8_t>& nv12, int width, int height, std::uint32_t, double, double elapsed) override {
        // frameAt() fills frame_ for the elapsed time. A failure or an empty frame returns false
        // with `nv12` untouched.
        if (!source_->frameAt(elapsed, frame_) || frame_.width <= 0 || frame_.height <= 0) return false;
        // sws_getCachedContext keeps the context while the sizes stay the same and otherwise
        // replaces it; release() and reset() pass ownership through it. The frame is stretched to
        // the requested size without keeping its aspect.
        sws_.reset(sws_getCachedContext(sws_.release(), frame_.width, frame_.height, AV_PIX_FMT_RGB32, width, height,
                                        AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws_) return false;
        nv12.resize(std::size_t(width) * height * 3 / 2);
        const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(frame_.pixels.data()), nullptr, nullptr,
                                      nullptr};
        int srcStride[4] = {frame_.width * 4, 0, 0, 0};
        std::uint8_t* dst[4] = {nv12.data(), nv12.data() + std::size_t(width) * height, nullptr, nullptr};
        int dstStride[4] = {width, width, 0, 0};
        // The slice covers the source frame's full height.
        sws_scale(sws_.get(), src, srcStride, 0, frame_.height, dst, dstStride);
        return true;
    }

private:
    std::shared_ptr<VideoCaptureSource> source_;
    VideoFrame frame_;
    ff::SwsPtr sws_;
};

}  // namespace

std::unique_ptr<PictureMaker> makePictureMaker(const CaptureDevice& device) {
    const std::string setting = cameraSetting();
    if (setting.rfind("file:", 0) == 0) {
        // substr(5) drops the "file:" prefix; if the file source cannot be made, the result is
        // null.
        auto source = makeFileVideoSource(setting.substr(5));
        if (!source) return nullptr;
        return std::make_unique<FileMaker>(source);
    }
    if (setting == "stamped" || setting == "pattern" || setting.empty())
        return std::make_unique<StampedMaker>(device.position() == CaptureDevice::PositionFront);
    // Any other value, such as "none", has no pictures, which matches devices() listing no cameras
    // for "none".
    return nullptr;
}

}  // namespace platform::media::capture
