/*
 * Re-encodes a video asset into a new MP4 file on a worker thread, scaled to fit a named preset's
 * box, with its sound resampled. exportAsynchronously starts the work once. The worker checks the
 * preset and output path, then runs an Exporter that reads packets, decodes them, converts
 * pictures to YUV 4:2:0 and sound to planar float, and hands both to an Mp4Writer. A shared State
 * connects the session and the worker. The mutex guards the status, error and start and finish
 * flags, while progress and the cancel flag are atomics. waitUntilFinished waits on the condition
 * variable, and the destructor cancels and joins the worker.
 */
#include "platform/media/AssetExportSession.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/dispatch/WorkerThread.h"
#include "platform/media/FfmpegSupport.h"

namespace platform::media {

// Any other name gives nullopt, which the worker reports as an unknown preset.
std::optional<ExportPreset> exportPresetNamed(const std::string& presetName) {
    if (presetName == AVAssetExportPresetLowQuality) return ExportPreset{192, 144, "veryfast", 30, 64000, 1};
    if (presetName == AVAssetExportPresetMediumQuality) return ExportPreset{480, 360, "medium", 26, 96000, 0};
    if (presetName == AVAssetExportPresetHighestQuality) return ExportPreset{0, 0, "medium", 20, 128000, 0};
    if (presetName == AVAssetExportPreset640x480) return ExportPreset{640, 480, "medium", 23, 128000, 0};
    return std::nullopt;
}

// A 1080x1920 picture with a 480x360 box: the picture is tall, so the box becomes 360x480. The
// factor is min(1, 360/1080, 480/1920) = 0.25, giving 270x480. Clearing the low bit turns 1079
// into 1078, and each side is at least 2.
void exportOutputSize(const ExportPreset& preset, int width, int height, int* outWidth, int* outHeight) {
    double factor = 1.0;
    if (preset.boxWidth > 0 && preset.boxHeight > 0 && width > 0 && height > 0) {
        // The box follows the picture's orientation: a tall picture gets a tall box.
        int boxW = preset.boxWidth, boxH = preset.boxHeight;
        if ((height > width) != (boxH > boxW)) std::swap(boxW, boxH);
        // Capped at 1, so pictures smaller than the box are never enlarged.
        factor = std::min({1.0, double(boxW) / width, double(boxH) / height});
    }
    // H.264 in 4:2:0 wants even sides.
    *outWidth = std::max(2, static_cast<int>(std::lround(width * factor)) & ~1);
    *outHeight = std::max(2, static_cast<int>(std::lround(height * factor)) & ~1);
}

// Held through shared_ptr by the session and by the worker's lambda, so it outlives whichever of
// them ends first.
struct AssetExportSession::State {
    std::mutex mutex;
    std::condition_variable done;
    Status status = Status::Unknown;
    std::optional<platform::Error> error;
    std::atomic<float> progress{0};
    std::atomic<bool> cancelled{false};
    bool started = false;
    bool finished = false;
    dispatch::WorkerThread worker;
};

namespace {

// An input rate found here is kept; any other becomes 44100.
constexpr int kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

using Status = AssetExportSession::Status;

// One export run. It borrows the asset and the state, and it owns every FFmpeg object. It cannot
// be copied because the destructor frees inLayout_, which holds a copied layout.
class Exporter {
public:
    Exporter(const VideoAsset& asset, const ExportPreset& preset, int threads, AssetExportSession::State& state)
        : asset_(asset), preset_(preset), threads_(threads), state_(state) {}
    ~Exporter() { av_channel_layout_uninit(&inLayout_); }
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    Status run(const std::string& outputPath, platform::Error* error);

private:
    bool openInputs(platform::Error* error);
    bool handleVideo(AVFrame* frame, platform::Error* error);
    bool handleAudio(AVFrame* frame, platform::Error* error);
    bool receive(AVCodecContext* dec, bool video, platform::Error* error);
    bool configureResampler(AVFrame* frame);
    bool cancelled() const { return state_.cancelled.load(); }

