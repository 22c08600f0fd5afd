#include "platform/media/AudioInputQueue.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/WorkerThread.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioBufferStore.h"
#include "platform/media/AudioOutputSink.h"
#include "platform/media/CaptureSource.h"

namespace platform::media {

namespace {

using SteadyClock = std::chrono::steady_clock;

using Buffer = detail::OwnedAudioBuffer;

// A stall of the input thread longer than this (in real time) is not caught up:
// the sound of that time is simply not there, as when a microphone's driver stalls.
constexpr double kMaxCatchUpSeconds = 0.5;
constexpr double kMeterWindowSeconds = 0.05;

}  // namespace

struct AudioInputQueue::Impl : std::enable_shared_from_this<Impl> {
    AudioFormat format;
    Callback callback;
    std::shared_ptr<CaptureSource> source;
    double timeScale = 1;
    AudioInputQueue* owner = nullptr;

    mutable std::mutex m;
    std::condition_variable cv;
    detail::AudioBufferStore buffers;
    std::deque<Buffer*> queue;  // enqueued, the first one being filled
    bool running = false;
    bool sourceRunning = false;
    std::uint64_t stopsAsked = 0, stopsDone = 0;
    bool stopPending = false;
    bool quit = false;
    dispatch::WorkerThread thread;

    // Pacing of generator sources.
    SteadyClock::time_point startTime;
    std::uint64_t framesSinceStart = 0;
    std::uint64_t capturedFrames = 0;

    // Level meter.
    bool metering = false;
    std::vector<AudioLevel> levels;  // linear, per channel
    std::vector<float> windowPeak;
    std::vector<double> windowSquares;
    std::size_t windowFrames = 0;

    std::vector<std::int16_t> scratch;

    bool onInputThread() const { return thread.isCurrent(); }
    Buffer* find(AudioBuffer* b) const { return buffers.find(b); }

    void resetMeter() {
        auto channels = static_cast<std::size_t>(format.channels);
        levels.assign(channels, AudioLevel{});
        windowPeak.assign(channels, 0);
        windowSquares.assign(channels, 0);
        windowFrames = 0;
    }

    void meter(const std::int16_t* s, std::size_t frames) {
        auto channels = static_cast<std::size_t>(format.channels);
        auto window = static_cast<std::size_t>(format.sampleRate * kMeterWindowSeconds);
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::size_t c = 0; c < channels; ++c) {
                float v = static_cast<float>(s[i * channels + c]) / 32768.0f;
                windowPeak[c] = std::max(windowPeak[c], std::fabs(v));
                windowSquares[c] += static_cast<double>(v) * v;
            }
            if (++windowFrames >= window) {
                for (std::size_t c = 0; c < channels; ++c) {
                    levels[c].peakPower = std::min(1.0f, windowPeak[c]);
                    levels[c].averagePower =
                        static_cast<float>(std::sqrt(windowSquares[c] / static_cast<double>(windowFrames)));
                    windowPeak[c] = 0;
                    windowSquares[c] = 0;
                }
                windowFrames = 0;
            }
        }
    }

    // Hands buffers back without the lock, as long as the queue is not disposed.
    void giveBack(std::unique_lock<std::mutex>& lk, std::vector<Buffer*>& list) {
        for (Buffer* b : list) b->enqueued = false;
        for (Buffer* b : list) {
            if (quit) break;
            AudioInputQueue* q = owner;
            lk.unlock();
            if (callback) callback(*q, b);
            lk.lock();
        }
        list.clear();
    }

    // Frames the source has for us now.
    std::size_t due() {
        if (source->isDevice()) return source->framesAvailable();
        double elapsed = std::chrono::duration<double>(SteadyClock::now() - startTime).count() * timeScale;
        auto target = static_cast<std::uint64_t>(elapsed * format.sampleRate);
        auto maxLag = static_cast<std::uint64_t>(kMaxCatchUpSeconds * timeScale * format.sampleRate);
        if (target > framesSinceStart + maxLag) framesSinceStart = target - maxLag;
        return target > framesSinceStart ? static_cast<std::size_t>(target - framesSinceStart) : 0;
    }

    // Moves what is due into the buffers, handing each one back as it fills up
    // (so that the callback can enqueue it again before the rest is captured).
    // Answers whether it gave any back.
    bool capture(std::unique_lock<std::mutex>& lk, std::vector<Buffer*>& full) {
        auto bpf = static_cast<std::size_t>(format.bytesPerFrame());
        auto channels = static_cast<std::size_t>(format.channels);
        bool gave = false;
        std::size_t n = due();
        while (n > 0 && running && !stopPending && !quit) {
            std::size_t chunk = std::min<std::size_t>(n, 4096);
            Buffer* b = queue.empty() ? nullptr : queue.front();
            if (b) chunk = std::min(chunk, b->capacity / bpf - b->byteSize / bpf);
            scratch.resize(chunk * channels);
            std::size_t got = source->read(scratch.data(), chunk);
            if (got == 0) break;
            framesSinceStart += got;
            capturedFrames += got;
            n -= got;
            if (metering) meter(scratch.data(), got);
            if (!b) continue;  // no buffer to take it: lost, as from a microphone
            std::copy_n(reinterpret_cast<const std::uint8_t*>(scratch.data()), got * bpf, b->data + b->byteSize);
            b->byteSize += static_cast<std::uint32_t>(got * bpf);
            if (b->byteSize + bpf > b->capacity) {
                queue.pop_front();
                full.push_back(b);
                giveBack(lk, full);
                gave = true;
            }
        }
        return gave;
    }

    void run() {
        std::unique_lock lk(m);
        std::vector<Buffer*> list;
        while (!quit) {
            if (stopPending) {
                stopPending = false;
                std::uint64_t asked = stopsAsked;
                if (sourceRunning) source->stop();
                sourceRunning = false;
                list.assign(queue.begin(), queue.end());
                queue.clear();
                giveBack(lk, list);
                stopsDone = std::max(stopsDone, asked);
                cv.notify_all();
                continue;
            }
            if (running) {
                if (!sourceRunning) {
                    source->start();
                    sourceRunning = true;
                    startTime = SteadyClock::now();
                    framesSinceStart = 0;
                }
                if (capture(lk, list)) continue;
            }
            double wait = running ? 0.005 / std::max(1.0, timeScale) : 0.05;
            cv.wait_for(lk, std::chrono::duration<double>(std::max(wait, 0.0005)));
        }
        if (sourceRunning) source->stop();
        cv.notify_all();
    }
};

