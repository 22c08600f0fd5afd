#pragma once
// An HTTP server on 127.0.0.1 for the testbed's servers: a thread per connection
// (so idle keep-alive connections never hold up others), a deep listen queue, and
// a stop that does not wait for clients to hang up. Included by .cpp files only.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testbed {

class LoopbackServer : public httplib::Server {
public:
    LoopbackServer();
    ~LoopbackServer() override;

    // Binds 127.0.0.1:port (0 picks a free port); answers the port or -1.
    int bindLoopback(int port);
    // Serves on a thread of its own until shutdown().
    void startServing();
    // Stops accepting, ends open connections and waits for every handler.
    void shutdown();
    int boundPort() const { return port_; }
    // A handler's delay that shutdown() cuts short: false when the server stops first.
    bool sleepFor(double seconds);
    // A gate for replies a test holds: hold() closes it, release() opens it, and
    // a handler in waitWhileHeld() goes on once it is open (false when the
    // server stops first).
    void hold();
    void release();
    bool waitWhileHeld();
    // Handlers waiting at the closed gate.
    std::size_t heldCount() const;

private:
    std::thread thread_;
    std::atomic<bool> served_{false};
    int port_ = -1;
    mutable std::mutex sleepM_;
    std::condition_variable sleepCv_;
    bool stopping_ = false;
    bool holding_ = false;
    std::size_t held_ = 0;
};

}  // namespace testbed
