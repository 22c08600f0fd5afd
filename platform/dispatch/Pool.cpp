#include <pthread.h>

#include <algorithm>
#include <asio/defer.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Internal.h"

namespace platform::dispatch::detail {

namespace {

// A pool's threads, waited for at exit once the pool stops: none is still
// running the app's work while the process's exit handlers and destructors
// run. A thread stuck in work that the exiting process will never answer is
// left running after the limit.
class ExitJoinedThreads {
public:
    void start(std::function<void()> body) {
        slots_.push_back(std::make_unique<Slot>());
        Slot* slot = slots_.back().get();
        slot->thread = std::thread([this, slot, body = std::move(body)] {
            body();
            std::lock_guard lock(m_);
            slot->ended = true;
            cv_.notify_all();
        });
    }

    void joinEnded(std::chrono::milliseconds limit) {
        std::vector<Slot*> ended;
        {
            std::unique_lock lock(m_);
            cv_.wait_for(lock, limit, [&] {
                return std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return s->ended; });
            });
            for (auto& s : slots_)
                if (s->ended && s->thread.joinable()) ended.push_back(s.get());
        }
        for (Slot* s : ended) s->thread.join();
    }

private:
    struct Slot {
        std::thread thread;
        bool ended = false;  // under m_
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Slot>> slots_;  // filled before any thread can end
};

constexpr auto kExitJoinLimit = std::chrono::seconds(1);

// A context with its own threads. Leaked on purpose: static destructors must not
// race the pool's own destruction.
struct Pool {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    ExitJoinedThreads threads;

    Pool(unsigned count, const char* name) {
        for (unsigned i = 0; i < count; ++i) {
            threads.start([this, name, i] {
                std::string n = std::string(name) + "-" + std::to_string(i);
                pthread_setname_np(pthread_self(), n.c_str());
                io.run();
            });
        }
    }
};

unsigned poolSize() {
    unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(hw, 2u, 4u);
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One thread runs the reactor and all work, so that readiness, the socket's queue
// and its delegate's queue hand work to each other without waking a sleeping
// thread (and without moving buffers between cores). Helpers stay parked until
// every running thread has been stuck in one piece of work for a while (a long
// job, a blocking wait); then one joins in, and parks again once another running
// thread is free.
struct ReactorPool {
    struct Slot {
        std::atomic<std::int64_t> busySince{0};  // 0: between pieces of work
        std::atomic<bool> running{false};
        // Work chained to run next on this thread (see runNextOnThisThread).
        std::mutex nextMutex;
        std::deque<Work> next;
    };

    static constexpr auto kStuck = std::chrono::milliseconds(2);
    static constexpr auto kTick = std::chrono::milliseconds(1);
    static constexpr unsigned kMaxThreads = 16;
    static constexpr int kChained = 64;

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    const unsigned count;
    Slot slots[kMaxThreads];

    std::mutex mutex;
    std::condition_variable helperCv;
    unsigned wanted = 0;  // helpers asked to run and not yet running

    // The watcher sleeps for good while no running thread is in work.
    std::atomic<bool> watcherAsleep{false};
    std::mutex watcherMutex;
    std::condition_variable watcherCv;

    ExitJoinedThreads threads;

    explicit ReactorPool(unsigned n) : count(std::clamp(n, 2u, kMaxThreads)) {
        slots[0].running = true;
        threads.start([this] {
            pthread_setname_np(pthread_self(), "sf-reactor-0");
            tSlot = &slots[0];
            io.run();
        });
        for (unsigned i = 1; i < count; ++i) {
            threads.start([this, i] {
                const std::string name = "sf-reactor-" + std::to_string(i);
                pthread_setname_np(pthread_self(), name.c_str());
                tSlot = &slots[i];
                helper(slots[i]);
            });
        }
        threads.start([this] {
            // 15 bytes at most, or the name is refused.
            pthread_setname_np(pthread_self(), "sf-reactor-w");
            watch();
        });
    }

    // Stops handing out work; a handler already running finishes, then every
    // thread ends and is waited for.
    void stopAndJoin() {
        io.stop();
        {
            std::lock_guard lock(mutex);
            helperCv.notify_all();
        }
        {
            std::lock_guard lock(watcherMutex);
            watcherCv.notify_all();
        }
        threads.joinEnded(kExitJoinLimit);
    }

    bool stuck(const Slot& s, std::int64_t now) const {
        auto since = s.busySince.load();
        return since != 0 && now - since >= std::chrono::nanoseconds(kStuck).count();
    }

    // True when some running thread other than self can take new work.
    bool someoneFree(const Slot* self) const {
        auto now = nowNs();
        for (unsigned i = 0; i < count; ++i) {
            const Slot& s = slots[i];
            if (&s != self && s.running.load() && !stuck(s, now)) return true;
        }
        return false;
    }

    void helper(Slot& self) {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                helperCv.wait(lock, [&] { return wanted > 0 || io.stopped(); });
                if (io.stopped()) return;
                --wanted;
                self.running = true;
            }
            while (!io.stopped()) {
                io.run_one_for(kTick);
                if (someoneFree(&self)) break;
            }
            self.running = false;
            if (io.stopped()) return;
            // Work this thread deferred waits in the shared queue without a wake-up
            // of its own: wake a running thread for it.
            asio::post(io, [] {});
        }
    }

