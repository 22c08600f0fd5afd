/*
 * Runs a two-way audio talk over its own TidalSocket. startRecord connects and sends the talk
 * request; socketDidReadData checks the reply, then reads sound chunks into output_, and the first
 * chunk opens the microphone through setupRecorder. A repeating timer calls sendData, which feeds
 * the ALPlayer from output_ with a jitter rule and sends one recorded chunk as A-law. The
 * recording callback fills input_ on another thread under inputLock_. stopRecord tears down the
 * socket, microphone, player and timer, and ended also tells the delegate.
 */
#include "devices/Talker.h"

#include "devices/ALPlayer.h"
#include "devices/ALawCodec.h"
#include "devices/DeviceReplies.h"
#include "devices/DeviceRequests.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Callbacks.h"
#include "platform/media/AudioInputQueue.h"
#include "platform/media/AudioSession.h"

namespace devices {

namespace dispatch = platform::dispatch;
using platform::media::AudioInputQueue;
using platform::media::AudioInputWorker;

// Creating through this function is required, because startRecord and setupRecorder use
// shared_from_this and weak_from_this.
std::shared_ptr<Talker> Talker::create(std::weak_ptr<TalkerDelegate> delegate) {
    return std::make_shared<Talker>(std::move(delegate));
}

Talker::Talker(std::weak_ptr<TalkerDelegate> delegate)
    : delegate_(std::move(delegate)), inputWorker_(std::make_unique<AudioInputWorker>("Talker")) {
    // The shared audio session is set to play-and-record through the speaker at construction.
    auto& session = platform::media::AudioSession::sharedInstance();
    session.setCategory(platform::media::AudioSessionCategory::PlayAndRecord);
    session.overrideOutputAudioPort(platform::media::AudioSessionPortOverride::Speaker);
    session.setActive(true);
    setupQueue();
}

Talker::~Talker() {
    // The socket's delegate is cleared so it cannot call back into a talker that is being
    // destroyed.
    if (socket_) socket_->setDelegate(nullptr);
}

// Empties both directions; input_ is cleared under its lock because the recording callback may
// still push into it.
void Talker::setupQueue() {
    output_.clear();
    std::lock_guard lock(*inputLock_);
    input_->clear();
}

void Talker::startRecord(const std::string& host, std::uint16_t port, std::int32_t deviceID, const std::string& code,
                         const std::string& acode) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (auto d = delegate_.lock()) d->recordStarting();
    setupQueue();
    // An earlier talk's socket is detached so its late callbacks fail isCurrent.
    if (socket_) {
        socket_->setDelegate(nullptr);
        socket_->disconnect();
    }
    // An aliasing pointer that shares the talker's ownership but points at its TidalSocketDelegate
    // base.
    std::shared_ptr<net::TidalSocketDelegate> self(shared_from_this(), static_cast<net::TidalSocketDelegate*>(this));
    socket_ = net::TidalSocket::create(self, dispatch::mainQueue());
    socket_->setMaxReadLength(kTalkChunkLength);
    const auto request = talkRequestLine(deviceID, code, acode);
    // A refused connect or an unsafe code ends the talk at once rather than
    // leaving the screen waiting.
    if (!request || !socket_->connectToHost(host, port, kConnectTimeout)) {
        // The stop is posted, so the delegate sees recordStarting before recordStoped; the talker
        // is captured weakly.
        auto weak = weak_from_this();
        dispatch::mainQueue()->async(platform::bindWeak(weak, [](Talker& me) {
            me.stopRecord();
            if (auto d = me.delegate_.lock()) d->recordStoped();
        }));
        return;
    }
    // The write and the reply read share the tag kRequest, and the reply arrives in
    // socketDidReadData under that tag.
    socket_->writeData(std::make_shared<const platform::Bytes>(*request), kTalkRequestTimeout, DeviceTalkTag::kRequest);
    socket_->readDataToLength(DeviceStreamReply::kSize, kTalkReplyTimeout, DeviceTalkTag::kRequest);
}

void Talker::stopRecord() {
    SF_DCHECK_ON_MAIN_THREAD();
    // Cleared first, so a later tick neither plays nor sends for this talk.
    running_ = false;
    if (socket_) {
        socket_->setDelegate(nullptr);
        socket_->disconnect();
        socket_.reset();
    }
    if (recording_) {
        inputWorker_->stop();
        recording_ = false;
    }
    if (auto p = audioPlayer_.lock()) p->stop();
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    setupQueue();
}

