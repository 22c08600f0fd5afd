#pragma once
// The socket's state and engine. Private to net/: everything here runs on the socket
// queue unless a comment says otherwise.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "net/TidalReadPacket.h"
#include "net/TidalSocket.h"
#include "net/TidalSocketPreBuffer.h"
#include "net/TidalTlsStartPacket.h"
#include "net/TidalWritePacket.h"

namespace net {

namespace dispatch = platform::dispatch;

enum SocketFlags : std::uint32_t {
    kSocketStarted = 1 << 0,
    kConnected = 1 << 1,
    kForbidReadsWrites = 1 << 2,  // noNewReadsWrites
    kReadsPaused = 1 << 3,
    kWritesPaused = 1 << 4,
    kDisconnectAfterReads = 1 << 5,
    kDisconnectAfterWrites = 1 << 6,
    kSocketCanAcceptBytes = 1 << 7,
    kReadSourceSuspended = 1 << 8,
    kWriteSourceSuspended = 1 << 9,
    kQueuedTLS = 1 << 10,
    kStartingReadTLS = 1 << 11,
    kStartingWriteTLS = 1 << 12,
    kSocketSecure = 1 << 13,
    kSocketHasReadEOF = 1 << 14,
    kReadStreamClosed = 1 << 15,
    kDealloc = 1 << 16,
};

enum SocketConfig : std::uint16_t {
    kIPv4Disabled = 1 << 0,
    kIPv6Disabled = 1 << 1,
    kPreferIPv6 = 1 << 2,
    kAllowHalfDuplexConnection = 1 << 3,
};

struct TlsState;  // TidalSocketTLS.cpp

struct TidalSocket::Impl {
    explicit Impl(TidalSocket* owner);
    ~Impl();

    TidalSocket* q;  // the owner; Impl lives and dies with it

    std::uint32_t flags = 0;
    std::uint16_t config = 0;
    std::weak_ptr<TidalSocketDelegate> delegate;
    QueueRef delegateQueue;

    int socket4FD = -1;
    int socket6FD = -1;
    int socketUN = -1;
    std::string socketUrl;  // path of a listening Unix-domain socket

    int stateIndex = 0;
    std::optional<platform::Bytes> connectInterface4;
    std::optional<platform::Bytes> connectInterface6;
    std::optional<platform::Bytes> connectInterfaceUN;

    QueueRef socketQueue;
    dispatch::FdSourceRef accept4Source, accept6Source, acceptUNSource;
    std::shared_ptr<dispatch::Timer> connectTimer;
    dispatch::FdSourceRef readSource, writeSource;
    std::shared_ptr<dispatch::Timer> readTimer, writeTimer;

    std::deque<TidalPacketRef> readQueue, writeQueue;
    TidalPacketRef currentRead, currentWrite;

    std::uint64_t socketFDBytesAvailable = 0;
    TidalSocketPreBuffer preBuffer{4096};

    // A non-blocking connect in progress: the write source reports its end.
    bool connecting = false;
    int connectingStateIndex = 0;

    ssl_st* sslContext = nullptr;
    std::unique_ptr<TidalSocketPreBuffer> sslPreBuffer;
    std::uint64_t sslWriteCachedLength = 0;
    long sslErrCode = 0;
    long lastSSLHandshakeError = 0;
    std::unique_ptr<TlsState> tls;

    // Its address is this socket's key for the socket-queue marker.
    char isOnSocketQueueOrTargetQueueKey = 0;
    std::shared_ptr<void> userData;
    std::uint64_t maxReadLength = 0;

    // --- queue rule ---
    bool onSocketQueue() const;
    void sync(const std::function<void()>& work) const;
    // Strong reference to the owner (null while it is being destroyed).
    std::shared_ptr<TidalSocket> self() const { return q->weak_from_this().lock(); }
    std::weak_ptr<TidalSocket> weakSelf() const { return q->weak_from_this(); }
    // Queues work that runs with the owner alive (held strongly until it runs).
    void async(std::function<void(Impl&)> work);

    // --- delegate messages ---
    // Sends f(delegate, socket) on the delegate queue, delegate taken now.
    template <class F>
    void notify(F&& f) {
        auto d = delegate.lock();
        if (!d || !delegateQueue) return;
        // Null while the socket is being destroyed: the disconnect message then has no socket.
        TidalSocketRef sock = (flags & kDealloc) ? nullptr : self();
        delegateQueue->async([d = std::move(d), sock = std::move(sock), f = std::forward<F>(f)] { f(*d, sock); });
    }

