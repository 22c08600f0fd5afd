/*
 * Plays one sound file. FFmpeg demuxes and decodes its best audio stream, a resampler turns each
 * frame into interleaved 16-bit PCM in `out`, and three `AudioOutputQueue` buffers are refilled
 * from that PCM each time the queue hands one back. `open()` decodes until some sound exists.
 * `prepareToPlay()` creates the queue lazily, `play()` fills the idle buffers, and `bufferDone()`
 * refills them and, once nothing is in flight, records the end and tells the delegate outside the
 * lock. `stop()` and `setCurrentTime()` bump `generation`, stop the queue, then seek, so dropped
 * buffers are not counted as played.
 */
#include "platform/media/AudioPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/foundation/Callbacks.h"
#include "platform/media/AudioOutputQueue.h"
#include "platform/media/AudioResampler.h"

namespace platform::media {

namespace {

// Three buffers of 0.1 s each keep about 0.3 s of sound queued ahead.
constexpr int kBufferCount = 3;
constexpr double kBufferSeconds = 0.1;
// The containers a sound file may come in. Others (playlists, concatenation
// lists) could make FFmpeg open further files or addresses.
constexpr const char* kFormats = "mp3,wav,ogg,flac,aac,mov,mp4,amr";

// Turns an FFmpeg error code into readable text for the error strings.
std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

struct AudioPlayer::Impl {
    std::string path;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Output format: the decoder's sample rate, with channels kept to 1 or 2.
    AudioFormat out;
    double duration = 0;

    mutable std::mutex m;  // everything below, and the decoder
    detail::Resampler resampler;
    bool resamplerOpen = false;
    // The input layout the resampler was opened for, so a change mid-stream reopens it.
    int inChannels = 0, inSampleFormat = -1, inRate = 0;
    bool draining = false;    // end of file handed to the decoder
    bool inputEnded = false;  // nothing more will be decoded
    bool failed = false;
    std::string failure;
    std::vector<std::int16_t> pcm;  // decoded, not yet in a buffer
    // Index of the first sample, not frame, not yet copied. The samples are interleaved, so a
    // frame spans `channels` entries.
    std::size_t pcmAt = 0;

    std::unique_ptr<AudioOutputQueue> queue;
    // Buffers the player holds that are not in the queue.
    std::vector<AudioBuffer*> idle;
    // Buffers enqueued and not yet returned. When this reaches 0 while playing, the sound has
    // ended.
    int inFlight = 0;
    bool playing = false;
    bool ended = false;      // played to the end; play() starts over
    bool announced = false;  // the end of this playing has been told
    double base = 0;         // seconds where the current run of frames began
    std::uint64_t framesPlayed = 0;
    // Bumped by every stop of the queue: a buffer enqueued before it and given
    // back after it was dropped, not played.
    std::uintptr_t generation = 1;
    float volume = 1;
    std::weak_ptr<AudioPlayerDelegate> delegate;

    // The FFmpeg free functions accept pointers left null by a failed `open()`.
    ~Impl() {
        queue.reset();  // no callback runs after this
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }

    bool open(const std::string& file, std::string& error) {
        path = file;
        AVDictionary* opts = nullptr;
        // Only local files may be opened; no network or other protocols.
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        av_dict_set(&opts, "format_whitelist", kFormats, 0);
        int rc = avformat_open_input(&fmt, file.c_str(), nullptr, &opts);
        av_dict_free(&opts);
        if (rc < 0) {
            error = "cannot open: " + ffmpegError(rc);
            return false;
        }
        if ((rc = avformat_find_stream_info(fmt, nullptr)) < 0) {
            error = "cannot read: " + ffmpegError(rc);
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) {
            error = "no sound in the file";
            return false;
        }
        // Other streams are discarded so reading skips them, though packets are still checked at
        // the `stream_index` test below.
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (static_cast<int>(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, fmt->streams[stream]->codecpar) < 0 ||
            (rc = avcodec_open2(codec, decoder, nullptr)) < 0) {
            error = "cannot decode: " + ffmpegError(rc);
            return false;
        }
        out.sampleRate = codec->sample_rate;
        // For example, a 6-channel file plays as 2 channels, and 0 channels becomes 1.
        out.channels = std::min(2, std::max(1, codec->ch_layout.nb_channels));
        if (!out.isValid()) {
            error = "unsupported sample rate";
            return false;
        }
        // The container duration is preferred, then the stream's in its time base. Otherwise it
        // stays 0, meaning unknown.
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
            duration = static_cast<double>(fmt->duration) / AV_TIME_BASE;
        } else {
            const AVStream* s = fmt->streams[stream];
            if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
                duration = static_cast<double>(s->duration) * av_q2d(s->time_base);
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) {
            error = "out of memory";
            return false;
        }
        // A file that gives no sound at all is not a sound file.
        while (pcm.size() == pcmAt && !inputEnded) decodeSome();
        // If decoding failed before any sound came, its error text is reported instead.
        if (pcm.empty()) {
            error = failed ? failure : "no sound in the file";
            return false;
        }
        return true;
    }