    void watch() {
        for (;;) {
            if (io.stopped()) return;
            std::this_thread::sleep_for(kTick);
            auto now = nowNs();
            bool anyBusy = false, anyFree = false, parked = false;
            for (unsigned i = 0; i < count; ++i) {
                Slot& s = slots[i];
                if (!s.running.load()) {
                    parked = true;
                    continue;
                }
                if (s.busySince.load() != 0) anyBusy = true;
                if (!stuck(s, now)) {
                    anyFree = true;
                } else {
                    // What waits to run after the stuck work goes to the pool.
                    std::deque<Work> taken;
                    {
                        std::lock_guard lock(s.nextMutex);
                        taken.swap(s.next);
                    }
                    for (auto& w : taken) asio::post(io, std::move(w));
                }
            }
            if (!anyFree && parked) {
                std::lock_guard lock(mutex);
                if (wanted == 0) {
                    wanted = 1;
                    helperCv.notify_one();
                }
                continue;
            }
            if (anyBusy) continue;
            // Nothing in work: sleep until some thread starts work.
            watcherAsleep = true;
            bool busyNow = false;
            for (unsigned i = 0; i < count; ++i)
                if (slots[i].busySince.load() != 0) busyNow = true;
            if (busyNow) {
                watcherAsleep = false;
                continue;
            }
            std::unique_lock lock(watcherMutex);
            watcherCv.wait(lock, [&] { return !watcherAsleep.load() || io.stopped(); });
        }
    }

    void begin(Slot& s) {
        s.busySince = nowNs();
        if (watcherAsleep.load() && watcherAsleep.exchange(false)) {
            std::lock_guard lock(watcherMutex);
            watcherCv.notify_one();
        }
    }
    void end(Slot& s) { s.busySince.store(0, std::memory_order_release); }

    static thread_local Slot* tSlot;
};

thread_local ReactorPool::Slot* ReactorPool::tSlot = nullptr;
thread_local int tDepth = 0;
thread_local bool tChaining = false;

ReactorPool& reactorPool() {
    static ReactorPool* pool = [] {
        auto* p = new ReactorPool(poolSize());
        std::atexit([] { reactorPool().stopAndJoin(); });
        return p;
    }();
    return *pool;
}

Pool& globalPool() {
    static Pool* pool = [] {
        auto* p = new Pool(poolSize(), "sf-global");
        // Stops handing out work at exit; a handler already running finishes.
        std::atexit([] {
            auto& g = globalPool();
            g.io.stop();
            g.threads.joinEnded(kExitJoinLimit);
        });
        return p;
    }();
    return *pool;
}

}  // namespace

WorkMark::WorkMark() {
    if (tDepth++ == 0 && ReactorPool::tSlot) reactorPool().begin(*ReactorPool::tSlot);
}

WorkMark::~WorkMark() {
    if (--tDepth == 0 && ReactorPool::tSlot) reactorPool().end(*ReactorPool::tSlot);
}

bool runNextOnThisThread(Work& w) {
    auto* slot = ReactorPool::tSlot;
    if (!slot || !tChaining) return false;
    std::lock_guard lock(slot->nextMutex);
    slot->next.push_back(std::move(w));
    return true;
}

void runFollowedByNext(const std::function<void()>& first) {
    auto* slot = ReactorPool::tSlot;
    if (!slot || tChaining) {
        first();
        return;
    }
    tChaining = true;
    first();
    for (int n = 0; n < ReactorPool::kChained; ++n) {
        Work w;
        {
            std::lock_guard lock(slot->nextMutex);
            if (slot->next.empty()) break;
            w = std::move(slot->next.front());
            slot->next.pop_front();
        }
        w();
    }
    tChaining = false;
    std::deque<Work> rest;
    {
        std::lock_guard lock(slot->nextMutex);
        rest.swap(slot->next);
    }
    for (auto& w : rest) asio::defer(reactorPool().io, std::move(w));
}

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
