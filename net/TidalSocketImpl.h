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
#include "platform/dispatch/Check.h"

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

    // One side of the connection. Reading and writing share their queueing, time-outs,
    // pausing and source handling over this record; only their engines differ.
    struct Direction {
        const TidalPacket::Kind kind;  // Read or Write
        // This side's bits of `flags`.
        const std::uint32_t pausedFlag;  // set while the delegate is asked for more time
        const std::uint32_t sourceSuspendedFlag;
        const std::uint32_t startingTLSFlag;  // this side has reached the TLS marker
        const std::uint32_t closeAfterFlag;   // close once this side has drained
        // The delegate's question when the timer fires: more seconds, or 0 or less to
        // close with timeoutError.
        double (TidalSocketDelegate::*const shouldTimeout)(const TidalSocketRef&, long, double, std::uint64_t);
        ErrorRef (*const timeoutError)();
        void (Impl::*const engine)();  // serves the current request

        std::deque<TidalPacketRef> queue{};  // requests waiting, in order
        TidalPacketRef current{};            // the request in progress, or the TLS marker
        std::shared_ptr<dispatch::Timer> timer{};
        dispatch::FdSourceRef source{};
    };
    Direction reads{.kind = TidalPacket::Kind::Read,
                    .pausedFlag = kReadsPaused,
                    .sourceSuspendedFlag = kReadSourceSuspended,
                    .startingTLSFlag = kStartingReadTLS,
                    .closeAfterFlag = kDisconnectAfterReads,
                    .shouldTimeout = &TidalSocketDelegate::socketShouldTimeoutReadWithTag,
                    .timeoutError = &readTimeoutError,
                    .engine = &Impl::doReadData};
    Direction writes{.kind = TidalPacket::Kind::Write,
                     .pausedFlag = kWritesPaused,
                     .sourceSuspendedFlag = kWriteSourceSuspended,
                     .startingTLSFlag = kStartingWriteTLS,
                     .closeAfterFlag = kDisconnectAfterWrites,
                     .shouldTimeout = &TidalSocketDelegate::socketShouldTimeoutWriteWithTag,
                     .timeoutError = &writeTimeoutError,
                     .engine = &Impl::doWriteData};
    Direction& side(TidalPacket::Kind kind) { return kind == TidalPacket::Kind::Read ? reads : writes; }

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
    // Everything below the public calls runs on the socket queue (or its target).
    bool onSocketQueue() const;
    void sync(const std::function<void()>& work) const;
    // A getter's value, read on the socket queue (waits unless already there).
    template <class F>
    auto query(F&& getter) const {
        decltype(getter()) result{};
        sync([&] { result = getter(); });
        return result;
    }
    // A setter's change: at once on the socket queue, else queued without waiting.
    void apply(std::function<void(Impl&)> change);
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
    int ipFD() const;       // IPv4, else IPv6
    void createReadAndWriteSources(int fd);
    void setupReadAndWriteSourcesForNewlyConnectedSocket(int fd);
    // Suspensions never nest: each acts only when the source is in the other state.
    void suspendSource(Direction& dir);
    void resumeSource(Direction& dir);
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
    void retryConnectLater(int fd, const platform::Bytes& address);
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
    // Drops every queued read and write (a new connect or listen starts clean).
    void emptyQueues();

    // --- details ---
    std::string connectedHostFromSocket(int fd) const;
    std::uint16_t connectedPortFromSocket(int fd) const;
    std::string localHostFromSocket(int fd) const;
    std::uint16_t localPortFromSocket(int fd) const;
    std::string connectedUrlFromSocketUN(int fd) const;
    std::optional<platform::Bytes> addressOfSocket(int fd, bool peer) const;

    // --- both directions (TidalSocketDirection.cpp) ---
    // Queues a request while the socket is started and not draining; else drops it.
    void enqueue(Direction& dir, TidalPacketRef packet);
    // Makes the next request current and starts it (a TLS marker waits for the other
    // side). False when the queue is empty and the socket is not to close after it.
    bool maybeDequeue(Direction& dir);
    // The current request when it is a read or write (not the TLS marker).
    static TidalRequestPacket* request(const Direction& dir);
    static bool idle(const Direction& dir) { return dir.queue.empty() && !dir.current; }
    float progress(const Direction& dir, long* tag, std::uint64_t* done, std::uint64_t* total) const;
    void endCurrent(Direction& dir);  // drops the current request and its timer
    void setupTimer(Direction& dir, double timeout);
    void doTimeout(Direction& dir);
    void doTimeoutWithExtension(Direction& dir, const std::weak_ptr<TidalPacket>& packet, double extension);

    // --- reading ---
    void queueRead(std::shared_ptr<TidalReadPacket> packet);
    void maybeDequeueRead();
    void doReadData();
    void doReadEOF();
    void completeCurrentRead();
    void flushSSLBuffers();

    // --- writing ---
    void maybeDequeueWrite() { maybeDequeue(writes); }
    void doWriteData();
    void completeCurrentWrite();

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
