/*
 * Drives one replay session over one socket. play() checks the settings and starts the GetRS
 * lookup, whose answer stores the replay server and opens the socket through playInternal. The
 * connect handler then logs in, plainly or at a second when seeking, and each reply asks for the
 * next fixed-size read: login reply, then the params header, then a frame header and its body,
 * over and over. Bodies enter the pacer through queueFrame, and output(), run by the tick started
 * at the first frame header, sends heartbeats and releases pictures and sound. A disconnect within
 * the retry budget reconnects after a delay, logging in after lastFrameType_ and lastFramePTS_.
 */
#include "live/engine/ReplayClient.h"

#include <limits>

#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/ClientSupport.h"
#include "live/engine/EngineMessages.h"
#include "live/engine/MediaFrame.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/http/Http.h"

namespace live::engine {

namespace {
// Only the frame bound changes; requestFrameHeader holds reading once pacer_.hasRoom() turns false
// under it.
FramePacer::Options replayQueues() {
    FramePacer::Options o;
    o.maxFrames = ReplayClient::kQueueCapacity;
    return o;
}
// Monotonic seconds: heartbeat spacing and the pacer's times use it, so wall-clock changes do not
// disturb them.
double now() { return platform::Clock::monotonicNow(); }
}  // namespace

std::shared_ptr<ReplayClient> ReplayClient::create(std::shared_ptr<AudioUnitPlayer> audio) {
    return std::make_shared<ReplayClient>(std::move(audio));
}

ReplayClient::ReplayClient(std::shared_ptr<AudioUnitPlayer> audio)
    : FrameClient(replayQueues(), std::move(audio), {kAudioBodyTag, kKeyVideoBodyTag, kVideoBodyTag}) {}

// The lookup, the socket, the tick and the sound end in ~FrameClient.
ReplayClient::~ReplayClient() {
    // Cancels a pending reconnection; the timer's callback also holds only a weak pointer and
    // finds nothing once the client is gone.
    if (reconnectTimer_) reconnectTimer_->cancel();
}

std::string ReplayClient::getRSUrl(const std::string& appServerBase, const std::string& username,
                                   const std::string& password, std::uint64_t videoID) {
    return platform::http::makeUrl(appServerBase, "ReplayApi/Client/GetRS",
                                   {{"ValidationUsername", username},
                                    {"ValidationPassword", password},
                                    {"VideoID", std::to_string(videoID)},
                                    {"ClientType", "1"}});
}

// The TCP connection alone is not enough: until the login reply sets sessionOpen_, sendPause and
// sendResume send nothing and seek takes the reconnecting path.
bool ReplayClient::isConnected() const { return socket_ && sessionOpen_ && socket_->isConnected(); }

// The listener hears only real changes, with the new state before the old.
void ReplayClient::setPlayState(std::uint64_t state) {
    if (state == playState_) return;
    const std::uint64_t old = playState_;
    playState_ = state;
    if (auto l = listener_.lock()) l->replayClientPlayStateDidChange(*this, state, old);
}

void ReplayClient::setWaiting(bool waiting) {
    if (waiting == waiting_) return;
    waiting_ = waiting;
    if (auto l = listener_.lock()) l->replayClientWaitingDidChange(*this, waiting);
}

void ReplayClient::errorNotification(std::uint64_t code, const std::string& message) {
    if (auto l = listener_.lock()) l->replayClientDidFail(*this, code, message);
}

// Sets both states directly, without telling the listener.
void ReplayClient::load() {
    playState_ = kLoaded;
    dataState_ = kDataExpected;
}

// sessionOpen_ is cleared first, so isConnected() is false before the socket is closed.
void ReplayClient::dropSocket() {
    sessionOpen_ = false;
    closeSocket();
}

// ---- Operations

bool ReplayClient::play() {
    if (playState_ == kLookingUp || playState_ == kPlaying) return false;
    if (urlForGetRS_.empty() || !isValidMediaID(videoID_) || type_ > 1) return false;
    // The texts must be exactly kTimeRangeTextSize bytes here, although the packet builder would
    // pad or cut them.
    if (type_ == 1 && (beginTime_.size() != kTimeRangeTextSize || endTime_.size() != kTimeRangeTextSize)) return false;
    if (playState_ == kPaused) return resumeInternal();
    getRSThenPlay();
    return true;
}

bool ReplayClient::pause() {
    // The server hears the pause only when logged in; otherwise the login handler sends it after
    // the next login.
    if (playState_ != kPlaying) return false;
    setPlayState(kPaused);
    sendPause();
    return true;
}

bool ReplayClient::resumeInternal() {
    if (playState_ != kPaused) return false;
    setPlayState(kPlaying);
    // Everything has arrived and the server has closed: what is queued plays out here.
    if (dataState_ == kDataEnded) return true;
    // Connected: a resume command. Not connected, no retry pending: reconnect now. A pending
    // retry's callback reconnects by itself, since the state is now playing.
    if (isConnected())
        sendResume();
    else if (!reconnectTimer_)
        playInternal(false);  // continues after the last frame received
    return true;
}

bool ReplayClient::stop() { return stopInternal(true); }

bool ReplayClient::stopInternal(bool clear) {
    // Refusing these states keeps a played-out replayer from being turned back to stopped.
    if (playState_ == kLoaded || playState_ == kStopped || playState_ == kPlayedOut) return false;
    if (reconnectTimer_) {
        reconnectTimer_->cancel();
        reconnectTimer_.reset();
    }
    // Cleared so that a later play() starts fresh: no held reading, no seek carried over.
    sessionOpen_ = false;
    headerPending_ = false;
    isSeeking_ = false;
    halt(clear);
    setWaiting(false);  // a stopped replayer waits for nothing, whether or not a failure is shown
    setPlayState(kStopped);
    return true;
}

bool ReplayClient::seek(std::uint64_t seconds) {
    if (isSeeking_ || playState_ == kLoaded || playState_ == kLookingUp) return false;
    isSeeking_ = true;
    seekSeconds_ = seconds;
    if (isConnected()) {
        if (playState_ == kPaused) resumeInternal();
        // The duration is in milliseconds: 125,400 gives 125, so seconds 124 and above are refused
        // (124 + 1 >= 125). A paused replayer has already been resumed before this check.
        const std::uint64_t total = replayParamsHeader_.duration / 1000;
        if (seconds + 1 >= total) {
            isSeeking_ = false;
            return false;
        }
        sendSeek(std::uint32_t(seconds));
        // Reading held for room in the queues goes on: the seek-done frame is
        // behind what filled them.
        if (headerPending_) requestFrameHeader();
        return true;
    }
    // With isSeeking_ set, playInternal resets the queues and the connect handler logs in with
    // sendLoginSeek.
    playInternal(false);  // resets, since a seek is under way, and logs in at the second
    return isSeeking_;    // false when the connection was refused at once
}

// ---- Lookup and connection

void ReplayClient::getRSThenPlay() {
    if (playState_ == kLookingUp) return;
    setPlayState(kLookingUp);
    dataState_ = kDataExpected;
    setWaiting(true);
    // A weak pointer, so that a client destroyed during the lookup ignores its result; a stop
    // during the lookup is ignored through the state check.
    std::weak_ptr<ReplayClient> weak = weak_from_this();
    lookup_.start(urlForGetRS_, [weak](const EngineLookup::Result& result) {
        auto self = weak.lock();
        if (!self || self->playState_ != kLookingUp) return;
        auto server = result.server();
        if (!server) {
            // The lookup's own code when it failed outright, otherwise kLookupRequestFailedCode,
            // which also covers an answer that names no server.
            const std::int64_t code =
                result.kind == EngineLookup::Result::Kind::Failure ? result.code : kLookupRequestFailedCode;
            self->stopInternal(true);
            self->errorNotification(std::uint64_t(code), replayLookupFailedText(code));
            return;
        }
        RecordParams params;
        params.replayServer = std::move(*server);
        params.videoID = self->videoID_;
        self->recordParams_ = std::move(params);
        self->playInternal(!self->isSeeking_);
    });
}

void ReplayClient::playInternal(bool reset) {
    setWaiting(true);
    streamStarting_ = false;
    if (reconnectTimer_) {
        reconnectTimer_->cancel();
        reconnectTimer_.reset();
    }
    // Any earlier socket is closed first; its late messages are then ignored by the sock !=
    // socket_ checks.
    dropSocket();
    const ServerAddress server = recordParams_ ? recordParams_->replayServer : ServerAddress{};
    std::int64_t code = 0;
    // openSocket fills `code` on failure, and it becomes the reported error.
    if (!openSocket(shared_from_this(), server, code)) {
        // Nothing is under way any more, whatever the state (a stopped or
        // played-out replayer is not stopped again).
        isSeeking_ = false;
        // stopInternal does nothing in the loaded, stopped or played-out states, so the wait
        // indicator is cleared here for those too.
        setWaiting(false);
        stopInternal(true);
        errorNotification(std::uint64_t(code), replayStoppedText(code));
        return;
    }
    // A pause holds through a reconnection; the server hears it after the login.
    if (playState_ != kPaused) setPlayState(kPlaying);
    // Without a reset the queues and the last frame are kept, so a reconnection continues where
    // reading stopped. With nothing received yet (type 0), or during a seek, it starts over.
    if (reset || lastFrameType_ == 0 || isSeeking_) {
        dataState_ = kDataExpected;
        resetPlayer();
    }
    audioPlayer_->play();
}

void ReplayClient::resetPlayer() {
    // Zeroing lastFrameType_ and lastFramePTS_ makes the next sendLogin ask for the recording from
    // its start.
    pacer_.reset();
    lastFrameType_ = 0;
    lastFramePTS_ = 0;
    audioPlayer_->stop();
}

// ---- Packets

void ReplayClient::write(platform::Bytes packet, double timeout, long tag) {
    socket_->writeData(std::make_shared<const platform::Bytes>(std::move(packet)), timeout, tag);
}

void ReplayClient::sendLogin() {
    const std::string& token = recordParams_->replayServer.token;
    if (type_ == 1)
        write(timeRangeLoginPacket(videoID_, beginTime_, endTime_, token, kTimeRangeContinue, lastFrameType_,
                                   lastFramePTS_, 0),
              kConnectTimeout, kLoginWriteTag);
    else
        write(replayLoginPacket(videoID_, lastFrameType_, lastFramePTS_, token), kConnectTimeout, kLoginWriteTag);
    // The reply is read with its own tag, so the login write and the reply cannot be confused in
    // socketDidReadData.
    socket_->readDataToLength(kLoginReplySize, kLoginTimeout, kLoginReplyTag);
}

void ReplayClient::sendLoginSeek(std::uint32_t seconds) {
    const std::string& token = recordParams_->replayServer.token;
    if (type_ == 1)
        write(timeRangeLoginPacket(videoID_, beginTime_, endTime_, token, kTimeRangeAtSecond, 0, 0, seconds),
              kConnectTimeout, kLoginWriteTag);
    else
        write(replayLoginSeekPacket(videoID_, seconds, token), kConnectTimeout, kLoginWriteTag);
    socket_->readDataToLength(kLoginReplySize, kLoginTimeout, kLoginReplyTag);
}

void ReplayClient::sendHeart() {
    // At most one heartbeat per kHeartInterval; it reports the number of video frames still
    // waiting in the pacer.
    if (now() - lastHeart_ < kHeartInterval || !isConnected()) return;
    lastHeart_ = now();
    write(replayHeartPacket(family(), std::int32_t(pacer_.videoCount())), kHeartTimeout, kHeartTag);
}

void ReplayClient::sendPause() {
    if (isConnected()) write(replayPausePacket(family()), kCommandTimeout, kPauseTag);
}

void ReplayClient::sendResume() {
    if (isConnected()) write(replayResumePacket(family()), kCommandTimeout, kResumeTag);
}

// No connection check here: seek calls it only after isConnected().
void ReplayClient::sendSeek(std::uint32_t seconds) {
    write(replaySeekPacket(family(), seconds), kCommandTimeout, kSeekTag);
}

// ---- Socket

void ReplayClient::socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string&, std::uint16_t) {
    if (!sock || sock != socket_) return;
    // The indicator goes off on the TCP connect, before the login is answered.
    setWaiting(false);
    if (isSeeking_)
        sendLoginSeek(std::uint32_t(seekSeconds_));
    else
        sendLogin();
}

