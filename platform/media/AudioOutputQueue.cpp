/*
 * Plays caller-owned PCM buffers in order on a dedicated worker thread and hands each one back
 * through the callback once it has played. Public methods only change shared state under the mutex
 * `m` and wake the thread. `run()` is the one place that drives the sink: it moves buffers from
 * `pending` to `submitted` to given back, and applies volume, flush, play and pause. `pause()` and
 * `stop()` block on a ticket pair until `run()` has acted on them. When `makeOpenALSink` gives
 * nothing, `SilentSink` times each buffer from its byte size against `steady_clock`.
 */
#include "platform/media/AudioOutputQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/WorkerThread.h"
#include "platform/media/AudioBufferStore.h"
#include "platform/media/AudioOutputSink.h"

namespace platform::media {

namespace {

using SteadyClock = std::chrono::steady_clock;

// No device: buffers are "played" against the clock, one after another.
class SilentSink final : public detail::OutputSink {
public:
    // Byte rate is scaled by `timeScale`. For example, 48000 Hz at 4 bytes per frame with scale 2
    // gives 384000 bytes/s, so a 19200-byte buffer "plays" in 0.05 s.
    SilentSink(const AudioFormat& f, double timeScale)
        : bytesPerSecond_(f.sampleRate * f.bytesPerFrame() * timeScale) {}

    // Only the size matters here: each buffer becomes a duration in seconds, and its bytes are
    // never read.
    void submit(const std::uint8_t*, std::uint32_t bytes) override { durations_.push_back(bytes / bytesPerSecond_); }

    // Adds the wall time since the last tick to `position_`, then pops each buffer whose full
    // duration fits. For example, durations 0.1 and 0.1 with position 0.25 pop both, and the 0.05
    // left over is then zeroed.
    std::size_t collectFinished() override {
        if (!playing_) return 0;
        auto now = SteadyClock::now();
        position_ += std::chrono::duration<double>(now - lastTick_).count();
        lastTick_ = now;
        std::size_t n = 0;
        while (!durations_.empty() && position_ >= durations_.front()) {
            position_ -= durations_.front();
            durations_.pop_front();
            ++n;
        }
        // Time without audio to play is not owed to the next buffer.
        if (durations_.empty()) position_ = 0;
        return n;
    }

    void play() override {
        if (playing_) return;
        playing_ = true;
        lastTick_ = SteadyClock::now();
    }

    // While paused, `collectFinished` returns 0. Buffers that ended before the pause are therefore
    // saved in `backlog_`, and `run()` adds them through `takeBacklog()`.
    void pause() override {
        if (!playing_) return;
        backlog_ += collectFinished();
        playing_ = false;
    }

    void flush() override {
        durations_.clear();
        position_ = 0;
        playing_ = false;
    }

    void setVolume(float) override {}

    // Sleep until the oldest buffer should end, kept within 0.5 to 20 ms. It is 20 ms when paused
    // or empty.
    double pollInterval() const override {
        if (!playing_ || durations_.empty()) return 0.02;
        return std::clamp(durations_.front() - position_, 0.0005, 0.02);
    }

    bool isSilent() const override { return true; }

    std::size_t takeBacklog() { return std::exchange(backlog_, 0); }

private:
    double bytesPerSecond_;
    std::deque<double> durations_;  // seconds, oldest first
    double position_ = 0;           // seconds into the oldest
    bool playing_ = false;
    SteadyClock::time_point lastTick_;
    std::size_t backlog_ = 0;
};

using Buffer = detail::OwnedAudioBuffer;

}  // namespace

// Owned jointly by the queue and the thread's lambda, so it outlives the `AudioOutputQueue`
// object. Every field from `m` down is guarded by `m`.
struct AudioOutputQueue::Impl : std::enable_shared_from_this<Impl> {
    AudioFormat format;
    Callback callback;
    std::unique_ptr<detail::OutputSink> sink;
    SilentSink* silent = nullptr;  // sink, when it is the silent one
    AudioOutputQueue* owner = nullptr;

    mutable std::mutex m;
    std::condition_variable cv;
    detail::AudioBufferStore buffers;
    std::deque<Buffer*> pending;       // enqueued, not yet handed to the sink
    std::deque<Buffer*> submitted;     // in the sink, oldest first
    std::vector<Buffer*> stopDropped;  // pending buffers taken off by stop
    // `state` is what callers asked for; `sinkState` is what `run()` last applied to the sink.
    // `run()` acts on the difference.
    State state = State::Stopped;
    State sinkState = State::Stopped;
    // Set by `stop()` and consumed on the next pass of `run()`.
    bool flushSink = false;
    // Pause and stop wait until the audio thread has carried them out.
    std::uint64_t changesAsked = 0, changesApplied = 0;
    bool quit = false;
    float volume = 1;
    bool volumeChanged = false;
    std::uint64_t playedBytes = 0;
    dispatch::WorkerThread thread;

