/*
 * Wraps the FFmpeg calls the media code shares: opening a local file for demuxing with bounds on
 * its streams, opening a decoder, turning FFmpeg error codes into platform errors, and writing an
 * MP4 with H.264 and optional AAC. Mp4Writer must be opened before writeVideo or writeAudio, and
 * finish then drains the encoders and writes the trailer. Until finish succeeds, the destructor or
 * abandon removes the file. Audio passes through a FIFO so the AAC encoder gets whole frames, and
 * every packet goes through one encode loop and one reused packet.
 */
#include "platform/media/FfmpegSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform::media::ff {

void OutputCloser::operator()(AVFormatContext* c) const {
    if (!c) return;
    // A muxer flagged AVFMT_NOFILE has no IO context of its own to close. Otherwise the one opened
    // by avio_open is closed here, because avformat_free_context does not close it.
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
}

void quietLogging() {
    static std::once_flag once;
    // The encoders' statistics are noise in an app's log; errors stay. A level
    // chosen elsewhere is left alone.
    std::call_once(once, [] {
        if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
    });
}

std::string errorText(int averror) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, buffer, sizeof buffer);
    return buffer;
}

platform::Error makeError(long code, std::string description, std::string reason) {
    return platform::Error::make(kVideoErrorDomain, code, std::move(description), std::move(reason));
}

// Callers pass null when they do not want the error.
void setError(platform::Error* out, long code, std::string description, std::string reason) {
    if (out) *out = makeError(code, std::move(description), std::move(reason));
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string pathFromUrl(const std::string& pathOrUrl) {
    static const std::string scheme = "file://";
    if (pathOrUrl.compare(0, scheme.size(), scheme) != 0) return pathOrUrl;
    std::string rest = pathOrUrl.substr(scheme.size());
    // "file://localhost/x" and "file:///x" both name /x.
    if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An escape needs two characters after the '%'. So "a%20b" decodes to "a b", while "%zz"
        // or a trailing "%2" is copied as written.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(rest[i]);
    }
    return out;
}

InputPtr openInput(const std::string& path, platform::Error* error) {
    quietLogging();
    std::error_code ec;
    // The error_code overload does not throw. A missing path and a directory both end here with
    // the same error.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        setError(error, kVideoErrorCannotOpen, "Cannot Open", "no such file: " + path);
        return nullptr;
    }
    AVDictionary* options = nullptr;
    // A file name is only ever a file: never a URL, pipe or concat list.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // With the "file:" prefix, FFmpeg reads the whole string as a local path, so a name with a
    // colon in it is never taken for another protocol.
    int rc = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
    // avformat_open_input removes the options it used and leaves the rest, so the dictionary is
    // freed on both outcomes.
    av_dict_free(&options);
    if (rc < 0) {
        // On failure avformat_open_input has already freed the context and nulled raw, so nothing
        // is left to release.
        setError(error, kVideoErrorCannotOpen, "Cannot Open", errorText(rc));
        return nullptr;
    }
    // From here InputPtr closes the input on every return, including the failure just below.
    InputPtr fmt(raw);
    rc = avformat_find_stream_info(fmt.get(), nullptr);
    if (rc < 0) {
        setError(error, kVideoErrorCannotOpen, "Cannot Open", errorText(rc));
        return nullptr;
    }
    return fmt;
}

static bool videoParamsSane(const AVCodecParameters* p) {
    // The 8192 cap comes first; av_image_check_size then rejects sizes whose image buffers would
    // overflow.
    return p->width > 0 && p->height > 0 && p->width <= kMaxVideoSide && p->height <= kMaxVideoSide &&
           av_image_check_size(static_cast<unsigned>(p->width), static_cast<unsigned>(p->height), 0, nullptr) >= 0;
}

static bool audioParamsSane(const AVCodecParameters* p) {
    return p->ch_layout.nb_channels > 0 && p->ch_layout.nb_channels <= kMaxAudioChannels && p->sample_rate > 0 &&
           p->sample_rate <= kMaxSampleRate;
}

int firstVideoStream(const AVFormatContext* fmt) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* s = fmt->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        // Cover art stored as a video stream is skipped.
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        // Only the first real video stream is judged. If its parameters are out of bounds the
        // answer is -1, even when a later stream would pass.
        return videoParamsSane(s->codecpar) ? static_cast<int>(i) : -1;
    }
    return -1;
}

int firstAudioStream(const AVFormatContext* fmt) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* s = fmt->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // As for video, a first audio stream with out-of-bounds parameters gives -1 rather than a
        // later stream.
        return audioParamsSane(s->codecpar) ? static_cast<int>(i) : -1;
    }
    return -1;
}

