/*
 * Tests FdSource, which watches one descriptor for readability or writability and posts its event
 * handler to a queue. A source starts suspended, delivers only while resumed, drops events already
 * queued when it is suspended or cancelled, and runs its cancel handler once it has stopped
 * watching the descriptor. Each fixture test gets a nonblocking Unix socket pair: writes go to
 * fds[1] and the source watches fds[0]. HeldQueue stores posted work without running it, so a test
 * can see an event sitting in the queue and then choose when it runs. Descriptor counts taken from
 * /proc/self/fd check that sources leave nothing open.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/Dispatch.h"

using namespace platform::dispatch;

namespace {

// Timeout in seconds; only a failing test waits this long.
constexpr double kWait = 10.0;

// The count includes ".", ".." and the descriptor opendir holds, so only the difference between
// two counts means anything; it returns 0 if /proc cannot be opened.
int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Stops when read returns 0 at end of stream or -1, which on these nonblocking sockets includes
// EAGAIN once the data is drained.
std::string readAll(int fd) {
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
}

// A queue that only records what is posted to it, so a test decides when (and
// whether) posted work runs.
class HeldQueue : public Queue {
public:
    const std::string& label() const override { return label_; }
    // Work is only stored here; nothing runs until runAll.
    void async(Work w) override {
        std::lock_guard lock(m_);
        work_.push_back(std::move(w));
    }
    void sync(Work w) override { w(); }
    bool isCurrent() const override { return false; }
    void setSpecific(const void*, void*) override {}
    void* specific(const void*) const override { return nullptr; }

    std::size_t pending() {
        std::lock_guard lock(m_);
        return work_.size();
    }
    // The batch is swapped out under the lock and then run without it, so work posted while the
    // batch runs waits for the next runAll.
    void runAll() {
        std::deque<Work> batch;
        {
            std::lock_guard lock(m_);
            batch.swap(work_);
        }
        for (auto& w : batch) w();
    }

private:
    std::string label_ = "held";
    std::mutex m_;
    std::deque<Work> work_;
};

class FdSourceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0); }
    void TearDown() override {
        // Main-queue work still pending may use fds, so it runs before the descriptors are closed.
        drainMain();
        // An entry of -1 was already closed by the test itself.
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    // The whole string must go out in a single write.
    void send(const char* s) { ASSERT_EQ(::write(fds[1], s, strlen(s)), static_cast<ssize_t>(strlen(s))); }
    int fds[2] = {-1, -1};
};

TEST_F(FdSourceTest, ReadinessAndTimersGoOnWhileAnotherQueueRunsALongJob) {
    // A long job (a decode) holds its thread; descriptors and timers of other
    // queues must still be served meanwhile, not after it.
    auto decoder = SerialQueue("decoder");
    auto reader = SerialQueue("reader");
    FdSource src(fds[0], FdSource::Kind::Read, reader);
    std::atomic<bool> read{false}, fired{false}, started{false}, sawBoth{false}, jobDone{false};
    src.setEventHandler([&] {
        readAll(fds[0]);
        read = true;
    });
    src.resume();
    decoder->async([&] {
        started = true;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
        while (!(read && fired) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        sawBoth = read && fired;
        jobDone = true;
    });
    while (!started) std::this_thread::yield();
    after(
        0.001, [&] { fired = true; }, SerialQueue("ticker"));
    send("x");
    // The extra second leaves room for the job's own kWait timeout.
    ASSERT_TRUE(runUntil([&] { return jobDone.load(); }, kWait + 1));
    EXPECT_TRUE(sawBoth);
    src.cancel();
}

TEST_F(FdSourceTest, DeliversReadEventsOnlyWhileResumed) {
    std::string got;
    int events = 0;
    FdSource src(fds[0], FdSource::Kind::Read, mainQueue());
    EXPECT_TRUE(src.isSuspended());
    src.setEventHandler([&] {
        EXPECT_TRUE(isMainThread());
        ++events;
        got += readAll(fds[0]);
    });

    send("early");  // created suspended: nothing yet
    // A short wait that is expected to run out with no events.
    EXPECT_FALSE(runUntil([&] { return events > 0; }, 0.05));

    src.resume();
    ASSERT_TRUE(runUntil([&] { return got == "early"; }, kWait));

    src.suspend();
    send("later");
    EXPECT_FALSE(runUntil([&] { return events > 1; }, 0.05));

    src.resume();  // readiness that held while suspended is reported now
    ASSERT_TRUE(runUntil([&] { return got == "earlylater"; }, kWait));

    send("more");
    ASSERT_TRUE(runUntil([&] { return got == "earlylatermore"; }, kWait));
}

TEST_F(FdSourceTest, EventAlreadyQueuedWhenSuspendedDoesNotRun) {
    auto q = std::make_shared<HeldQueue>();
    int events = 0;
    auto src = std::make_unique<FdSource>(fds[0], FdSource::Kind::Read, q);
    src->setEventHandler([&] {
        ++events;
        readAll(fds[0]);
    });
    src->resume();
    send("x");
    // One pending item means the reactor posted a read event to q that has not run yet.
    ASSERT_TRUE(runUntil([&] { return q->pending() == 1; }, kWait));
    src->suspend();
    // The event posted before suspend() still runs from the queue, but it must not call the
    // handler.
    q->runAll();
    EXPECT_EQ(events, 0);

    src->resume();  // the data is still there: reported again
    ASSERT_TRUE(runUntil([&] { return q->pending() == 1; }, kWait));
    q->runAll();
    EXPECT_EQ(events, 1);
    src.reset();
    // HeldQueue would otherwise keep the posted cancel work until q itself is destroyed.
    q->runAll();  // the cancel work holds the source's state
}

TEST_F(FdSourceTest, CancelRunsTheCancelHandlerOnceAndDropsQueuedEvents) {
    auto q = std::make_shared<HeldQueue>();
    int events = 0, cancels = 0;
    auto src = std::make_unique<FdSource>(fds[0], FdSource::Kind::Read, q);
    src->setEventHandler([&] { ++events; });
    src->setCancelHandler([&] {
        ++cancels;
        // close succeeding shows fds[0] was still open when the handler ran; setting it to -1
        // stops TearDown from closing it a second time.
        EXPECT_EQ(::close(fds[0]), 0);  // the reactor no longer watches it
        fds[0] = -1;
    });
    src->resume();
    send("x");
    ASSERT_TRUE(runUntil([&] { return q->pending() == 1; }, kWait));
    src->cancel();
    // A second cancel must not run the cancel handler again; cancels is checked to be 1 below.
    src->cancel();
    EXPECT_TRUE(src->isCancelled());
    src.reset();  // the destructor's cancel is a no-op now
    q->runAll();
    EXPECT_EQ(events, 0);
    EXPECT_EQ(cancels, 1);
}

TEST_F(FdSourceTest, ReadAndWriteSourcesOnOneDescriptorLeaveNoDescriptorBehind) {
    {  // the pools' own descriptors exist before the baseline is taken
        FdSource warm(fds[1], FdSource::Kind::Write, mainQueue());
    }
    // Runs the warm source's pending main-queue work, so the baseline counts no descriptor that is
    // about to be released.
    drainMain();
    const int baseline = openDescriptors();

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    auto q = SerialQueue("fd");
    std::atomic<int> writable{0}, readable{0}, cancels{0};
    auto reader = std::make_unique<FdSource>(pair[0], FdSource::Kind::Read, q);
    // Both sources watch the same descriptor, pair[0], one for reading and one for writing.
    auto writer = std::make_unique<FdSource>(pair[0], FdSource::Kind::Write, q);
    reader->setEventHandler([&] {
        readAll(pair[0]);
        ++readable;
    });
    writer->setEventHandler([&] {
        ++writable;
        writer->suspend();  // a writable socket would report without end
    });
    // Each closes one end, exactly once, when its source has let go.
    reader->setCancelHandler([&] {
        ::close(pair[0]);
        ++cancels;
    });
    writer->setCancelHandler([&] {
        ::close(pair[1]);
        ++cancels;
    });
    reader->resume();
    writer->resume();
    ASSERT_EQ(::write(pair[1], "hi", 2), 2);
    ASSERT_TRUE(runUntil([&] { return readable > 0 && writable > 0; }, kWait));
    reader->cancel();
    writer.reset();  // destruction cancels too
    // Once both handlers have run, both ends of the pair are closed, so a count equal to the
    // baseline means the sources kept no descriptor open.
    ASSERT_TRUE(runUntil([&] { return cancels == 2; }, kWait));
    reader.reset();
    // An empty sync waits for all work posted to q before it.
    q->sync([] {});
    EXPECT_EQ(openDescriptors(), baseline);
}

TEST_F(FdSourceTest, HandlerMayCancelItsOwnSourceOnEndOfStream) {
    auto q = SerialQueue("eof");
    std::atomic<int> cancels{0};
    std::atomic<bool> sawEof{false};
    std::shared_ptr<FdSource> src = std::make_shared<FdSource>(fds[0], FdSource::Kind::Read, q);
    // The handler holds a raw pointer, so the source does not keep itself alive through its own
    // handler.
    src->setEventHandler([&, raw = src.get()] {
        char c;
        ssize_t n = ::read(fds[0], &c, 1);
        // One byte is read per event, so "abc" takes three events; read returns 0 only after the
        // write end is closed and the data is consumed.
        if (n == 0) {
            sawEof = true;
            raw->cancel();
        }
    });
    src->setCancelHandler([&] { ++cancels; });
    src->resume();
    send("abc");
    ::close(fds[1]);
    fds[1] = -1;
    ASSERT_TRUE(runUntil([&] { return cancels == 1; }, kWait));
    EXPECT_TRUE(sawEof);
    // The source is already cancelled, so its destructor must not run the cancel handler again.
    src.reset();
    q->sync([] {});
    EXPECT_EQ(cancels, 1);
}

TEST_F(FdSourceTest, SuspendResumeAndCancelFromOtherThreadsWhileEventsFlow) {
    auto q = SerialQueue("race");
    std::atomic<int> cancels{0};
    std::atomic<bool> stop{false};
    auto src = std::make_shared<FdSource>(fds[0], FdSource::Kind::Read, q);
    src->setEventHandler([&] { readAll(fds[0]); });
    src->setCancelHandler([&] { ++cancels; });
    src->resume();
    // Keeps the source ready all the time; writes that fail on a full buffer are ignored.
    std::thread writer([&] {
        while (!stop) {
            (void)::write(fds[1], "z", 1);
            std::this_thread::yield();
        }
    });
    // Suspend and resume race against events being delivered on q.
    std::thread toggler([&] {
        for (int i = 0; i < 2000; ++i) {
            src->suspend();
            src->resume();
        }
    });
    toggler.join();
    std::thread canceller([&] { src->cancel(); });
    canceller.join();
    stop = true;
    writer.join();
    ASSERT_TRUE(runUntil([&] { return cancels == 1; }, kWait));
    // Resuming a cancelled source must not deliver anything, nor run the cancel handler a second
    // time.
    src->resume();  // no effect once cancelled
    q->sync([] {});
    EXPECT_EQ(cancels, 1);
}

}  // namespace
