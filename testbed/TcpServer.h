#pragma once
// A TCP server on 127.0.0.1 for the binary broadcast servers: a thread per
// connection, a stop that ends every wait at once, and the socket helpers
// those threads use (every wait ends at a deadline or at the stop).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testbed {

using SteadyClock = std::chrono::steady_clock;

class TcpServer {
public:
    struct Connection {
        int fd = -1;
        std::uint64_t number = 0;         // 1, 2, ... in order of arrival
        std::atomic<std::int64_t> id{0};  // what the login named (live or video id)
        std::atomic<int> role{0};         // the server's own marking
        ~Connection();
        // Ends the connection: reads and writes of both sides fail from now on.
        void hangUp() const;
    };
    using Handler = std::function<void(Connection&)>;

    explicit TcpServer(Handler handler);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free one); the port, or -1.
    int start(int port);
    // Stops accepting, ends every connection and waits for their threads.
    void stop();
    int port() const { return port_; }
    bool stopping() const { return stopping_; }
    // Readable once the server stops: poll it beside a socket.
    int wakeFd() const { return wake_[0]; }

    // Hangs up the connections `pick` chooses.
    void hangUp(const std::function<bool(const Connection&)>& pick);
    int connectionCount() const;

    // ---- Socket helpers for handlers (they return false once the server stops).
    // Whole writes; a peer that stops reading fails them after the send time-out.
    static bool sendAll(int fd, std::string_view bytes);
    // Exactly n bytes before the deadline.
    bool readExact(int fd, char* out, std::size_t n, SteadyClock::time_point deadline) const;
    // True when the socket can be read before the deadline.
    bool readable(int fd, SteadyClock::time_point deadline) const;
    // Sleeps to the deadline; false when the peer hangs up (what it sends meanwhile
    // goes to onData, if given) or the server stops.
    bool waitUntil(int fd, SteadyClock::time_point deadline,
                   const std::function<void(std::string_view)>& onData = nullptr) const;
    // Ends a connection in order: no more writes, then the peer's close or a short
    // wait, so the last bytes are not lost to a reset.
    void finish(int fd) const;

private:
    void acceptLoop();

    Handler handler_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex m_;
    std::vector<std::shared_ptr<Connection>> connections_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
    std::uint64_t accepted_ = 0;
};

}  // namespace testbed