    // Setting `inputEnded` makes later `decodeSome()` calls return at once.
    void fail(std::string text) {
        failed = true;
        inputEnded = true;
        failure = std::move(text);
    }

    bool convert(const AVFrame* f) {
        int channels = f->ch_layout.nb_channels;
        // Before reopening for a new layout, `drain` adds the old resampler's held samples to
        // `pcm`.
        if (!resamplerOpen || channels != inChannels || f->format != inSampleFormat || f->sample_rate != inRate) {
            if (resamplerOpen) resampler.drain(pcm);
            resamplerOpen = resampler.open(channels, f->format, f->sample_rate, out);
            inChannels = channels;
            inSampleFormat = f->format;
            inRate = f->sample_rate;
            if (!resamplerOpen) return false;
        }
        return resampler.convert(f->extended_data, f->nb_samples, pcm);
    }

    // Decodes until one frame of sound has been added; false when none will come.
    bool decodeSome() {
        if (inputEnded) return false;
        for (;;) {
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                bool ok = convert(frame);
                av_frame_unref(frame);
                if (!ok) {
                    fail("cannot convert the decoded sound");
                    return false;
                }
                return true;
            }
            if (rc == AVERROR_EOF) {
                if (resamplerOpen) resampler.drain(pcm);
                inputEnded = true;
                return false;
            }
            if (rc != AVERROR(EAGAIN)) {
                fail("decoding failed: " + ffmpegError(rc));
                return false;
            }
            rc = av_read_frame(fmt, packet);
            if (rc == AVERROR_EOF) {
                // A second end of file after draining began also ends the input.
                if (draining) {
                    inputEnded = true;
                    return false;
                }
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (rc < 0) {
                fail("reading failed: " + ffmpegError(rc));
                return false;
            }
            if (packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            }
            rc = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            // EAGAIN from sending is not treated as a failure.
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                fail("damaged sound: " + ffmpegError(rc));
                return false;
            }
        }
    }

    // Tags the buffer with the current `generation`, so `bufferDone()` can tell played buffers
    // from ones dropped by a stop.
    bool enqueue(AudioBuffer* b) {
        b->userData = reinterpret_cast<void*>(generation);
        if (queue->enqueueBuffer(b) != AudioStatus::Ok) return false;
        ++inFlight;
        return true;
    }

    // For example, 17640 bytes at 4 bytes per frame gives `want` = 4410. Decoding continues until
    // that much is ready or input ends, so the last buffer may be shorter. Returns false when no
    // frames were copied.
    bool fill(AudioBuffer* b) {
        auto bpf = static_cast<std::size_t>(out.bytesPerFrame());
        auto channels = static_cast<std::size_t>(out.channels);
        std::size_t want = b->capacity / bpf;
        while ((pcm.size() - pcmAt) / channels < want && decodeSome()) {
        }
        std::size_t frames = std::min(want, (pcm.size() - pcmAt) / channels);
        std::memcpy(b->data, pcm.data() + pcmAt, frames * bpf);
        pcmAt += frames * channels;
        // Consumed samples are erased only after more than 65536 or when all are used, so the
        // vector is not shifted on every buffer.
        if (pcmAt > 65536 || pcmAt == pcm.size()) {
            pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(pcmAt));
            pcmAt = 0;
        }
        b->byteSize = static_cast<std::uint32_t>(frames * bpf);
        return frames > 0;
    }

    // Clears decoder, resampler, PCM and failure state. `base` = `seconds` and `framesPlayed` = 0,
    // so `currentTime()` restarts from the target.
    void seek(double seconds) {
        auto ts = static_cast<std::int64_t>(seconds * AV_TIME_BASE);
        avformat_seek_file(fmt, -1, INT64_MIN, ts, INT64_MAX, 0);
        avcodec_flush_buffers(codec);
        resamplerOpen = false;
        draining = inputEnded = failed = false;
        failure.clear();
        pcm.clear();
        pcmAt = 0;
        base = seconds;
        framesPlayed = 0;
    }
};

