/*
 * Turns frame records (a kFramePTSSize pts followed by H.264 payload) into pictures through the
 * shared H264Decoder. setupDecoder must run first and resets the first-picture state.
 * decodeDataToFrame skips the pts and decodes into an AVFrame. convertFrameToYUV then packs it
 * into three tightly packed 4:2:0 planes, first converting other formats through the toPlanar
 * scaler, and decodeFrameToImage scales it to 32-bit pixels. decodeDataToYUV and decodeDataToImage
 * chain these through the spare frame and release it afterwards.
 */
#include "live/engine/FFmpegVideoDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "live/engine/MediaFrame.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/H264Decoder.h"

namespace live::engine {

namespace ff = platform::media::ff;

struct FFmpegVideoDecoder::State {
    platform::media::H264Decoder decoder;  // the shared packet-in, picture-out one
    ff::FramePtr spare;                    // decodeDataTo...: the picture they convert
    ff::FramePtr planar;                   // pictures not in 4:2:0, converted
    SwsContext* toImage = nullptr;         // made on the first image, forgotten at set-up
    SwsContext* toPlanar = nullptr;        // cached across pictures of one size and format

    // Both scaler contexts are raw pointers owned by this State and freed here.
    ~State() {
        sws_freeContext(toImage);
        sws_freeContext(toPlanar);
    }
};

namespace {
// The J variant is full-range and has the same plane layout.
bool isPlanar420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// The side limits are checked before width × height buffers are allocated from them.
bool sizeIsSane(const AVFrame* f) {
    return f && f->width > 0 && f->height > 0 && f->width <= ff::kMaxVideoSide && f->height <= ff::kMaxVideoSide &&
           f->data[0];
}

// `rows` rows of `width` bytes from a plane whose rows are `linesize` apart.
void pack(std::vector<std::uint8_t>& out, const std::uint8_t* src, int linesize, int width, int rows) {
    // The output is always width × rows and zero-filled, so a missing plane gives zeros.
    out.assign(std::size_t(width) * std::size_t(rows), 0);
    if (!src || linesize <= 0) return;
    // A width of 640 with a linesize of 704 copies 640 bytes per row and drops the padding.
    const std::size_t copy = std::size_t(std::min(linesize, width));
    for (int j = 0; j < rows; ++j)
        std::memcpy(out.data() + std::size_t(j) * std::size_t(width), src + std::size_t(j) * std::size_t(linesize),
                    copy);
}
}  // namespace

FFmpegVideoDecoder::FFmpegVideoDecoder() : s_(std::make_unique<State>()) {
    s_->spare.reset(av_frame_alloc());
    s_->planar.reset(av_frame_alloc());
}

FFmpegVideoDecoder::~FFmpegVideoDecoder() = default;

bool FFmpegVideoDecoder::isReady() const { return s_->decoder.isOpen(); }

std::uint64_t FFmpegVideoDecoder::packetsDecoded() const { return s_->decoder.packetsSent(); }

void FFmpegVideoDecoder::setupDecoder() {
    // Cleared so the first-picture retries apply again after a reopen.
    gotPicture_ = false;
    // Opened with nothing set: the stream says its size. Should one packet give
    // more than one picture, the first is kept. isReady() tells whether it opened.
    platform::media::H264Decoder::Options options;
    options.keepNewestPicture = false;
    options.dropDamagedPictures = false;
    (void)s_->decoder.open(options);
    sws_freeContext(s_->toImage);
    // toImage is rebuilt on the next image; toPlanar is kept, because sws_getCachedContext checks
    // its parameters each time.
    s_->toImage = nullptr;
}

bool FFmpegVideoDecoder::decodeDataToFrame(std::span<const std::uint8_t> item, AVFrame* result) {
    // The record must hold more than its pts bytes.
    if (!s_->decoder.isOpen() || !result || item.size() <= kFramePTSSize) return false;
    const auto payload = item.subspan(kFramePTSSize);
    // Until a first picture arrives, the same payload is sent up to kMaxFirstPictureAttempts
    // times; after that, one attempt only.
    for (int attempt = 1;; ++attempt) {
        if (s_->decoder.decode(payload, result)) {
            gotPicture_ = true;
            return true;
        }
        if (gotPicture_ || attempt >= kMaxFirstPictureAttempts) return false;
    }
}

std::optional<YUVVideoFrame> FFmpegVideoDecoder::convertFrameToYUV(const AVFrame* frame) {
    if (!sizeIsSane(frame)) return std::nullopt;
    const AVFrame* src = frame;
    if (!isPlanar420(frame->format)) {
        AVFrame* dst = s_->planar.get();
        // sws_getCachedContext reuses the context when size and formats match, and otherwise frees
        // it and makes a new one.
        s_->toPlanar =
            sws_getCachedContext(s_->toPlanar, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                 frame->height, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (!s_->toPlanar) return std::nullopt;
        // The planar frame is reallocated only when the size changes or it has no buffer yet.
        if (dst->width != frame->width || dst->height != frame->height || !dst->data[0]) {
            av_frame_unref(dst);
            dst->width = frame->width;
            dst->height = frame->height;
            dst->format = AV_PIX_FMT_YUV420P;
            if (av_frame_get_buffer(dst, 0) < 0) return std::nullopt;
        }
        sws_scale(s_->toPlanar, frame->data, frame->linesize, 0, frame->height, dst->data, dst->linesize);
        src = dst;
    }
    YUVVideoFrame out;
    out.width = src->width;
    out.height = src->height;
    pack(out.luma, src->data[0], src->linesize[0], src->width, src->height);
    // Chroma uses integer halves, so 1280×720 gives 640×360 planes and a width of 641 gives 320.
    pack(out.chromaB, src->data[1], src->linesize[1], src->width / 2, src->height / 2);
    pack(out.chromaR, src->data[2], src->linesize[2], src->width / 2, src->height / 2);
    return out;
}

platform::media::Image FFmpegVideoDecoder::decodeFrameToImage(const AVFrame* frame) {
    if (!s_->decoder.isOpen() || !sizeIsSane(frame)) return {};
    const int w = frame->width, h = frame->height;
    // Native-endian ARGB32, opaque: the image's own layout.
    s_->toImage = sws_getCachedContext(s_->toImage, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGB32,
                                       SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!s_->toImage) return {};
    // One 32-bit pixel each, with rows w × 4 bytes apart and no padding.
    std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    // Fewer rows than h written gives an empty image.
    if (sws_scale(s_->toImage, frame->data, frame->linesize, 0, h, dst, dstStride) != h) return {};
    return platform::media::Image::fromPixels(w, h, pixels.data(), w * 4);
}

std::optional<YUVVideoFrame> FFmpegVideoDecoder::decodeDataToYUV(std::span<const std::uint8_t> item) {
    if (!decodeDataToFrame(item, s_->spare.get())) return std::nullopt;
    auto out = convertFrameToYUV(s_->spare.get());
    // The decoded picture's buffers are released whether or not the conversion succeeded.
    av_frame_unref(s_->spare.get());
    return out;
}

platform::media::Image FFmpegVideoDecoder::decodeDataToImage(std::span<const std::uint8_t> item) {
    if (!decodeDataToFrame(item, s_->spare.get())) return {};
    auto out = decodeFrameToImage(s_->spare.get());
    av_frame_unref(s_->spare.get());
    return out;
}

}  // namespace live::engine
