/*
 * Runs one live playback: play() either connects straight to the scheduling server or first looks
 * up the media server, then playInternal opens a socket whose callbacks step through login, stream
 * description and an endless loop of frame header then frame body. Each read handler issues the
 * next read, chaining the steps by tag. Frame bodies go into the pacer, and the tick (output)
 * releases due video to the renderer and due audio to the player. playState_ and waiting_ change
 * only through their setters. Failure paths call stop() before errorNotification, so the listener
 * hears the stop before the failure.
 */
#include "live/engine/LivePlayClient.h"

#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/ClientSupport.h"
#include "live/engine/EngineMessages.h"
#include "live/engine/MediaFrame.h"
#include "net/TidalSocket.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"

namespace live::engine {

namespace {
// Live pacing holds at most kQueueCapacity (2500) frames, with catch-up turned on.
FramePacer::Options liveQueues() {
    FramePacer::Options o;
    o.maxFrames = LivePlayClient::kQueueCapacity;
    o.catchUp = true;
    return o;
}
}  // namespace

std::shared_ptr<LivePlayClient> LivePlayClient::create(std::shared_ptr<AudioUnitPlayer> audio) {
    return std::make_shared<LivePlayClient>(std::move(audio));
}

// The base class gets the pacer options and the audio, key-video and video tags used for
// frame-body reads.
LivePlayClient::LivePlayClient(std::shared_ptr<AudioUnitPlayer> audio)
    : FrameClient(liveQueues(), std::move(audio), {kAudioBodyTag, kKeyVideoBodyTag, kVideoBodyTag}) {}

// Repeats are dropped, so the listener hears only real transitions, with both the new and the old
// state.
void LivePlayClient::setPlayState(int state) {
    if (state == playState_) return;
    const int old = playState_;
    playState_ = state;
    if (auto l = listener_.lock()) l->livePlayClientPlayStateDidChange(*this, state, old);
}

void LivePlayClient::setWaiting(bool waiting) {
    if (waiting == waiting_) return;
    waiting_ = waiting;
    if (auto l = listener_.lock()) l->livePlayClientWaitingDidChange(*this, waiting);
}

// Only the first call moves state 0 to 2; later calls do nothing.
void LivePlayClient::load() {
    if (playState_ == kNotLoaded) setPlayState(kStopped);
}

// Waiting and state 1 are set before any connection attempt, so the lookup callback's state check
// and a synchronous refusal in playInternal both see state 1. Direct ids skip the lookup.
bool LivePlayClient::play() {
    if (playState_ == kPlaying || !liveParams_ || !liveParams_->isPlayable()) return false;
    setWaiting(true);
    setPlayState(kPlaying);
    if (isDirectLiveID(liveParams_->liveID))
        playInternal(liveParams_->schedulingServer);
    else
        getMSThenPlay();
    return true;
}

// State 2 is set only after halt(true) and the waiting change, so it is the last thing the
// listener hears.
bool LivePlayClient::stop() {
    if (playState_ == kStopped) return false;
    halt(true);
    setWaiting(false);  // a stopped player waits for nothing, whether or not a failure is shown
    setPlayState(kStopped);
    return true;
}

void LivePlayClient::errorNotification(std::uint64_t code, const std::string& message) {
    if (auto l = listener_.lock()) l->livePlayClientDidFail(*this, code, message);
}

void LivePlayClient::getMSThenPlay() {
    std::weak_ptr<LivePlayClient> weak = weak_from_this();
    // The callback captures only a weak pointer, so a pending lookup does not keep the client
    // alive. It drops the result once the state has left 1, for example after stop(). When no
    // server is reachable, a Failure result reports its own code and any other result reports
    // kLookupRequestFailedCode.
    lookup_.start(EngineLookup::getMSUrl(*liveParams_, false), [weak](const EngineLookup::Result& result) {
        auto self = weak.lock();
        if (!self || self->playState_ != kPlaying) return;
        // A reply without a server a socket can reach is as good as no reply.
        const auto server = result.server();
        if (!server) {
            const std::int64_t code =
                result.kind == EngineLookup::Result::Kind::Failure ? result.code : kLookupRequestFailedCode;
            self->stop();
            self->errorNotification(std::uint64_t(code), livePausedText(code));
            return;
        }
        self->playInternal(*server);
    });
}

// The previous socket is closed first. Callbacks compare against socket_, so messages from an
// older socket are ignored. On success, the pacer and both release counters restart from zero and
// the audio player starts before any frame arrives.
void LivePlayClient::playInternal(const ServerAddress& server) {
    closeSocket();
    mediaServer_ = server;
    std::int64_t code = 0;
    if (!openSocket(shared_from_this(), server, code)) {
        // Refused at once: reported, never left waiting in state 1.
        stop();
        errorNotification(std::uint64_t(code), livePlayStoppedText(code));
        return;
    }
    pacer_.reset();
    videoReleased_ = audioReleased_ = 0;
    audioPlayer_->play();
}

// Once connected, the wait indicator goes off, the login is written and a 16-byte reply is
// requested under kLoginReplyTag.
void LivePlayClient::socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string&, std::uint16_t) {
    if (!sock || sock != socket_) return;
    setWaiting(false);
    const LiveParams& p = *liveParams_;
    sock->writeData(std::make_shared<const platform::Bytes>(livePlayLoginPacket(p.liveID, p.schedulingServer.token)),
                    kIOTimeout, kLoginWriteTag);
    sock->readDataToLength(kLoginReplySize, kIOTimeout, kLoginReplyTag);
}