AudioPlayer::AudioPlayer() : impl_(std::make_unique<Impl>()) {}

AudioPlayer::~AudioPlayer() = default;

// Created as a `shared_ptr` because `prepareToPlay()` uses `weak_from_this()`. Returns null with
// `error` set when the file cannot be opened.
std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfFile(const std::string& path, std::string* error) {
    std::shared_ptr<AudioPlayer> p(new AudioPlayer());
    std::string why;
    if (!p->impl_->open(path, why)) {
        if (error) *error = why;
        return nullptr;
    }
    return p;
}

bool AudioPlayer::prepareToPlay() {
    std::lock_guard lk(impl_->m);
    if (impl_->queue) return true;
    // The callback holds the player only through `weak_from_this()`, not a strong reference.
    impl_->queue = AudioOutputQueue::create(
        impl_->out,
        bindWeak(weak_from_this(), [](AudioPlayer& self, AudioOutputQueue&, AudioBuffer* b) { self.bufferDone(b); }));
    if (!impl_->queue) return false;
    impl_->queue->setVolume(impl_->volume);
    // For example, 44100 Hz × 0.1 gives buffers of 4410 frames.
    auto frames = static_cast<std::uint32_t>(impl_->out.sampleRate * kBufferSeconds);
    for (int i = 0; i < kBufferCount; ++i)
        impl_->idle.push_back(
            impl_->queue->allocateBuffer(frames * static_cast<std::uint32_t>(impl_->out.bytesPerFrame())));
    return true;
}

bool AudioPlayer::play() {
    if (!prepareToPlay()) return false;
    {
        std::lock_guard lk(impl_->m);
        if (impl_->playing) return true;
        // After playing to the end, play starts again from the beginning.
        if (impl_->ended) {
            impl_->seek(0);
            impl_->ended = false;
        }
        impl_->announced = false;
        impl_->playing = true;
        std::vector<AudioBuffer*> still;
        for (AudioBuffer* b : impl_->idle) {
            // Buffers that get no data, or that the queue refuses, stay idle.
            if (!impl_->fill(b) || !impl_->enqueue(b)) still.push_back(b);
        }
        impl_->idle = std::move(still);
        if (impl_->inFlight == 0 && !impl_->idle.empty()) {
            // Nothing left to play: a moment of silence, so that the end is told
            // from the audio thread like any other.
            AudioBuffer* b = impl_->idle.back();
            auto bpf = static_cast<std::uint32_t>(impl_->out.bytesPerFrame());
            // One hundredth of a second of silence, e.g. 441 frames at 44100 Hz, capped at the
            // buffer's capacity.
            b->byteSize = std::min(b->capacity, static_cast<std::uint32_t>(impl_->out.sampleRate / 100) * bpf);
            std::memset(b->data, 0, b->byteSize);
            if (impl_->enqueue(b)) impl_->idle.pop_back();
        }
    }
    // Called after `m` is released, as are the queue's `pause()` and `stop()`.
    impl_->queue->start();
    return true;
}

