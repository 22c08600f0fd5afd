#pragma once
// Internal to platform/media: FFmpeg ownership wrappers, input opening with bounds,
// and the H.264 + AAC MP4 writer shared by export and recording. Not installed;
// public headers never include FFmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/VideoAsset.h"

namespace platform::media::ff {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const;
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFreer>;

// Sizes accepted from a file before anything is allocated for them.
inline constexpr int kMaxVideoSide = 8192;
inline constexpr int kMaxAudioChannels = 8;
inline constexpr int kMaxSampleRate = 384000;

// Lowers FFmpeg's default log level to errors, once.
void quietLogging();

std::string errorText(int averror);
platform::Error makeError(long code, std::string description, std::string reason = {});
void setError(platform::Error* out, long code, std::string description, std::string reason = {});

// "file:///a%20b.mp4" -> "/a b.mp4"; a plain path unchanged.
std::string pathFromUrl(const std::string& pathOrUrl);

// Opens a local file for reading (only the "file" protocol, so a path can never
// reach the network or another protocol) and reads its stream info.
InputPtr openInput(const std::string& path, platform::Error* error);

// The first video / audio stream index, -1 when none (or its parameters are out of
// bounds).
int firstVideoStream(const AVFormatContext* fmt);
int firstAudioStream(const AVFormatContext* fmt);

// Clockwise display rotation of the stream, snapped to 0, 90, 180 or 270.
int displayRotation(const AVStream* stream);

// A decoder for the stream; `threads` 1 gives one picture per packet, 0 automatic.
CodecPtr openDecoder(const AVStream* stream, int threads, platform::Error* error);

// Writes H.264 video and optionally AAC audio into an MP4 with the index first.
class Mp4Writer {
public:
    struct Config {
        int width = 0, height = 0;           // even
        AVRational videoTimeBase{1, 90000};  // of the frames given to writeVideo
        AVRational frameRate{30, 1};
        const char* x264Preset = "medium";
        int crf = 23;
        int threads = 0;
        int rotationDegrees = 0;  // written as the track's display matrix
        int audioSampleRate = 0;  // 0: no audio track
        int audioChannels = 1;
        int audioBitRate = 96000;
    };

    Mp4Writer() = default;
    ~Mp4Writer();  // an unfinished file is removed
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    bool open(const std::string& path, const Config& config, platform::Error* error);
    // A YUV 4:2:0 frame of the configured size, pts in videoTimeBase.
    bool writeVideo(AVFrame* frame, platform::Error* error);
    // Planar float samples at the configured rate and channel count.
    bool writeAudio(const float* const* planes, int samples, platform::Error* error);
    // Flushes the encoders and writes the index.
    bool finish(platform::Error* error);
    // Closes and removes the file.
    void abandon();

    int audioChannels() const { return config_.audioChannels; }
    int audioSampleRate() const { return config_.audioSampleRate; }

private:
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, platform::Error* error);
    bool drainAudio(bool flush, platform::Error* error);

    Config config_;
    std::string path_;
    std::unique_ptr<AVFormatContext, OutputCloser> out_;
    CodecPtr video_;
    CodecPtr audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    FifoPtr fifo_;
    FramePtr audioFrame_;
    PacketPtr packet_;
    std::int64_t audioPts_ = 0;
    bool headerWritten_ = false;
    bool finished_ = false;
};

}  // namespace platform::media::ff
