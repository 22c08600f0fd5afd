/*
 * Runs one play's socket as a chain of reads, where each finished read queues the next. After the
 * reply, only one header or payload read is outstanding at a time. A message is acted on only
 * while the connection is open and only when it comes from the current socket, which is how
 * close() silences everything after it. The listener is locked for each event; when it is gone,
 * the event is dropped but reading goes on.
 */
#include "devices/DevicePlayConnection.h"

#include "devices/DeviceReplies.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/SequenceChecker.h"

namespace devices {

namespace dispatch = platform::dispatch;

std::shared_ptr<DevicePlayConnection> DevicePlayConnection::create(
    std::weak_ptr<DevicePlayConnectionListener> listener) {
    // start() calls shared_from_this, so a connection must already be owned by a shared_ptr before
    // it is started.
    return std::make_shared<DevicePlayConnection>(std::move(listener));
}

DevicePlayConnection::DevicePlayConnection(std::weak_ptr<DevicePlayConnectionListener> listener)
    : listener_(std::move(listener)) {}

// Detaching the delegate here keeps the socket from calling back into a destroyed connection.
DevicePlayConnection::~DevicePlayConnection() { close(); }

bool DevicePlayConnection::start(const std::string& host, std::uint16_t port, const DevicePayload& request,
                                 DevicePlayType type, net::ErrorRef* error) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (started_) {
        if (error) *error = net::badConfigError("the connection was started before");
        return false;
    }
    if (!request || request->empty()) {
        if (error) *error = net::badParamError("no request to send");
        return false;
    }
    // Set before connecting, so even a failed start cannot be retried on this object.
    started_ = true;
    type_ = type;
    // The aliasing constructor yields a delegate pointer that shares ownership with this
    // connection.
    std::shared_ptr<net::TidalSocketDelegate> self(shared_from_this(), static_cast<net::TidalSocketDelegate*>(this));
    socket_ = net::TidalSocket::create(self, dispatch::mainQueue());
    // A payload longer than the protocol allows is refused by its header check;
    // the socket's own limit keeps any other read within it too.
    socket_->setMaxReadLength(std::uint64_t(kDeviceMaxVideoFrameLength));
    // On an immediate failure, connectToHost has filled the error. The socket is detached and
    // dropped so no late message arrives, and the connection counts as closed.
    if (!socket_->connectToHost(host, port, kDeviceConnectTimeout, error)) {
        socket_->setDelegate(nullptr);
        socket_.reset();
        closed_ = true;
        return false;
    }
    socket_->readDataToLength(DeviceStreamReply::kSize, kDeviceReplyTimeout, DevicePlayTag::kReply);
    socket_->writeData(request, kDeviceRequestTimeout, DevicePlayTag::kRequest);
    return true;
}

void DevicePlayConnection::close() {
    SF_DCHECK_ON_MAIN_THREAD();
    // Set first, so isCurrent rejects any callback from here on, even while the socket still
    // exists.
    closed_ = true;
    if (!socket_) return;
    socket_->setDelegate(nullptr);
    socket_->disconnect();
    socket_.reset();
}

void DevicePlayConnection::socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string&, std::uint16_t) {
    if (!isCurrent(sock)) return;
    connected_ = true;
    if (auto l = listener_.lock()) l->playConnectionDidConnect(*this);
}

void DevicePlayConnection::socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& error) {
    if (!isCurrent(sock)) return;
    // The socket has already disconnected, so it is only released here.
    socket_.reset();
    closed_ = true;
    connected_ = false;
    if (auto l = listener_.lock()) l->playConnectionDidDisconnect(*this, error);
}

void DevicePlayConnection::socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!isCurrent(sock)) return;
    switch (tag) {
        case DevicePlayTag::kReply:
            handleReply(data);
            break;
        case DevicePlayTag::kFrameHeader:
            handleFrameHeader(data);
            break;
        case DevicePlayTag::kPFrame:
        case DevicePlayTag::kKeyFrame:
        case DevicePlayTag::kAudio:
            handlePayload(data, tag);
            break;
        default:
            break;
    }
}

void DevicePlayConnection::readFrameHeader() {
    // A time-out of -1 waits for the header with no limit. The size is 23 bytes for cloud playback
    // and 5 for every other type.
    if (socket_) socket_->readDataToLength(DeviceFrameHeader::sizeFor(type_), -1, DevicePlayTag::kFrameHeader);
}

void DevicePlayConnection::fail(DevicePlayFailure failure) {
    // The socket is closed before the listener hears of the failure, so no further read result
    // reaches it.
    close();
    if (auto l = listener_.lock()) l->playConnectionDidFail(*this, failure);
}

void DevicePlayConnection::handleReply(const net::ReadData& data) {
    const DeviceReplyCheck check = checkVideoReply(data.span(), type_, connected_ ? 0 : -1);
    // A result of 200 starts the frame reads before the size is judged.
    if (check.readsFrames()) readFrameHeader();
    switch (check.outcome) {
        case DeviceReplyCheck::Outcome::Accepted:
            reply_ = *check.reply;
            replied_ = true;
            if (auto l = listener_.lock()) l->playConnectionDidAcceptReply(*this, reply_);
            return;
        case DeviceReplyCheck::Outcome::BadHeader:
            return fail({DevicePlayFailure::Kind::ReplyHeader, check.code, check.text});
        case DeviceReplyCheck::Outcome::Refused:
            return fail({DevicePlayFailure::Kind::Refused, check.code, check.text});
        // A 200 with a refused size has already queued a header read, and the close in fail drops
        // it along with the socket.
        case DeviceReplyCheck::Outcome::BadResolution:
            return fail({DevicePlayFailure::Kind::Resolution, check.code, check.text});
    }
}

void DevicePlayConnection::handleFrameHeader(const net::ReadData& data) {
    const DeviceFrameCheck check = checkFrameHeader(data.span());
    if (check.outcome == DeviceFrameCheck::Outcome::End) {
        // Nothing more is queued after the end marker; the socket closes before the listener is
        // told.
        close();
        if (auto l = listener_.lock()) l->playConnectionDidReachEnd(*this);
        return;
    }
    if (check.failed()) return fail({DevicePlayFailure::Kind::FrameHeader, check.code, check.text});
    // The length was bounded by the check, and the tag picks the P-frame, key-frame or audio path
    // when the payload arrives.
    socket_->readDataToLength(*check.payloadLength(), -1, check.payloadTag());
}

void DevicePlayConnection::handlePayload(const net::ReadData& data, long tag) {
    // The socket made the buffer for this read alone: it is handed on as it is.
    DevicePayload payload;
    // The socket's buffer is shared only when this read covers it exactly. Otherwise the bytes are
    // copied, so the payload holds just this frame.
    if (data.buffer() && data.offset() == 0 && data.buffer()->size() == data.size())
        payload = data.buffer();
    else
        payload = std::make_shared<const platform::Bytes>(data.bytes());
    // Queued before the listener runs, so frames keep being read even when the listener is gone;
    // its events are then dropped.
    readFrameHeader();
    auto l = listener_.lock();
    if (!l) return;
    if (tag == DevicePlayTag::kAudio)
        l->playConnectionDidReadAudio(*this, payload);
    else
        l->playConnectionDidReadVideo(*this, payload, tag == DevicePlayTag::kKeyFrame);
}

}  // namespace devices