int displayRotation(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The display matrix is nine 32-bit values; shorter side data counts as no rotation.
    if (!data || size < 9 * sizeof(int32_t)) return 0;
    // FFmpeg gives the counter-clockwise angle; the platform speaks clockwise.
    double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    // A degenerate matrix gives NaN, which counts as no rotation.
    if (!std::isfinite(counterClockwise)) return 0;
    // The angle is snapped to the nearest quarter turn and wrapped into 0..3. A counter-clockwise
    // 90 gives -1, then 3, so 270; a counter-clockwise -90 gives 1, so 90.
    long quarter = std::lround(-counterClockwise / 90.0);
    int degrees = static_cast<int>(((quarter % 4) + 4) % 4) * 90;
    return degrees;
}

CodecPtr openDecoder(const AVStream* stream, int threads, platform::Error* error) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        setError(error, kVideoErrorDecodeFailed, "Cannot Decode", "no decoder for the track");
        return nullptr;
    }
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) {
        setError(error, kVideoErrorDecodeFailed, "Cannot Decode", "bad track parameters");
        return nullptr;
    }
    // This lets the decoder read packet timestamps in the stream's units.
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = threads;
    // With one thread, slice threading replaces frame threading, so no pictures are held back
    // across packets.
    if (threads == 1) ctx->thread_type = FF_THREAD_SLICE;
    int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) {
        setError(error, kVideoErrorDecodeFailed, "Cannot Decode", errorText(rc));
        return nullptr;
    }
    return ctx;
}

Mp4Writer::~Mp4Writer() {
    // finish and abandon both set finished_, so only a file that never finished is removed.
    if (!finished_) abandon();
}

void Mp4Writer::abandon() {
    // The file is removed only when avio_open opened it. Resetting out_ first closes it before the
    // removal, and after finish out_ is already null, so the finished file stays.
    bool hadFile = out_ && out_->pb;
    out_.reset();
    if (hadFile && !path_.empty()) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    finished_ = true;
}

bool Mp4Writer::open(const std::string& path, const Config& config, platform::Error* error) {
    quietLogging();
    config_ = config;
    path_ = path;
    finished_ = false;
    const std::string url = "file:" + path;
    AVFormatContext* raw = nullptr;
    // The mp4 muxer is chosen by name, whatever the path's extension.
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", url.c_str());
    if (rc < 0 || !raw) {
        setError(error, kVideoErrorEncodeFailed, "Cannot Encode", errorText(rc));
        return false;
    }
    out_.reset(raw);

    // The encoder is looked up by name, so a build without libx264 fails here instead of using
    // another H.264 encoder.
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) {
        setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "libx264 is not available");
        return false;
    }
    video_.reset(avcodec_alloc_context3(x264));
    video_->width = config.width;
    video_->height = config.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->time_base = config.videoTimeBase;
    video_->framerate = config.frameRate;
    video_->sample_aspect_ratio = AVRational{1, 1};
    video_->thread_count = config.threads;
    // MP4 keeps codec headers once in the track description, so each encoder is asked for global
    // headers.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    // preset and crf are libx264's private options. Anything it does not take stays in opts and is
    // freed just below.
    av_dict_set(&opts, "preset", config.x264Preset, 0);
    av_dict_set_int(&opts, "crf", config.crf, 0);
    rc = avcodec_open2(video_.get(), x264, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "libx264: " + errorText(rc));
        return false;
    }
    videoStream_ = avformat_new_stream(out_.get(), nullptr);
    if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, video_.get()) < 0) {
        setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "video stream");
        return false;
    }
    // The stream's time base is only a request that avformat_write_header may change, which is why
    // encode rescales every packet.
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = config.frameRate;
    // A multiple of 360 writes no matrix.
    if (config.rotationDegrees % 360 != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(videoStream_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (matrix) {
            // Written as the track header stores it: a, b, u / c, d, v / x, y, w.
            TrackTransform t = transformForRotation(config.rotationDegrees, 0, 0);
            std::fill(matrix, matrix + 9, 0);
            matrix[0] = static_cast<int32_t>(t.a * 65536);
            matrix[1] = static_cast<int32_t>(t.b * 65536);
            matrix[3] = static_cast<int32_t>(t.c * 65536);
            matrix[4] = static_cast<int32_t>(t.d * 65536);
            matrix[8] = 1 << 30;
        }
    }

    // A rate of 0 leaves audio_ null, which writeAudio and finish test.
    if (config.audioSampleRate > 0) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) {
            setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "no AAC encoder");
            return false;
        }
        audio_.reset(avcodec_alloc_context3(aac));
        // FFmpeg's native AAC encoder takes planar float, the layout writeAudio receives, so no
        // conversion is needed.
        audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio_->sample_rate = config.audioSampleRate;
        av_channel_layout_default(&audio_->ch_layout, config.audioChannels);
        audio_->bit_rate = config.audioBitRate;
        // A time base of 1/rate makes pts a sample count, which drainAudio advances by each
        // frame's length.
        audio_->time_base = AVRational{1, config.audioSampleRate};
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(audio_.get(), aac, nullptr);
        if (rc < 0) {
            setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "aac: " + errorText(rc));
            return false;
        }
        audioStream_ = avformat_new_stream(out_.get(), nullptr);
        if (!audioStream_ || avcodec_parameters_from_context(audioStream_->codecpar, audio_.get()) < 0) {
            setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "audio stream");
            return false;
        }
        audioStream_->time_base = audio_->time_base;
        // The FIFO starts at 4096 samples per channel and grows when a write needs more.
        fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, config.audioChannels, 4096));
        audioFrame_.reset(av_frame_alloc());
        if (!fifo_ || !audioFrame_) {
            setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "out of memory");
            return false;
        }
    }
    packet_.reset(av_packet_alloc());

    // The file is created only after both encoders are open, so earlier failures leave nothing on
    // disk.
    rc = avio_open(&out_->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        setError(error, kVideoErrorCannotWrite, "Cannot Save", errorText(rc));
        return false;
    }
    AVDictionary* muxOpts = nullptr;
    // The index goes before the media so the file plays while it downloads.
    av_dict_set(&muxOpts, "movflags", "+faststart", 0);
    rc = avformat_write_header(out_.get(), &muxOpts);
    av_dict_free(&muxOpts);
    if (rc < 0) {
        setError(error, kVideoErrorCannotWrite, "Cannot Save", errorText(rc));
        // Only this failure calls abandon, as only here has the file been created; earlier
        // failures leave cleanup to the destructor.
        abandon();
        return false;
    }
    headerWritten_ = true;
    return true;
}