void ReplayClient::socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) {
    if (!sock || sock != socket_) return;
    // Body reads go straight to the queue; each queued body asks for the next frame header.
    if (const auto type = bodyFrameType(tag)) {
        queueFrame(*type, data);
        return;
    }
    switch (tag) {
        case kLoginReplyTag: {
            const LoginReply reply =
                checkLoginReply(data.span(), {kReplayLoginReply, kReplayLoginSeekReply, kTimeRangeLoginReply});
            if (!reply.commandAccepted()) {
                stopInternal(true);
                errorNotification(0, unreadableLoginReplyText(reply.check));
                return;
            }
            // The login itself carried any seek, so once the reply is readable the seek counts as
            // done.
            isSeeking_ = false;
            if (reply.check == LoginReplyCheck::Refused) {
                stopInternal(true);
                // The reply's result is widened as a signed value first, so a negative result
                // keeps its sign bits in the reported code.
                errorNotification(std::uint64_t(std::int64_t(reply.result)), replayRefusedText(reply.result));
                return;
            }
            // streamStarting_ keeps the retry count until a frame arrives (noteStreamProgress).
            streamStarting_ = true;
            sessionOpen_ = true;
            sock->readDataToLength(ReplayParamsHeader::kSize, kReadTimeout, kParamsHeaderTag);
            // A pause made while reconnecting reaches the server only now.
            if (playState_ == kPaused) sendPause();
            return;
        }
        case kParamsHeaderTag: {
            // A short header becomes an all-zero header and reading goes on; the listener still
            // receives it.
            replayParamsHeader_ = ReplayParamsHeader::read(data.span()).value_or(ReplayParamsHeader{});
            requestFrameHeader();
            if (auto l = listener_.lock()) l->replayClientParamsHeaderDidGet(*this, replayParamsHeader_);
            return;
        }
        case kFrameHeaderTag:
            readFrameHeader(data);
            return;
        case kSeekDoneTag:
            // The seek-done frame's PTS has been read and is dropped; frame headers follow again.
            requestFrameHeader();
            return;
        default:
            return;
    }
}

