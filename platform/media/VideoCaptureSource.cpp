/*
 * Supplies the frames that recording and still capture read: a generated colour-bar pattern, or a
 * video file decoded and replayed as a camera. Both fill a VideoFrame with width*height 32-bit
 * pixels. openVideoCaptureSourceFromSettings chooses the source from the "VideoCaptureSource"
 * setting, and captureStillImage wraps one frame as an Image with a stride of width*4 bytes. A
 * FileSource must finish open before frameAt is called, because frameAt reads the input, decoder
 * and stream index that open sets up; the factory returns a FileSource only after open succeeds.
 */
#include "platform/media/VideoCaptureSource.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/Settings.h"
#include "platform/media/FfmpegSupport.h"

namespace platform::media {

namespace {

class PatternSource final : public VideoCaptureSource {
public:
    // Each side is clamped to 16..ff::kMaxVideoSide, and a rate outside (0, 240] becomes 30.
    PatternSource(int width, int height, double rate)
        : width_(std::clamp(width, 16, ff::kMaxVideoSide)),
          height_(std::clamp(height, 16, ff::kMaxVideoSide)),
          rate_(rate > 0 && rate <= 240 ? rate : 30) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    double frameRate() const override { return rate_; }
    std::string description() const override { return "pattern"; }

    bool frameAt(double seconds, VideoFrame& frame) override {
        static constexpr std::uint32_t bars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                                  0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
        frame.width = width_;
        frame.height = height_;
        frame.pixels.resize(static_cast<std::size_t>(width_) * height_);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                frame.pixels[static_cast<std::size_t>(y) * width_ + x] = bars[x * 8 / width_];
        // A grey square crossing the picture once every two seconds shows motion.
        if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
        // For 640x480 the square is 80 pixels; at 1.0 s the phase is 0.5, so left = 0.5*(640-80) =
        // 280 and top = (480-80)/2 = 200.
        int side = std::max(4, height_ / 6);
        double phase = std::fmod(seconds, 2.0) / 2.0;
        int left = static_cast<int>(phase * (width_ - side));
        int top = (height_ - side) / 2;
        for (int y = top; y < top + side; ++y)
            for (int x = left; x < left + side; ++x)
                frame.pixels[static_cast<std::size_t>(y) * width_ + x] = 0xFF808080;
        return true;
    }

private:
    int width_, height_;
    double rate_;
};

class FileSource final : public VideoCaptureSource {
public:
    bool open(const std::string& path, platform::Error* error) {
        path_ = path;
        fmt_ = ff::openInput(path, error);
        if (!fmt_) return false;
        index_ = ff::firstVideoStream(fmt_.get());
        if (index_ < 0) {
            ff::setError(error, kVideoErrorNoCamera, "Cannot Record", "no video in " + path);
            return false;
        }
        // Discarding every other stream keeps the demuxer from returning their packets.
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            if (static_cast<int>(i) != index_) fmt_->streams[i]->discard = AVDISCARD_ALL;
        AVStream* s = fmt_->streams[index_];
        dec_ = ff::openDecoder(s, 1, error);
        if (!dec_) return false;
        width_ = s->codecpar->width;
        height_ = s->codecpar->height;
        AVRational r = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        // The rate is clamped to 1..240 frames per second, and is 30 when the stream gives none.
        rate_ = r.num > 0 && r.den > 0 ? std::clamp(av_q2d(r), 1.0, 240.0) : 30;
        // start_ is the stream's first timestamp; every target time is counted from it.
        start_ = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        packet_.reset(av_packet_alloc());
        // The probe decodes the first frame and leaves the decoder positioned there for the first
        // real request.
        VideoFrame probe;
        // A file that never gives a picture is no camera.
        if (!frameAt(0, probe)) {
            ff::setError(error, kVideoErrorNoCamera, "Cannot Record", "no picture in " + path);
            return false;
        }
        return true;
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    double frameRate() const override { return rate_; }
    std::string description() const override { return "file:" + path_; }

    bool frameAt(double seconds, VideoFrame& frame) override {
        // A recording and a still picture may ask at the same time.
        std::lock_guard lock(mutex_);
        AVStream* s = fmt_->streams[index_];
        double tb = av_q2d(s->time_base);
        if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
        // Looped: wrap at the end of the file (learnt after the first pass).
        if (loopLength_ > 0) seconds = std::fmod(seconds, loopLength_);
        // The target is in time-base ticks: with a time base of 1/90000 and a start of 0, 0.5 s
        // gives 45000.
        std::int64_t target = start_ + static_cast<std::int64_t>(seconds / tb);
        // Decoding only moves forward, so the first call, or any time earlier than the current
        // frame, rewinds to the stream start.
        if (!haveFrame_ || target < currentPts_) rewind();
        // Decode until the next frame would be later than the target.
        for (int guard = 0; guard < 100000; ++guard) {
            // The guard caps one call at 100000 decoded frames; current_ ends as the last frame at
            // or before the target, or as the first frame when the target lies before it.
            if (haveFrame_ && nextPts_ != AV_NOPTS_VALUE && nextPts_ > target) break;
            if (!decodeNext()) {
                if (!haveFrame_) return false;
                // When decoding ends with a frame in hand, the loop length becomes the last
                // frame's time plus one frame period, and never less than one period; a last frame
                // at 9.96 s in a 25 fps file gives 10.0 s, so a later ask for 12.5 s maps to 2.5
                // s.
                if (loopLength_ <= 0) loopLength_ = std::max(1.0 / rate_, (currentPts_ - start_) * tb + 1.0 / rate_);
                break;
            }
        }
        if (!haveFrame_) return false;
        // sws_getCachedContext takes the released context and returns it when the frame's size and
        // format are unchanged, or a new one when they differ, so a conversion context is built
        // only when the input changes; the output is always width_ x height_ RGB32.
        sws_.reset(sws_getCachedContext(sws_.release(), current_->width, current_->height,
                                        static_cast<AVPixelFormat>(current_->format), width_, height_, AV_PIX_FMT_RGB32,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!sws_) return false;
        frame.width = width_;
        frame.height = height_;
        frame.pixels.resize(static_cast<std::size_t>(width_) * height_);
        std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(frame.pixels.data()), nullptr, nullptr, nullptr};
        // Each pixel takes 4 bytes, so each row is width_*4 bytes.
        int stride[4] = {width_ * 4, 0, 0, 0};
        sws_scale(sws_.get(), current_->data, current_->linesize, 0, current_->height, dst, stride);
        return true;
    }

private:
    void rewind() {
        // Seeks back to a point at or before start_, then flushes the decoder and drops both held
        // frames so that decoding starts again from the beginning of the stream.
        av_seek_frame(fmt_.get(), index_, start_, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec_.get());
        current_.reset();
        pending_.reset();
        haveFrame_ = false;
        eof_ = false;
        nextPts_ = AV_NOPTS_VALUE;
    }
    // Moves one frame ahead: the pending frame becomes current.
    bool decodeNext() {
        // pending_ is one frame of lookahead; its timestamp becomes nextPts_, which is INT64_MAX
        // when there is no next frame, so the loop in frameAt stops at the last frame.
        if (!pending_) pending_ = readFrame();
        if (!pending_) return false;
        current_ = std::move(pending_);
        // A frame without a timestamp is placed at start_.
        currentPts_ = current_->best_effort_timestamp != AV_NOPTS_VALUE ? current_->best_effort_timestamp : start_;
        haveFrame_ = true;
        pending_ = readFrame();
        nextPts_ = pending_ ? pending_->best_effort_timestamp : AV_NOPTS_VALUE;
        if (!pending_) nextPts_ = INT64_MAX;
        return true;
    }
    ff::FramePtr readFrame() {
        ff::FramePtr out(av_frame_alloc());
        for (;;) {
            int rc = avcodec_receive_frame(dec_.get(), out.get());
            if (rc >= 0) return out;
            // Any error other than EAGAIN, or an EAGAIN after the end of input, means there are no
            // more frames.
            if (rc != AVERROR(EAGAIN) || eof_) return nullptr;
            rc = av_read_frame(fmt_.get(), packet_.get());
            if (rc < 0) {
                eof_ = true;
                // At the end of input, a null packet puts the decoder into draining, so the frames
                // it still holds come out.
                avcodec_send_packet(dec_.get(), nullptr);
                continue;
            }
            // Packets of other streams are released without being decoded.
            if (packet_->stream_index == index_) avcodec_send_packet(dec_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
    }

    std::mutex mutex_;
    std::string path_;
    ff::InputPtr fmt_;
    ff::CodecPtr dec_;
    ff::SwsPtr sws_;
    ff::PacketPtr packet_;
    ff::FramePtr current_, pending_;
    int index_ = -1, width_ = 0, height_ = 0;
    double rate_ = 30;
    std::int64_t start_ = 0, currentPts_ = 0, nextPts_ = AV_NOPTS_VALUE;
    double loopLength_ = 0;
    bool haveFrame_ = false, eof_ = false;
};

}  // namespace

std::shared_ptr<VideoCaptureSource> makePatternVideoSource(int width, int height, double frameRate) {
    return std::make_shared<PatternSource>(width, height, frameRate);
}

std::shared_ptr<VideoCaptureSource> makeFileVideoSource(const std::string& path, platform::Error* error) {
    auto source = std::make_shared<FileSource>();
    // A file URL is turned into a path before opening; a failed open returns nullptr with the
    // error filled.
    if (!source->open(ff::pathFromUrl(path), error)) return nullptr;
    return source;
}

std::shared_ptr<VideoCaptureSource> openVideoCaptureSourceFromSettings(platform::Error* error) {
    // An empty value or "pattern" gives the default pattern. "file:/videos/cam.mp4" opens
    // "/videos/cam.mp4". Any other value means there is no camera.
    std::string setting = platform::settings::string("VideoCaptureSource", "pattern");
    if (setting == "pattern" || setting.empty()) return makePatternVideoSource();
    if (setting.rfind("file:", 0) == 0) {
        platform::Error openError;
        auto source = makeFileVideoSource(setting.substr(5), &openError);
        if (source) return source;
        // The file's own failure reason is carried into a no-camera error.
        ff::setError(error, kVideoErrorNoCamera, "Cannot Record", "camera file unusable: " + openError.failureReason);
        return nullptr;
    }
    ff::setError(error, kVideoErrorNoCamera, "Cannot Record", "no camera");
    return nullptr;
}

Image captureStillImage(VideoCaptureSource& source, double seconds) {
    VideoFrame frame;
    // A failed read or an empty frame gives the null Image.
    if (!source.frameAt(seconds, frame) || frame.width <= 0 || frame.height <= 0) return {};
    return Image::fromPixels(frame.width, frame.height, frame.pixels.data(), frame.width * 4);
}

}  // namespace platform::media
