#pragma once
// Shared by the dispatch sources only; nothing outside platform/dispatch includes it.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace platform {
class ManualClock;
}

namespace platform::dispatch::detail {

// Serial queues, timers and descriptor readiness run on this context's pool.
asio::io_context& reactor();
// The global queue's own pool, so that blocking work (host lookups) cannot
// starve serial queues and descriptor readiness.
asio::io_context& globalContext();
// Run only by the main thread, inside the main run loop.
asio::io_context& mainContext();

class QueueImpl : public Queue, public std::enable_shared_from_this<QueueImpl> {
public:
    explicit QueueImpl(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void setSpecific(const void* key, void* context) override;
    void* specific(const void* key) const override;

    // Where this queue's timers wait.
    virtual asio::io_context& timerContext() { return reactor(); }
    // True when a timer's expiry already runs on this queue (the main loop), so
    // the firing need not be posted.
    virtual bool timerRunsOnQueue() const { return false; }

private:
    std::string label_;
    mutable std::mutex specificMutex_;
    std::vector<std::pair<const void*, void*>> specifics_;
};

// The calling thread's stack of queues whose work it runs now, innermost last.
// A thread that runs sync work inline holds both queues at once.
class CurrentScope {
public:
    explicit CurrentScope(QueueImpl* q);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
};
bool isOnStack(const QueueImpl* q);
QueueImpl* innermost();
// The innermost serial queue on the calling thread's stack, or nullptr.
QueueImpl* innermostSerial();

// Marks a reactor thread as inside a piece of work, so that a thread stuck in
// one long job gets a helper. Nests; no-op on other threads.
struct WorkMark {
    WorkMark();
    ~WorkMark();
    WorkMark(const WorkMark&) = delete;
    WorkMark& operator=(const WorkMark&) = delete;
};

// Chains short hand-offs on one reactor thread: inside runFollowedByNext, work
// given to runNextOnThisThread runs after the current work, on this thread, up to
// a budget; the rest, or all of it should this thread get stuck, goes to the pool.
// runNextOnThisThread answers false (and leaves the work) elsewhere.
bool runNextOnThisThread(Work& w);
void runFollowedByNext(const std::function<void()>& first);

// Runs work; an exception escaping queue work is a programming error and aborts
// with its message rather than tearing down a pool thread silently.
void invoke(const Work& w) noexcept;

// Manual-clock timers: a registry driven by the clock's advance().
void manualSchedule(ManualClock* clock, const std::shared_ptr<Timer::State>& s);
void manualRemove(Timer::State& s);

}  // namespace platform::dispatch::detail

namespace platform::dispatch {

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    State(double interval, bool repeats, Work fn, QueueRef q);

    void start();
    void cancel();
    // Runs the firing on the timer's queue, unless the generation moved on by then.
    void postFiring(std::uint64_t generation);

    std::mutex mutex;
    double interval = 0;
    bool repeats = false;
    const Work fn;
    const QueueRef queue;
    detail::QueueImpl* const impl;  // null for queues from elsewhere

    // Bumped by start, reschedule and cancel: firings of an older generation drop.
    std::uint64_t generation = 0;
    bool valid = false;
    // after() has no owner; while its wait is pending it keeps itself alive.
    bool ownerless = false;
    std::shared_ptr<State> keepAlive;

    // System clock.
    std::unique_ptr<asio::steady_timer> timer;
    std::chrono::steady_clock::time_point due;

    // Manual clock.
    ManualClock* manualClock = nullptr;
    bool inManual = false;
    double manualDue = 0;
    std::uint64_t manualSeq = 0;

private:
    void stopLocked();
    void armLocked();
    void onExpiry(std::uint64_t generation);
};

}  // namespace platform::dispatch