void ReplayClient::requestFrameHeader() {
    // While seeking, frames keep coming until the server's seek-done frame,
    // which drops them: reading must go on.
    if (!pacer_.hasRoom() && !isSeeking_) {
        headerPending_ = true;
        return;
    }
    headerPending_ = false;
    socket_->readDataToLength(MediaFrameHeader::kSize, kReadTimeout, kFrameHeaderTag);
}

void ReplayClient::readFrameHeader(const net::ReadData& data) {
    const auto header = MediaFrameHeader::read(data.span());
    // An unreadable header takes type 0xFF into the default branch.
    const std::uint8_t type = header ? header->type : 0xFF;
    switch (type) {
        case kMediaFrameEndOfData:
            noteStreamProgress();
            if (isSeeking_) {
                // The server ended before it read the seek: the seek goes on
                // through a login at the second.
                playInternal(false);
                return;
            }
            // With the data ended, the later disconnect is ignored and output() plays the queues
            // out.
            dataState_ = kDataEnded;
            dropSocket();
            break;
        case kMediaFrameSeekDone:
            noteStreamProgress();
            // Frames from before the seek are discarded and the audio player is restarted before
            // the new position's frames arrive.
            dataState_ = kDataExpected;
            isSeeking_ = false;
            resetPlayer();
            audioPlayer_->play();
            socket_->readDataToLength(kFramePTSSize, kReadTimeout, kSeekDoneTag);
            break;
        default:
            if (const long tag = bodyTag(type); tag >= 0) {
                socket_->readDataToLength(header->bodyLength(), kReadTimeout, tag);
                break;
            }
            stopInternal(true);
            errorNotification(0, kBadFrameTypeText);
            return;
    }
    // The end-of-data and seek-done branches reach this too, so the tick runs from the first
    // header on.
    startTimerIfNeeded();
}

