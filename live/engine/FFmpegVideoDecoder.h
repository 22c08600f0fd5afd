#pragma once
// The engine's H.264 decoder for the items the live and replay clients hand
// their renderer: 8 bytes of pts, then one access unit, decoded by the
// platform's shared decoder (platform/media/H264Decoder). The picture size comes
// from the stream; one packet gives at most one picture (a single decoding
// thread, no frame threading), so what goes in is what comes out, in order.
//
// Not thread-safe: one queue uses it (the renderer's decoder queue). FFmpeg's
// types stay out of this header; the frames passed in and out are FFmpeg's
// refcounted AVFrame, each owning its own planes.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "live/engine/YUVVideoFrame.h"
#include "platform/media/Image.h"

struct AVFrame;

namespace live::engine {

class FFmpegVideoDecoder {
public:
    // Decodes of one item before the first picture since set-up: the first key
    // frame may need a second pass to come out; a packet the decoder never
    // turns into a picture is given up after these.
    static constexpr int kMaxFirstPictureAttempts = 3;

    FFmpegVideoDecoder();
    ~FFmpegVideoDecoder();
    FFmpegVideoDecoder(const FFmpegVideoDecoder&) = delete;
    FFmpegVideoDecoder& operator=(const FFmpegVideoDecoder&) = delete;

    // A fresh decoder context, opened with nothing set: the stream says its size.
    // Forgets the picture state and the image conversion.
    void setupDecoder();
    bool isGotPicture() const { return gotPicture_; }
    // Whether the decoder could be found and opened.
    bool isReady() const;

    // Decodes an item into `result`: true when it gave a picture. Nothing for an
    // item of 8 bytes or less.
    [[nodiscard]] bool decodeDataToFrame(std::span<const std::uint8_t> item, AVFrame* result);
    // The picture's planes packed, min(line size, width) bytes per row; pictures
    // not in 8-bit 4:2:0 are converted first. Nothing for an empty frame.
    std::optional<YUVVideoFrame> convertFrameToYUV(const AVFrame* frame);
    // The picture as an opaque image of its size; an empty image without a
    // decoder context or picture.
    platform::media::Image decodeFrameToImage(const AVFrame* frame);

    std::optional<YUVVideoFrame> decodeDataToYUV(std::span<const std::uint8_t> item);
    platform::media::Image decodeDataToImage(std::span<const std::uint8_t> item);

    // Packets handed to FFmpeg since construction (tests count the repeats).
    std::uint64_t packetsDecoded() const;

    struct State;

private:
    std::unique_ptr<State> s_;
    bool gotPicture_ = false;
};

}  // namespace live::engine
