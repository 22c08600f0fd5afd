#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

using namespace platform::dispatch;

namespace {

constexpr double kWait = 10.0;  // generous: only a failure waits this long

TEST(SerialQueue, RunsInOrderOneAtATimeUnderLoadFromManyThreads) {
    auto q = SerialQueue("load");
    constexpr int kThreads = 8, kPerThread = 2000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Unsynchronised on purpose: the queue's exclusion is what protects it.
    std::vector<int> lastSeen(kThreads, -1);
    bool outOfOrder = false;
    int ran = 0;

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                Work w = [&, t, i] {
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    if (lastSeen[t] != i - 1) outOfOrder = true;
                    lastSeen[t] = i;
                    ++ran;
                    inside.fetch_sub(1);
                };
                // Some sync calls mixed in: they take the queue over from its drainer.
                if (i % 100 == 0)
                    q->sync(std::move(w));
                else
                    q->async(std::move(w));
            }
        });
    }
    for (auto& p : producers) p.join();
    q->sync([] {});  // FIFO: everything before it has run

    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(outOfOrder);
    EXPECT_EQ(ran, kThreads * kPerThread);
}

TEST(SerialQueue, SyncRunsInlineWhenAlreadyOnTheQueue) {
    auto q = SerialQueue("inline");
    std::atomic<bool> inner{false};
    q->sync([&] {
        EXPECT_TRUE(q->isCurrent());
        q->sync([&] { inner = true; });  // would deadlock if posted
        EXPECT_TRUE(inner);
    });
    EXPECT_TRUE(inner);
    EXPECT_FALSE(q->isCurrent());
}

TEST(SerialQueue, NestedSyncAcrossTwoQueuesEvenWhenTheSecondIsBusy) {
    auto a = SerialQueue("a");
    auto b = SerialQueue("b");
    static const int keyA = 0, keyB = 0;
    int ctxA = 1, ctxB = 2;
    a->setSpecific(&keyA, &ctxA);
    b->setSpecific(&keyB, &ctxB);

    // Keep b busy so the sync from a must wait for b to be handed over.
    std::atomic<bool> release{false}, bBusy{false};
    b->async([&] {
        bBusy = true;
        while (!release) std::this_thread::yield();
    });
    while (!bBusy) std::this_thread::yield();

    std::atomic<bool> done{false}, aboutToSync{false};
    std::thread releaser([&] {
        while (!aboutToSync) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    a->async([&] {
        aboutToSync = true;
        b->sync([&] {
            EXPECT_TRUE(a->isCurrent());
            EXPECT_TRUE(b->isCurrent());
            EXPECT_EQ(Queue::getSpecific(&keyB), &ctxB);  // innermost queue answers
            EXPECT_EQ(Queue::getSpecific(&keyA), nullptr);
            a->sync([&] {  // a is held by this thread: runs inline, no deadlock
                EXPECT_EQ(currentQueue(), a);
                done = true;
            });
            EXPECT_EQ(currentQueue(), b);
        });
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }, kWait));
    releaser.join();
    a->sync([] {});
    b->sync([] {});
}

TEST(SerialQueue, WorkHandedOnBehindABlockedQueueStillRuns) {
    // One piece of work hands work to two queues; the first blocks until the
    // second has run. The second must not wait behind the first.
    auto source = SerialQueue("source");
    auto blocked = SerialQueue("blocked");
    auto other = SerialQueue("other");
    std::atomic<bool> otherRan{false}, sawOther{false}, done{false};
    source->async([&] {
        blocked->async([&] {
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
            while (!otherRan && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            sawOther = otherRan.load();
            done = true;
        });
        other->async([&] { otherRan = true; });
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }, kWait + 1));
    EXPECT_TRUE(sawOther);
}

TEST(SerialQueue, SyncCallersOnEveryPoolThreadDoNotWaitForAPoolThread) {
    // Every pool thread blocks in sync() on a queue whose drain is still waiting
    // in the pool behind them: the callers must run the queue themselves.
    auto target = SerialQueue("target");
    constexpr int kCallers = 8;
    std::vector<QueueRef> callers;
    std::atomic<int> arrived{0}, done{0};
    std::atomic<bool> gate{false};
    std::vector<int> order;  // the target's exclusion protects it
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(SerialQueue("caller"));
        callers.back()->async([&, i] {
            ++arrived;
            while (!gate) std::this_thread::yield();
            target->sync([&, i] { order.push_back(i); });
            ++done;
        });
    }
    while (arrived < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    target->async([&] { order.push_back(-1); });
    gate = true;
    ASSERT_TRUE(runUntil([&] { return done == kCallers; }, kWait));
    target->sync([] {});
    ASSERT_EQ(order.size(), static_cast<size_t>(kCallers + 1));
    EXPECT_EQ(std::count(order.begin(), order.end(), -1), 1);
}

TEST(Queue, SpecificAnswersTheRunningQueuesContextOnly) {
    static const char key = 0;
    int ctx = 7;
    auto marked = SerialQueue("marked");
    auto plain = SerialQueue("plain");
    marked->setSpecific(&key, &ctx);
    EXPECT_EQ(marked->specific(&key), &ctx);

    void* onMarked = nullptr;
    void* onPlain = &ctx;
    marked->sync([&] { onMarked = Queue::getSpecific(&key); });
    plain->sync([&] { onPlain = Queue::getSpecific(&key); });
    EXPECT_EQ(onMarked, &ctx);
    EXPECT_EQ(onPlain, nullptr);
    EXPECT_EQ(Queue::getSpecific(&key), nullptr);  // the main queue carries no marker

    std::atomic<void*> fromAsync{nullptr};
    std::atomic<bool> ran{false};
    marked->async([&] {
        fromAsync = Queue::getSpecific(&key);
        ran = true;
    });
    ASSERT_TRUE(runUntil([&] { return ran.load(); }, kWait));
    EXPECT_EQ(fromAsync.load(), &ctx);

    marked->setSpecific(&key, nullptr);
    marked->sync([&] { onMarked = Queue::getSpecific(&key); });
    EXPECT_EQ(onMarked, nullptr);
}

TEST(Queue, CurrentQueueAndMainThread) {
    EXPECT_TRUE(isMainThread());
    EXPECT_EQ(currentQueue(), mainQueue());
    EXPECT_TRUE(mainQueue()->isCurrent());

    auto q = SerialQueue("current");
    std::atomic<bool> checked{false};
    q->async([&] {
        EXPECT_FALSE(isMainThread());
        EXPECT_EQ(currentQueue(), q);
        EXPECT_FALSE(mainQueue()->isCurrent());
        checked = true;
    });
    ASSERT_TRUE(runUntil([&] { return checked.load(); }, kWait));

    std::thread([] { EXPECT_EQ(currentQueue(), nullptr); }).join();
}

TEST(MainQueue, WorkRunsOnlyInsideTheMainLoopOnTheMainThread) {
    std::atomic<int> ran{0};
    std::atomic<bool> onMain{true};
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            mainQueue()->async([&] {
                if (!isMainThread()) onMain = false;
                ++ran;
            });
    });
    poster.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran, 0);  // nobody but the main loop runs it
    EXPECT_EQ(drainMain(), 3u);
    EXPECT_EQ(ran, 3);
    EXPECT_TRUE(onMain);

    mainQueue()->async([&] { ++ran; });
    EXPECT_TRUE(runUntil([&] { return ran == 4; }, kWait));
}

