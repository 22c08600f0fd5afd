/*
 * Streams decoded PCM into a platform audio output queue as it arrives. Incoming bytes build up in
 * one store, and a read offset marks how much has been sent. The bytes go out in 1000-byte
 * portions through four 2000-byte buffers. Buffers with nothing to play wait in an idle list until
 * new input, the end of input or their playback callback refills them. State changes only under
 * synlock_, and postPlayingOver runs after the lock is released.
 */
#include "chat/RawAudioDataPlayer.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/Callbacks.h"

namespace chat {

using platform::media::AudioBuffer;
using platform::media::AudioFormat;
using platform::media::AudioOutputQueue;
using platform::media::AudioStatus;

std::shared_ptr<RawAudioDataPlayer> RawAudioDataPlayer::create() {
    // The constructor is private, so std::make_shared cannot reach it. The player must still be
    // owned by a shared_ptr because initAudio uses weak_from_this.
    return std::shared_ptr<RawAudioDataPlayer>(new RawAudioDataPlayer());
}

RawAudioDataPlayer::~RawAudioDataPlayer() { stopPlay(); }

bool RawAudioDataPlayer::initAudio() {
    audioQueue_ = AudioOutputQueue::create(
        AudioFormat::voice(), platform::bindWeak(weak_from_this(), [](RawAudioDataPlayer& self, AudioOutputQueue&,
                                                                      AudioBuffer* b) { self.bufferPlayed(b); }));
    if (!audioQueue_) return false;
    for (auto& b : audioQueueBuffers_) b = audioQueue_->allocateBuffer(kBufferBytes);
    return true;
}

void RawAudioDataPlayer::prepare() {
    isDataInputOver_ = false;
    readedBytes_ = 0;
    // A new message starts from nothing: the last one's PCM is not played again.
    mPcmData_.clear();
    emptyAudioQueueBufferIndexs_.clear();
    overPosted_ = false;
}

void RawAudioDataPlayer::startPlay() {
    stopPlay();  // a player restarted without a stop leaves no queue behind
    {
        std::lock_guard lock(synlock_);
        prepare();
        // When the queue cannot be created or started, overPosted_ is set so no later call posts
        // the end again, and the end is posted after the lock is released.
        if (initAudio() && audioQueue_->start() == AudioStatus::Ok) {
            stopped_ = false;
            // No PCM yet: every buffer becomes idle.
            for (AudioBuffer* b : audioQueueBuffers_) readPCMAndPlay(b);
            return;
        }
        overPosted_ = true;
    }
    postPlayingOver();
}

void RawAudioDataPlayer::stopPlay() {
    std::unique_ptr<AudioOutputQueue> queue;
    {
        std::lock_guard lock(synlock_);
        stopped_ = true;
        queue = std::move(audioQueue_);
        std::fill(std::begin(audioQueueBuffers_), std::end(audioQueueBuffers_), nullptr);
        emptyAudioQueueBufferIndexs_.clear();
    }
    // The queue is stopped and disposed of after synlock_ is released. A playback callback
    // arriving meanwhile takes the lock, sees stopped_ and returns.
    if (queue) {
        queue->stop();
        queue->dispose();
    }
}

void RawAudioDataPlayer::inputNewDataFromBuffer(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size == 0) return;
    bool over = false;
    {
        std::lock_guard lock(synlock_);
        mPcmData_.insert(mPcmData_.end(), bytes, bytes + size);
        // Only the first idle buffer is refilled per call. The others wait for their playback
        // callbacks or later input.
        if (!stopped_ && !emptyAudioQueueBufferIndexs_.empty())
            over = readPCMAndPlay(audioQueueBuffers_[emptyAudioQueueBufferIndexs_.front()]);
    }
    if (over) postPlayingOver();
}

void RawAudioDataPlayer::setIsDataInputOver(bool over) {
    bool end = false;
    {
        std::lock_guard lock(synlock_);
        isDataInputOver_ = over;
        if (over && !stopped_) {
            // A last part shorter than a buffer's share still plays before the end.
            if (readedBytes_ < mPcmData_.size() && !emptyAudioQueueBufferIndexs_.empty())
                readPCMAndPlay(audioQueueBuffers_[emptyAudioQueueBufferIndexs_.front()]);
            else if (readedBytes_ >= mPcmData_.size() && allBuffersIdle() && !overPosted_)
                end = overPosted_ = true;
        }
    }
    if (end) {
        stopPlay();
        postPlayingOver();
    }
}

bool RawAudioDataPlayer::isDataInputOver() const {
    std::lock_guard lock(synlock_);
    return isDataInputOver_;
}

bool RawAudioDataPlayer::readPCMAndPlay(AudioBuffer* buffer) {
    const int index = checkUsedQueueBuffer(buffer);
    removeEmptyBuffer(index);
    // Each step adds at most what is available, so readedBytes_ never passes the store's size and
    // this subtraction cannot wrap.
    const std::size_t available = mPcmData_.size() - static_cast<std::size_t>(readedBytes_);
    // With 2500 bytes and input over, three buffers get 1000, 1000 and 500 bytes and the fourth
    // stays idle. With input still open, the last 500 bytes wait for more.
    if (available >= kBytesPerPlay || (available > 0 && isDataInputOver_)) {
        std::size_t n = std::min(available, kBytesPerPlay);
        n -= n % 2;  // whole samples; a stray odd byte is skipped
        // n is 0 only when a single odd byte remains after input is over. It is counted as read so
        // the end can still be reached.
        if (n == 0) {
            readedBytes_ += available;
        } else {
            std::memcpy(buffer->data, mPcmData_.data() + readedBytes_, n);
            buffer->byteSize = static_cast<std::uint32_t>(n);
            readedBytes_ += n;
            if (audioQueue_ && audioQueue_->enqueueBuffer(buffer) == AudioStatus::Ok) return false;
        }
    }
    putEmptyBuffer(index);
    if (isDataInputOver_ && readedBytes_ >= mPcmData_.size() && allBuffersIdle() && !overPosted_) {
        overPosted_ = true;
        return true;
    }
    return false;
}

void RawAudioDataPlayer::bufferPlayed(AudioBuffer* buffer) {
    bool over = false;
    {
        std::lock_guard lock(synlock_);
        if (stopped_) return;  // dropped by a stop
        putEmptyBuffer(checkUsedQueueBuffer(buffer));
        over = readPCMAndPlay(buffer);
    }
    if (over) postPlayingOver();
}

void RawAudioDataPlayer::putEmptyBuffer(int index) {
    // Duplicates are refused so the list's size can stand for the idle count in allBuffersIdle.
    if (std::find(emptyAudioQueueBufferIndexs_.begin(), emptyAudioQueueBufferIndexs_.end(), index) ==
        emptyAudioQueueBufferIndexs_.end())
        emptyAudioQueueBufferIndexs_.push_back(index);
}

void RawAudioDataPlayer::removeEmptyBuffer(int index) { std::erase(emptyAudioQueueBufferIndexs_, index); }

int RawAudioDataPlayer::checkUsedQueueBuffer(const AudioBuffer* buffer) const {
    // Searches slots 3 down to 1. Index 0 is the answer for the first buffer and for any pointer
    // not held in slots 1 to 3.
    for (int i = kBufferCount - 1; i > 0; --i)
        if (buffer == audioQueueBuffers_[i]) return i;
    return 0;
}

}  // namespace chat
