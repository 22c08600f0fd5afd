/*
 * Gives the process one main queue whose work runs wherever the main context is run, normally the
 * main thread. async only posts. sync runs inline on the main thread and otherwise posts and
 * blocks until the work has run. Timers on this queue wait on the main context itself, so their
 * expiry is already on the queue's thread.
 */
#include <asio/post.hpp>
#include <condition_variable>

#include "platform/dispatch/Internal.h"

namespace platform::dispatch {

namespace {

class MainQueueImpl final : public detail::QueueImpl {
public:
    MainQueueImpl() : QueueImpl("main") {}

    void async(Work w) override {
        asio::post(detail::mainContext(), [w = std::move(w)] { detail::invoke(w); });
    }

    void sync(Work w) override {
        // The main thread holds the main queue whenever it runs anything.
        if (isMainThread()) {
            detail::CurrentScope scope(this);
            detail::invoke(w);
            return;
        }
        // The posted lambda takes these locals by reference. That holds up only because this
        // caller blocks below until done is set.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        asio::post(detail::mainContext(), [&] {
            detail::invoke(w);
            std::lock_guard lock(m);
            done = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }

    bool isCurrent() const override { return isMainThread(); }

    asio::io_context& timerContext() override { return detail::mainContext(); }
    bool timerRunsOnQueue() const override { return true; }
};

}  // namespace

QueueRef mainQueue() {
    // Leaked: work posted at exit may still name it.
    static auto* q = new std::shared_ptr<MainQueueImpl>(std::make_shared<MainQueueImpl>());
    return *q;
}

}  // namespace platform::dispatch
