#pragma once
// The device player's H.264 decoder, on the platform's shared one
// (platform/media/H264Decoder: padded packets, the send/receive calls, one
// thread, so one packet gives one picture): set up for the size a play's reply
// gives, it decodes one frame's payload at a time and converts a
// picture to packed planes for drawing or to an image for screenshots.
//
// Threads: setupDecoder and the decodes run on one queue at a time (the player's
// "VideoDecoderQueue"); the conversions may run on another (the main thread) at
// the same time, on pictures that hold their own references to the decoded
// buffers, so a later decode never overwrites a picture being converted.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "devices/VideoFrame.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/media/Image.h"

struct AVFrame;

namespace devices {

// A decoded picture: its own reference to the decoder's buffers. Empty until a
// decode fills it.
class DecodedPicture {
public:
    DecodedPicture();
    ~DecodedPicture();
    DecodedPicture(DecodedPicture&& other) noexcept;
    DecodedPicture& operator=(DecodedPicture&& other) noexcept;
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;
    // A new reference to a frame decoded or made elsewhere.
    static DecodedPicture referencing(const AVFrame* frame);

    bool isEmpty() const;
    int width() const;
    int height() const;
    // Drops the picture.
    void reset();
    AVFrame* frame() const { return frame_; }

private:
    friend class VideoDecoder;
    // The frame to decode into, made on first use; null when memory ran out.
    AVFrame* ensureFrame();

    AVFrame* frame_ = nullptr;
};

class VideoDecoder {
public:
    // How often one packet is decoded again while no picture has come out since
    // the set-up (the first key frame gives its picture at once).
    static constexpr int kMaxRepeatedDecodes = 2;

    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // The size given at set-up; 0 until then.
    std::uint64_t frameWidth() const { return frameWidth_; }
    std::uint64_t frameHeight() const { return frameHeight_; }

    // Nothing for a width of 0; otherwise keeps the size and opens a new codec
    // context for it, so decoding starts afresh and waits for its first picture.
    void setupDecoder(std::uint64_t width, std::uint64_t height);

    // Decodes one payload into `result`; false (and `result` empty) when no
    // picture came out, before the set-up, or for no bytes.
    [[nodiscard]] bool decodeDataToFrame(std::span<const std::uint8_t> bytes, DecodedPicture& result);
    // Whether a picture has come out since the last set-up.
    bool hasGotPicture() const { return gotPicture_; }
    // Packets handed to the codec since construction (repeats included).
    std::uint64_t packetsSent() const;

    // The picture's planes at the picture's own size; an empty frame for an empty
    // picture. Pictures not in 4:2:0 are converted to it first.
    VideoFrame convertFrameToYUV(const DecodedPicture& picture) const;
    // The picture as an opaque image of its own size (the size decoded, whatever
    // the set-up said); the null image for an empty picture.
    platform::media::Image decodeFrameToImage(const DecodedPicture& picture) const;

    // Decodes and converts at once; nothing (the null image) when no picture came.
    std::optional<VideoFrame> decodeDataToYUV(std::span<const std::uint8_t> bytes);
    platform::media::Image decodeDataToImage(std::span<const std::uint8_t> bytes);

    struct Codec;
    struct Conversion;

private:
    bool sendAndReceive(std::span<const std::uint8_t> bytes, DecodedPicture& result);

    std::unique_ptr<Codec> codec_;
    std::unique_ptr<Conversion> conversion_;  // used by the converting thread
    std::atomic<std::uint64_t> frameWidth_{0};
    std::atomic<std::uint64_t> frameHeight_{0};
    bool gotPicture_ = false;
    // Set-up and decoding: the sequence of the first of them.
    platform::dispatch::SequenceChecker decoding_;
};

}  // namespace devices
