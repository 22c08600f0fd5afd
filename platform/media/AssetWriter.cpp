/*
 * Implements the writer. startWriting builds the QuickTime muxer, libx264 and, with audio
 * settings, an AAC encoder fed through a resampler and sample FIFO, then writes the header.
 * Appends from any thread go into pending under the mutex, and a single drain task on the serial
 * queue encodes them in append order. finishWriting and cancelWriting queue their work behind it.
 * Impl is shared by the writer and every queued task: the mutex guards status, error, pending,
 * draining, videoWritten and sessionStart, while the codec, stream, frame and muxer fields are
 * used by startWriting before Writing and afterwards only on the queue.
 */
#include "platform/media/AssetWriter.h"

#include <cmath>
#include <deque>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/FfmpegSupport.h"

namespace platform::media {

struct AssetWriter::Impl {
    mutable std::mutex m;
    Status status = Status::Unknown;
    std::string error;
    MediaTime sessionStart;
    std::deque<std::pair<SampleBufferRef, bool>> pending;  // sample, is video
    // True while a drain task is queued or running. append schedules a new task only when it is
    // false, so at most one drain task exists.
    bool draining = false;
    std::uint64_t videoWritten = 0;
    platform::dispatch::QueueRef queue = platform::dispatch::SerialQueue("AssetWriter");

    // On the writer's queue only.
    std::unique_ptr<AVFormatContext, ff::OutputCloser> out;
    ff::CodecPtr video, audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ff::FramePtr picture, sound;
    ff::PacketPtr packet;
    ff::SwrPtr swr;
    // The source rate the resampler was built for; a sample at another rate rebuilds it.
    int swrRate = 0;
    ff::FifoPtr fifo;
    // -1 until the first sound sample sets it from its capture time. After that it only advances
    // by whole frames, so later capture times do not move the sound.
    std::int64_t audioPts = -1;  // of the next sound frame, in samples
    std::int64_t lastVideoPts = -1;