    const VideoAsset& asset_;
    ExportPreset preset_;
    int threads_;
    AssetExportSession::State& state_;

    ff::InputPtr fmt_;
    int videoIndex_ = -1, audioIndex_ = -1;
    ff::CodecPtr videoDec_, audioDec_;
    ff::SwsPtr sws_;
    ff::SwrPtr swr_;
    ff::FramePtr decoded_, yuv_;
    ff::Mp4Writer writer_;
    // The video's first timestamp, subtracted so the output starts at zero.
    std::int64_t videoStart_ = 0;
    // The last timestamp written, after subtraction. It keeps the pictures handed to the encoder
    // in rising order.
    std::int64_t lastPts_ = AV_NOPTS_VALUE;
    std::int64_t framesWritten_ = 0;
    int outW_ = 0, outH_ = 0;
    std::vector<float> audioBuffer_;
    // inRate_, inFormat_ and inLayout_ record the input the current resampler was built for.
    int inRate_ = 0;
    int inFormat_ = -1;
    AVChannelLayout inLayout_{};
};

bool Exporter::openInputs(platform::Error* error) {
    fmt_ = ff::openInput(asset_.path(), error);
    if (!fmt_) return false;
    videoIndex_ = ff::firstVideoStream(fmt_.get());
    audioIndex_ = ff::firstAudioStream(fmt_.get());
    if (videoIndex_ < 0) {
        ff::setError(error, kVideoErrorDecodeFailed, "Cannot Decode", "no video track to export");
        return false;
    }
    // Every other stream is discarded, so reading skips its packets.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (static_cast<int>(i) != videoIndex_ && static_cast<int>(i) != audioIndex_)
            fmt_->streams[i]->discard = AVDISCARD_ALL;
            // Frame threads as the ffmpeg command uses them: packets in, frames out in order.
            // (Not under the thread sanitizer: FFmpeg's own atomics are invisible to it.)
#if defined(__SANITIZE_THREAD__)
    const int decoderThreads = 1;
#else
    const int decoderThreads = 0;
#endif
    videoDec_ = ff::openDecoder(fmt_->streams[videoIndex_], decoderThreads, error);
    if (!videoDec_) return false;
    if (audioIndex_ >= 0) {
        // A null error pointer: a failing audio decoder is not reported; the audio is just left
        // out.
        audioDec_ = ff::openDecoder(fmt_->streams[audioIndex_], 1, nullptr);
        if (!audioDec_) audioIndex_ = -1;  // keep the picture even when the sound cannot be read
    }
    return true;
}

// The decoder may learn the real rate or layout only from the first frames (for
// instance AAC with SBR): the resampler follows what the frames say.
bool Exporter::configureResampler(AVFrame* frame) {
    // Rates or channel counts out of range leave the frame unconverted. A matching rate, format
    // and layout reuse the existing resampler.
    if (frame->sample_rate <= 0 || frame->sample_rate > ff::kMaxSampleRate || frame->ch_layout.nb_channels <= 0 ||
        frame->ch_layout.nb_channels > ff::kMaxAudioChannels)
        return false;
    if (swr_ && frame->sample_rate == inRate_ && frame->format == inFormat_ &&
        av_channel_layout_compare(&frame->ch_layout, &inLayout_) == 0)
        return true;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, writer_.audioChannels());
    SwrContext* swr = nullptr;
    bool ok = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLTP, writer_.audioSampleRate(), &frame->ch_layout,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) >= 0 &&
              swr_init(swr) >= 0;
    av_channel_layout_uninit(&outLayout);
    if (!ok) {
        swr_free(&swr);
        // Without a resampler, handleAudio drops sound until a later frame configures one.
        swr_.reset();
        return false;
    }
    swr_.reset(swr);
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
    // The old layout is freed before the new copy goes in.
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &frame->ch_layout);
    return true;
}