bool Mp4Writer::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, platform::Error* error) {
    // A null frame starts draining, and AVERROR_EOF from an encoder that is already draining is
    // not a failure.
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        setError(error, kVideoErrorEncodeFailed, "Cannot Encode", errorText(rc));
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(codec, packet_.get());
        // EAGAIN means the encoder wants more input, and EOF means it is fully drained; both end
        // the loop with success.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            setError(error, kVideoErrorEncodeFailed, "Cannot Encode", errorText(rc));
            return false;
        }
        av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // av_interleaved_write_frame takes the packet's data and leaves it blank, so packet_ is
        // ready for the next receive.
        rc = av_interleaved_write_frame(out_.get(), packet_.get());
        if (rc < 0) {
            setError(error, kVideoErrorCannotWrite, "Cannot Save", errorText(rc));
            return false;
        }
    }
}

bool Mp4Writer::writeVideo(AVFrame* frame, platform::Error* error) {
    if (!headerWritten_ || finished_) return false;
    // Clearing the picture type lets x264 choose frame types rather than keep one a decoded frame
    // carried.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    return encode(video_.get(), videoStream_, frame, error);
}

bool Mp4Writer::writeAudio(const float* const* planes, int samples, platform::Error* error) {
    // Without an audio track, or outside open..finish, samples are accepted and dropped.
    if (!audio_ || !headerWritten_ || finished_) return true;
    if (samples <= 0) return true;
    // The FIFO API takes non-const pointers, though it only reads the planes.
    void* const* data = reinterpret_cast<void* const*>(const_cast<float* const*>(planes));
    if (av_audio_fifo_write(fifo_.get(), const_cast<void**>(data), samples) < samples) {
        setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "audio buffer");
        return false;
    }
    return drainAudio(false, error);
}

bool Mp4Writer::drainAudio(bool flush, platform::Error* error) {
    // frame_size is the number of samples the encoder needs per frame; 1024 is used when it
    // reports none.
    const int frameSize = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    for (;;) {
        int available = av_audio_fifo_size(fifo_.get());
        // Unless flushing, only whole frames leave the FIFO: 2500 samples with frameSize 1024 send
        // two frames and keep 452 for the next write. When flushing, the last partial frame is
        // sent too.
        if (available <= 0 || (!flush && available < frameSize)) return true;
        int n = std::min(available, frameSize);
        AVFrame* f = audioFrame_.get();
        // A fresh buffer is taken for each frame, since the encoder may still hold a reference to
        // the last one.
        av_frame_unref(f);
        f->nb_samples = n;
        f->format = AV_SAMPLE_FMT_FLTP;
        f->sample_rate = audio_->sample_rate;
        if (av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0 ||
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->data), n) < n) {
            setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "audio frame");
            return false;
        }
        f->pts = audioPts_;
        audioPts_ += n;
        if (!encode(audio_.get(), audioStream_, f, error)) return false;
    }
}

bool Mp4Writer::finish(platform::Error* error) {
    if (!headerWritten_ || finished_) return false;
    // Remaining audio enters the encoder first. Then both encoders are drained with null frames,
    // and only then is the trailer written, after all packets.
    if (audio_ && !drainAudio(true, error)) return false;
    if (!encode(video_.get(), videoStream_, nullptr, error)) return false;
    if (audio_ && !encode(audio_.get(), audioStream_, nullptr, error)) return false;
    int rc = av_write_trailer(out_.get());
    if (rc < 0) {
        setError(error, kVideoErrorCannotWrite, "Cannot Save", errorText(rc));
        return false;
    }
    // Closing the file and releasing out_ leaves the destructor nothing to abandon, and finished_
    // stops further writes.
    avio_closep(&out_->pb);
    out_.reset();
    finished_ = true;
    return true;
}

}  // namespace platform::media::ff
