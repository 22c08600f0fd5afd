#include "platform/dispatch/WorkerThread.h"

#include <pthread.h>

#include <memory>
#include <mutex>

#include "platform/dispatch/Check.h"

namespace platform::dispatch {

WorkerThread::~WorkerThread() {
    if (!thread_.joinable()) return;
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
}

void WorkerThread::start(std::string name, std::function<void()> body) {
    SF_CHECK(!thread_.joinable());
    // Linux keeps 15 bytes of a thread's name; a longer one would be refused whole.
    if (name.size() > 15) name.resize(15);
    // Body waits until thread_ is assigned, so that isCurrent() and a destructor
    // run from inside body see this thread.
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock lock(*gate);
    thread_ = std::thread([gate, name = std::move(name), body = std::move(body)]() mutable {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        { std::lock_guard published(*gate); }
        body();
        // The captures go here, on this thread: the last owner may go with them.
        body = nullptr;
    });
}

void WorkerThread::join() {
    if (!thread_.joinable()) return;
    SF_CHECK(!isCurrent());
    thread_.join();
}

}  // namespace platform::dispatch