    // --- descriptors and sources ---
    int currentFD() const;  // IPv4, else IPv6, else Unix-domain
    void createReadAndWriteSources(int fd);
    void setupReadAndWriteSourcesForNewlyConnectedSocket(int fd);
    void suspendReadSource();
    void resumeReadSource();
    void suspendWriteSource();
    void resumeWriteSource();
    void readSourceEvent(const dispatch::FdSource* src);
    void writeSourceEvent(const dispatch::FdSource* src);
    // Drops a timer or source without destroying it inside its own handler.
    void dropTimer(std::shared_ptr<dispatch::Timer>& t);
    void dropSource(dispatch::FdSourceRef& s);

    // --- connect and accept ---
    // Null when `verb` ("connect", "accept") may start: a delegate and its queue
    // are set and the socket is idle.
    ErrorRef notReadyError(const std::string& verb) const;
    // The addresses of `interface` for `port`; false with the error when it has
    // none, or only addresses of a disabled protocol.
    bool interfaceAddresses(const std::string& interface, std::uint16_t port, std::optional<platform::Bytes>* a4,
                            std::optional<platform::Bytes>* a6, ErrorRef* err) const;

    // --- connect ---
    bool preConnectWithInterface(const std::string& interface, ErrorRef* err);
    bool preConnectWithUrl(const std::string& url, ErrorRef* err);
    void lookupDidSucceed(int index, std::optional<platform::Bytes> a4, std::optional<platform::Bytes> a6);
    void lookupDidFail(int index, ErrorRef err);
    bool connectWithAddress(const std::optional<platform::Bytes>& a4, const std::optional<platform::Bytes>& a6,
                            ErrorRef* err);
    bool connectWithAddressUN(const platform::Bytes& address, ErrorRef* err);
    void startConnect(int fd, const platform::Bytes& address, bool unixDomain);
    void startConnectRetry(int fd, const platform::Bytes& address);
    void didConnect(int index);
    void didNotConnect(int index, ErrorRef err);
    void startConnectTimeout(double timeout);
    void endConnectTimeout();
    void doConnectTimeout();
    static bool getInterfaceAddress(std::optional<platform::Bytes>* a4, std::optional<platform::Bytes>* a6,
                                    const std::string& description, std::uint16_t port);
    // nullopt for an empty or too long path.
    static std::optional<platform::Bytes> getInterfaceAddressFromUrl(const std::string& url);
    static std::string pathFromUrl(const std::string& url);

    // --- accept ---
    int createListeningSocket(int family, const platform::Bytes& address, ErrorRef* err);
    dispatch::FdSourceRef makeAcceptSource(int fd, bool holdStrongly);
    bool doAccept(int listenFD);

    // --- close ---
    void closeWithError(ErrorRef err);
    void maybeClose();

    // --- details ---
    std::string connectedHostFromSocket(int fd) const;
    std::uint16_t connectedPortFromSocket(int fd) const;
    std::string localHostFromSocket(int fd) const;
    std::uint16_t localPortFromSocket(int fd) const;
    std::string connectedUrlFromSocketUN(int fd) const;
    std::optional<platform::Bytes> addressOfSocket(int fd, bool peer) const;

    // --- reading ---
    void queueRead(std::shared_ptr<TidalReadPacket> packet);
    void maybeDequeueRead();
    void doReadData();
    void doReadEOF();
    void completeCurrentRead();
    void endCurrentRead();
    void setupReadTimerWithTimeout(double timeout);
    void doReadTimeout();
    void doReadTimeoutWithExtension(const std::weak_ptr<TidalPacket>& packet, double extension);
    void flushSSLBuffers();

    // --- writing ---
    void maybeDequeueWrite();
    void doWriteData();
    void completeCurrentWrite();
    void endCurrentWrite();
    void setupWriteTimerWithTimeout(double timeout);
    void doWriteTimeout();
    void doWriteTimeoutWithExtension(const std::weak_ptr<TidalPacket>& packet, double extension);

    // --- TLS ---
    void startTLS(std::shared_ptr<TidalSpecialPacket> packet);
    void maybeStartTLS();
    void ssl_startTLS();
    void ssl_continueSSLHandshake();
    void ssl_shouldTrustPeer(bool shouldTrust, int index);
    // The TLS library's input and output, over the descriptor and sslPreBuffer.
    long sslReadWithBuffer(std::uint8_t* buffer, std::size_t* length);
    long sslWriteWithBuffer(const std::uint8_t* buffer, std::size_t* length);
    // Reads decrypted bytes: the count, or -1 with *status set.
    long sslRead(std::uint8_t* buffer, std::size_t length, long* status, std::string* detail);
    // Writes: the count taken, or -1 with *status set.
    long sslWrite(const std::uint8_t* buffer, std::size_t length, long* status, std::string* detail);
    std::uint64_t sslBufferedReadSize() const;
    void closeTLS();
};

}  // namespace net
