/*
 * Tests that SequenceChecker accepts calls only from the sequence it is bound to, and that
 * SF_CHECK and SF_DCHECK abort with a message naming the file, the line and the failed expression.
 * Places runs a closure in one of six contexts and blocks until it has finished, so each test
 * reads its results in plain order afterwards: directly on the main thread, through serial queue
 * A's sync from main, through async on serial queue A or B, on the global concurrent queue, or on
 * one long-lived PlainThread. The table test builds a checker in one context and queries it from
 * another. Death tests use the threadsafe style because the dispatch pools already run threads.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/Check.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"

using namespace platform::dispatch;

namespace {

// One plain thread that runs what it is given, in order, for the whole test: a
// thread's identity must not be reused by a later thread while the test runs.
class PlainThread {
public:
    // thread_ is declared last, so it starts only after m_, cv_, items_ and quit_ exist; loop()
    // uses all of them at once.
    PlainThread() : thread_([this] { loop(); }) {}
    // loop() returns only once items_ is empty, so anything still queued runs before join()
    // returns.
    ~PlainThread() {
        {
            std::lock_guard lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void run(const std::function<void()>& fn) {
        std::promise<void> done;
        {
            std::lock_guard lock(m_);
            // Capturing fn and done by reference works only because run() waits on done below
            // until this item has finished.
            items_.push_back([&] {
                fn();
                done.set_value();
            });
        }
        cv_.notify_all();
        done.get_future().wait();
    }

private:
    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return quit_ || !items_.empty(); });
            // Reached only when quit_ is set and nothing is queued, because the wait predicate
            // lets a non-empty queue through first.
            if (items_.empty()) return;
            auto fn = std::move(items_.front());
            items_.pop_front();
            // The lock is released while an item runs, so other threads can enqueue work and the
            // destructor can set quit_ meanwhile.
            lock.unlock();
            fn();
            lock.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> items_;
    bool quit_ = false;
    std::thread thread_;
};

enum class Place { Main, SyncOnMain, SerialA, SerialB, Global, Thread };

// Used only in failure messages; the final return covers values outside the enumerators.
const char* nameOf(Place p) {
    switch (p) {
        case Place::Main:
            return "main";
        case Place::SyncOnMain:
            return "serial A, sync from main";
        case Place::SerialA:
            return "serial A";
        case Place::SerialB:
            return "serial B";
        case Place::Global:
            return "global";
        case Place::Thread:
            return "plain thread";
    }
    return "?";
}

class Places {
public:
    // Runs fn at the place and waits for it.
    void run(Place p, const std::function<void()>& fn) {
        // fn and done are captured by reference, which holds only because this waits until the
        // posted item has run.
        auto onQueue = [&](const QueueRef& q) {
            std::promise<void> done;
            q->async([&] {
                fn();
                done.set_value();
            });
            done.get_future().wait();
        };
        switch (p) {
            case Place::Main:
                fn();
                break;
            case Place::SyncOnMain:
                // Runs on the main thread while it holds queue A, so a checker made on either one
                // accepts it.
                a_->sync(fn);
                break;
            case Place::SerialA:
                onQueue(a_);
                break;
            case Place::SerialB:
                onQueue(b_);
                break;
            case Place::Global:
                onQueue(globalQueue());
                break;
            case Place::Thread:
                thread_.run(fn);
                break;
        }
    }

private:
    QueueRef a_ = SerialQueue("checks-a");
    QueueRef b_ = SerialQueue("checks-b");
    PlainThread thread_;
};

TEST(SequenceChecker, ValidOnlyOnTheSequenceItWasMadeOn) {
    struct Case {
        Place madeOn, calledOn;
        bool valid;
    };
    // The global queue's pool threads take turns, so nothing is made there.
    const Case cases[] = {
        {Place::Main, Place::Main, true},
        {Place::Main, Place::SyncOnMain, true},  // the main thread still holds the main queue
        {Place::Main, Place::SerialA, false},
        {Place::Main, Place::Global, false},
        {Place::Main, Place::Thread, false},
        {Place::SerialA, Place::SerialA, true},  // whichever pool thread runs it
        {Place::SerialA, Place::SyncOnMain, true},
        {Place::SerialA, Place::Main, false},
        {Place::SerialA, Place::SerialB, false},
        {Place::SerialA, Place::Global, false},
        {Place::SyncOnMain, Place::SerialA, true},
        {Place::SyncOnMain, Place::Main, false},
        {Place::Thread, Place::Thread, true},
        {Place::Thread, Place::Main, false},
        {Place::Thread, Place::SerialA, false},
    };
    Places places;
    for (const Case& c : cases) {
        std::unique_ptr<SequenceChecker> checker;
        // The checker is constructed inside the closure, so it binds to whatever sequence runs it
        // there.
        places.run(c.madeOn, [&] { checker = std::make_unique<SequenceChecker>(); });
        // Starts as the opposite of the expected value, so a closure that never assigns it makes
        // the check fail.
        bool valid = !c.valid;
        // Asked twice: a pool queue may move between threads from one item to the next.
        for (int i = 0; i < 2; ++i) {
            places.run(c.calledOn, [&] { valid = checker->calledOnValidSequence(); });
            EXPECT_EQ(valid, c.valid) << "made on " << nameOf(c.madeOn) << ", called on " << nameOf(c.calledOn);
        }
    }
}

TEST(SequenceChecker, BoundToAGivenQueueAndRebindsAfterDetach) {
    Places places;
    auto q = SerialQueue("given");
    SequenceChecker onQ(q);
    // onQ was bound to q when it was built, and the main thread is not running q.
    EXPECT_FALSE(onQ.calledOnValidSequence());
    bool valid = false;
    q->sync([&] { valid = onQ.calledOnValidSequence(); });
    EXPECT_TRUE(valid);

    SequenceChecker onMain(mainQueue());
    places.run(Place::SerialA, [&] { valid = onMain.calledOnValidSequence(); });
    EXPECT_FALSE(valid);
    // The test body runs on the main thread, which counts as the main queue's sequence.
    EXPECT_TRUE(onMain.calledOnValidSequence());

    // Made here, handed to serial A: the first use there binds it.
    SequenceChecker handed;
    // After detach, the next query binds the checker: the first one on A binds it there, so main
    // and B fail afterwards while A still passes.
    handed.detach();
    places.run(Place::SerialA, [&] { valid = handed.calledOnValidSequence(); });
    EXPECT_TRUE(valid);
    EXPECT_FALSE(handed.calledOnValidSequence());
    places.run(Place::SerialB, [&] { valid = handed.calledOnValidSequence(); });
    EXPECT_FALSE(valid);
    places.run(Place::SerialA, [&] { valid = handed.calledOnValidSequence(); });
    EXPECT_TRUE(valid);
}

TEST(Checks, AFailedCheckNamesWhereAndWhatThenAborts) {
    // The threadsafe style re-executes the test binary for each death test instead of forking a
    // process that already has pool threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int two = 2;
    EXPECT_DEATH(SF_CHECK(two + 2 == 5), "test_checks\\.cpp:[0-9]+: check failed: two \\+ 2 == 5");
    // A check that holds returns normally and the test goes on.
    SF_CHECK(two + 2 == 4);
    // A concurrent queue is no sequence to bind to.
    EXPECT_DEATH(SequenceChecker{globalQueue()}, "check failed");
}

TEST(Checks, DebugChecksFollowTheBuild) {
    // The counter shows whether SF_DCHECK evaluated its argument at all.
    int evaluated = 0;
    auto count = [&] {
        ++evaluated;
        return true;
    };
    SF_DCHECK(count());
#if SF_DCHECK_IS_ON
    EXPECT_EQ(evaluated, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(SF_DCHECK(evaluated == 0), "check failed: evaluated == 0");
    // On a pool thread, off the main thread: the main-thread check stops the process.
    EXPECT_DEATH(
        {
            std::promise<void> done;
            globalQueue()->async([&] {
                SF_DCHECK_ON_MAIN_THREAD();
                done.set_value();
            });
            done.get_future().wait();
        },
        "check failed: .*isMainThread\\(\\) \\(thread sf-global");
#else
    EXPECT_EQ(evaluated, 0);  // compiled, never run
#endif
    // Runs on the main thread, so it passes whether debug checks are on or off.
    SF_DCHECK_ON_MAIN_THREAD();
}

}  // namespace