// The steps run in order: open the inputs, size the output, open the writer, read and decode,
// drain each decoder, flush the resampler, then finish. An early Cancelled return skips
// writer_.finish().
Status Exporter::run(const std::string& outputPath, platform::Error* error) {
    if (!openInputs(error)) return Status::Failed;
    AVStream* vs = fmt_->streams[videoIndex_];
    videoStart_ = vs->start_time != AV_NOPTS_VALUE ? vs->start_time : 0;
    exportOutputSize(preset_, vs->codecpar->width, vs->codecpar->height, &outW_, &outH_);

    ff::Mp4Writer::Config config;
    config.width = outW_;
    config.height = outH_;
    config.videoTimeBase = vs->time_base;
    AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    // Falls back from the average rate to r_frame_rate, then to 30/1.
    config.frameRate = rate.num > 0 && rate.den > 0 ? rate : AVRational{30, 1};
    config.x264Preset = preset_.x264Preset;
    config.crf = preset_.crf;
    config.threads = threads_;
    config.rotationDegrees = asset_.rotationDegrees();
    if (audioIndex_ >= 0) {
        const AVCodecParameters* ap = fmt_->streams[audioIndex_]->codecpar;
        int inRate = ap->sample_rate;
        config.audioSampleRate =
            std::find(std::begin(kAacRates), std::end(kAacRates), inRate) != std::end(kAacRates) ? inRate : 44100;
        // A preset count above zero wins; otherwise at most 2, so a 6-channel source becomes
        // stereo.
        config.audioChannels =
            preset_.audioChannels > 0 ? preset_.audioChannels : std::min(2, ap->ch_layout.nb_channels);
        config.audioBitRate = preset_.audioBitRate;
    }

    decoded_.reset(av_frame_alloc());
    yuv_.reset(av_frame_alloc());
    if (!decoded_ || !yuv_) {
        ff::setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "out of memory");
        return Status::Failed;
    }
    // Allocated once at the output size and reused for every picture.
    yuv_->format = AV_PIX_FMT_YUV420P;
    yuv_->width = outW_;
    yuv_->height = outH_;
    if (av_frame_get_buffer(yuv_.get(), 0) < 0) {
        ff::setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "out of memory");
        return Status::Failed;
    }
    if (!writer_.open(outputPath, config, error)) return Status::Failed;

    ff::PacketPtr packet(av_packet_alloc());
    for (;;) {
        if (cancelled()) return Status::Cancelled;
        int rc = av_read_frame(fmt_.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            ff::setError(error, kVideoErrorDecodeFailed, "Cannot Decode", ff::errorText(rc));
            return Status::Failed;
        }
        AVCodecContext* dec = nullptr;
        bool video = packet->stream_index == videoIndex_;
        if (video)
            dec = videoDec_.get();
        else if (packet->stream_index == audioIndex_)
            dec = audioDec_.get();
        // The send result is ignored.
        if (dec) avcodec_send_packet(dec, packet.get());  // a damaged packet is skipped, as players do
        // Unreferenced right after sending, so the same packet can be used for the next read.
        av_packet_unref(packet.get());
        if (dec && !receive(dec, video, error)) return Status::Failed;
    }
    // A null packet drains the decoder; receive() returns once it reports EOF.
    avcodec_send_packet(videoDec_.get(), nullptr);
    if (!receive(videoDec_.get(), true, error)) return Status::Failed;
    if (audioDec_ && audioIndex_ >= 0) {
        avcodec_send_packet(audioDec_.get(), nullptr);
        if (!receive(audioDec_.get(), false, error)) return Status::Failed;
        // A null frame flushes the samples still held in the resampler.
        if (!handleAudio(nullptr, error)) return Status::Failed;
    }
    if (cancelled()) return Status::Cancelled;
    // Fails even when reading went fine but no picture reached the writer.
    if (framesWritten_ == 0) {
        ff::setError(error, kVideoErrorDecodeFailed, "Cannot Decode", "no picture could be decoded");
        return Status::Failed;
    }
    if (!writer_.finish(error)) return Status::Failed;
    return Status::Completed;
}