// Runs on the queue's audio thread for each buffer returned, whether played or dropped by a stop.
void AudioPlayer::bufferDone(AudioBuffer* b) {
    std::shared_ptr<AudioPlayerDelegate> d;
    bool announce = false, ok = true;
    std::string failure;
    {
        std::lock_guard lk(impl_->m);
        --impl_->inFlight;
        // Played, unless a stop dropped it (a pause may come just after it played).
        if (reinterpret_cast<std::uintptr_t>(b->userData) == impl_->generation)
            impl_->framesPlayed += b->byteSize / static_cast<std::uint32_t>(impl_->out.bytesPerFrame());
        // When not playing, the buffer is only parked in `idle`, with no refill.
        if (!impl_->playing) {
            impl_->idle.push_back(b);
            return;
        }
        // The same buffer is refilled and re-enqueued, keeping the ring going.
        if (!impl_->fill(b) || !impl_->enqueue(b)) impl_->idle.push_back(b);
        // The end is reached only when the last buffer in flight returns with nothing left to
        // refill.
        if (impl_->inFlight > 0) return;
        impl_->playing = false;
        impl_->ended = true;
        // `announced` keeps one playing from telling its end more than once.
        if (impl_->announced) return;
        impl_->announced = announce = true;
        ok = !impl_->failed;
        failure = impl_->failure;
        d = impl_->delegate.lock();
    }
    // The delegate is called outside `m`, so it may call back into the player.
    if (announce && d) {
        if (!ok) d->audioPlayerDecodeErrorDidOccur(*this, failure);
        d->audioPlayerDidFinishPlaying(*this, ok);
    }
}

void AudioPlayer::pause() {
    {
        std::lock_guard lk(impl_->m);
        if (!impl_->playing) return;
        impl_->playing = false;
    }
    // The queue's `pause()` waits for the audio thread, which may be inside `bufferDone()` waiting
    // for `m`. Holding `m` here could deadlock.
    impl_->queue->pause();
}

void AudioPlayer::stop() {
    {
        std::lock_guard lk(impl_->m);
        impl_->playing = false;
        ++impl_->generation;
    }
    // The queue's `stop()` returns only after the dropped buffers have come back to `idle`, so the
    // seek afterwards sees all of them home.
    if (impl_->queue) impl_->queue->stop();
    std::lock_guard lk(impl_->m);
    impl_->seek(0);
    impl_->ended = false;
}

bool AudioPlayer::isPlaying() const {
    std::lock_guard lk(impl_->m);
    return impl_->playing;
}

double AudioPlayer::duration() const { return impl_->duration; }

double AudioPlayer::currentTime() const {
    std::lock_guard lk(impl_->m);
    // For example, `base` 2.0 plus 22050 frames at 44100 Hz is 2.5 s, capped at the duration when
    // it is known.
    double t = impl_->base + static_cast<double>(impl_->framesPlayed) / impl_->out.sampleRate;
    return impl_->duration > 0 ? std::min(t, impl_->duration) : t;
}

void AudioPlayer::setCurrentTime(double seconds) {
    bool wasPlaying;
    {
        std::lock_guard lk(impl_->m);
        wasPlaying = impl_->playing;
        impl_->playing = false;
        ++impl_->generation;
    }
    if (impl_->queue) impl_->queue->stop();
    {
        std::lock_guard lk(impl_->m);
        // With an unknown duration, only the lower bound applies: negative times become 0.
        double limit = impl_->duration > 0 ? impl_->duration : seconds;
        impl_->seek(std::clamp(seconds, 0.0, limit));
        impl_->ended = false;
    }
    // Playback resumes at the new position only if it was playing before.
    if (wasPlaying) play();
}

void AudioPlayer::setVolume(float volume) {
    std::lock_guard lk(impl_->m);
    impl_->volume = std::clamp(volume, 0.0f, 1.0f);
    // The volume is also stored, so a queue created later by `prepareToPlay()` gets it.
    if (impl_->queue) impl_->queue->setVolume(impl_->volume);
}

float AudioPlayer::volume() const {
    std::lock_guard lk(impl_->m);
    return impl_->volume;
}

void AudioPlayer::setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) {
    std::lock_guard lk(impl_->m);
    impl_->delegate = std::move(delegate);
}

std::shared_ptr<AudioPlayerDelegate> AudioPlayer::delegate() const {
    std::lock_guard lk(impl_->m);
    return impl_->delegate.lock();
}

const std::string& AudioPlayer::path() const { return impl_->path; }

// The decoded output format, not necessarily the file's own channel count.
const AudioFormat& AudioPlayer::format() const { return impl_->out; }

}  // namespace platform::media
