// The socket object: creation and teardown, the queue rule, delegate and settings,
// closing and the connection details.

#include "net/TidalSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "net/TidalSocketImpl.h"
#include "net/TidalSocketTLS.h"

namespace net {

// ---------------------------------------------------------------------------
// Impl basics

TidalSocket::Impl::Impl(TidalSocket* owner) : q(owner) {}
TidalSocket::Impl::~Impl() = default;

// True only while the current queue carries a non-null value for this socket's key. The
// constructor sets that value and the destructor clears it.
bool TidalSocket::Impl::onSocketQueue() const {
    return dispatch::Queue::getSpecific(&isOnSocketQueueOrTargetQueueKey) != nullptr;
}

// Runs the work inline when the caller is already on the socket queue, so nested calls do not wait
// on the queue they occupy. Elsewhere it blocks until the socket queue has run the work, which
// lets callers capture locals by reference.
void TidalSocket::Impl::sync(const std::function<void()>& work) const {
    if (onSocketQueue())
        work();
    else
        socketQueue->sync(work);
}

// Always queues the work, even when called on the socket queue. The block holds the owning
// pointer, so the socket outlives it. When self() yields nothing, the work is dropped unrun.
void TidalSocket::Impl::async(std::function<void(Impl&)> work) {
    auto s = self();
    if (!s) return;
    socketQueue->async([s, work = std::move(work)] { work(*s->d_); });
}

// Used by the setters. On the socket queue the change lands at once; elsewhere it is queued
// without waiting. Because the queue is serial, a later sync call from the same thread still runs
// after it.
void TidalSocket::Impl::apply(std::function<void(Impl&)> change) {
    if (onSocketQueue())
        change(*this);
    else
        async(std::move(change));
}

// Cancels t, then moves t's reference into an empty block queued on the socket queue. The timer is
// released only after the current block returns, and t is left empty either way.
void TidalSocket::Impl::dropTimer(std::shared_ptr<dispatch::Timer>& t) {
    if (!t) return;
    t->cancel();
    // The timer may be the one whose handler is running right now.
    socketQueue->async([t = std::move(t)] {});
    t.reset();
}

// Same pattern as dropTimer, for descriptor sources. For accept sources, the cancel handler set in
// makeAcceptSource is what closes the descriptor.
void TidalSocket::Impl::dropSource(dispatch::FdSourceRef& s) {
    if (!s) return;
    s->cancel();
    socketQueue->async([s = std::move(s)] {});
    s.reset();
}

// Order of preference is IPv4, then IPv6, then Unix-domain. After closeWithError all three are -1,
// so the result is -1.
int TidalSocket::Impl::currentFD() const {
    if (socket4FD != -1) return socket4FD;
    if (socket6FD != -1) return socket6FD;
    return socketUN;
}

// Ignores the Unix-domain descriptor and gives -1 when only that one is open.
int TidalSocket::Impl::ipFD() const { return socket4FD != -1 ? socket4FD : socket6FD; }

// ---------------------------------------------------------------------------
// Creation and destruction

TidalSocket::TidalSocket(const DelegateRef& delegate, QueueRef delegateQueue, QueueRef socketQueue)
    : d_(std::make_unique<Impl>(this)) {
    d_->delegate = delegate;
    d_->delegateQueue = std::move(delegateQueue);
    // When no socket queue is given, each socket gets its own serial queue, so sockets created
    // this way never share one.
    d_->socketQueue = socketQueue ? std::move(socketQueue) : dispatch::SerialQueue("TidalSocket");
    // Tags the queue with this Impl's own address as key and value; onSocketQueue tests for
    // exactly this key, so code running for another socket on a shared queue does not count as
    // being on this one.
    d_->socketQueue->setSpecific(&d_->isOnSocketQueueOrTargetQueueKey, d_.get());
}

std::shared_ptr<TidalSocket> TidalSocket::create() { return create(nullptr, nullptr, nullptr); }
std::shared_ptr<TidalSocket> TidalSocket::create(QueueRef socketQueue) {
    return create(nullptr, nullptr, std::move(socketQueue));
}
std::shared_ptr<TidalSocket> TidalSocket::create(const DelegateRef& delegate, QueueRef delegateQueue) {
    return create(delegate, std::move(delegateQueue), nullptr);
}
std::shared_ptr<TidalSocket> TidalSocket::create(const DelegateRef& delegate, QueueRef delegateQueue,
                                                 QueueRef socketQueue) {
    // Uses new because the constructor is private, which make_shared cannot reach. Owning the
    // object through shared_ptr is what lets queued work hold it.
    return std::shared_ptr<TidalSocket>(new TidalSocket(delegate, std::move(delegateQueue), std::move(socketQueue)));
}

// Sets kDealloc before closing; closeWithError keeps only that bit of flags. The delegate and its
// queue are dropped afterwards, so the disconnect notice is raised while both are still set.
TidalSocket::~TidalSocket() {
    Impl* d = d_.get();
    d->sync([d] {
        d->flags |= kDealloc;
        d->closeWithError(nullptr);
        d->delegate.reset();
        d->delegateQueue.reset();
    });
    // The key's address may be reused by a later socket on a shared queue.
    d->socketQueue->setSpecific(&d->isOnSocketQueueOrTargetQueueKey, nullptr);
}

// ---------------------------------------------------------------------------
// Delegate, delegate queue, settings, user data

TidalSocket::DelegateRef TidalSocket::delegate() const {
    // Gives null when the delegate has already been destroyed.
    return d_->query([d = d_.get()] { return d->delegate.lock(); });
}

void TidalSocket::setDelegate(const DelegateRef& delegate) {
    // Stored weakly: the socket never keeps its delegate alive.
    std::weak_ptr<TidalSocketDelegate> w = delegate;
    d_->apply([w](Impl& d) { d.delegate = w; });
}

void TidalSocket::synchronouslySetDelegate(const DelegateRef& delegate) {
    // Captures by reference because sync returns only after the block has run.
    d_->sync([&] { d_->delegate = delegate; });
}

TidalSocket::QueueRef TidalSocket::delegateQueue() const {
    return d_->query([d = d_.get()] { return d->delegateQueue; });
}

void TidalSocket::setDelegateQueue(QueueRef queue) {
    d_->apply([queue](Impl& d) { d.delegateQueue = queue; });
}

void TidalSocket::synchronouslySetDelegateQueue(QueueRef queue) {
    d_->sync([&] { d_->delegateQueue = queue; });
}

// Either out-pointer may be null; both values are read in one block so they form a consistent
// pair.
void TidalSocket::getDelegate(DelegateRef* delegate, QueueRef* delegateQueue) const {
    d_->sync([&] {
        if (delegate) *delegate = d_->delegate.lock();
        if (delegateQueue) *delegateQueue = d_->delegateQueue;
    });
}

void TidalSocket::setDelegate(const DelegateRef& delegate, QueueRef queue) {
    std::weak_ptr<TidalSocketDelegate> w = delegate;
    d_->apply([w, queue](Impl& d) {
        d.delegate = w;
        d.delegateQueue = queue;
    });
}

void TidalSocket::synchronouslySetDelegate(const DelegateRef& delegate, QueueRef queue) {
    d_->sync([&] {
        d_->delegate = delegate;
        d_->delegateQueue = queue;
    });
}

namespace {
// The settings are stored as "disabled" bits, so the public getters report a cleared bit as true.
// For example, setIPv4Enabled(false) sets kIPv4Disabled, and isIPv4Enabled then returns false.
bool configBitClear(TidalSocket::Impl& d, std::uint16_t bit) {
    return d.query([&d, bit] { return (d.config & bit) == 0; });
}
void setConfigBit(TidalSocket::Impl& d, std::uint16_t bit, bool set) {
    // The mask is cast back to 16 bits because ~ promotes bit to int.
    d.apply([bit, set](TidalSocket::Impl& i) {
        if (set)
            i.config |= bit;
        else
            i.config &= std::uint16_t(~bit);
    });
}
}  // namespace

bool TidalSocket::isIPv4Enabled() const { return configBitClear(*d_, kIPv4Disabled); }
void TidalSocket::setIPv4Enabled(bool flag) { setConfigBit(*d_, kIPv4Disabled, !flag); }
bool TidalSocket::isIPv6Enabled() const { return configBitClear(*d_, kIPv6Disabled); }
void TidalSocket::setIPv6Enabled(bool flag) { setConfigBit(*d_, kIPv6Disabled, !flag); }
// Preference is stored inverted: IPv4 is preferred while kPreferIPv6 is clear.
bool TidalSocket::isIPv4PreferredOverIPv6() const { return configBitClear(*d_, kPreferIPv6); }
void TidalSocket::setIPv4PreferredOverIPv6(bool flag) { setConfigBit(*d_, kPreferIPv6, !flag); }
// Auto-disconnect is on while half-duplex is not allowed, i.e. while that bit is clear.
bool TidalSocket::autoDisconnectOnClosedReadStream() const { return configBitClear(*d_, kAllowHalfDuplexConnection); }
void TidalSocket::setAutoDisconnectOnClosedReadStream(bool flag) {
    setConfigBit(*d_, kAllowHalfDuplexConnection, !flag);
}

std::shared_ptr<void> TidalSocket::userData() const {
    return d_->query([d = d_.get()] { return d->userData; });
}

void TidalSocket::setUserData(std::shared_ptr<void> data) {
    d_->apply([data](Impl& d) {
        // Compares pointer identity, not the data pointed to.
        if (d.userData != data) d.userData = data;
    });
}

std::uint64_t TidalSocket::maxReadLength() const {
    return d_->query([d = d_.get()] { return d->maxReadLength; });
}

void TidalSocket::setMaxReadLength(std::uint64_t length) {
    // Unlike the other setters this one waits, so the new limit applies to any read queued
    // afterwards.
    d_->sync([&] { d_->maxReadLength = length; });
}

// ---------------------------------------------------------------------------
// Closing

void TidalSocket::disconnect() {
    // A socket that never started is left untouched, so it sends no disconnect notice.
    d_->sync([&] {
        if (d_->flags & kSocketStarted) d_->closeWithError(nullptr);
    });
}

namespace {
// Always queued, never run inline. New reads and writes are forbidden, and the given directions
// are marked for draining. maybeClose closes at once if those directions are already idle; a
// socket that is not started is left as is.
void disconnectAfter(TidalSocket::Impl& d, std::uint32_t bits) {
    d.async([bits](TidalSocket::Impl& i) {
        if (i.flags & kSocketStarted) {
            i.flags |= kForbidReadsWrites | bits;
            i.maybeClose();
        }
    });
}
}  // namespace

void TidalSocket::disconnectAfterReading() { disconnectAfter(*d_, kDisconnectAfterReads); }
void TidalSocket::disconnectAfterWriting() { disconnectAfter(*d_, kDisconnectAfterWrites); }
void TidalSocket::disconnectAfterReadingAndWriting() {
    disconnectAfter(*d_, kDisconnectAfterReads | kDisconnectAfterWrites);
}

// Only directions whose closeAfterFlag is set are checked. If only writes are flagged, the socket
// closes as soon as writes go idle, even while a read is still pending.
void TidalSocket::Impl::maybeClose() {
    SF_DCHECK(onSocketQueue());
    // Closes once every side that was to be drained first is idle.
    if (!(flags & (reads.closeAfterFlag | writes.closeAfterFlag))) return;
    for (const Direction* dir : {&reads, &writes})
        if ((flags & dir->closeAfterFlag) && !idle(*dir)) return;
    closeWithError(nullptr);
}

void TidalSocket::Impl::emptyQueues() {
    SF_DCHECK(onSocketQueue());
    reads.queue.clear();
    writes.queue.clear();
}

// The order of steps matters. Timers and current operations end first, then queues, buffers and
// TLS state are cleared, and only then are descriptors released.
void TidalSocket::Impl::closeWithError(ErrorRef err) {
    SF_DCHECK(onSocketQueue());
    endConnectTimeout();
    for (Direction* dir : {&reads, &writes})
        if (dir->current) endCurrent(*dir);
    emptyQueues();
    preBuffer.reset();

    if (sslPreBuffer) sslPreBuffer->reset();
    sslErrCode = lastSSLHandshakeError = 0;
    closeTLS();

    connecting = false;
    // With no source alive, the descriptors are closed here directly; otherwise closing is left to
    // the sources' cancel handlers.
    if (!accept4Source && !accept6Source && !acceptUNSource && !reads.source && !writes.source) {
        if (socket4FD != -1) ::close(socket4FD);
        if (socket6FD != -1) ::close(socket6FD);
        if (socketUN != -1) {
            ::close(socketUN);
            if (!socketUrl.empty()) {
                struct stat st {};
                // The path is removed only if it is still a socket, so a different file that
                // replaced it stays.
                if (::lstat(socketUrl.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socketUrl.c_str());
            }
        }
        socketUrl.clear();
    } else {
        // The cancel handlers close the descriptors once they have left the reactor.
        dropSource(accept4Source);
        dropSource(accept6Source);
        dropSource(acceptUNSource);
        dropSource(reads.source);
        dropSource(writes.source);
    }
    // Both branches leave every descriptor field at -1, which currentFD and the getters read as
    // "none".
    socket4FD = socket6FD = socketUN = -1;

    // Must be read before flags is cleared on the next lines.
    bool wasStarted = flags & kSocketStarted;
    socketFDBytesAvailable = 0;
    // Keeps only kDealloc, so kSocketStarted and kConnected are both cleared.
    flags &= kDealloc;
    sslWriteCachedLength = 0;

    // Only a socket that had started is reported as disconnected.
    if (wasStarted) {
        notify([err](TidalSocketDelegate& d, const TidalSocketRef& sock) { d.socketDidDisconnect(sock, err); });
    }
}

// ---------------------------------------------------------------------------
// Connection details

bool TidalSocket::isDisconnected() const {
    return d_->query([d = d_.get()] { return (d->flags & kSocketStarted) == 0; });
}

bool TidalSocket::isConnected() const {
    return d_->query([d = d_.get()] { return (d->flags & kConnected) != 0; });
}

// Returns the raw sockaddr bytes, trimmed to the length the call reported. The min guards against
// a reported length larger than the buffer. For IPv4 this gives a sockaddr_in's bytes.
std::optional<platform::Bytes> TidalSocket::Impl::addressOfSocket(int fd, bool peer) const {
    if (fd == -1) return std::nullopt;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (r < 0) return std::nullopt;
    auto* p = reinterpret_cast<const std::uint8_t*>(&ss);
    return platform::Bytes(p, p + std::min<socklen_t>(len, sizeof ss));
}

std::string TidalSocket::Impl::connectedHostFromSocket(int fd) const {
    auto a = addressOfSocket(fd, true);
    std::string host;
    // A failed lookup or a failed parse gives an empty string; the port helpers give 0 the same
    // way.
    if (a && TidalSocket::getHost(&host, nullptr, *a)) return host;
    return {};
}

std::uint16_t TidalSocket::Impl::connectedPortFromSocket(int fd) const {
    auto a = addressOfSocket(fd, true);
    std::uint16_t port = 0;
    if (a && TidalSocket::getHost(nullptr, &port, *a)) return port;
    return 0;
}

std::string TidalSocket::Impl::localHostFromSocket(int fd) const {
    auto a = addressOfSocket(fd, false);
    std::string host;
    if (a && TidalSocket::getHost(&host, nullptr, *a)) return host;
    return {};
}

std::uint16_t TidalSocket::Impl::localPortFromSocket(int fd) const {
    auto a = addressOfSocket(fd, false);
    std::uint16_t port = 0;
    if (a && TidalSocket::getHost(nullptr, &port, *a)) return port;
    return 0;
}

std::string TidalSocket::Impl::connectedUrlFromSocketUN(int fd) const {
    sockaddr_un sun{};
    socklen_t len = sizeof sun;
    // The peer address of a Unix-domain socket is read straight into a sockaddr_un and turned into
    // a URL.
    if (fd == -1 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&sun), &len) < 0) return {};
    return TidalSocket::urlFromSockaddrUN(sun);
}