    bool onAudioThread() const { return thread.isCurrent(); }
    Buffer* find(AudioBuffer* b) const { return buffers.find(b); }

    // From the callback itself the change happens after it returns.
    void waitForAudioThread(std::unique_lock<std::mutex>& lk) {
        // `run()` alone advances `changesApplied`, so waiting from inside a callback would never
        // end.
        std::uint64_t ticket = ++changesAsked;
        cv.notify_all();
        if (onAudioThread()) return;
        cv.wait(lk, [&] { return quit || changesApplied >= ticket; });
    }

    // Hands buffers back, without the lock, as long as the queue is not disposed.
    void giveBack(std::unique_lock<std::mutex>& lk, std::vector<Buffer*>& list) {
        // All are unmarked before any callback runs, so a callback may re-enqueue any of them,
        // including ones later in the list.
        for (Buffer* b : list) b->enqueued = false;
        for (Buffer* b : list) {
            // After `dispose()` the remaining buffers get no callback.
            if (quit) break;
            AudioOutputQueue* q = owner;
            // Unlocked so the callback can call queue methods, which take `m`. `owner` was read
            // first because `dispose()` clears it.
            lk.unlock();
            if (callback) callback(*q, b);
            lk.lock();
        }
        list.clear();
    }

    // Each pass applies volume, then flush, then submits pending buffers and plays or pauses, then
    // gives back finished buffers. It acknowledges waiters only on a pass where nothing finished,
    // and only then sleeps.
    void run() {
        std::unique_lock lk(m);
        std::vector<Buffer*> done;
        while (!quit) {
            if (volumeChanged) {
                sink->setVolume(volume);
                volumeChanged = false;
            }
            if (flushSink) {
                flushSink = false;
                sink->flush();
                // The paused backlog is dropped, because those buffers come back here with the
                // rest.
                if (silent) silent->takeBacklog();
                sinkState = State::Stopped;
                // Submitted buffers return first, then the ones `stop()` took from `pending`.
                // `continue` gives a fresh pass before `stop()` is acknowledged.
                done.assign(submitted.begin(), submitted.end());
                done.insert(done.end(), stopDropped.begin(), stopDropped.end());
                submitted.clear();
                stopDropped.clear();
                giveBack(lk, done);
                continue;
            }
            // While stopped, newly enqueued buffers stay in `pending` until `start()`.
            if (state != State::Stopped) {
                bool added = !pending.empty();
                for (Buffer* b : pending) {
                    sink->submit(b->data, b->byteSize);
                    submitted.push_back(b);
                }
                pending.clear();
                // `play()` is issued again whenever buffers were added, even when already running;
                // `SilentSink` ignores a repeated play.
                if (state == State::Running && (added || sinkState != State::Running)) {
                    sink->play();
                    sinkState = State::Running;
                } else if (state == State::Paused && sinkState != State::Paused) {
                    sink->pause();
                    sinkState = State::Paused;
                }
            }
            std::size_t n = sink->collectFinished();
            if (silent) n += silent->takeBacklog();
            // Capped so a sink reporting more than was submitted cannot pop an empty deque.
            n = std::min(n, submitted.size());
            if (n > 0) {
                for (std::size_t i = 0; i < n; ++i) {
                    // Flushed buffers never reach this line, so `playedBytes` counts only played
                    // audio.
                    playedBytes += submitted.front()->byteSize;
                    done.push_back(submitted.front());
                    submitted.pop_front();
                }
                giveBack(lk, done);
                continue;
            }
            // Carried out, and what finished before it has been given back.
            if (changesApplied != changesAsked) {
                changesApplied = changesAsked;
                cv.notify_all();
            }
            // Wakes early on any notify, or else after the sink's poll interval.
            cv.wait_for(lk, std::chrono::duration<double>(sink->pollInterval()));
        }
        // Waiters see `quit` in their predicate and return. Buffers still queued get no callback,
        // and the sink is released outside the lock.
        cv.notify_all();
        lk.unlock();
        sink.reset();
    }
};

AudioOutputQueue::AudioOutputQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<AudioOutputQueue> AudioOutputQueue::create(const AudioFormat& format, Callback callback,
                                                           AudioStatus* status) {
    if (status) *status = AudioStatus::Ok;
    if (!format.isValid()) {
        if (status) *status = AudioStatus::InvalidFormat;
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->format = format;
    impl->callback = std::move(callback);
    // If no OpenAL sink is made, the silent clock sink stands in, and creation still succeeds.
    impl->sink = detail::makeOpenALSink(format);
    if (!impl->sink) {
        auto silent = std::make_unique<SilentSink>(format, detail::audioTimeScale());
        impl->silent = silent.get();
        impl->sink = std::move(silent);
    }
    std::unique_ptr<AudioOutputQueue> q(new AudioOutputQueue(impl));
    impl->owner = q.get();
    // The lambda holds its own `shared_ptr`, so `Impl` stays alive until `run()` returns.
    impl->thread.start("sf-audio-out", [impl] { impl->run(); });
    return q;
}

AudioOutputQueue::~AudioOutputQueue() { dispose(); }

AudioBuffer* AudioOutputQueue::allocateBuffer(std::uint32_t capacityBytes, AudioStatus* status) {
    std::lock_guard lk(impl_->m);
    if (status) *status = AudioStatus::Ok;
    // `Disposed` takes precedence over the zero-capacity error.
    if (impl_->quit || capacityBytes == 0) {
        if (status) *status = impl_->quit ? AudioStatus::Disposed : AudioStatus::InvalidBuffer;
        return nullptr;
    }
    return impl_->buffers.allocate(capacityBytes);
}

AudioStatus AudioOutputQueue::enqueueBuffer(AudioBuffer* buffer) {
    std::lock_guard lk(impl_->m);
    if (impl_->quit) return AudioStatus::Disposed;
    Buffer* b = impl_->find(buffer);
    // Only buffers from this queue's store are accepted. With 4 bytes per frame, a `byteSize` of 6
    // is rejected.
    if (!b || b->byteSize == 0 || b->byteSize > b->capacity ||
        b->byteSize % static_cast<std::uint32_t>(impl_->format.bytesPerFrame()) != 0)
        return AudioStatus::InvalidBuffer;
    // A buffer already waiting or playing is not queued twice.
    if (b->enqueued) return AudioStatus::BufferEnqueued;
    b->enqueued = true;
    impl_->pending.push_back(b);
    impl_->cv.notify_all();
    return AudioStatus::Ok;
}

AudioStatus AudioOutputQueue::start() {
    std::lock_guard lk(impl_->m);
    if (impl_->quit) return AudioStatus::Disposed;
    impl_->state = State::Running;
    impl_->cv.notify_all();
    return AudioStatus::Ok;
}

AudioStatus AudioOutputQueue::pause() {
    std::unique_lock lk(impl_->m);
    if (impl_->quit) return AudioStatus::Disposed;
    // Pausing when stopped or already paused returns at once, without waiting.
    if (impl_->state != State::Running) return AudioStatus::Ok;
    impl_->state = State::Paused;
    impl_->waitForAudioThread(lk);
    return AudioStatus::Ok;
}

AudioStatus AudioOutputQueue::stop() {
    std::unique_lock lk(impl_->m);
    if (impl_->quit) return AudioStatus::Disposed;
    impl_->state = State::Stopped;
    // Moved to `stopDropped` so the audio thread returns them through the callback during the
    // flush. Calling stop when already stopped still flushes.
    for (Buffer* b : impl_->pending) impl_->stopDropped.push_back(b);
    impl_->pending.clear();
    impl_->flushSink = true;
    impl_->waitForAudioThread(lk);
    return AudioStatus::Ok;
}

void AudioOutputQueue::dispose() {
    {
        std::lock_guard lk(impl_->m);
        // A second call returns here, so the thread is joined at most once.
        if (impl_->quit) return;
        impl_->quit = true;
        impl_->owner = nullptr;
        impl_->cv.notify_all();
    }
    // From a callback the thread ends after it returns; it holds the state.
    if (!impl_->onAudioThread()) impl_->thread.join();
}

AudioOutputQueue::State AudioOutputQueue::state() const {
    std::lock_guard lk(impl_->m);
    return impl_->state;
}

std::size_t AudioOutputQueue::enqueuedBufferCount() const {
    std::lock_guard lk(impl_->m);
    // Buffers dropped by a stop count until their callback has run.
    return impl_->pending.size() + impl_->submitted.size() + impl_->stopDropped.size();
}

double AudioOutputQueue::playedSeconds() const {
    std::lock_guard lk(impl_->m);
    // For example, 192000 bytes at 48000 Hz and 4 bytes per frame is 1.0 s.
    return static_cast<double>(impl_->playedBytes) / (impl_->format.sampleRate * impl_->format.bytesPerFrame());
}

bool AudioOutputQueue::isSilent() const { return impl_->silent != nullptr; }

const AudioFormat& AudioOutputQueue::format() const { return impl_->format; }

void AudioOutputQueue::setVolume(float volume) {
    std::lock_guard lk(impl_->m);
    // Applied to the sink by `run()` on its next pass.
    impl_->volume = std::clamp(volume, 0.0f, 1.0f);
    impl_->volumeChanged = true;
    impl_->cv.notify_all();
}

float AudioOutputQueue::volume() const {
    std::lock_guard lk(impl_->m);
    return impl_->volume;
}

}  // namespace platform::media
