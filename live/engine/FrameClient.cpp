/*
 * Carries out the playback plumbing that FrameClient declares: one socket per connection
 * delivering to the main queue, a repeating timer for the pacer tick, frames counted and pushed
 * into the pacer, and released frames sent either to the weakly held renderer or through
 * AAC-to-PCM decoding to the audio player. halt and the destructor tear down in the same order:
 * the lookup is cancelled and the socket closed before the timer and the sound are stopped.
 */
#include "live/engine/FrameClient.h"

#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/EngineMessages.h"
#include "live/engine/FFmpegAAC2PCMConverter.h"
#include "live/engine/MediaFrame.h"
#include "live/engine/VideoItemRenderer.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/Dispatch.h"

namespace live::engine {

// A null `audio` gets a player of its own; otherwise the caller's player is shared through the
// pointer.
FrameClient::FrameClient(FramePacer::Options queues, std::shared_ptr<AudioUnitPlayer> audio, BodyTags bodyTags)
    : pacer_(queues),
      audioPlayer_(audio ? std::move(audio) : std::make_shared<AudioUnitPlayer>()),
      bodyTags_(bodyTags),
      audioDecoder_(std::make_unique<FFmpegAAC2PCMConverter>()) {}

// Same teardown as halt(false), except the timer is only cancelled and the pacer is not reset,
// since both go with the object.
FrameClient::~FrameClient() {
    lookup_.cancel();
    closeSocket();
    if (playTimer_) playTimer_->cancel();
    audioPlayer_->stop();
}

// bodyFrameType is the inverse; if two tags in bodyTags_ are equal, it answers with the first
// match in audio, key video, video order.
long FrameClient::bodyTag(std::uint8_t frameType) const {
    switch (frameType) {
        case kMediaFrameAudio:
            return bodyTags_.audio;
        case kMediaFrameKeyVideo:
            return bodyTags_.keyVideo;
        case kMediaFrameVideo:
            return bodyTags_.video;
        default:
            return -1;
    }
}

std::optional<std::uint8_t> FrameClient::bodyFrameType(long tag) const {
    if (tag == bodyTags_.audio) return kMediaFrameAudio;
    if (tag == bodyTags_.keyVideo) return kMediaFrameKeyVideo;
    if (tag == bodyTags_.video) return kMediaFrameVideo;
    return std::nullopt;
}

bool FrameClient::openSocket(net::TidalSocketDelegateRef self, const ServerAddress& server, std::int64_t& failureCode) {
    socket_ = net::TidalSocket::create(self, platform::dispatch::mainQueue());
    // A frame length beyond this closes the connection (code 6) before any
    // buffer is made for it.
    socket_->setMaxReadLength(kMaxFrameRead);
    // On refusal the socket is dropped so socket() reads null, and the code comes from the error
    // when one was given, else kDisconnectOther.
    net::ErrorRef error;
    if (socket_->connectToHost(server.host, server.port, kConnectTimeout, &error)) return true;
    socket_.reset();
    failureCode = error ? disconnectCode(*error) : kDisconnectOther;
    return false;
}

void FrameClient::closeSocket() {
    if (!socket_) return;
    // Clearing the delegate before disconnecting keeps the disconnect from calling back into this
    // client.
    socket_->setDelegate(nullptr);
    socket_->disconnect();
    socket_.reset();
}

void FrameClient::halt(bool clear) {
    lookup_.cancel();
    closeSocket();
    if (playTimer_) {
        playTimer_->cancel();
        playTimer_.reset();
    }
    // Empties both queues and restarts pacing, so the next connection starts again from a
    // first-frame anchor.
    pacer_.reset();
    audioPlayer_->stop();
    if (clear) {
        if (auto r = renderer_.lock()) r->clearDisplay();
    }
}

void FrameClient::startTick(std::function<void()> output) {
    // A call while the timer exists keeps the first `output`; halt frees the timer so a later call
    // installs a new one.
    if (playTimer_) return;
    playTimer_ = std::make_unique<platform::dispatch::Timer>(kTickInterval, true, std::move(output),
                                                             platform::dispatch::mainQueue());
    playTimer_->start();
}

void FrameClient::queueRead(std::uint8_t type, FrameRecord record, double now) {
    // Counted before the push, so a frame the pacer refuses (short record, no key frame yet) still
    // counts as read.
    if (type != kMediaFrameAudio) ++videoRead_;
    pacer_.push(type, std::move(record), now);
}

void FrameClient::renderVideo(const FrameRecord& frame) {
    ++videoRendered_;
    if (auto renderer = renderer_.lock()) renderer->render(frame);
}

void FrameClient::playAudio(const FrameRecord& frame) {
    // Muted audio is neither decoded nor played, so the decoder never sees those frames.
    if (mute_) return;
    // The decoder is told to skip the kFramePTSSize bytes of pts at the front of the record; a
    // frame that yields no PCM is dropped.
    if (auto pcm = audioDecoder_->decodeDataToData(*frame, kFramePTSSize)) audioPlayer_->render(*pcm);
}

}  // namespace live::engine
