/*
 * Plays 16-bit mono PCM through an output queue whose buffers are refilled from a byte ring.
 * Shared holds the ring, the play flag, the counters and the idle buffers under one mutex. The
 * output callback reaches it only through a weak pointer, so a callback arriving after the player
 * is gone does nothing. play() clears the ring and primes each idle buffer with silence. After
 * that, every returning buffer is refilled by take() and queued again, or parked in idle when
 * stopped or when queueing fails.
 */
#include "live/engine/AudioUnitPlayer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/media/AudioOutputQueue.h"
#include "platform/media/AudioSession.h"

namespace live::engine {

using platform::media::AudioBuffer;
using platform::media::AudioOutputQueue;
using platform::media::AudioStatus;

struct AudioUnitPlayer::Shared {
    mutable std::mutex m;  // everything below but `queue`, which is the main thread's
    std::vector<std::uint8_t> ring = std::vector<std::uint8_t>(kRingBytes);
    std::size_t head = 0;
    std::size_t size = 0;
    bool playing = false;
    bool flowing = false;  // sound has been pulled since play()
    bool dry = false;      // the last pull ran short
    Stats stats;
    std::vector<AudioBuffer*> idle;  // the output's buffers not in its queue
    std::unique_ptr<AudioOutputQueue> queue;

    void clearRing() {
        head = size = 0;
        flowing = dry = false;
    }

    // Keeps the newest bytes. A chunk longer than the ring loses its start, and a chunk that does
    // not fit pushes out the oldest bytes first.
    void append(const std::uint8_t* p, std::size_t n) {
        stats.bytesQueued += n;
        if (n > kRingBytes) {  // only the newest part can be kept
            stats.bytesDropped += n - kRingBytes;
            p += n - kRingBytes;
            n = kRingBytes;
        }
        const std::size_t space = kRingBytes - size;
        if (n > space) {
            // Whole samples only, so the rest stays aligned.
            const std::size_t drop = std::min(size, (n - space + 1) & ~std::size_t(1));
            head = (head + drop) % kRingBytes;
            size -= drop;
            stats.bytesDropped += drop;
        }
        // The write may wrap: the first part goes up to the end of the storage and the rest from
        // index 0. The second memcpy copies 0 bytes when nothing wraps.
        std::size_t tail = (head + size) % kRingBytes;
        const std::size_t first = std::min(n, kRingBytes - tail);
        std::memcpy(ring.data() + tail, p, first);
        std::memcpy(ring.data(), p + first, n - first);
        size += n;
    }

