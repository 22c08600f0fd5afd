#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dispatch/Internal.h"

namespace platform::dispatch::detail {

namespace {

// A context with its own threads. Leaked on purpose, threads detached: work may
// still be queued when the process exits, and static destructors must not race a
// joined-or-not pool.
struct Pool {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};

    Pool(unsigned count, const char* name) {
        for (unsigned i = 0; i < count; ++i) {
            std::thread t([this, name, i] {
                std::string n = std::string(name) + "-" + std::to_string(i);
                pthread_setname_np(pthread_self(), n.c_str());
                io.run();
            });
            t.detach();
        }
    }
};

unsigned poolSize() {
    unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(hw, 2u, 4u);
}

Pool& reactorPool() {
    static Pool* pool = [] {
        auto* p = new Pool(poolSize(), "sf-reactor");
        // Stops handing out work at exit; a handler already running finishes.
        std::atexit([] { reactorPool().io.stop(); });
        return p;
    }();
    return *pool;
}

Pool& globalPool() {
    static Pool* pool = [] {
        auto* p = new Pool(poolSize(), "sf-global");
        std::atexit([] { globalPool().io.stop(); });
        return p;
    }();
    return *pool;
}

}  // namespace

asio::io_context& reactor() { return reactorPool().io; }
asio::io_context& globalContext() { return globalPool().io; }

asio::io_context& mainContext() {
    struct Main {
        asio::io_context io;
        // Never runs out of work: the loop waits for posts instead of returning.
        asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    };
    static Main* main = new Main;
    return main->io;
}

}  // namespace platform::dispatch::detail
