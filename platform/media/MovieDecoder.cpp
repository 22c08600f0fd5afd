/*
 * Decodes a movie from a local file or an http(s) address with FFmpeg on a private serial queue,
 * turning its pictures into Images and its sound into interleaved 16-bit samples that feed an
 * AudioOutputQueue. create checks the address and clamps the options; open runs openAll on the
 * queue and then pump, which reads and decodes packets until wantsMore says the frame or sound
 * limits are reached. The player takes pictures by time with takeFrame, and finished audio buffers
 * come back on the audio thread; both schedule another pump. State shared between threads sits
 * under the mutex m and the output queue under audioMutex; shutdown sets cancelled so queued pumps
 * return early and a stalled network read is interrupted.
 */
#include "platform/media/MovieDecoder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Strings.h"
#include "platform/media/AudioOutputQueue.h"
#include "platform/media/AudioResampler.h"
#include "platform/media/FfmpegSupport.h"

namespace platform::media {

namespace {

// Three buffers of a tenth of a second each are kept in turn; at 48000 Hz with 4 bytes per frame
// one buffer is 4800 × 4 = 19200 bytes.
constexpr int kAudioBufferCount = 3;
constexpr double kAudioBufferSeconds = 0.1;
// Packets in a row the decoder may refuse before the input counts as damaged.
constexpr int kMaxBadPackets = 50;
// Only these protocols may be used for an address, also by playlists it names.
constexpr const char* kNetworkProtocols = "http,https,tcp,tls";

}  // namespace

std::string movieSourceForUrl(const std::string& url, bool* isNetwork) {
    if (isNetwork) *isNetwork = false;
    if (platform::strings::startsWithIgnoringCase(url, "http://") ||
        platform::strings::startsWithIgnoringCase(url, "https://")) {
        if (isNetwork) *isNetwork = true;
        return url;
    }
    std::string path = platform::strings::startsWithIgnoringCase(url, "file://") ? ff::pathFromUrl(url) : url;
    // Any other scheme, and paths relative to wherever the process happens to run,
    // are not something to play.
    if (path.empty() || path.front() != '/') return {};
    return path;
}

// Derives from enable_shared_from_this so callbacks can hold it weakly; a block still queued after
// the owner is gone finds the Impl alive but cancelled, or does not run at all.
struct MovieDecoder::Impl : std::enable_shared_from_this<Impl> {
    std::string source;
    bool network = false;
    Options options;
    // A serial queue runs one block at a time, which is why the fields marked below need no lock.
    dispatch::QueueRef queue = dispatch::SerialQueue("movie.decode");
    // Atomic because it is read from inside FFmpeg's blocking I/O (interrupt), from the audio
    // thread and from the owner's thread.
    std::atomic<bool> cancelled{false};

    // Touched only on the decoder's queue.
    ff::InputPtr fmt;
    ff::CodecPtr video, audio;
    int videoStream = -1, audioStream = -1;
    AVRational videoTimeBase{1, 1};
    AVRational audioTimeBase{1, 1};
    std::int64_t videoStart = 0, audioStart = 0;
    ff::PacketPtr packet;
    ff::FramePtr frame;
    ff::SwsPtr sws;
    // The scaler is rebuilt only when the source width, height or pixel format differs from these;
    // outWidth and outHeight are the sizes it produces.
    int swsWidth = 0, swsHeight = 0, swsFormat = -1, outWidth = 0, outHeight = 0;
    std::vector<std::uint32_t> pixels;
    detail::Resampler resampler;
    bool resamplerOpen = false;
    // The input layout the resampler was last opened for; a change reopens it.
    int inChannels = 0, inFormat = -1, inRate = 0;
    // Set once the end of input is seen and the decoders were sent their flush packet; step then
    // only collects the frames they still hold.
    bool draining = false;
    // Counts failures since the last frame that was added; any good frame resets it.
    int badPackets = 0;
    // The default of 30 frames a second, replaced by the stream's guessed rate; it dates frames
    // without a timestamp and extends videoEnd past the last frame.
    double frameInterval = 1.0 / 30;
    double lastVideoTime = -1;
    std::vector<std::int16_t> converted;
    // Lets many schedulePump calls from any thread result in a single queued pump.
    std::atomic<bool> pumpScheduled{false};