AudioInputQueue::AudioInputQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<AudioInputQueue> AudioInputQueue::create(const AudioFormat& format, Callback callback,
                                                         std::shared_ptr<CaptureSource> source, AudioStatus* status) {
    if (status) *status = AudioStatus::Ok;
    if (!format.isValid()) {
        if (status) *status = AudioStatus::InvalidFormat;
        return nullptr;
    }
    if (source) {
        if (!source->open(format)) source.reset();
    } else {
        source = openCaptureSourceFromSettings(format);
    }
    if (!source) {
        if (status) *status = AudioStatus::NoSource;
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->format = format;
    impl->callback = std::move(callback);
    impl->source = std::move(source);
    impl->timeScale = detail::audioTimeScale();
    impl->resetMeter();
    std::unique_ptr<AudioInputQueue> q(new AudioInputQueue(impl));
    impl->owner = q.get();
    impl->thread.start("sf-audio-in", [impl] { impl->run(); });
    return q;
}

AudioInputQueue::~AudioInputQueue() { dispose(); }

AudioBuffer* AudioInputQueue::allocateBuffer(std::uint32_t capacityBytes, AudioStatus* status) {
    std::lock_guard lk(impl_->m);
    if (status) *status = AudioStatus::Ok;
    if (impl_->quit || capacityBytes < static_cast<std::uint32_t>(impl_->format.bytesPerFrame())) {
        if (status) *status = impl_->quit ? AudioStatus::Disposed : AudioStatus::InvalidBuffer;
        return nullptr;
    }
    return impl_->buffers.allocate(capacityBytes);
}

AudioStatus AudioInputQueue::enqueueBuffer(AudioBuffer* buffer) {
    std::lock_guard lk(impl_->m);
    if (impl_->quit) return AudioStatus::Disposed;
    Buffer* b = impl_->find(buffer);
    if (!b) return AudioStatus::InvalidBuffer;
    if (b->enqueued) return AudioStatus::BufferEnqueued;
    b->enqueued = true;
    b->byteSize = 0;
    impl_->queue.push_back(b);
    impl_->cv.notify_all();
    return AudioStatus::Ok;
}

AudioStatus AudioInputQueue::start() {
    std::lock_guard lk(impl_->m);
    if (impl_->quit) return AudioStatus::Disposed;
    if (!impl_->running) {
        impl_->running = true;
        impl_->resetMeter();
    }
    impl_->cv.notify_all();
    return AudioStatus::Ok;
}

AudioStatus AudioInputQueue::stop() {
    std::unique_lock lk(impl_->m);
    if (impl_->quit) return AudioStatus::Disposed;
    impl_->running = false;
    impl_->stopPending = true;
    std::uint64_t ticket = ++impl_->stopsAsked;
    impl_->cv.notify_all();
    if (!impl_->onInputThread()) impl_->cv.wait(lk, [&] { return impl_->quit || impl_->stopsDone >= ticket; });
    return AudioStatus::Ok;
}

void AudioInputQueue::dispose() {
    {
        std::lock_guard lk(impl_->m);
        if (impl_->quit) return;
        impl_->quit = true;
        impl_->owner = nullptr;
        impl_->cv.notify_all();
    }
    // From a callback the thread ends after it returns; it holds the state.
    if (!impl_->onInputThread()) impl_->thread.join();
}

bool AudioInputQueue::isRunning() const {
    std::lock_guard lk(impl_->m);
    return impl_->running;
}

void AudioInputQueue::setLevelMeteringEnabled(bool enabled) {
    std::lock_guard lk(impl_->m);
    if (enabled && !impl_->metering) impl_->resetMeter();
    impl_->metering = enabled;
}

bool AudioInputQueue::isLevelMeteringEnabled() const {
    std::lock_guard lk(impl_->m);
    return impl_->metering;
}

AudioLevel AudioInputQueue::currentLevelMeter(int channel) const {
    std::lock_guard lk(impl_->m);
    if (!impl_->metering || channel < 0 || channel >= impl_->format.channels) return {};
    return impl_->levels[static_cast<std::size_t>(channel)];
}

AudioLevel AudioInputQueue::currentLevelMeterDB(int channel) const {
    AudioLevel l = currentLevelMeter(channel);
    return {decibelsFromLinear(l.averagePower), decibelsFromLinear(l.peakPower)};
}

const AudioFormat& AudioInputQueue::format() const { return impl_->format; }

std::uint64_t AudioInputQueue::capturedFrames() const {
    std::lock_guard lk(impl_->m);
    return impl_->capturedFrames;
}

const CaptureSource& AudioInputQueue::source() const { return *impl_->source; }

// ---- AudioInputWorker

namespace {
// The worker whose work this thread runs; plain data, still readable while a
// process exits and its thread-local objects are gone.
thread_local const AudioInputWorker::Core* tRunning = nullptr;
}  // namespace

struct AudioInputWorker::Core : std::enable_shared_from_this<Core> {
    dispatch::QueueRef queue;

    void post(std::function<void()> work) {
        queue->async([self = shared_from_this(), work = std::move(work)] {
            const Core* outer = tRunning;
            tRunning = self.get();
            work();
            tRunning = outer;
        });
    }
    // Waits without the dispatch layer's own bookkeeping, which the exit may
    // already have destroyed (a recorder kept by a static goes then).
    void postAndWait(std::function<void()> work) {
        if (tRunning == this) {
            work();
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        post([work = std::move(work), done] {
            work();
            done->set_value();
        });
        // Bounded: at the process's exit the queue may never run again (a
        // static recorder goes after the dispatch threads have stopped).
        if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            log::error("audio input", "its queue did not answer; the microphone is left to the process's end");
    }

    mutable std::mutex m;  // guards the members below
    std::unique_ptr<AudioInputQueue> input;
    std::uint64_t inputTicket = 0;  // the start that made `input`
    bool opening = false;
    bool closed = false;
    // Starts asked for, and how many of them a stop (or the end) has overtaken.
    std::uint64_t starts = 0, startsOvertaken = 0;
    std::uint64_t lastFrames = 0;
    AudioStatus lastStatus = AudioStatus::Ok;

    bool overtaken(std::uint64_t ticket) const { return closed || startsOvertaken >= ticket; }
    // The queue of the last start asked for, if it runs; under m.
    AudioInputQueue* current() const { return input && inputTicket == starts ? input.get() : nullptr; }

    // On the worker.
    void run(std::uint64_t ticket, Request& r) {
        {
            std::lock_guard lk(m);
            if (overtaken(ticket)) return;
            opening = true;
        }
        AudioStatus status = AudioStatus::Ok;
        std::unique_ptr<AudioInputQueue> q;
        std::shared_ptr<CaptureSource> source = r.makeSource ? r.makeSource() : nullptr;
        if (r.makeSource && !source)
            status = AudioStatus::NoSource;
        else
            q = AudioInputQueue::create(r.format, r.callback, std::move(source), &status);
        if (q) {
            q->setLevelMeteringEnabled(r.metering);
            const std::uint32_t bytes = r.bufferBytes ? r.bufferBytes(q->format()) : 1600;
            for (int i = 0; i < r.bufferCount; ++i)
                if (AudioBuffer* b = q->allocateBuffer(bytes, &status)) status = q->enqueueBuffer(b);
        }
        bool keep = false;
        {
            std::lock_guard lk(m);
            opening = false;
            keep = q && !overtaken(ticket);
            if (keep) {
                input = std::move(q);
                inputTicket = ticket;
            }
        }
        // Only this worker replaces `input`; a stop asked meanwhile runs after us.
        if (keep) {
            status = input->start();
            if (status != AudioStatus::Ok) q = takeInput();
        }
        {
            std::lock_guard lk(m);
            lastStatus = status;
            // Overtaken: a queue made all the same goes here, never started.
            if (overtaken(ticket)) return;
        }
        if (r.done) r.done(status);
    }

    std::unique_ptr<AudioInputQueue> takeInput() {
        std::lock_guard lk(m);
        if (current()) lastFrames = input->capturedFrames();
        return std::move(input);
    }
};

AudioInputWorker::AudioInputWorker(const std::string& label) : core_(std::make_shared<Core>()) {
    core_->queue = dispatch::SerialQueue(label);
}

AudioInputWorker::~AudioInputWorker() {
    bool opening = false, holding = false;
    {
        std::lock_guard lk(core_->m);
        core_->closed = true;
        core_->startsOvertaken = core_->starts;
        opening = core_->opening;
        holding = core_->input != nullptr;
    }
    // Nothing open and nothing opening: work still queued sees `closed` and ends
    // by itself. Waiting for the queue here would never end at the process's
    // exit, where a static recorder goes after the dispatch threads have.
    if (!opening && !holding) return;
    Core* core = core_.get();
    auto dispose = [core] {
        if (auto q = core->takeInput()) q->dispose();
    };
    // The input thread ends before its owner does, unless a device holds the
    // worker up: then the worker finishes alone with what it holds.
    if (opening)
        core_->post(dispose);
    else
        core_->postAndWait(dispose);
}

void AudioInputWorker::start(Request request) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard lk(core_->m);
        ticket = ++core_->starts;
        core_->lastFrames = 0;
    }
    Core* core = core_.get();
    core_->post([core, ticket, r = std::move(request)]() mutable { core->run(ticket, r); });
}