void ReplayClient::startTimerIfNeeded() {
    if (playTimer_) return;
    // Minus infinity makes the first tick's heartbeat pass the interval check.
    lastHeart_ = -std::numeric_limits<double>::infinity();  // the first tick sends one
    startTick(platform::bindWeak(weak_from_this(), &ReplayClient::output));
}

void ReplayClient::noteStreamProgress() {
    // A run of retries ends only once a connection has delivered something
    // after its login: a server that accepts and then drops, falls silent or
    // sends what cannot be read still uses them up.
    if (!streamStarting_) return;
    streamStarting_ = false;
    reconnectTimes_ = 0;
}

void ReplayClient::queueFrame(std::uint8_t type, const net::ReadData& data) {
    noteStreamProgress();
    FrameRecord record = detail::recordFrom(data);
    const auto pts = recordPTS(*record);
    queueRead(type, record, now());
    lastFrameType_ = type;
    // A body whose PTS cannot be read stores 0, and a later continuing login asks from 0.
    lastFramePTS_ = pts.value_or(0);
    requestFrameHeader();
}

void ReplayClient::output() {
    sendHeart();
    // While seeking nothing leaves the queues, so reading must not wait for room.
    if (headerPending_ && socket_ && isSeeking_) requestFrameHeader();
    if (playState_ != kPlaying || isSeeking_) return;  // paused, seeking or between states
    const FramePacer::Released r = pacer_.tick(now());
    if (r.video) {
        renderVideo(r.video);
        if (auto l = listener_.lock()) l->replayClientVideoFrameDidPlay(*this, r.videoPTS);
    }
    if (r.audio) playAudio(r.audio);
    // A listener called above may have stopped or paused the replayer; nothing more is done then.
    if (playState_ != kPlaying) return;  // a listener stopped or paused it
    // Only video is counted: once it is empty and the data has ended, the listener sees stopped
    // (with the last picture kept) and then played out.
    if (pacer_.videoCount() == 0 && dataState_ == kDataEnded) {
        stopInternal(false);  // the last picture stays
        setPlayState(kPlayedOut);
        return;
    }
    if (headerPending_ && socket_ && pacer_.hasRoom()) requestFrameHeader();
}