void Talker::setupRecorder() {
    // A chunk list of its own: a queue still stopping on the worker cannot
    // hand its last sound to this talk.
    auto lock = inputLock_;
    auto input = std::make_shared<std::deque<platform::Bytes>>();
    input_ = input;
    AudioInputWorker::Request r;
    r.format = platform::media::AudioFormat::voice();
    if (source_) r.makeSource = [source = source_] { return source; };
    // Runs on the input queue's thread. Each non-empty buffer is copied under the lock, the oldest
    // chunks are dropped beyond kMaxChunks, and the buffer is requeued while the queue still runs.
    r.callback = [lock, input](AudioInputQueue& q, platform::media::AudioBuffer* buffer) {
        if (buffer->byteSize > 0) {
            std::lock_guard guard(*lock);
            input->emplace_back(buffer->data, buffer->data + buffer->byteSize);
            while (input->size() > kMaxChunks) input->pop_front();
        }
        if (q.isRunning()) q.enqueueBuffer(buffer);
    };
    r.bufferCount = kBufferCount;
    r.bufferBytes = [](const platform::media::AudioFormat&) { return kBufferByteSize; };
    // A microphone that cannot be opened ends the talk, as a lost connection does.
    const std::uint64_t recording = ++recordings_;
    r.done = [weak = weak_from_this(), recording](platform::media::AudioStatus status) {
        // Only a failed status ends the talk.
        if (status == platform::media::AudioStatus::Ok) return;
        dispatch::mainQueue()->async(platform::bindWeak(weak, [recording](Talker& me) {
            if (!me.recording_ || me.recordings_ != recording) return;
            me.ended();
        }));
    };
    inputWorker_->start(std::move(r));
    recording_ = true;
    running_ = true;
    // Repeats every 30 ms and calls sendData through a weak binding.
    timer_ =
        std::make_unique<dispatch::Timer>(kSendInterval, true, platform::bindWeak(weak_from_this(), &Talker::sendData));
    timer_->start();
}

void Talker::socketDidConnectToHost(const net::TidalSocketRef&, const std::string&, std::uint16_t) {}

void Talker::socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) {
    if (!isCurrent(sock)) return;
    if (tag == DeviceTalkTag::kRequest) {
        const auto check = checkTalkReply(data.span());
        // A refused reply drops the socket and reports the reply's code through recordError,
        // without recordStoped.
        if (!check.accepted) {
            socket_->setDelegate(nullptr);
            socket_->disconnect();
            socket_.reset();
            if (auto d = delegate_.lock()) d->recordError(check.code);
            return;
        }
        // The first sound read carries kFirstChunk, so its arrival opens the microphone.
        if (socket_->isConnected()) socket_->readDataToLength(kTalkChunkLength, -1, DeviceTalkTag::kFirstChunk);
        if (auto p = audioPlayer_.lock()) p->play();
        if (auto d = delegate_.lock()) d->recordConnected();
        return;
    }
    if (tag == DeviceTalkTag::kFirstChunk) {
        // The microphone opens only once the device has answered with sound.
        setupRecorder();
    } else if (tag != DeviceTalkTag::kChunk || !running_) {
        return;
    }
    // The next read is queued before this chunk is stored, so chunks keep being read one after
    // another.
    if (socket_->isConnected()) socket_->readDataToLength(kTalkChunkLength, -1, DeviceTalkTag::kChunk);
    appendReceivedChunk(data.bytes());
}

void Talker::appendReceivedChunk(platform::Bytes chunk) {
    output_.push_back(std::move(chunk));
    while (output_.size() > kMaxChunks) output_.pop_front();
}

void Talker::socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef&) {
    if (!isCurrent(sock)) return;
    ended();
}

void Talker::ended() {
    stopRecord();
    if (auto d = delegate_.lock()) d->recordStoped();
}

void Talker::playReceived(ALPlayer& player) {
    // With five or more buffers already queued in the player, no chunk is taken; the player just
    // plays on and recycles its buffers.
    if (player.queuedCount() >= 5) {
        player.play();
        player.updateQueueBuffer();
        return;
    }
    // Nothing received: the player pauses and is called with no data.
    if (output_.empty()) {
        player.pause();
        player.playFrameData();
        return;
    }
    platform::Bytes chunk = std::move(output_.front());
    output_.pop_front();
    const std::size_t waiting = output_.size();
    // More than 100 chunks wait behind this one: it plays and the whole backlog is dropped to
    // catch up.
    if (waiting > 100) {
        player.play();
        player.playFrameData(chunk);
        output_.clear();
    } else if (waiting >= 26) {
        platform::Bytes second = std::move(output_.front());
        output_.pop_front();
        chunk.insert(chunk.end(), second.begin(), second.begin() + std::ptrdiff_t(second.size() * 7 / 10));
        player.play();
        player.playFrameData(chunk);
    } else {
        // With two or more waiting the player plays on; with one or none it pauses after taking
        // this chunk.
        if (waiting > 1)
            player.play();
        else
            player.pause();
        player.playFrameData(chunk);
    }
}

void Talker::playReceivedSound() {
    if (auto player = audioPlayer_.lock()) playReceived(*player);
}

void Talker::sendData() {
    SF_DCHECK_ON_MAIN_THREAD();
    // A stopped or disconnected talk is torn down on the tick.
    if (!running_ || !socket_ || !socket_->isConnected()) stopRecord();
    playReceivedSound();
    platform::Bytes pcm;
    {
        std::lock_guard lock(*inputLock_);
        // At most one recorded chunk is sent per tick.
        if (input_->empty()) return;
        pcm = std::move(input_->front());
        input_->pop_front();
    }
    // 1600 bytes of 16-bit PCM become 800 bytes of A-law, one byte per sample.
    auto alaw = ALawCodec::encodeWithData(pcm);
    // The socket is checked again because stopRecord may have dropped it earlier in this tick.
    if (!alaw || !socket_ || !socket_->isConnected()) return;
    bytesSent_ += alaw->size();
    socket_->writeData(std::make_shared<const platform::Bytes>(std::move(*alaw)), -1, DeviceTalkTag::kSend);
}

}  // namespace devices
