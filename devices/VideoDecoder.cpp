#include "devices/VideoDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/media/FfmpegSupport.h"
#include "platform/media/H264Decoder.h"

namespace devices {

namespace ff = platform::media::ff;

// ---- DecodedPicture ---------------------------------------------------------------

DecodedPicture::DecodedPicture() = default;

DecodedPicture::~DecodedPicture() { av_frame_free(&frame_); }

DecodedPicture::DecodedPicture(DecodedPicture&& other) noexcept : frame_(other.frame_) { other.frame_ = nullptr; }

DecodedPicture& DecodedPicture::operator=(DecodedPicture&& other) noexcept {
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = other.frame_;
        other.frame_ = nullptr;
    }
    return *this;
}

bool DecodedPicture::isEmpty() const {
    return !frame_ || !frame_->data[0] || frame_->width <= 0 || frame_->height <= 0;
}

int DecodedPicture::width() const { return isEmpty() ? 0 : frame_->width; }

int DecodedPicture::height() const { return isEmpty() ? 0 : frame_->height; }

DecodedPicture DecodedPicture::referencing(const AVFrame* frame) {
    DecodedPicture p;
    if (frame && p.ensureFrame() && av_frame_ref(p.frame_, frame) < 0) p.reset();
    return p;
}

AVFrame* DecodedPicture::ensureFrame() {
    if (!frame_) frame_ = av_frame_alloc();
    return frame_;
}

void DecodedPicture::reset() {
    if (frame_) av_frame_unref(frame_);
}

// ---- State ----------------------------------------------------------------------------

// The shared packet-in, picture-out decoder, set up for the size a play's reply gives.
struct VideoDecoder::Codec {
    platform::media::H264Decoder decoder;
};

// What the converting thread keeps: scaling contexts for other pixel formats and
// for images, cached by size and format.
struct VideoDecoder::Conversion {
    std::mutex m;
    SwsContext* toPlanes = nullptr;
    SwsContext* toImage = nullptr;
    std::vector<std::uint32_t> pixels;
    ~Conversion() {
        sws_freeContext(toPlanes);
        sws_freeContext(toImage);
    }
};

namespace {

bool isPlanar420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// Rows of `rowBytes` from a plane with its own line size, back to back.
void packPlane(platform::Bytes& out, const std::uint8_t* src, int lineSize, std::size_t rowBytes, std::size_t rows) {
    out.resize(rowBytes * rows);
    if (lineSize < 0 || !src) return;  // upside-down or missing planes are not drawn
    const std::size_t n = std::min(std::size_t(lineSize), rowBytes);
    for (std::size_t r = 0; r < rows; ++r) std::memcpy(out.data() + r * rowBytes, src + r * std::size_t(lineSize), n);
}

}  // namespace

VideoDecoder::VideoDecoder() : codec_(std::make_unique<Codec>()), conversion_(std::make_unique<Conversion>()) {
    // Made on one thread (the player's), used on its decoder queue.
    decoding_.detach();
}

VideoDecoder::~VideoDecoder() = default;

std::uint64_t VideoDecoder::packetsSent() const { return codec_->decoder.packetsSent(); }

void VideoDecoder::setupDecoder(std::uint64_t width, std::uint64_t height) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(decoding_);
    if (width == 0) return;
    frameWidth_ = width;
    frameHeight_ = height;
    gotPicture_ = false;
    platform::media::H264Decoder::Options options;
    options.width = width;
    options.height = height;
    // Should one packet give more than one picture, the newest is kept.
    options.keepNewestPicture = true;
    // A patched-up picture is dropped like a frame that did not decode.
    options.dropDamagedPictures = true;
    // Without a decoder, nothing decodes: decodeDataToFrame answers false.
    (void)codec_->decoder.open(options);
}