void ReplayClient::socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) {
    if (!sock || sock != socket_) return;
    if (dataState_ == kDataEnded) return;
    // Only a playing replayer retries; a disconnect while paused stops it. After five retries, a
    // sixth disconnect stops with the error.
    if (playState_ == kPlaying && reconnectTimes_ < kMaxReconnects) {
        ++reconnectTimes_;
        headerPending_ = false;
        std::weak_ptr<ReplayClient> weak = weak_from_this();
        reconnectTimer_ = std::make_unique<platform::dispatch::Timer>(
            kReconnectDelay, false,
            [weak] {
                auto self = weak.lock();
                // A null timer means the retry was cancelled by stop() or by a reconnection, so
                // the callback does nothing.
                if (!self || !self->reconnectTimer_) return;
                self->reconnectTimer_.reset();
                // A pause made during the delay still reconnects; playInternal keeps the paused
                // state.
                if (self->playState_ == kPlaying || self->playState_ == kPaused) self->playInternal(false);
            },
            platform::dispatch::mainQueue());
        reconnectTimer_->start();
        return;
    }
    stopInternal(true);
    // A disconnect without an error stops silently.
    if (!err) return;
    const std::int64_t code = disconnectCode(*err);
    errorNotification(std::uint64_t(code), replayStoppedText(code));
}

double ReplayClient::socketShouldTimeoutReadWithTag(const net::TidalSocketRef& sock, long, double, std::uint64_t) {
    // Silence is expected while paused, and harmless while frames are still
    // there to play; only a server that leaves the picture empty times out.
    if (sock == socket_ && (playState_ == kPaused || pacer_.videoCount() > 0)) return kReadTimeout;
    return 0;
}

}  // namespace live::engine