    // Shared with the player's thread and the audio thread.
    mutable std::mutex m;
    bool opened = false;
    bool inputEnded = false;
    std::optional<platform::Error> failure;
    MovieInfo info;
    std::deque<MovieFrame> frames;
    // The time of the last picture plus one frame interval; 0 while none was added.
    double videoEnd = 0;
    // Interleaved samples in audioFormat, waiting for an audio buffer.
    std::deque<std::int16_t> pcm;
    double audioEnd = 0;
    AudioFormat audioFormat;
    // Allocated buffers not currently enqueued on the output.
    std::vector<AudioBuffer*> idleBuffers;
    std::function<void()> progress;
    // Whether the player wants sound now; a buffer that returns while this is false is parked as
    // idle instead of refilled.
    std::atomic<bool> audioActive{false};

    // The output queue; its own callbacks use the queue they are given, so only
    // the decoder's queue and the owner take this lock.
    std::mutex audioMutex;
    std::unique_ptr<AudioOutputQueue> output;

    // FFmpeg polls this during blocking I/O, and a nonzero return aborts the call, so shutdown can
    // cut short a read waiting on the network. It is installed only for network inputs.
    static int interrupt(void* opaque) { return static_cast<Impl*>(opaque)->cancelled.load() ? 1 : 0; }

    // The first failure is kept and later ones are dropped; marking the input ended stops
    // wantsMore, and isFinished turns true once the queued frames are taken.
    void fail(long code, std::string description, std::string reason) {
        std::lock_guard lk(m);
        if (!failure) failure = ff::makeError(code, std::move(description), std::move(reason));
        inputEnded = true;
    }

    // The handler is copied under the lock but called outside it, so it may call decoder methods
    // that take m without deadlocking.
    void notify() {
        std::function<void()> handler;
        {
            std::lock_guard lk(m);
            handler = progress;
        }
        if (handler) handler();
    }

    // Local paths go through ff::openInput; a network address gets a context of its own with the
    // interrupt callback, the protocol whitelist, a read timeout and certificate checking.
    bool openInput(platform::Error& error) {
        if (!network) {
            fmt = ff::openInput(source, &error);
            return fmt != nullptr;
        }
        ff::quietLogging();
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) {
            error = ff::makeError(kVideoErrorCannotOpen, "Cannot Open", "out of memory");
            return false;
        }
        raw->interrupt_callback.callback = &Impl::interrupt;
        raw->interrupt_callback.opaque = this;
        AVDictionary* opts = nullptr;
        // The whitelist passes on to everything the input opens in turn (a
        // playlist's segments), so a remote text can never name a local file.
        av_dict_set(&opts, "protocol_whitelist", kNetworkProtocols, 0);
        // rw_timeout is in microseconds: a networkTimeout of 15 seconds becomes 15000000.
        av_dict_set_int(&opts, "rw_timeout", static_cast<std::int64_t>(options.networkTimeout * 1e6), 0);
        // FFmpeg trusts any certificate unless told otherwise.
        av_dict_set(&opts, "tls_verify", "1", 0);
        if (!options.caFile.empty()) av_dict_set(&opts, "ca_file", options.caFile.c_str(), 0);
        int rc = avformat_open_input(&raw, source.c_str(), nullptr, &opts);
        av_dict_free(&opts);
        if (rc < 0) {
            // avformat_open_input frees the context on failure.
            error = ff::makeError(kVideoErrorCannotOpen, "Cannot Open", ff::errorText(rc));
            return false;
        }
        // From here fmt owns the context, so a failure below frees it through fmt.
        fmt.reset(raw);
        rc = avformat_find_stream_info(fmt.get(), nullptr);
        if (rc < 0) {
            error = ff::makeError(kVideoErrorCannotOpen, "Cannot Open", ff::errorText(rc));
            return false;
        }
        return true;
    }

