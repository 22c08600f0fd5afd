/*
 * Runs a loopback TCP server with one handler thread per accepted connection. start binds and
 * listens, then an accept thread creates a Connection and its worker for each client. connections_
 * and workers_ are shared under m_. stop writes to a wake pipe that stays readable, which ends the
 * accept loop and every wait in readable, readExact and waitUntil; it then hangs up the clients
 * and joins their threads. Reads take deadlines, and sends give up after the ten-second send
 * timeout set at accept.
 */
#include "testbed/TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace testbed {

namespace {
// How long finish keeps reading after it shuts the writing side.
constexpr auto kLinger = std::chrono::seconds(2);
}

TcpServer::Connection::~Connection() {
    // The worker lambda and connections_ both hold the Connection, so the fd is closed only when
    // the last holder lets go.
    if (fd >= 0) ::close(fd);
}

// shutdown rather than close: the fd stays valid for the handler, whose blocked reads and sends
// then fail.
void TcpServer::Connection::hangUp() const { ::shutdown(fd, SHUT_RDWR); }

TcpServer::TcpServer(Handler handler) : handler_(std::move(handler)) {}

TcpServer::~TcpServer() { stop(); }

int TcpServer::start(int port) {
    // A second start only answers the port already in use.
    if (acceptThread_.joinable()) return port_;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    socklen_t len = sizeof addr;
    // The range check runs before bind, because htons would wrap 65536 to 0. Port 0 gets a free
    // port, which getsockname reads back.
    if (port < 0 || port > 65535 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 128) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(fd);
        return -1;
    }
    listenFd_ = fd;
    port_ = ntohs(addr.sin_port);
    // Reset so that a server can be started again after stop.
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return port_;
}

void TcpServer::stop() {
    if (!acceptThread_.joinable()) return;
    stopping_ = true;
    // The pipe stays readable: every wait of every connection ends.
    const char b = 1;
    [[maybe_unused]] auto written = ::write(wake_[1], &b, 1);
    acceptThread_.join();
    // Workers are joined outside the lock because each takes m_ at its end to remove its
    // connection.
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_);
        for (auto& c : connections_) c->hangUp();
        workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.join();
    {
        std::lock_guard lock(m_);
        // Only connections whose handlers have all returned are left here.
        connections_.clear();
    }
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listenFd_ = wake_[0] = wake_[1] = -1;
    port_ = -1;
}

void TcpServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked first, so no client is accepted once stop has begun.
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A client that stops reading must not hold a sending thread forever.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        std::lock_guard lock(m_);
        // Numbers start at 1 and follow accept order.
        c->number = ++accepted_;
        // Threads of finished connections are joined here, so they do not pile up.
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (*it->done) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        connections_.push_back(c);
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, c, done] {
                                handler_(*c);
                                // Hung up even when the handler returns normally, so the client
                                // sees the end at once.
                                c->hangUp();
                                {
                                    std::lock_guard held(m_);
                                    connections_.erase(std::remove(connections_.begin(), connections_.end(), c),
                                                       connections_.end());
                                }
                                *done = true;
                            }),
                            done});
    }
}

// pick runs while m_ is held.
void TcpServer::hangUp(const std::function<bool(const Connection&)>& pick) {
    std::lock_guard lock(m_);
    for (auto& c : connections_)
        if (pick(*c)) c->hangUp();
}

int TcpServer::connectionCount() const {
    std::lock_guard lock(m_);
    return int(connections_.size());
}

bool TcpServer::sendAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE. A send timeout also
        // ends the loop with false.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

bool TcpServer::readable(int fd, SteadyClock::time_point deadline) const {
    for (;;) {
        // Rounding up gives a deadline 0.4 ms away a 1 ms poll rather than none. Long waits are
        // polled in 60-second slices.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int rc = ::poll(fds, 2, int(std::min<std::int64_t>(left.count(), 60'000)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 || fds[1].revents) return false;
        // Hang-ups and errors also count as readable, so the recv that follows reports them.
        if (fds[0].revents) return true;
    }
}

bool TcpServer::readExact(int fd, char* out, std::size_t n, SteadyClock::time_point deadline) const {
    while (n > 0) {
        if (!readable(fd, deadline)) return false;
        const ssize_t r = ::recv(fd, out, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        n -= std::size_t(r);
    }
    return true;
}

// Unlike readable, this consumes what arrives and answers true when the deadline passes. It
// answers false on the client closing, an error, or stop.
bool TcpServer::waitUntil(int fd, SteadyClock::time_point deadline,
                          const std::function<void(std::string_view)>& onData) const {
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Past the deadline it polls without blocking and keeps draining pending data; it returns
        // true only after a poll that finds nothing.
        const int rc = ::poll(fds, 2, int(std::clamp<std::int64_t>(left.count(), 0, 60'000)));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        if (fds[0].revents) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (onData) onData(std::string_view(buf, std::size_t(n)));
            continue;
        }
        if (SteadyClock::now() >= deadline) return true;
    }
}

// The client sees the end of the stream and can read all of it while this drains its input.
// waitUntil's answer is ignored.
void TcpServer::finish(int fd) const {
    ::shutdown(fd, SHUT_WR);
    waitUntil(fd, SteadyClock::now() + kLinger);
}

}  // namespace testbed
