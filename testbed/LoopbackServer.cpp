#include "testbed/LoopbackServer.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

namespace testbed {

namespace {

// One thread per accepted connection; shutdown() waits for all of them.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(m_);
        ++running_;
        std::thread([this, fn = std::move(fn)] {
            fn();
            std::lock_guard done(m_);
            if (--running_ == 0) cv_.notify_all();
        }).detach();
    }

    void shutdown() override {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return running_ == 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int running_ = 0;
};

int localPort(int fd, bool* connected) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
    if (ss.ss_family != AF_INET) return -1;
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    *connected = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
    return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

// The library lets a handler thread wait out its keep-alive time on an idle
// connection; shutting the accepted sockets down ends those waits at once.
void shutDownConnectionsOf(int port) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
        bool connected = false;
        if (localPort(int(fd), &connected) == port && connected) ::shutdown(int(fd), SHUT_RDWR);
    }
    ::closedir(dir);
}

}  // namespace

LoopbackServer::LoopbackServer() {
    new_task_queue = [] { return new ThreadPerConnection; };
    set_keep_alive_max_count(1000);
    set_keep_alive_timeout(5);
    // Headers and body go out in separate writes; no waiting for delayed ACKs.
    set_tcp_nodelay(true);
    // The library's default shares the port with any other socket that asks
    // (SO_REUSEPORT): a second testbed would bind a port the first one serves
    // and split its clients. A port in use must refuse the bind.
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

LoopbackServer::~LoopbackServer() { shutdown(); }

int LoopbackServer::bindLoopback(int port) {
    const int got = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
    if (got <= 0) return -1;
    // The library listens with a backlog of 5: too few for a burst of clients.
    ::listen(svr_sock_, 1024);
    port_ = got;
    return got;
}

void LoopbackServer::startServing() {
    {
        std::lock_guard lock(sleepM_);
        stopping_ = false;
    }
    served_ = false;
    thread_ = std::thread([this] {
        listen_after_bind();
        served_ = true;
    });
    // stop() before the loop runs would be lost.
    while (!is_running() && !served_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::shutdown() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(sleepM_);
        stopping_ = true;
    }
    sleepCv_.notify_all();
    stop();
    // Again until the serving thread ends: a connection accepted just before the
    // stop may still be waiting for its first request.
    while (!served_) {
        shutDownConnectionsOf(port_);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_.join();
}

bool LoopbackServer::sleepFor(double seconds) {
    std::unique_lock lock(sleepM_);
    return !sleepCv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

void LoopbackServer::hold() {
    std::lock_guard lock(sleepM_);
    holding_ = true;
}

void LoopbackServer::release() {
    {
        std::lock_guard lock(sleepM_);
        holding_ = false;
    }
    sleepCv_.notify_all();
}

bool LoopbackServer::waitWhileHeld() {
    std::unique_lock lock(sleepM_);
    ++held_;
    sleepCv_.wait(lock, [&] { return stopping_ || !holding_; });
    --held_;
    return !stopping_;
}

std::size_t LoopbackServer::heldCount() const {
    std::lock_guard lock(sleepM_);
    return held_;
}

}  // namespace testbed