    // Always fills all `want` bytes, with the ring's bytes first and zeros after. Example: a pull
    // of 2048 with 1000 buffered gives 1000 bytes of sound, 1048 zeros and one underrun. Further
    // short pulls add none until a full pull clears dry. Silence before the first sound since
    // clearRing is never counted.
    void take(std::uint8_t* out, std::size_t want) {
        const std::size_t n = std::min(size, want);
        const std::size_t first = std::min(n, kRingBytes - head);
        std::memcpy(out, ring.data() + head, first);
        std::memcpy(out + first, ring.data(), n - first);
        head = (head + n) % kRingBytes;
        size -= n;
        std::memset(out + n, 0, want - n);
        stats.bytesPlayed += n;
        if (n > 0) flowing = true;
        if (n < want) {
            if (flowing && !dry) ++stats.underruns;
            dry = true;
        } else {
            dry = false;
        }
    }
};

// Shared lives in a shared_ptr so the output callback can hold it weakly.
AudioUnitPlayer::AudioUnitPlayer(Output output) : output_(output), shared_(std::make_shared<Shared>()) {}

AudioUnitPlayer::~AudioUnitPlayer() {
    // stop() first sets playing to false, so returning buffers are parked; clearUp() then disposes
    // of the queue.
    stop();
    clearUp();
}

bool AudioUnitPlayer::setupAudioSession() {
    auto& session = platform::media::AudioSession::sharedInstance();
    return session.setCategory(platform::media::AudioSessionCategory::PlayAndRecord, true) && session.setActive(true);
}

bool AudioUnitPlayer::setupAudioUnit() {
    // Manual mode has no device output. An existing queue is kept, so the queue is made once per
    // clearUp.
    if (output_ == Output::Manual || shared_->queue) return true;
    std::weak_ptr<Shared> weak = shared_;
    auto queue = AudioOutputQueue::create({kSampleRate, 1, 16}, [weak](AudioOutputQueue& q, AudioBuffer* buffer) {
        auto s = weak.lock();
        if (!s) return;
        {
            std::lock_guard lock(s->m);
            // While stopped, buffers are parked instead of queued again; play() takes them from
            // idle.
            if (!s->playing) {
                s->idle.push_back(buffer);
                return;
            }
            s->take(buffer->data, buffer->capacity);
            buffer->byteSize = buffer->capacity;
        }
        // Queued outside the lock. A buffer that cannot be queued goes back to idle, so it is not
        // lost.
        if (q.enqueueBuffer(buffer) != AudioStatus::Ok) {
            std::lock_guard lock(s->m);
            s->idle.push_back(buffer);
        }
    });
    if (!queue) return false;
    std::vector<AudioBuffer*> buffers;
    for (int i = 0; i < kOutputBuffers; ++i)
        if (AudioBuffer* b = queue->allocateBuffer(kPieceBytes)) buffers.push_back(b);
    // A partial allocation still runs with fewer buffers; only a total failure returns false.
    if (buffers.empty()) return false;
    std::lock_guard lock(shared_->m);
    shared_->idle = std::move(buffers);
    shared_->queue = std::move(queue);
    return true;
}

void AudioUnitPlayer::play() {
    // The audio session is set up again on every play; the output is made only the first time.
    if (isPlaying() || !setupAudioSession() || !setupAudioUnit()) return;
    std::vector<AudioBuffer*> start;
    {
        std::lock_guard lock(shared_->m);
        shared_->clearRing();
        shared_->stats = {};
        // Set before the output starts, so buffers that come back keep circulating.
        shared_->playing = true;
        start.swap(shared_->idle);
    }
    AudioOutputQueue* q = shared_->queue.get();
    if (!q) return;  // Manual: the caller pulls
    for (AudioBuffer* b : start) {
        {
            std::lock_guard lock(shared_->m);
            shared_->take(b->data, b->capacity);  // silence: the ring is empty
            b->byteSize = b->capacity;
        }
        if (q->enqueueBuffer(b) != AudioStatus::Ok) {
            std::lock_guard lock(shared_->m);
            shared_->idle.push_back(b);
        }
    }
    // playing goes false before the stop, so the buffers the queue returns are parked rather than
    // refilled.
    if (q->start() != AudioStatus::Ok) {
        {
            std::lock_guard lock(shared_->m);
            shared_->playing = false;
        }
        q->stop();  // the buffers come back as idle
    }
}

void AudioUnitPlayer::stop() {
    {
        std::lock_guard lock(shared_->m);
        if (!shared_->playing) return;
        shared_->playing = false;
        shared_->clearRing();
    }
    // The queue is stopped after the lock is released. The callback, which takes the same mutex,
    // parks whatever comes back because playing is now false.
    if (shared_->queue) shared_->queue->stop();
}

void AudioUnitPlayer::clearUp() {
    // Moved out under the lock and disposed after it is released. idle is cleared too, because its
    // buffers belonged to that queue.
    std::unique_ptr<AudioOutputQueue> queue;
    {
        std::lock_guard lock(shared_->m);
        queue = std::move(shared_->queue);
        shared_->idle.clear();
        shared_->playing = false;
    }
    if (queue) queue->dispose();
}

bool AudioUnitPlayer::isPlaying() const {
    std::lock_guard lock(shared_->m);
    return shared_->playing;
}

void AudioUnitPlayer::render(const std::vector<platform::Bytes>& chunks) {
    std::lock_guard lock(shared_->m);
    // Chunks that arrive while stopped are discarded and are not counted in bytesQueued.
    if (!shared_->playing) return;
    for (const auto& c : chunks) shared_->append(c.data(), c.size());
}

void AudioUnitPlayer::pull(std::span<std::uint8_t> out) {
    std::lock_guard lock(shared_->m);
    // Ignores playing so Manual tests can pull at any time. After stop() the ring is empty and the
    // pull gives zeros.
    shared_->take(out.data(), out.size());
}

AudioUnitPlayer::Stats AudioUnitPlayer::stats() const {
    std::lock_guard lock(shared_->m);
    Stats s = shared_->stats;
    // buffered is read from the ring at the time of the call; the other fields count from the
    // reset in play().
    s.buffered = shared_->size;
    return s;
}

}  // namespace live::engine