    // Only Writing or Unknown become Failed, so Completed and Cancelled stay. The first error text
    // is kept.
    void fail(const std::string& why) {
        std::lock_guard lock(m);
        if (status == Status::Writing || status == Status::Unknown) status = Status::Failed;
        if (error.empty()) error = why;
    }
    // Takes every packet the encoder has ready. EAGAIN (needs more input) and EOF (fully flushed)
    // both count as success.
    bool writePacket(AVStream* stream, AVCodecContext* codec) {
        for (;;) {
            int rc = avcodec_receive_packet(codec, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                fail("encode: " + ff::errorText(rc));
                return false;
            }
            // avformat_write_header may change a stream's time base, so packets are rescaled to
            // what the stream holds now.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // One track: each packet is in the file at once. Two: interleaved.
            rc = audioStream ? av_interleaved_write_frame(out.get(), packet.get())
                             : av_write_frame(out.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0) {
                fail("write: " + ff::errorText(rc));
                return false;
            }
            // With no sound track, each packet is pushed to the file at once so a reader can
            // follow it.
            if (!audioStream) avio_flush(out->pb);
        }
    }
    bool encodeVideo(const SampleBuffer& s, double start) {
        // Example: session start 10.00 s and a sample at 10.04 s give pts 3600 in 1/90000 units.
        const std::int64_t pts = std::llround((s.pts.seconds() - start) * 90000.0);
        // The encoder needs growing times; a picture that does not is left out.
        if (pts < 0 || pts <= lastVideoPts) return true;
        lastVideoPts = pts;
        // The encoder may still reference the previous picture's buffer; making it writable gives
        // this picture its own buffer first.
        if (av_frame_make_writable(picture.get()) < 0) {
            fail("no picture buffer");
            return false;
        }
        const int w = s.width, h = s.height;
        // The sample is NV12 with stride w: w*h luma bytes, then h/2 rows of interleaved chroma.
        // Example: 1280x720 gives 921600 luma bytes, followed by 360 chroma rows.
        av_image_copy_plane(picture->data[0], picture->linesize[0], s.data.data(), w, w, h);
        av_image_copy_plane(picture->data[1], picture->linesize[1], s.data.data() + std::size_t(w) * h, w, w, h / 2);
        picture->pts = pts;
        int rc = avcodec_send_frame(video.get(), picture.get());
        if (rc < 0) {
            fail("encode: " + ff::errorText(rc));
            return false;
        }
        {
            std::lock_guard lock(m);
            ++videoWritten;
        }
        return writePacket(videoStream, video.get());
    }
    bool encodeAudio(const SampleBuffer& s, double start) {
        // Converts interleaved S16 at the sample's rate and channel count into the encoder's
        // planar float layout and rate.
        if (!swr || swrRate != s.sampleRate) {
            SwrContext* raw = nullptr;
            AVChannelLayout in;
            av_channel_layout_default(&in, s.channels);
            if (swr_alloc_set_opts2(&raw, &audio->ch_layout, AV_SAMPLE_FMT_FLTP, audio->sample_rate, &in,
                                    AV_SAMPLE_FMT_S16, s.sampleRate, 0, nullptr) < 0 ||
                swr_init(raw) < 0) {
                swr_free(&raw);
                fail("resampler");
                return false;
            }
            swr.reset(raw);
            swrRate = s.sampleRate;
        }
        if (audioPts < 0)
            audioPts = std::max<std::int64_t>(0, std::llround((s.pts.seconds() - start) * audio->sample_rate));
        const int inFrames = int(s.audioFrames());
        // An upper bound on output samples, including any the resampler still buffers.
        const int outMax = swr_get_out_samples(swr.get(), inFrames);
        std::vector<std::vector<float>> planes(std::size_t(audio->ch_layout.nb_channels),
                                               std::vector<float>(std::size_t(std::max(outMax, 1))));
        std::vector<std::uint8_t*> outPlanes;
        for (auto& p : planes) outPlanes.push_back(reinterpret_cast<std::uint8_t*>(p.data()));
        const std::uint8_t* inPlanes[1] = {s.data.data()};
        const int got = swr_convert(swr.get(), outPlanes.data(), outMax, inPlanes, inFrames);
        if (got < 0) {
            fail("resample");
            return false;
        }
        if (got > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(outPlanes.data()), got) < got) {
            fail("audio buffer");
            return false;
        }
        return drainAudio(false);
    }
    // Cuts the FIFO into encoder-sized frames. Without flush, less than one frame stays for the
    // next sample; with flush, the last part is padded with silence. Example: frame_size 1024 and
    // 2500 samples give two frames with 452 left, and at flush those 452 go out with 572 silent
    // samples.
    bool drainAudio(bool flush) {
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            if (av_frame_make_writable(sound.get()) < 0) return false;
            sound->nb_samples = frameSize;
            av_samples_set_silence(sound->data, 0, frameSize, audio->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(sound->data), n);
            sound->pts = audioPts;
            // pts advances by a full frame, padded frames included, so sound stays contiguous.
            audioPts += frameSize;
            int rc = avcodec_send_frame(audio.get(), sound.get());
            if (rc < 0) {
                fail("encode: " + ff::errorText(rc));
                return false;
            }
            if (!writePacket(audioStream, audio.get())) return false;
        }
        return true;
    }
};

std::shared_ptr<AssetWriter> AssetWriter::create(const std::string& path, const VideoSettings& video,
                                                 std::optional<AudioSettings> audio) {
    return std::make_shared<AssetWriter>(path, video, audio);
}

// Removing any old file first means avio_open in startWriting begins from nothing.
AssetWriter::AssetWriter(std::string path, VideoSettings video, std::optional<AudioSettings> audio)
    : path_(std::move(path)), video_(video), audio_(audio), impl_(std::make_shared<Impl>()) {
    ff::quietLogging();
    platform::sandbox::removeItem(path_);
}

AssetWriter::~AssetWriter() {
    // Pending work holds the state, not the writer: wait for it before the
    // encoders go.
    auto impl = impl_;
    // The empty sync returns only after every task queued earlier on the serial queue has run.
    impl->queue->sync([] {});
}

