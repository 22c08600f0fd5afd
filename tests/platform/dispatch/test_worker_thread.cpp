#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/WorkerThread.h"

using platform::dispatch::WorkerThread;

namespace {

using namespace std::chrono_literals;

std::string threadName() {
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

TEST(WorkerThread, RunsTheBodyOnANamedThreadAndJoinWaitsForIt) {
    struct Case {
        const char* given;
        const char* shown;
    };
    // The system keeps 15 bytes of a name; a longer one is cut, not refused.
    const Case cases[] = {{"sf-export", "sf-export"}, {"sf-a-much-longer-name", "sf-a-much-longe"}};
    for (const Case& c : cases) {
        WorkerThread worker;
        EXPECT_FALSE(worker.joinable());
        std::string seen;
        bool current = false;
        std::atomic<bool> finished{false};
        worker.start(c.given, [&] {
            seen = threadName();
            current = worker.isCurrent();
            std::this_thread::sleep_for(20ms);
            finished = true;
        });
        EXPECT_TRUE(worker.joinable());
        EXPECT_FALSE(worker.isCurrent());
        worker.join();
        EXPECT_TRUE(finished);  // join returned only after the body
        EXPECT_FALSE(worker.joinable());
        EXPECT_EQ(seen, c.shown);
        EXPECT_TRUE(current);
        worker.join();  // nothing to join: no-op

        // Joined, it may run again.
        int second = 0;
        worker.start(c.given, [&] { second = 1; });
        worker.join();
        EXPECT_EQ(second, 1);
    }
}

TEST(WorkerThread, DestroyedByItsOwnBodyItDetachesAndTheBodyFinishes) {
    // The owner is released from inside the body: the destructor runs on the
    // worker's own thread, where joining would wait for itself.
    auto owner = std::make_shared<std::unique_ptr<WorkerThread>>(std::make_unique<WorkerThread>());
    std::promise<bool> ended;
    (*owner)->start("sf-self-owned", [owner, &ended]() mutable {
        owner->reset();
        std::this_thread::sleep_for(5ms);  // the thread goes on without its owner
        ended.set_value(true);
    });
    owner.reset();
    auto f = ended.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(f.get());
}

TEST(WorkerThread, StateHeldOnlyByTheBodyGoesOnTheWorkersThread) {
    // As the media objects do: the body holds the state the worker lives in, and
    // the owner lets go while the body still runs; the state then goes when the
    // body's captures do, on the worker's thread.
    struct State {
        WorkerThread worker;
        std::promise<std::thread::id> destroyedOn;
        ~State() { destroyedOn.set_value(std::this_thread::get_id()); }
    };
    auto state = std::make_shared<State>();
    auto destroyedOn = state->destroyedOn.get_future();
    std::promise<void> go;
    auto goFuture = go.get_future().share();
    std::promise<std::thread::id> workerId;
    auto workerIdFuture = workerId.get_future();
    state->worker.start("sf-state", [state, goFuture, &workerId] {
        workerId.set_value(std::this_thread::get_id());
        goFuture.wait();
    });
    state.reset();
    go.set_value();
    ASSERT_EQ(destroyedOn.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(destroyedOn.get(), workerIdFuture.get());
}

TEST(WorkerThread, MisuseAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            WorkerThread worker;
            worker.start("sf-self-join", [&] { worker.join(); });
            std::this_thread::sleep_for(10s);
        },
        "check failed: !isCurrent\\(\\)");
    EXPECT_DEATH(
        {
            WorkerThread worker;
            std::promise<void> release;
            auto wait = release.get_future().share();
            worker.start("sf-first", [wait] { wait.wait(); });
            worker.start("sf-second", [] {});
        },
        "check failed: !thread_.joinable\\(\\)");
}

}  // namespace
