#pragma once
// One H.264 decoder, packet in, picture out, on FFmpeg's libavcodec: the
// send/receive calls on one decoding thread (no frame threading), so one packet
// gives at most one picture and pictures come out in the order packets go in.
// Each packet is copied into a padded buffer (AV_INPUT_BUFFER_PADDING_SIZE zero
// bytes behind it, as the bitstream reader expects).
//
// The device player's decoder (devices::VideoDecoder) and the engine's
// (live::engine::FFmpegVideoDecoder) are thin users of this one; each keeps its
// own policy (repeats before the first picture, conversions) on top.
//
// Not thread-safe: one queue at a time. FFmpeg's headers stay out of this one;
// pictures are FFmpeg's refcounted AVFrame, owned by the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct AVFrame;

namespace platform::media {

class H264Decoder {
public:
    struct Options {
        // The size the stream is expected to have (each clamped to the largest
        // side accepted); 0 and 0 let the stream say its size.
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        // When one packet gives more than one picture: keep the newest (true) or
        // the first (false); the others are dropped.
        bool keepNewestPicture = false;
        // A picture the decoder had to patch up (a damaged slice, a missing
        // reference, flagged corrupt) is dropped as if nothing had decoded.
        bool dropDamagedPictures = false;
    };

    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Opens a fresh codec context (any earlier one and its pictures are gone);
    // false, and closed, when FFmpeg has no H.264 decoder or it would not open.
    [[nodiscard]] bool open(const Options& options);
    void close();
    bool isOpen() const;

    // Decodes one packet into `picture` (its earlier content let go of): true when
    // a picture came out. False when closed, for a null picture, for a packet
    // larger than maxPacketBytes() (never handed to FFmpeg), or when the codec
    // refuses the packet.
    [[nodiscard]] bool decode(std::span<const std::uint8_t> packet, AVFrame* picture);

    // Packets handed to the codec since construction.
    std::uint64_t packetsSent() const { return packetsSent_; }

    // The largest packet decode() hands to FFmpeg (its sizes are int, padding included).
    static std::size_t maxPacketBytes();

    struct State;

private:
    std::unique_ptr<State> s_;
    Options options_;
    std::uint64_t packetsSent_ = 0;
};

}  // namespace platform::media