    // Opens the first video and the first audio track, fills a MovieInfo and publishes it with
    // opened only once everything succeeded, so info() never shows a half-opened movie. Sound is
    // decoded only when options.playsAudio is set.
    bool openAll(platform::Error& error) {
        if (!openInput(error)) return false;
        videoStream = ff::firstVideoStream(fmt.get());
        audioStream = ff::firstAudioStream(fmt.get());
        if (videoStream < 0 && audioStream < 0) {
            error = ff::makeError(kVideoErrorCannotOpen, "Cannot Open", "no playable track");
            return false;
        }
        MovieInfo in;
        if (videoStream >= 0) {
            const AVStream* s = fmt->streams[videoStream];
            video = ff::openDecoder(s, 0, &error);
            if (!video) return false;
            videoTimeBase = s->time_base;
            videoStart = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
            AVRational rate = av_guess_frame_rate(fmt.get(), const_cast<AVStream*>(s), nullptr);
            // The interval is one over the rate: 25 frames a second gives 0.04 s. It is clamped to
            // between 1/240 s and 1 s.
            if (rate.num > 0 && rate.den > 0) frameInterval = std::clamp(av_q2d(av_inv_q(rate)), 1.0 / 240, 1.0);
            in.hasVideo = true;
            in.width = s->codecpar->width;
            in.height = s->codecpar->height;
            in.rotationDegrees = ff::displayRotation(s);
        }
        if (audioStream >= 0 && options.playsAudio) {
            const AVStream* s = fmt->streams[audioStream];
            platform::Error audioError;
            audio = ff::openDecoder(s, 1, &audioError);
            // A movie whose sound cannot be decoded still shows its picture.
            if (!audio && videoStream < 0) {
                error = audioError;
                return false;
            }
            if (audio) {
                audioTimeBase = s->time_base;
                audioStart = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
                in.hasAudio = true;
            }
        }
        if (videoStream < 0 && !audio) {
            error = ff::makeError(kVideoErrorCannotOpen, "Cannot Open", "no playable track");
            return false;
        }
        // Every track not being decoded is discarded so the demuxer drops its packets; any that
        // still arrive are unreferenced in step.
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            int idx = static_cast<int>(i);
            if (idx != videoStream && !(audio && idx == audioStream)) fmt->streams[i]->discard = AVDISCARD_ALL;
        }
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            in.duration = static_cast<double>(fmt->duration) / AV_TIME_BASE;
        packet.reset(av_packet_alloc());
        frame.reset(av_frame_alloc());
        if (!packet || !frame) {
            error = ff::makeError(kVideoErrorCannotOpen, "Cannot Open", "out of memory");
            return false;
        }
        if (audio) {
            AudioFormat f;
            // Output is mono or stereo: a six-channel track plays as two channels, the resampler
            // converting to this format.
            f.channels = std::clamp(audio->ch_layout.nb_channels, 1, 2);
            f.sampleRate = audio->sample_rate;
            if (!f.isValid()) f.sampleRate = 48000;  // resampled to a rate the output takes
            openOutput(f);
        }
        std::lock_guard lk(m);
        info = in;
        opened = true;
        return true;
    }

    // Creates the output with bufferDone bound weakly and allocates up to three buffers; if the
    // queue cannot be created, the movie plays without sound. m is released before audioMutex is
    // taken, so the two locks are never held together here.
    void openOutput(const AudioFormat& f) {
        auto q = AudioOutputQueue::create(f, bindWeak(weak_from_this(), &Impl::bufferDone));
        if (!q) return;
        std::vector<AudioBuffer*> buffers;
        auto bytes = static_cast<std::uint32_t>(f.sampleRate * kAudioBufferSeconds) *
                     static_cast<std::uint32_t>(f.bytesPerFrame());
        for (int i = 0; i < kAudioBufferCount; ++i)
            if (auto* b = q->allocateBuffer(bytes)) buffers.push_back(b);
        {
            std::lock_guard lk(m);
            audioFormat = f;
            idleBuffers = std::move(buffers);
        }
        std::lock_guard lk(audioMutex);
        output = std::move(q);
    }

    // Copies queued sound into the buffer; false when there is none.
    bool fill(AudioBuffer* b) {
        // The sample count is rounded down to whole frames: with 19200 bytes of capacity (9600
        // samples) and 7 stereo samples queued, 6 are copied and 1 stays.
        std::lock_guard lk(m);
        auto channels = static_cast<std::size_t>(audioFormat.channels);
        std::size_t samples = std::min<std::size_t>(b->capacity / sizeof(std::int16_t), pcm.size());
        samples -= samples % channels;
        if (samples == 0) return false;
        auto* out = reinterpret_cast<std::int16_t*>(b->data);
        std::copy(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(samples), out);
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(samples));
        b->byteSize = static_cast<std::uint32_t>(samples * sizeof(std::int16_t));
        return true;
    }

    // On the audio thread: a buffer has played (or was dropped by a stop).
    void bufferDone(AudioOutputQueue& q, AudioBuffer* b) {
        if (audioActive && !cancelled && fill(b) && q.enqueueBuffer(b) == AudioStatus::Ok) {
            schedulePump();
            return;
        }
        {
            std::lock_guard lk(m);
            idleBuffers.push_back(b);
        }
        schedulePump();
    }

    // Puts idle buffers back to work when there is sound for them.
    void feedIdle() {
        // audioMutex is held for the whole loop so shutdown cannot destroy the output in between;
        // m is taken only briefly for each buffer, and fill takes it again.
        if (!audioActive || cancelled) return;
        std::lock_guard alk(audioMutex);
        if (!output) return;
        for (;;) {
            AudioBuffer* b = nullptr;
            {
                std::lock_guard lk(m);
                if (idleBuffers.empty() || pcm.empty()) return;
                b = idleBuffers.back();
                idleBuffers.pop_back();
            }
            if (!fill(b) || output->enqueueBuffer(b) != AudioStatus::Ok) {
                std::lock_guard lk(m);
                idleBuffers.push_back(b);
                return;
            }
        }
    }

    // Decides whether pump reads another packet. Queued sound in seconds is samples / channels /
    // rate: 96000 stereo samples at 48000 Hz is 1 s.
    bool wantsMore() {
        std::lock_guard lk(m);
        if (inputEnded || cancelled) return false;
        double queuedAudio = audio && audioFormat.channels > 0
                                 ? static_cast<double>(pcm.size()) / audioFormat.channels / audioFormat.sampleRate
                                 : 0;
        if (videoStream >= 0) {
            if (static_cast<int>(frames.size()) >= options.maxQueuedFrames) return false;
            // Sound far ahead of the picture waits for its player, unless the
            // picture has run dry (then the oldest sound gives way, below).
            return frames.empty() || queuedAudio < options.maxQueuedAudio;
        }
        return queuedAudio < options.maxQueuedAudio;
    }

    void schedulePump() {
        // exchange returns the old value, so only the first caller queues a block; the block
        // clears the flag before pumping, so a call made during the pump queues one more.
        if (cancelled || pumpScheduled.exchange(true)) return;
        queue->async(bindWeak(weak_from_this(), [](Impl& self) {
            self.pumpScheduled = false;
            self.pump();
        }));
    }

    // Reads and decodes while wantsMore allows, gives idle buffers any new sound, then tells the
    // player when something was added or the input ended.
    void pump() {
        if (!fmt || cancelled) return;
        bool produced = false;
        while (wantsMore()) {
            if (!step(produced)) break;
        }
        feedIdle();
        if (produced || isEnded()) notify();
    }

    bool isEnded() {
        std::lock_guard lk(m);
        return inputEnded;
    }

    // Reads one packet (or drains at the end) and decodes what it gives.
    bool step(bool& produced) {
        if (draining) {
            bool more = false;
            if (video) more |= receive(video.get(), true, produced);
            if (audio) more |= receive(audio.get(), false, produced);
            if (!more) finishInput();
            return more;
        }
        int rc = av_read_frame(fmt.get(), packet.get());
        // Nothing could be read just now; the pump loop retries at once.
        if (rc == AVERROR(EAGAIN)) return true;
        // A read error at the end of the byte stream is taken as the end of the movie; a null
        // packet tells each decoder to give up the frames it still holds.
        if (rc == AVERROR_EOF || (rc < 0 && fmt->pb && avio_feof(fmt->pb))) {
            draining = true;
            if (video) avcodec_send_packet(video.get(), nullptr);
            if (audio) avcodec_send_packet(audio.get(), nullptr);
            return true;
        }
        if (rc < 0) {
            if (!cancelled) fail(kVideoErrorDecodeFailed, "Cannot Decode", ff::errorText(rc));
            return false;
        }
        AVCodecContext* codec = nullptr;
        bool isVideo = packet->stream_index == videoStream;
        if (isVideo)
            codec = video.get();
        else if (audio && packet->stream_index == audioStream)
            codec = audio.get();
        // A packet of a track not being decoded.
        if (!codec) {
            av_packet_unref(packet.get());
            return true;
        }
        rc = avcodec_send_packet(codec, packet.get());
        av_packet_unref(packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
            // A damaged packet or two is skipped; a stream of them is a damaged file.
            if (++badPackets > kMaxBadPackets) {
                fail(kVideoErrorDecodeFailed, "Cannot Decode", ff::errorText(rc));
                return false;
            }
            return true;
        }
        receive(codec, isVideo, produced);
        return true;
    }

    // Takes every frame the decoder has ready; false when it gave none.
    bool receive(AVCodecContext* codec, bool isVideo, bool& produced) {
        bool any = false;
        for (;;) {
            int rc = avcodec_receive_frame(codec, frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return any;
            if (rc < 0) {
                if (++badPackets > kMaxBadPackets) fail(kVideoErrorDecodeFailed, "Cannot Decode", ff::errorText(rc));
                return any;
            }
            any = true;
            bool ok = isVideo ? addPicture(frame.get()) : addSound(frame.get());
            av_frame_unref(frame.get());
            if (ok) {
                badPackets = 0;
                produced = true;
            }
        }
    }

    bool addPicture(const AVFrame* f) {
        // Frames with no size or over ff::kMaxVideoSide on a side are refused.
        if (f->width <= 0 || f->height <= 0 || f->width > ff::kMaxVideoSide || f->height > ff::kMaxVideoSide)
            return false;
        if (!sws || f->width != swsWidth || f->height != swsHeight || f->format != swsFormat) {
            // The longer side is brought down to maxPictureSide and both sides are rounded to even
            // numbers of at least 2: 1920×1080 with 640 gives scale 1/3 and 640×360; 333×200 with
            // 1000 stays at scale 1 and becomes 332×200.
            double scale = std::min(1.0, static_cast<double>(options.maxPictureSide) / std::max(f->width, f->height));
            outWidth = std::max(2, static_cast<int>(std::lround(f->width * scale)) & ~1);
            outHeight = std::max(2, static_cast<int>(std::lround(f->height * scale)) & ~1);
            sws.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), outWidth, outHeight,
                                     AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!sws) return false;
            swsWidth = f->width;
            swsHeight = f->height;
            swsFormat = f->format;
            // The destination is prefilled opaque black and reused for every frame of that size.
            pixels.assign(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight), 0xff000000u);
        }
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
        // RGB32 is 4 bytes a pixel, so a row is outWidth × 4 bytes.
        int dstStride[4] = {outWidth * 4, 0, 0, 0};
        if (sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride) <= 0) return false;
        Image image = Image::fromPixels(outWidth, outHeight, pixels.data(), outWidth * 4);
        if (image.isNull()) return false;

        // The timestamp less the track's start, in the track's time base: 3003 with a base of
        // 1/30000 and start 0 gives 0.1001 s. Without a timestamp a frame follows the previous one
        // by one interval, and the first one is at 0.
        double time;
        if (f->best_effort_timestamp != AV_NOPTS_VALUE)
            time = static_cast<double>(f->best_effort_timestamp - videoStart) * av_q2d(videoTimeBase);
        else
            time = lastVideoTime < 0 ? 0 : lastVideoTime + frameInterval;
        if (!std::isfinite(time) || time < 0) time = 0;
        lastVideoTime = time;
        std::lock_guard lk(m);
        frames.push_back({std::move(image), time});
        videoEnd = std::max(videoEnd, time + frameInterval);
        return true;
    }

    // Checks the frame's layout, reopens the resampler when the layout changes, converts to
    // interleaved 16-bit samples in audioFormat and appends them to pcm.
    bool addSound(const AVFrame* f) {
        int channels = f->ch_layout.nb_channels;
        if (channels < 1 || channels > ff::kMaxAudioChannels || f->sample_rate < 1 ||
            f->sample_rate > ff::kMaxSampleRate)
            return false;
        AudioFormat out;
        {
            std::lock_guard lk(m);
            out = audioFormat;
        }
        if (!resamplerOpen || channels != inChannels || f->format != inFormat || f->sample_rate != inRate) {
            resamplerOpen = resampler.open(channels, f->format, f->sample_rate, out);
            inChannels = channels;
            inFormat = f->format;
            inRate = f->sample_rate;
            // When opening fails, resamplerOpen stays false and the next frame tries again.
            if (!resamplerOpen) return false;
        }
        converted.clear();
        if (!resampler.convert(f->extended_data, f->nb_samples, converted)) return false;
        // A frame without a timestamp is dated 0, so audioEnd grows only from frames that have
        // one.
        double start = f->best_effort_timestamp != AV_NOPTS_VALUE
                           ? static_cast<double>(f->best_effort_timestamp - audioStart) * av_q2d(audioTimeBase)
                           : 0;
        std::lock_guard lk(m);
        pcm.insert(pcm.end(), converted.begin(), converted.end());
        // Bounded whatever the interleaving of the file: the oldest sound goes.
        auto cap = static_cast<std::size_t>(2 * options.maxQueuedAudio * out.sampleRate * out.channels);
        if (pcm.size() > cap) pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() - cap));
        if (std::isfinite(start))
            audioEnd = std::max(audioEnd, start + static_cast<double>(f->nb_samples) / f->sample_rate);
        return true;
    }

    // A movie with a video track from which neither a picture nor sound was added ends with a
    // NoFrame failure, unless an earlier failure is already kept.
    void finishInput() {
        std::lock_guard lk(m);
        inputEnded = true;
        if (!failure && videoStream >= 0 && videoEnd == 0 && audioEnd == 0)
            failure = ff::makeError(kVideoErrorNoFrame, "Cannot Decode", "no picture in the movie");
    }

    // After this, feedIdle and the audio controls find no output and do nothing, and pending pumps
    // return early. Calling it again finds the output already gone.
    void shutdown() {
        cancelled = true;
        audioActive = false;
        std::unique_ptr<AudioOutputQueue> q;
        {
            std::lock_guard lk(audioMutex);
            q = std::move(output);
        }
        q.reset();  // no callback runs after this
    }
};