void LivePlayClient::socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) {
    if (!sock || sock != socket_) return;
    // Body tags are tested first. Any other unlisted tag falls to the default case and is ignored.
    if (const auto type = bodyFrameType(tag)) {
        queueFrame(*type, data);
        return;
    }
    switch (tag) {
        case kLoginReplyTag: {
            // A refusal reports the server's result as text with code 0. Bad magic, length or
            // command reports a text chosen from the check.
            const LoginReply reply = checkLoginReply(data.span(), {kLivePlayLoginReplyCommand});
            if (reply.check == LoginReplyCheck::Accepted) {
                sock->readDataToLength(MediaParams::kSize, kIOTimeout, kParamsTag);
                return;
            }
            stop();
            if (reply.check == LoginReplyCheck::Refused)
                errorNotification(0, livePausedText(reply.result));
            else
                errorNotification(0, unreadableLoginReplyText(reply.check));
            return;
        }
        case kParamsTag:
            // Only its frame rate was ever kept, and nothing reads that.
            sock->readDataToLength(MediaFrameHeader::kSize, kIOTimeout, kFrameHeaderTag);
            return;
        case kFrameHeaderTag:
            readFrameHeader(data);
            return;
        default:
            return;
    }
}

// A header that cannot be read, or whose type has no body tag (bodyTag gives a negative value),
// stops playback. Otherwise the body is requested under the type's tag: for example, length 1000
// reads 1008 bytes (pts plus payload). The tick is (re)started on every header and bound weakly.
void LivePlayClient::readFrameHeader(const net::ReadData& data) {
    const auto header = MediaFrameHeader::read(data.span());
    const long tag = header ? bodyTag(header->type) : -1;
    if (tag < 0) {
        stop();
        errorNotification(0, kBadFrameTypeText);
        return;
    }
    socket_->readDataToLength(header->bodyLength(), kIOTimeout, tag);
    startTick(platform::bindWeak(weak_from_this(), &LivePlayClient::output));
}

void LivePlayClient::queueFrame(std::uint8_t type, const net::ReadData& data) {
    // The next header read is issued before queueing, so the read chain never stalls. The record
    // is stamped with its monotonic arrival time.
    socket_->readDataToLength(MediaFrameHeader::kSize, kIOTimeout, kFrameHeaderTag);
    queueRead(type, detail::recordFrom(data), platform::Clock::monotonicNow());
}

// Does nothing outside state 1. Each tick releases at most one video and one audio frame, and each
// release is counted.
void LivePlayClient::output() {
    if (playState_ != kPlaying) return;
    const FramePacer::Released r = pacer_.tick(platform::Clock::monotonicNow());
    if (r.video) {
        ++videoReleased_;
        renderVideo(r.video);
    }
    if (r.audio) {
        ++audioReleased_;
        playAudio(r.audio);
    }
}

// Any disconnect of the current socket stops playback. It is reported only when an error
// accompanies it.
void LivePlayClient::socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) {
    if (!sock || sock != socket_) return;
    stop();
    if (!err) return;
    const std::int64_t code = disconnectCode(*err);
    errorNotification(std::uint64_t(code), livePlayStoppedText(code));
}

}  // namespace live::engine