// Each failing step calls fail, so the status is Failed and a later call is refused. Anything
// already built stays in Impl and goes with it.
bool AssetWriter::startWriting() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.m);
        if (d.status != Status::Unknown) return false;
    }
    const VideoSettings& v = video_;
    // Even sides are required because NV12 chroma has half the width and height.
    if (v.width <= 0 || v.height <= 0 || v.width % 2 || v.height % 2 || v.width > ff::kMaxVideoSide ||
        v.height > ff::kMaxVideoSide || v.fps <= 0) {
        d.fail("bad video settings");
        return false;
    }
    // The "file:" prefix makes FFmpeg treat the path as a local file, even when it contains a
    // colon.
    const std::string url = "file:" + path_;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mov", url.c_str()) < 0 || !raw) {
        d.fail("no QuickTime muxer");
        return false;
    }
    d.out.reset(raw);
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) {
        d.fail("libx264 is not available");
        return false;
    }
    d.video.reset(avcodec_alloc_context3(x264));
    AVCodecContext* c = d.video.get();
    c->width = v.width;
    c->height = v.height;
    c->pix_fmt = AV_PIX_FMT_NV12;
    // A 90 kHz clock, matching the pts computed in encodeVideo.
    c->time_base = AVRational{1, 90000};
    c->framerate = AVRational{v.fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->bit_rate = v.bitRate;
    c->gop_size = v.maxKeyFrameInterval;
    c->max_b_frames = v.allowFrameReordering ? 3 : 0;
    c->profile = FF_PROFILE_H264_HIGH;
    c->thread_count = v.threads;
    // With a global header, SPS and PPS go into the codec extradata that the muxer writes in the
    // track description, not into each keyframe.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", kPreset, 0);
    av_dict_set(&opts, "tune", kTune, 0);
    av_dict_set(&opts, "profile", "high", 0);
    int rc = avcodec_open2(c, x264, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        d.fail("libx264: " + ff::errorText(rc));
        return false;
    }
    d.videoStream = avformat_new_stream(d.out.get(), nullptr);
    if (!d.videoStream || avcodec_parameters_from_context(d.videoStream->codecpar, c) < 0) {
        d.fail("video track");
        return false;
    }
    d.videoStream->time_base = c->time_base;
    d.videoStream->avg_frame_rate = c->framerate;
    d.picture.reset(av_frame_alloc());
    d.picture->format = AV_PIX_FMT_NV12;
    d.picture->width = v.width;
    d.picture->height = v.height;
    // One picture buffer, reused for every frame.
    if (av_frame_get_buffer(d.picture.get(), 0) < 0) {
        d.fail("no picture buffer");
        return false;
    }
    if (audio_) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac || audio_->sampleRate <= 0 || audio_->sampleRate > ff::kMaxSampleRate || audio_->channels < 1 ||
            audio_->channels > 2) {
            d.fail("bad audio settings");
            return false;
        }
        d.audio.reset(avcodec_alloc_context3(aac));
        AVCodecContext* a = d.audio.get();
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = audio_->sampleRate;
        av_channel_layout_default(&a->ch_layout, audio_->channels);
        a->bit_rate = audio_->bitRate;
        a->time_base = AVRational{1, audio_->sampleRate};
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(a, aac, nullptr);
        if (rc < 0) {
            d.fail("aac: " + ff::errorText(rc));
            return false;
        }
        d.audioStream = avformat_new_stream(d.out.get(), nullptr);
        if (!d.audioStream || avcodec_parameters_from_context(d.audioStream->codecpar, a) < 0) {
            d.fail("audio track");
            return false;
        }
        d.audioStream->time_base = a->time_base;
        // Planar float at the encoder's rate; room for 8192 samples per channel at first, grown by
        // writes.
        d.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, audio_->channels, 8192));
        d.sound.reset(av_frame_alloc());
        d.sound->format = AV_SAMPLE_FMT_FLTP;
        d.sound->sample_rate = a->sample_rate;
        av_channel_layout_copy(&d.sound->ch_layout, &a->ch_layout);
        d.sound->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
        if (!d.fifo || av_frame_get_buffer(d.sound.get(), 0) < 0) {
            d.fail("no sound buffer");
            return false;
        }
    }
    d.packet.reset(av_packet_alloc());
    // The file is opened only after every encoder exists.
    rc = avio_open(&d.out->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        d.fail("cannot write " + path_ + ": " + ff::errorText(rc));
        return false;
    }
    rc = avformat_write_header(d.out.get(), nullptr);
    if (rc < 0) {
        d.fail("header: " + ff::errorText(rc));
        return false;
    }
    // The header is flushed so it is on disk before the first packet.
    avio_flush(d.out->pb);
    std::lock_guard lock(d.m);
    d.status = Status::Writing;
    return true;
}

void AssetWriter::startSessionAtSourceTime(MediaTime time) {
    std::lock_guard lock(impl_->m);
    // The drain task reads this for each sample, so a later change shifts only the samples encoded
    // after it.
    impl_->sessionStart = time;
}

AssetWriter::Status AssetWriter::status() const {
    std::lock_guard lock(impl_->m);
    return impl_->status;
}