MovieDecoder::MovieDecoder(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Queued blocks that still hold the Impl see cancelled and return without decoding.
MovieDecoder::~MovieDecoder() { impl_->shutdown(); }

// Options are clamped before use: maxQueuedFrames 0 becomes 1 and 100 becomes 60, maxQueuedAudio
// 0.05 becomes 0.2, maxPictureSide 8 becomes 16.
std::shared_ptr<MovieDecoder> MovieDecoder::create(const std::string& url, Options options, platform::Error* error) {
    bool network = false;
    std::string source = movieSourceForUrl(url, &network);
    if (source.empty()) {
        // The address itself may hold credentials: it is not repeated here.
        ff::setError(error, kVideoErrorCannotOpen, "Cannot Open", "not a local file or an http(s) address");
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->source = std::move(source);
    impl->network = network;
    options.maxQueuedFrames = std::clamp(options.maxQueuedFrames, 1, 60);
    options.maxPictureSide = std::clamp(options.maxPictureSide, 16, ff::kMaxVideoSide);
    options.maxQueuedAudio = std::clamp(options.maxQueuedAudio, 0.2, 30.0);
    impl->options = options;
    return std::shared_ptr<MovieDecoder>(new MovieDecoder(std::move(impl)));
}

// Opening and the first pump run on the decoder's queue; the completion runs on the main queue,
// and only if the decoder was neither cancelled nor destroyed by then.
void MovieDecoder::open(std::function<void(const platform::Error* error)> completion) {
    auto impl = impl_;
    impl->queue->async([impl, completion = std::move(completion)]() mutable {
        if (impl->cancelled) return;
        platform::Error error;
        bool ok = impl->openAll(error);
        if (!ok) {
            // A failure always carries an error, even if openAll left it empty.
            if (!error) error = ff::makeError(kVideoErrorCannotOpen, "Cannot Open", "");
            std::lock_guard lk(impl->m);
            impl->failure = error;
            impl->inputEnded = true;
        } else {
            impl->pump();
        }
        dispatch::mainQueue()->async(bindWeak(impl, [ok, error, completion = std::move(completion)](Impl& self) {
            if (!self.cancelled && completion) completion(ok ? nullptr : &error);
        }));
    });
}

bool MovieDecoder::isOpen() const {
    std::lock_guard lk(impl_->m);
    return impl_->opened;
}

MovieInfo MovieDecoder::info() const {
    std::lock_guard lk(impl_->m);
    return impl_->info;
}

void MovieDecoder::setProgressHandler(std::function<void()> handler) {
    std::lock_guard lk(impl_->m);
    impl_->progress = std::move(handler);
}

// Returns the latest frame due by seconds and drops the older due ones: with frames at 0, 0.04 and
// 0.08, asking for 0.05 returns 0.04, discards 0 and keeps 0.08. A taken frame frees room, so a
// pump is scheduled.
std::optional<MovieFrame> MovieDecoder::takeFrame(double seconds) {
    std::optional<MovieFrame> out;
    {
        std::lock_guard lk(impl_->m);
        while (!impl_->frames.empty() && impl_->frames.front().time <= seconds) {
            out = std::move(impl_->frames.front());
            impl_->frames.pop_front();
        }
    }
    if (out) impl_->schedulePump();
    return out;
}

std::size_t MovieDecoder::queuedFrameCount() const {
    std::lock_guard lk(impl_->m);
    return impl_->frames.size();
}

// Queued sound may still be playing when this turns true.
bool MovieDecoder::isFinished() const {
    std::lock_guard lk(impl_->m);
    return impl_->inputEnded && impl_->frames.empty();
}

double MovieDecoder::endTime() const {
    std::lock_guard lk(impl_->m);
    return std::max(impl_->videoEnd, impl_->audioEnd);
}

std::optional<platform::Error> MovieDecoder::error() const {
    std::lock_guard lk(impl_->m);
    return impl_->failure;
}

// audioActive is set first so that buffers returning from now on are refilled. feedIdle takes
// audioMutex itself, so it is called only after the lock is released.
void MovieDecoder::startAudio() {
    impl_->audioActive = true;
    {
        std::lock_guard lk(impl_->audioMutex);
        if (!impl_->output) return;
        impl_->output->start();
    }
    impl_->feedIdle();
}

// Buffers already enqueued stay with the output and play on when it starts again.
void MovieDecoder::pauseAudio() {
    impl_->audioActive = false;
    std::lock_guard lk(impl_->audioMutex);
    if (impl_->output) impl_->output->pause();
}

void MovieDecoder::stopAudio() {
    impl_->audioActive = false;
    std::lock_guard lk(impl_->audioMutex);
    // The dropped buffers come back through the callback, which files them as idle.
    if (impl_->output) impl_->output->stop();
}

bool MovieDecoder::isPlayingAudio() const {
    std::lock_guard lk(impl_->audioMutex);
    return impl_->output && impl_->output->state() == AudioOutputQueue::State::Running;
}

bool MovieDecoder::hasAudibleOutput() const {
    std::lock_guard lk(impl_->audioMutex);
    return impl_->output && !impl_->output->isSilent();
}

void MovieDecoder::cancel() { impl_->shutdown(); }

}  // namespace platform::media
