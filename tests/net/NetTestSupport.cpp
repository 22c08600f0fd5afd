/*
 * Implements the socket tests' helpers. A delegate records every socket callback as an Event under
 * a mutex and wakes waiters through a condition variable. A scripted peer accepts one connection
 * on plain blocking sockets in its own thread. Fixtures count open descriptors and live OpenSSL
 * objects. A case builds a ScriptedPeer, gives run() a script, drives its own socket against the
 * peer, then waits on the delegate's events; the peer's destructor releases any waitSignal and
 * joins the thread. NetTest compares descriptor counts taken in SetUp and TearDown, so the WarmUp
 * environment creates the dispatch layer's once-per-process descriptors before the first case.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace nettest {

// Each char maps to one byte and back with no terminator or encoding step, so textOf(bytesOf(s))
// equals s.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ---------------------------------------------------------------------------
// RecordingDelegate

void RecordingDelegate::record(Event e, const TidalSocketRef& sock) {
    // Only the raw pointer is kept, so an Event does not keep its socket alive; tests compare it
    // with their own socket's get().
    e.socket = sock.get();
    // Checked on the thread making the callback, so tests can assert each callback ran on the
    // delegate queue; false when no queue was given.
    e.onDelegateQueue = queue && queue->isCurrent();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
    }
    cv_.notify_all();
}

bool RecordingDelegate::waitFor(const std::function<bool(const std::vector<Event>&)>& pred, double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs under mutex_ once before waiting and on every wake-up, so it sees a
    // stable events_; it must not call events() or count(), which lock the same non-recursive
    // mutex. At the deadline the predicate's last result is returned.
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return pred(events_); });
}

bool RecordingDelegate::waitForCount(Event::Kind kind, std::size_t n, double seconds) {
    return waitFor(
        [&](const std::vector<Event>& ev) {
            std::size_t c = 0;
            // The bool comparison adds 0 or 1 per event.
            for (auto& e : ev) c += e.kind == kind;
            return c >= n;
        },
        seconds);
}

std::size_t RecordingDelegate::count(Event::Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t c = 0;
    for (auto& e : events_) c += e.kind == kind;
    return c;
}

std::vector<Event> RecordingDelegate::events() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers can iterate without holding the lock while new events arrive.
    return events_;
}

std::vector<Event> RecordingDelegate::eventsOf(Event::Kind kind) {
    std::vector<Event> out;
    for (auto& e : events())
        if (e.kind == kind) out.push_back(e);
    return out;
}

void RecordingDelegate::drain() {
    // An empty sync block returns only after the blocks queued before it have run, when the queue
    // is serial like the fixture's.
    queue->sync([] {});
}

platform::dispatch::QueueRef RecordingDelegate::newSocketQueueForConnectionFromAddress(const Bytes&,
                                                                                       const TidalSocketRef&) {
    // Every accepted connection gets the same queue, whatever its address.
    return queueForAccepted;
}

void RecordingDelegate::socketDidAcceptNewSocket(const TidalSocketRef& sock, const TidalSocketRef& newSocket) {
    Event e{Event::Accept};
    record(e, sock);
    // Unless dropAccepted, the delegate keeps a reference to the new socket, so it outlives this
    // callback.
    if (!dropAccepted) {
        std::lock_guard<std::mutex> lock(mutex_);
        accepted.push_back(newSocket);
    }
    if (onAccept) onAccept(newSocket);
}

void RecordingDelegate::socketDidConnectToHost(const TidalSocketRef& sock, const std::string& host,
                                               std::uint16_t port) {
    Event e{Event::Connect};
    e.host = host;
    e.port = port;
    record(e, sock);
}

void RecordingDelegate::socketDidConnectToUrl(const TidalSocketRef& sock, const std::string& url) {
    Event e{Event::ConnectUrl};
    e.url = url;
    record(e, sock);
}

void RecordingDelegate::socketDidReadData(const TidalSocketRef& sock, const net::ReadData& data, long tag) {
    Event e{Event::Read};
    e.tag = tag;
    // Both a byte copy and the ReadData itself are stored, so tests can check the contents and the
    // view separately.
    e.data = data.bytes();
    e.view = data;
    record(e, sock);
    // Runs after the event is recorded and outside the mutex, so the hook may call back into the
    // socket or the delegate.
    if (onRead) onRead(sock, data, tag);
}

void RecordingDelegate::socketDidReadPartialDataOfLength(const TidalSocketRef& sock, std::uint64_t length, long tag) {
    Event e{Event::ReadPartial};
    e.tag = tag;
    e.length = length;
    record(e, sock);
}

void RecordingDelegate::socketDidWriteDataWithTag(const TidalSocketRef& sock, long tag,
                                                  const std::shared_ptr<const Bytes>& data) {
    Event e{Event::Write};
    e.tag = tag;
    e.written = data;
    record(e, sock);
}

void RecordingDelegate::socketDidWritePartialDataOfLength(const TidalSocketRef& sock, std::uint64_t length, long tag) {
    Event e{Event::WritePartial};
    e.tag = tag;
    e.length = length;
    record(e, sock);
}

double RecordingDelegate::socketShouldTimeoutReadWithTag(const TidalSocketRef& sock, long tag, double elapsed,
                                                         std::uint64_t done) {
    Event e{Event::ReadTimeout};
    e.tag = tag;
    e.elapsed = elapsed;
    e.length = done;
    double answer = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each read time-out question takes the next queued extension; once the deque is empty the
        // answer is 0. With {2.5} queued, the first question gets 2.5 and a second gets 0.
        if (!readExtensions.empty()) {
            answer = readExtensions.front();
            readExtensions.pop_front();
        }
    }
    // Recorded after the lock above is released, because record takes the same mutex.
    record(e, sock);
    return answer;
}

double RecordingDelegate::socketShouldTimeoutWriteWithTag(const TidalSocketRef& sock, long tag, double elapsed,
                                                          std::uint64_t done) {
    Event e{Event::WriteTimeout};
    e.tag = tag;
    e.elapsed = elapsed;
    e.length = done;
    double answer = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Same queue discipline as reads: the front answer is consumed, then 0 once the deque is
        // empty.
        if (!writeExtensions.empty()) {
            answer = writeExtensions.front();
            writeExtensions.pop_front();
        }
    }
    record(e, sock);
    return answer;
}

void RecordingDelegate::socketDidCloseReadStream(const TidalSocketRef& sock) {
    record(Event(Event::CloseReadStream), sock);
}

void RecordingDelegate::socketDidDisconnect(const TidalSocketRef& sock, const net::ErrorRef& err) {
    Event e{Event::Disconnect};
    e.error = err;
    record(e, sock);
}

void RecordingDelegate::socketDidSecure(const TidalSocketRef& sock) { record(Event(Event::Secure), sock); }

bool RecordingDelegate::socketDidReceiveTrust(const TidalSocketRef& sock, const net::TidalSocketTrustRef& trust,
                                              std::function<void(bool)> completion) {
    lastTrust = trust;
    record(Event(Event::Trust), sock);
    // With trustAnswer empty the delegate declines and never calls completion.
    if (!trustAnswer) return false;
    // Answer from another thread, as an owner asking a user would.
    std::thread([completion, answer = *trustAnswer] { completion(answer); }).detach();
    return true;
}

// ---------------------------------------------------------------------------
// Peer

PeerConn::~PeerConn() { close(); }

// Loops over partial sends. MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE. An
// error or zero return ends the call quietly, leaving the rest unsent.
void PeerConn::send(const Bytes& b) {
    std::size_t off = 0;
    while (off < b.size()) {
        ssize_t r = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (r <= 0) return;
        off += std::size_t(r);
    }
}

Bytes PeerConn::recv(std::size_t n, double seconds) {
    Bytes out;
    // A single deadline covers the whole call, not each recv.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        // poll waits only for the milliseconds left; a time-out or error ends the loop with
        // whatever has arrived.
        if (::poll(&p, 1, int(left.count())) <= 0) break;
        std::uint8_t buf[65536];
        // Never asks for more than is still missing, so bytes past n stay in the socket for the
        // next call.
        ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// Half of size_t's maximum acts as unbounded, so the loop ends only at end of stream (recv returns
// 0), an error or the deadline.
Bytes PeerConn::recvUntilClosed(double seconds) { return recv(std::size_t(-1) / 2, seconds); }

void PeerConn::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

void PeerConn::close() {
    // Resetting fd_ to -1 makes a second close, such as the destructor's after an explicit one, do
    // nothing.
    if (fd_ != -1) ::close(fd_);
    fd_ = -1;
}

ScriptedPeer::ScriptedPeer(Family family, const std::string& unixPath) : family_(family), path_(unixPath) {
    if (family == Family::Unix) {
        listenFD_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Zero-initialised a plus the size less one leaves a terminating zero; a longer path is
        // cut short.
        std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        ::unlink(path_.c_str());
        if (::bind(listenFD_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "peer bind";
    } else if (family == Family::V6) {
        listenFD_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        // With the port left at 0 the kernel picks a free one, read back through getsockname.
        a.sin6_addr = in6addr_loopback;
        if (::bind(listenFD_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "peer bind";
        socklen_t len = sizeof a;
        ::getsockname(listenFD_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin6_port);
    } else {
        listenFD_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listenFD_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "peer bind";
        socklen_t len = sizeof a;
        ::getsockname(listenFD_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ::listen(listenFD_, 16);
}

ScriptedPeer::~ScriptedPeer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before joining, so a script blocked in waitSignal returns and the peer thread can
        // end.
        released_ = true;
    }
    cv_.notify_all();
    join();
    if (listenFD_ != -1) ::close(listenFD_);
    if (family_ == Family::Unix) ::unlink(path_.c_str());
}

void ScriptedPeer::limitReceiveBuffer(int bytes) {
    // Set on the listener, so that the connection starts with its window.
    if (::setsockopt(listenFD_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) ADD_FAILURE() << "peer SO_RCVBUF";
}

void ScriptedPeer::run(std::function<void(PeerConn&)> script) {
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd p{listenFD_, POLLIN, 0};
        // Waits up to 5000 ms for a connection; without one the script never runs and the thread
        // simply ends.
        if (::poll(&p, 1, 5000) <= 0) return;
        int fd = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // TCP_NODELAY only for TCP, so a script's small writes are sent at once rather than held
        // back by Nagle's algorithm; Unix sockets have no such option.
        if (family_ != Family::Unix) {
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        // conn owns fd and closes it when the script returns.
        PeerConn conn(fd);
        script(conn);
    });
}

void ScriptedPeer::join() {
    if (thread_.joinable()) thread_.join();
}

void ScriptedPeer::signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A counter rather than a flag: signals sent before the script waits are not lost, and
        // each waitSignal uses one up.
        ++signals_;
    }
    cv_.notify_all();
}

void ScriptedPeer::waitSignal() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return signals_ > 0 || released_; });
    // After release with none pending, nothing is taken, so every later wait also returns at once.
    if (signals_ > 0) --signals_;
}

// ---------------------------------------------------------------------------
// Descriptors and fixtures

int openDescriptorCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

namespace {

// One count per kind, in the order of OpenSslObjects.
std::atomic<long> gLiveObjects[4];
// The ex-data value of an object counted at its creation: an object made before
// the hooks does not lower the count when it goes.
int gCounted;

// Bumps the counter for this kind and marks the object's ex-data slot with &gCounted, which
// countFree looks for.
void countNew(void*, void*, CRYPTO_EX_DATA* ad, int index, long kind, void*) {
    ++gLiveObjects[kind];
    CRYPTO_set_ex_data(ad, index, &gCounted);
}

// A copy was counted at its creation like any new object.
int countDup(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** value, int, long, void*) {
    *value = &gCounted;
    // Returning 1 reports a successful duplication to OpenSSL.
    return 1;
}

void countFree(void*, void* value, CRYPTO_EX_DATA*, int, long kind, void*) {
    // Only marked objects lower the count, so one made before the hooks cannot push it below its
    // true value.
    if (value == &gCounted) --gLiveObjects[kind];
}

}  // namespace

OpenSslObjects liveOpenSslObjects() {
    // The static's initialiser runs once, on the first call and thread-safely; counting begins
    // from then.
    static const bool hooked = [] {
        const int classes[] = {CRYPTO_EX_INDEX_X509, CRYPTO_EX_INDEX_EVP_PKEY, CRYPTO_EX_INDEX_BIO,
                               CRYPTO_EX_INDEX_SSL_SESSION};
        for (long kind = 0; kind < 4; ++kind)
            if (CRYPTO_get_ex_new_index(classes[kind], kind, nullptr, countNew, countDup, countFree) < 0) return false;
        return true;
    }();
    if (!hooked) ADD_FAILURE() << "OpenSSL refused the counting hooks";
    // Each counter is read on its own, so the four values together are not one atomic snapshot.
    return {gLiveObjects[0], gLiveObjects[1], gLiveObjects[2], gLiveObjects[3]};
}

std::ostream& operator<<(std::ostream& os, const OpenSslObjects& o) {
    return os << "{X509 " << o.certificates << ", EVP_PKEY " << o.keys << ", BIO " << o.bios << ", SSL_SESSION "
              << o.sessions << "}";
}

namespace {
// Creates what the dispatch layer opens once per process (reactor, pools), so
// that each case's baseline counts only its own descriptors.
class WarmUp : public ::testing::Environment {
public:
    void SetUp() override {
        namespace dispatch = platform::dispatch;
        // Creates a read source, a global-queue block and a timer once, so the reactor and pools
        // they need exist before any case takes its baseline.
        auto q = dispatch::SerialQueue("warm-up");
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        {
            dispatch::FdSource src(sv[0], dispatch::FdSource::Kind::Read, q);
            src.resume();
            src.cancel();
        }
        std::atomic<bool> done{false};
        dispatch::globalQueue()->async([&] { done = true; });
        while (!done) std::this_thread::yield();
        dispatch::Timer t(
            0.001, false, [] {}, q);
        t.start();
        q->sync([] {});
        // Gives the 1 ms timer time to fire, then the second sync lets its handler finish on q.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q->sync([] {});
        ::close(sv[0]);
        ::close(sv[1]);
    }
};
// Registered during static initialisation; gtest takes ownership and calls SetUp once before all
// cases. The pointer exists only for that registration.
const auto* kWarmUp = ::testing::AddGlobalTestEnvironment(new WarmUp);
}  // namespace

void NetTest::SetUp() { baseline = openDescriptorCount(); }

void NetTest::TearDown() {
    // Cancel handlers close descriptors a moment after the close itself.
    int now = openDescriptorCount();
    // Up to 200 retries of 10 ms, about two seconds, before an unequal count is reported.
    for (int i = 0; i < 200 && now != baseline; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = openDescriptorCount();
    }
    EXPECT_EQ(now, baseline) << "descriptors left open";
}

}  // namespace nettest