void AudioInputWorker::stop(std::function<void(std::uint64_t)> after) {
    std::uint64_t starts = 0;
    {
        std::lock_guard lk(core_->m);
        core_->startsOvertaken = starts = core_->starts;
    }
    Core* core = core_.get();
    core_->post([core, starts, after = std::move(after)] {
        std::uint64_t frames = 0;
        if (auto q = core->takeInput()) {
            q->stop();
            q->dispose();
            frames = q->capturedFrames();
            std::lock_guard lk(core->m);
            // A start asked meanwhile counts from 0.
            if (core->starts == starts) core->lastFrames = frames;
        } else {
            std::lock_guard lk(core->m);
            frames = core->lastFrames;
        }
        if (after) after(frames);
    });
}

void AudioInputWorker::async(std::function<void()> work) { core_->post(std::move(work)); }

void AudioInputWorker::waitUntilIdle() {
    core_->postAndWait([] {});
}

bool AudioInputWorker::isOpening() const {
    std::lock_guard lk(core_->m);
    return core_->opening;
}

AudioLevel AudioInputWorker::currentLevelMeter(int channel) const {
    std::lock_guard lk(core_->m);
    const AudioInputQueue* q = core_->current();
    return q ? q->currentLevelMeter(channel) : AudioLevel{};
}

std::uint64_t AudioInputWorker::capturedFrames() const {
    std::lock_guard lk(core_->m);
    const AudioInputQueue* q = core_->current();
    return q ? q->capturedFrames() : core_->lastFrames;
}

AudioStatus AudioInputWorker::lastStatus() const {
    std::lock_guard lk(core_->m);
    return core_->lastStatus;
}

}  // namespace platform::media