// Takes frames until the decoder wants more input. A decode error ends only that stream; a failing
// handler stops the export. On cancel it returns true, and run() reports the cancellation at its
// next check.
bool Exporter::receive(AVCodecContext* dec, bool video, platform::Error* error) {
    for (;;) {
        int rc = avcodec_receive_frame(dec, decoded_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return true;  // the decoder gave up on this stream; what was decoded stays
        bool ok = video ? handleVideo(decoded_.get(), error) : handleAudio(decoded_.get(), error);
        av_frame_unref(decoded_.get());
        if (!ok) return false;
        if (cancelled()) return true;
    }
}

bool Exporter::handleVideo(AVFrame* frame, platform::Error* error) {
    // Frames with impossible sizes are skipped, not failed.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > ff::kMaxVideoSide ||
        frame->height > ff::kMaxVideoSide)
        return true;
    std::int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = lastPts_ == AV_NOPTS_VALUE ? videoStart_ : lastPts_ + 1;
    pts -= videoStart_;
    // The encoder needs rising times; a repeated or early one is dropped.
    if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_) return true;
    lastPts_ = pts;

    // The cached context is reused while sizes and formats stay the same. release()/reset() hand
    // ownership through the call.
    sws_.reset(sws_getCachedContext(sws_.release(), frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), outW_, outH_, AV_PIX_FMT_YUV420P,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr));
    // av_frame_make_writable gives yuv_ its own buffer when the encoder still holds a reference to
    // the old one.
    if (!sws_ || av_frame_make_writable(yuv_.get()) < 0) {
        ff::setError(error, kVideoErrorEncodeFailed, "Cannot Encode", "cannot convert the picture");
        return false;
    }
    sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, yuv_->data, yuv_->linesize);
    yuv_->pts = pts;
    if (!writer_.writeVideo(yuv_.get(), error)) return false;
    ++framesWritten_;
    double duration = asset_.duration();
    if (duration > 0) {
        // Timestamp times time base gives seconds: 45000 at 1/90000 is 0.5 s, and of a 2 s asset
        // that is 0.25. The cap at 0.99 leaves 1.0 for completion.
        double done = pts * av_q2d(fmt_->streams[videoIndex_]->time_base) / duration;
        state_.progress.store(static_cast<float>(std::clamp(done, 0.0, 0.99)));
    }
    return true;
}

bool Exporter::handleAudio(AVFrame* frame, platform::Error* error) {
    if (frame && !configureResampler(frame)) return true;  // sound it cannot convert is left out
    if (!swr_) return true;
    int inSamples = frame ? frame->nb_samples : 0;
    // With a null frame the input count is 0, which asks only for buffered output.
    int capacity = swr_get_out_samples(swr_.get(), inSamples);
    if (capacity <= 0) return true;
    if (capacity > (1 << 20)) capacity = 1 << 20;
    const int channels = writer_.audioChannels();
    // The channel planes lie end to end: with 2 channels and a capacity of 1024, plane 1 starts at
    // float 1024.
    audioBuffer_.resize(static_cast<std::size_t>(capacity) * channels);
    std::vector<std::uint8_t*> planes(channels);
    std::vector<const float*> cplanes(channels);
    for (int c = 0; c < channels; ++c) {
        planes[c] = reinterpret_cast<std::uint8_t*>(audioBuffer_.data() + static_cast<std::size_t>(c) * capacity);
        cplanes[c] = audioBuffer_.data() + static_cast<std::size_t>(c) * capacity;
    }
    int got = swr_convert(swr_.get(), planes.data(), capacity,
                          frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
    // A conversion error drops the frame but keeps the export going.
    if (got < 0) return true;  // a bad audio frame is dropped
    return writer_.writeAudio(cplanes.data(), got, error);
}

}  // namespace