TEST(MainQueue, SyncFromAnotherThreadWaitsForTheLoopAndInlineOnMain) {
    int order = 0;
    mainQueue()->sync([&] { order = 1; });  // main thread: inline
    EXPECT_EQ(order, 1);

    std::atomic<bool> returned{false};
    std::thread t([&] {
        mainQueue()->sync([&] { order = 2; });
        returned = true;
    });
    EXPECT_TRUE(runUntil([&] { return returned.load(); }, kWait));
    t.join();
    EXPECT_EQ(order, 2);
}

TEST(MainQueue, RunMainLoopUntilStopped) {
    auto q = SerialQueue("stopper");
    int ticks = 0;
    mainQueue()->async([&] { ++ticks; });
    q->async([&] {
        mainQueue()->async([&] {
            ++ticks;
            stopMainLoop();
        });
    });
    runMainLoop();
    EXPECT_EQ(ticks, 2);
}

TEST(GlobalQueue, RunsWorkSideBySide) {
    auto g = globalQueue();
    EXPECT_FALSE(g->isSerial());
    // Two items that each wait for the other can only finish when run concurrently.
    std::atomic<int> arrived{0}, finished{0};
    for (int i = 0; i < 2; ++i) {
        g->async([&] {
            EXPECT_TRUE(globalQueue()->isCurrent());
            ++arrived;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (arrived < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            if (arrived == 2) ++finished;
        });
    }
    EXPECT_TRUE(runUntil([&] { return finished == 2; }, kWait));
}

TEST(Dispatch, ExitWithPendingWorkNeitherHangsNorCrashes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto q = SerialQueue("busy");
            for (int i = 0; i < 1000; ++i) {
                q->async([] { std::this_thread::sleep_for(std::chrono::microseconds(50)); });
                globalQueue()->async([] { std::this_thread::sleep_for(std::chrono::microseconds(50)); });
                mainQueue()->async([] {});
            }
            after(
                10.0, [] {}, q);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The process's threads still running their own code, by id, with their names:
// one whose join has returned may still be listed, already in the kernel's exit.
std::map<std::string, std::string> threadsInUserSpace() {
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // After the name: state, ppid, pgrp, session, tty, tpgid, flags.
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long skip = 0;
        unsigned long flags = 0;
        fields >> state >> skip >> skip >> skip >> skip >> skip >> flags;
        if (!(flags & kExiting)) out[e.path().filename().string()] = stat.substr(open + 1, close - open - 1);
    }
    return out;
}

std::map<std::string, std::string>& threadsBeforeThePools() {
    static std::map<std::string, std::string> before;
    return before;
}

// At exit, after the pools' own exit work: a thread they leave running would
// still be running (or ending) while the leak checker stops every thread.
void failOnThreadsLeftRunning() {
    std::string left;
    for (const auto& [id, name] : threadsInUserSpace())
        if (!threadsBeforeThePools().count(id)) left += " " + name;
    if (!left.empty()) {
        std::fprintf(stderr, "left running at exit:%s\n", left.c_str());
        std::_Exit(3);
    }
}

TEST(Dispatch, ExitEndsEveryThreadOfThePools) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The thread sanitizer starts a thread of its own with the first one.
            std::thread([] {}).join();
            threadsBeforeThePools() = threadsInUserSpace();
            // Registered before the pools start, so it runs after their exit work.
            std::atexit(failOnThreadsLeftRunning);
            auto q = SerialQueue("busy");
            std::atomic<int> ran{0};
            for (int i = 0; i < 200; ++i) {
                q->async([&ran] {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    ++ran;
                });
                globalQueue()->async([] { std::this_thread::sleep_for(std::chrono::microseconds(50)); });
            }
            runUntil([&] { return ran > 0; }, kWait);
            if (threadsInUserSpace().size() <= threadsBeforeThePools().size()) std::_Exit(4);  // no pool started
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