// The IP getters read socket4FD, else socket6FD; the helpers answer empty for -1.
std::string TidalSocket::connectedHost() const {
    return d_->query([d = d_.get()] { return d->connectedHostFromSocket(d->ipFD()); });
}

std::uint16_t TidalSocket::connectedPort() const {
    return d_->query([d = d_.get()] { return d->connectedPortFromSocket(d->ipFD()); });
}

std::string TidalSocket::connectedUrl() const {
    return d_->query([d = d_.get()] { return d->connectedUrlFromSocketUN(d->socketUN); });
}

std::string TidalSocket::localHost() const {
    return d_->query([d = d_.get()] { return d->localHostFromSocket(d->ipFD()); });
}

std::uint16_t TidalSocket::localPort() const {
    return d_->query([d = d_.get()] { return d->localPortFromSocket(d->ipFD()); });
}

std::optional<platform::Bytes> TidalSocket::connectedAddress() const {
    return d_->query([d = d_.get()] { return d->addressOfSocket(d->ipFD(), true); });
}

std::optional<platform::Bytes> TidalSocket::localAddress() const {
    return d_->query([d = d_.get()] { return d->addressOfSocket(d->ipFD(), false); });
}

bool TidalSocket::isIPv4() const {
    return d_->query([d = d_.get()] { return d->socket4FD != -1; });
}

bool TidalSocket::isIPv6() const {
    return d_->query([d = d_.get()] { return d->socket6FD != -1; });
}

bool TidalSocket::isSecure() const {
    return d_->query([d = d_.get()] { return (d->flags & kSocketSecure) != 0; });
}

// ---------------------------------------------------------------------------
// Access for code on the socket queue

void TidalSocket::performBlock(const std::function<void()>& block) { d_->sync(block); }

// These give real values only when called on the socket queue, as inside performBlock; elsewhere
// they give the documented defaults.
int TidalSocket::socketFD() const { return d_->onSocketQueue() ? d_->ipFD() : -1; }
int TidalSocket::socket4FD() const { return d_->onSocketQueue() ? d_->socket4FD : -1; }
int TidalSocket::socket6FD() const { return d_->onSocketQueue() ? d_->socket6FD : -1; }
void* TidalSocket::readStream() const { return nullptr; }
void* TidalSocket::writeStream() const { return nullptr; }
ssl_st* TidalSocket::sslContext() const { return d_->onSocketQueue() ? d_->sslContext : nullptr; }
bool TidalSocket::enableBackgroundingOnSocket() { return false; }
bool TidalSocket::enableBackgroundingOnSocketWithCaveat() { return false; }

}  // namespace net