std::string AssetWriter::errorText() const {
    std::lock_guard lock(impl_->m);
    return impl_->error;
}

std::uint64_t AssetWriter::videoFramesWritten() const {
    std::lock_guard lock(impl_->m);
    return impl_->videoWritten;
}

std::size_t AssetWriter::pendingSamples() const {
    std::lock_guard lock(impl_->m);
    return impl_->pending.size();
}

bool AssetWriter::isReadyForMoreVideo() const {
    std::lock_guard lock(impl_->m);
    return impl_->status == Status::Writing && impl_->pending.size() < kMaxPending;
}

// Sound shares video's pending limit.
bool AssetWriter::isReadyForMoreAudio() const { return hasAudio() && isReadyForMoreVideo(); }

bool AssetWriter::appendVideo(const SampleBufferRef& sample) {
    // The picture buffer was allocated for exactly the configured size, so other sizes are
    // refused.
    if (!sample || !sample->isWholePicture() || sample->width != video_.width || sample->height != video_.height)
        return false;
    return append(sample, true);
}

bool AssetWriter::appendAudio(const SampleBufferRef& sample) {
    if (!audio_ || !sample || !sample->isAudio() || sample->audioFrames() == 0 || sample->sampleRate < 1000 ||
        sample->sampleRate > ff::kMaxSampleRate || sample->channels < 1 || sample->channels > 2)
        return false;
    return append(sample, false);
}

// Queues the sample under the lock and schedules a drain task only if none exists. The task checks
// for emptiness under the same lock that clears draining, so a sample queued in between is never
// stranded.
bool AssetWriter::append(const SampleBufferRef& sample, bool video) {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.m);
        if (d.status != Status::Writing || d.pending.size() >= kMaxPending) return false;
        d.pending.emplace_back(sample, video);
        if (d.draining) return true;
        d.draining = true;
    }
    d.queue->async([impl = impl_] {
        Impl& w = *impl;
        for (;;) {
            std::pair<SampleBufferRef, bool> next;
            double start;
            {
                std::lock_guard lock(w.m);
                // Once the status leaves Writing, anything still pending is dropped.
                if (w.pending.empty() || w.status != Status::Writing) {
                    w.pending.clear();
                    w.draining = false;
                    return;
                }
                next = w.pending.front();
                w.pending.pop_front();
                start = w.sessionStart.seconds();
            }
            // Encoding runs outside the lock, so appends and status queries are not blocked.
            // Results are ignored: a failure has already set Failed through fail, and the next
            // round clears pending.
            if (next.second)
                w.encodeVideo(*next.first, start);
            else
                w.encodeAudio(*next.first, start);
        }
    });
    return true;
}

bool AssetWriter::finishWriting(std::function<void()> completion) {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.m);
        if (d.status != Status::Writing) return false;
    }
    // Behind every append already taken.
    d.queue->async([impl = impl_, completion = std::move(completion)] {
        Impl& w = *impl;
        bool ok;
        {
            std::lock_guard lock(w.m);
            // The status may have become Failed or Cancelled while this waited in the queue.
            ok = w.status == Status::Writing;
        }
        if (ok) {
            // What is pending was queued before this work and has run.
            avcodec_send_frame(w.video.get(), nullptr);
            ok = w.writePacket(w.videoStream, w.video.get());
            if (ok && w.audio) {
                ok = w.drainAudio(true);
                if (ok) {
                    avcodec_send_frame(w.audio.get(), nullptr);
                    ok = w.writePacket(w.audioStream, w.audio.get());
                }
            }
            if (ok) {
                const int rc = av_write_trailer(w.out.get());
                if (rc < 0) w.fail("index: " + ff::errorText(rc));
            }
            // The muxer is released whether or not the trailer was written.
            w.out.reset();
            std::lock_guard lock(w.m);
            // Completed only if nothing failed while flushing.
            if (w.status == Status::Writing) w.status = Status::Completed;
        }
        // The completion also runs when the writer had already failed or been cancelled.
        if (completion) completion();
    });
    return true;
}

void AssetWriter::cancelWriting() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.m);
        // An Unknown writer can be cancelled as well, and startWriting then refuses.
        if (d.status != Status::Writing && d.status != Status::Unknown) return;
        d.status = Status::Cancelled;
    }
    // The muxer is released on the queue, after any running drain task. No trailer is written, so
    // the file keeps only what was already written.
    d.queue->async([impl = impl_] { impl->out.reset(); });
}

}  // namespace platform::media