bool VideoDecoder::sendAndReceive(std::span<const std::uint8_t> bytes, DecodedPicture& result) {
    AVFrame* target = result.ensureFrame();
    if (!target) return false;
    return codec_->decoder.decode(bytes, target) && !result.isEmpty();
}

bool VideoDecoder::decodeDataToFrame(std::span<const std::uint8_t> bytes, DecodedPicture& result) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(decoding_);
    result.reset();
    if (frameWidth_ == 0 || frameHeight_ == 0 || bytes.empty()) return false;
    if (bytes.size() > platform::media::H264Decoder::maxPacketBytes()) return false;
    for (int attempt = 0; attempt <= kMaxRepeatedDecodes; ++attempt) {
        if (sendAndReceive(bytes, result)) {
            gotPicture_ = true;
            return true;
        }
        // Only until the first picture: later, a packet without one is dropped.
        if (gotPicture_) break;
    }
    result.reset();
    return false;
}

VideoFrame VideoDecoder::convertFrameToYUV(const DecodedPicture& picture) const {
    VideoFrame out;
    if (picture.isEmpty()) return out;
    const AVFrame* f = picture.frame();
    const std::size_t w = std::size_t(f->width), h = std::size_t(f->height);
    const std::uint8_t* planes[3] = {f->data[0], f->data[1], f->data[2]};
    int lines[3] = {f->linesize[0], f->linesize[1], f->linesize[2]};

    ff::FramePtr converted;
    if (!isPlanar420(f->format)) {
        std::lock_guard lock(conversion_->m);
        conversion_->toPlanes =
            sws_getCachedContext(conversion_->toPlanes, f->width, f->height, AVPixelFormat(f->format), f->width,
                                 f->height, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        converted.reset(av_frame_alloc());
        if (!conversion_->toPlanes || !converted) return out;
        converted->width = f->width;
        converted->height = f->height;
        converted->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(converted.get(), 0) < 0) return out;
        sws_scale(conversion_->toPlanes, f->data, f->linesize, 0, f->height, converted->data, converted->linesize);
        for (int i = 0; i < 3; ++i) {
            planes[i] = converted->data[i];
            lines[i] = converted->linesize[i];
        }
    }
    out.width = w;
    out.height = h;
    packPlane(out.luma, planes[0], lines[0], w, h);
    packPlane(out.chromaB, planes[1], lines[1], w / 2, h / 2);
    packPlane(out.chromaR, planes[2], lines[2], w / 2, h / 2);
    return out;
}

platform::media::Image VideoDecoder::decodeFrameToImage(const DecodedPicture& picture) const {
    if (picture.isEmpty()) return {};
    const AVFrame* f = picture.frame();
    // Native ARGB32 (the image's layout) is B, G, R, A in memory on this machine.
    static_assert(std::endian::native == std::endian::little);
    std::lock_guard lock(conversion_->m);
    Conversion& c = *conversion_;
    c.toImage = sws_getCachedContext(c.toImage, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                     AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!c.toImage) return {};
    // Sized from the picture itself: the size a reply announced may not be the
    // size the stream decodes to.
    c.pixels.resize(std::size_t(f->width) * std::size_t(f->height));
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(c.pixels.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {f->width * 4, 0, 0, 0};
    if (sws_scale(c.toImage, f->data, f->linesize, 0, f->height, dst, dstStride) != f->height) return {};
    return platform::media::Image::fromPixels(f->width, f->height, c.pixels.data(), f->width * 4);
}

std::optional<VideoFrame> VideoDecoder::decodeDataToYUV(std::span<const std::uint8_t> bytes) {
    DecodedPicture picture;
    if (!decodeDataToFrame(bytes, picture)) return std::nullopt;
    return convertFrameToYUV(picture);
}

platform::media::Image VideoDecoder::decodeDataToImage(std::span<const std::uint8_t> bytes) {
    DecodedPicture picture;
    if (!decodeDataToFrame(bytes, picture)) return {};
    return decodeFrameToImage(picture);
}

}  // namespace devices