AssetExportSession::AssetExportSession(std::shared_ptr<VideoAsset> asset, std::string presetName)
    : asset_(std::move(asset)), presetName_(std::move(presetName)), state_(std::make_shared<State>()) {}

// Only flags the cancel; the join waits until the worker sees it at a packet or frame check.
AssetExportSession::~AssetExportSession() {
    state_->cancelled = true;
    // From the completion itself the thread ends on its own once it returns.
    if (!state_->worker.isCurrent()) state_->worker.join();
}

// A second call does nothing. The worker captures copies of the shared state, asset, preset name,
// output path and thread count, so outputURL and threadCount are read at this call and never
// touched by the worker.
void AssetExportSession::exportAsynchronously(std::function<void()> completion) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->started) return;
        state_->started = true;
        state_->status = Status::Waiting;
    }
    auto state = state_;
    auto asset = asset_;
    std::string preset = presetName_;
    std::string output = ff::pathFromUrl(outputURL);
    int threads = threadCount;
    state_->worker.start("sf-export", [state, asset, preset, output, threads, completion = std::move(completion)] {
        {
            std::lock_guard lock(state->mutex);
            state->status = Status::Exporting;
        }
        platform::Error error;
        Status result = Status::Failed;
        std::error_code ec;
        auto settings = exportPresetNamed(preset);
        if (!asset) {
            error = ff::makeError(kVideoErrorCannotOpen, "Cannot Open", "no asset");
        } else if (!settings) {
            error = ff::makeError(kVideoErrorUnknown, "Operation Stopped", "unknown preset " + preset);
        } else if (output.empty()) {
            error = ff::makeError(kVideoErrorCannotWrite, "Cannot Save", "no output file");
        } else if (std::filesystem::exists(output, ec)) {
            // Never overwrite: another export's result may still be in use there.
            error = ff::makeError(kVideoErrorCannotWrite, "Cannot Save", "file exists: " + output);
        } else {
            Exporter exporter(*asset, *settings, threads, *state);
            result = exporter.run(output, &error);
            if (result == Status::Cancelled)
                error = ff::makeError(kVideoErrorCancelled, "Operation Stopped", "cancelled");
        }
        // A cancel that lands after the file was finished still counts; the file is removed.
        if (result == Status::Completed && state->cancelled) {
            // Cancelled after the last frame: honour it, the file goes.
            std::filesystem::remove(output, ec);
            result = Status::Cancelled;
            error = ff::makeError(kVideoErrorCancelled, "Operation Stopped", "cancelled");
        }
        {
            // Status and error are final before the completion runs, so the completion reads the
            // real outcome.
            std::lock_guard lock(state->mutex);
            state->status = result;
            if (result == Status::Completed) {
                state->progress = 1.0f;
                state->error.reset();
            } else {
                if (!error) error = ff::makeError(kVideoErrorUnknown, "Operation Stopped", "export failed");
                state->error = error;
            }
        }
        // finished is set only after this returns, so waitUntilFinished waits for the completion
        // too.
        if (completion) completion();
        {
            std::lock_guard lock(state->mutex);
            state->finished = true;
        }
        state->done.notify_all();
    });
}

void AssetExportSession::waitUntilFinished() {
    std::unique_lock lock(state_->mutex);
    // Returns at once when no export was started.
    state_->done.wait(lock, [&] { return !state_->started || state_->finished; });
}

AssetExportSession::Status AssetExportSession::status() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

std::optional<platform::Error> AssetExportSession::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

float AssetExportSession::progress() const { return state_->progress.load(); }

// Lock-free; the worker sees the flag at its next packet or frame check.
void AssetExportSession::cancelExport() { state_->cancelled = true; }

}  // namespace platform::media
