/*
 * Grabs one still picture from a video. copyImageAtTime opens the file, keeps only the first video
 * stream, seeks to the keyframe at or before the requested time, and has decodeFrameAt decode
 * forward to the frame shown at that time. It then converts that frame to 32-bit RGB at a size
 * fitted to the limits and turns it by the track rotation. Every failure fills error with
 * kVideoErrorNoFrame and returns nullopt.
 */
#include "platform/media/AssetImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/media/FfmpegSupport.h"

namespace platform::media {

namespace {

// Decodes from the keyframe before `target` up to it; the frame on screen at that
// time, or the last one when the video ends first.
ff::FramePtr decodeFrameAt(AVFormatContext* fmt, int index, AVCodecContext* dec, std::int64_t target) {
    // packet and frame are reused for every read. kept holds the latest frame at or before target;
    // its data is moved out of frame, so frame is free for the next receive.
    ff::PacketPtr packet(av_packet_alloc());
    ff::FramePtr frame(av_frame_alloc());
    ff::FramePtr kept;
    if (!packet || !frame) return nullptr;
    bool eof = false;
    for (;;) {
        // Once input runs out, a null packet is sent once to drain the decoder. The inner loop
        // then keeps taking held-back frames until the decoder reports end of stream.
        if (!eof) {
            int rc = av_read_frame(fmt, packet.get());
            if (rc < 0) {
                eof = true;
                avcodec_send_packet(dec, nullptr);
            } else {
                if (packet->stream_index == index) avcodec_send_packet(dec, packet.get());  // bad packets are skipped
                av_packet_unref(packet.get());
            }
        }
        for (;;) {
            int rc = avcodec_receive_frame(dec, frame.get());
            if (rc == AVERROR(EAGAIN)) break;
            if (rc < 0) return kept;  // end of stream or a decoder that gave up
            std::int64_t pts = frame->best_effort_timestamp;
            // A frame without a timestamp is never past, so it replaces kept. Example: frames at
            // 0, 40 and 80 with target 50: 0 and then 40 are kept, 80 is past, and 40 is returned.
            bool past = pts != AV_NOPTS_VALUE && pts > target;
            if (past && kept) return kept;
            if (!kept) kept.reset(av_frame_alloc());
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), frame.get());
            // When the first decoded frame is already past target, that frame is returned rather
            // than nothing.
            if (past) return kept;
        }
    }
}

}  // namespace

std::optional<Image> copyImageAtTime(const VideoAsset& asset, double seconds, bool appliesPreferredTrackTransform,
                                     platform::Error* error, int maximumWidth, int maximumHeight) {
    if (!asset.hasVideo()) {
        ff::setError(error, kVideoErrorNoFrame, "Cannot Decode", "no video track");
        return std::nullopt;
    }
    ff::InputPtr fmt = ff::openInput(asset.path(), error);
    if (!fmt) return std::nullopt;
    int index = ff::firstVideoStream(fmt.get());
    if (index < 0) {
        ff::setError(error, kVideoErrorNoFrame, "Cannot Decode", "no video track");
        return std::nullopt;
    }
    // Discarded streams let av_read_frame skip their packets.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = fmt->streams[index];
    // One thread: each packet gives its picture at once, nothing is held back.
    ff::CodecPtr dec = ff::openDecoder(stream, 1, error);
    if (!dec) return std::nullopt;

    // NaN, infinity and negative times become 0. The cap keeps seconds * AV_TIME_BASE well inside
    // the range llround can return.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    seconds = std::min(seconds, 1e7);
    std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Example: time base 1/90000, start_time 0 and seconds 2 give target 180000.
    std::int64_t target = start + av_rescale_q(std::llround(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    // A backward seek lands on a keyframe at or before target; when it fails, reading restarts
    // from the stream start. At time 0 no seek is made.
    if (seconds > 0 && av_seek_frame(fmt.get(), index, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(fmt.get(), index, start, AVSEEK_FLAG_BACKWARD);

    ff::FramePtr frame = decodeFrameAt(fmt.get(), index, dec.get(), target);
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->width > ff::kMaxVideoSide ||
        frame->height > ff::kMaxVideoSide) {
        ff::setError(error, kVideoErrorNoFrame, "Cannot Decode", "no picture could be decoded");
        return std::nullopt;
    }

    int rotation = appliesPreferredTrackTransform ? asset.rotationDegrees() : 0;
    bool quarter = rotation == 90 || rotation == 270;
    // Fit the picture as shown, then scale the stored pixels to match.
    int shownW = quarter ? frame->height : frame->width;
    int shownH = quarter ? frame->width : frame->height;
    double factor = 1.0;
    // factor starts at 1, so the picture is never enlarged; a limit of 0 is ignored.
    if (maximumWidth > 0) factor = std::min(factor, double(maximumWidth) / shownW);
    if (maximumHeight > 0) factor = std::min(factor, double(maximumHeight) / shownH);
    int outShownW = std::max(1, static_cast<int>(std::lround(shownW * factor)));
    int outShownH = std::max(1, static_cast<int>(std::lround(shownH * factor)));
    int outW = quarter ? outShownH : outShownW;
    int outH = quarter ? outShownW : outShownH;

    ff::SwsPtr sws(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), outW, outH,
                                  AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) {
        ff::setError(error, kVideoErrorNoFrame, "Cannot Decode", "unsupported picture format");
        return std::nullopt;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(outW) * outH);
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
    // RGB32 gives one 32-bit word per pixel in a single plane, so a row is outW * 4 bytes.
    int dstStride[4] = {outW * 4, 0, 0, 0};
    if (sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0) {
        ff::setError(error, kVideoErrorNoFrame, "Cannot Decode", "scaling failed");
        return std::nullopt;
    }
    Image image = Image::fromPixels(outW, outH, pixels.data(), outW * 4);
    if (image.isNull()) {
        ff::setError(error, kVideoErrorNoFrame, "Cannot Decode", "no picture");
        return std::nullopt;
    }
    // 90 maps to Right and 270 to Left; any other rotation, including 0, returns the picture as
    // scaled.
    switch (rotation) {
        case 90:
            image = image.withOrientation(ImageOrientation::Right).normalized();
            break;
        case 180:
            image = image.withOrientation(ImageOrientation::Down).normalized();
            break;
        case 270:
            image = image.withOrientation(ImageOrientation::Left).normalized();
            break;
        default:
            break;
    }
    return image;
}

}  // namespace platform::media
