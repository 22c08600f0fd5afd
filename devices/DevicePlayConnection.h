#pragma once
// One video play's connection to a device server (live) or record server
// (cloud playback), run step by step as the device servers expect, on a
// TidalSocket of its own whose messages come on the main queue:
//
//   connect                10 s
//   read the 25-byte reply 10 s, tag 1   queued before the request is written
//   write the request      10 s, tag 1
//   read a frame header    no time-out, tag 100 (5 bytes; 23 for cloud playback)
//   read its payload       no time-out, tag 101 P-frame, 102 key frame, 103 audio
//
// The reply and each header are checked before anything more is read
// (DeviceReplies.h), so no length from the server is trusted unbounded. After a
// header the payload read is queued; after a payload the next header read is
// queued before the payload is handed on. A failed check or the end marker
// closes the socket before the listener hears of it.
//
// Main thread only. Create with create(); the listener is held weakly. close()
// (or dropping the connection) silences it: nothing is heard after it.

#include <cstdint>
#include <memory>
#include <string>

#include "devices/DeviceProtocol.h"
#include "net/TidalSocketDelegate.h"
#include "platform/foundation/Value.h"

namespace devices {

class DevicePlayConnection;

// Why a play ended on what the server sent; the player shows `text` and reports
// `code` (Refused and ReplyHeader with the result text of the player's table).
struct DevicePlayFailure {
    enum class Kind {
        ReplyHeader,  // magic, total length or command (code: the current error code, 0)
        Refused,      // a result other than 200 (code: the result)
        Resolution,   // 500
        FrameHeader,  // 501, 502, 503
    };
    Kind kind = Kind::ReplyHeader;
    std::int64_t code = 0;
    std::string text;
};

class DevicePlayConnectionListener {
public:
    virtual ~DevicePlayConnectionListener() = default;

    virtual void playConnectionDidConnect(DevicePlayConnection& connection) {}
    // The reply was accepted and frames are being read.
    virtual void playConnectionDidAcceptReply(DevicePlayConnection& connection, const DeviceStreamReply& reply) {}
    virtual void playConnectionDidReadVideo(DevicePlayConnection& connection, const DevicePayload& payload,
                                            bool keyFrame) {}
    virtual void playConnectionDidReadAudio(DevicePlayConnection& connection, const DevicePayload& payload) {}
    // The end marker: the stream is over and the connection closed.
    virtual void playConnectionDidReachEnd(DevicePlayConnection& connection) {}
    // A refused or malformed reply or frame header; the connection is closed.
    virtual void playConnectionDidFail(DevicePlayConnection& connection, const DevicePlayFailure& failure) {}
    // The socket closed by itself (time-out, refusal, the peer); judge the error
    // with disconnectCause (DeviceResultTexts.h).
    virtual void playConnectionDidDisconnect(DevicePlayConnection& connection, const net::ErrorRef& error) {}
};

class DevicePlayConnection : public net::TidalSocketDelegate,
                             public std::enable_shared_from_this<DevicePlayConnection> {
public:
    static std::shared_ptr<DevicePlayConnection> create(std::weak_ptr<DevicePlayConnectionListener> listener);
    explicit DevicePlayConnection(std::weak_ptr<DevicePlayConnectionListener> listener);
    ~DevicePlayConnection() override;
    DevicePlayConnection(const DevicePlayConnection&) = delete;
    DevicePlayConnection& operator=(const DevicePlayConnection&) = delete;

    // Connects and queues the reply read and the request write. False, with the
    // socket's error, when the connect call fails at once (or nothing to send);
    // a connection is started once.
    bool start(const std::string& host, std::uint16_t port, const DevicePayload& request, DevicePlayType type,
               net::ErrorRef* error = nullptr);
    // Closes at once; the listener hears nothing more.
    void close();

    DevicePlayType playType() const { return type_; }
    bool isConnected() const { return connected_; }
    bool isClosed() const { return closed_; }
    // The accepted reply, once there is one.
    const DeviceStreamReply* reply() const { return replied_ ? &reply_ : nullptr; }

    void socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string& host, std::uint16_t port) override;
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    void socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& error) override;

private:
    void readFrameHeader();
    void fail(DevicePlayFailure failure);
    void handleReply(const net::ReadData& data);
    void handleFrameHeader(const net::ReadData& data);
    void handlePayload(const net::ReadData& data, long tag);
    bool isCurrent(const net::TidalSocketRef& sock) const { return !closed_ && sock && sock == socket_; }

    std::weak_ptr<DevicePlayConnectionListener> listener_;
    net::TidalSocketRef socket_;
    DevicePlayType type_ = DevicePlayType::Live;
    DeviceStreamReply reply_;
    bool replied_ = false;
    bool started_ = false;
    bool connected_ = false;
    bool closed_ = false;
};

}  // namespace devices
