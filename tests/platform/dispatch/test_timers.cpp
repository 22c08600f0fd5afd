/*
 * Checks Timer and after() against a manual clock, where time moves only when a test calls
 * advance(). The fixture installs the clock at a fixed date before each test; after each test it
 * removes the clock and runs whatever is left on the main queue. Main-queue firings happen inside
 * advance(), so a test reads the results as soon as advance() returns. Work aimed at a serial
 * queue needs runUntil to wait for it. The final test uses the system clock and real delays
 * instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualTimers.h"
#include "platform/foundation/Clock.h"

using namespace platform;
using namespace platform::dispatch;

namespace {

// Time limit passed to runUntil when a test waits for work posted to a serial queue.
constexpr double kWait = 10.0;

class ManualTimers : public testing::Test {
protected:
    // Every test starts from the same manual time, so each due time is the start time plus an
    // interval, and only advance() moves it.
    void SetUp() override { clock = ManualClock::install(Date{1'000'000}); }
    void TearDown() override {
        ManualClock::uninstall();
        // Runs main-queue work left over from the test, so it cannot run inside the next test.
        drainMain();
    }
    std::shared_ptr<ManualClock> clock;
};

struct TimerSpec {
    char label;
    double interval;
    bool repeats;
};
struct OrderCase {
    const char* name;
    std::vector<TimerSpec> timers;
    std::vector<double> advances;
    // A repeating timer adds its label once per firing, so "aaaa" means four firings.
    std::string expected;  // labels in firing order
};

class TimerOrder : public ManualTimers, public testing::WithParamInterface<OrderCase> {};

TEST_P(TimerOrder, FiresDueTimersInDueOrderThenStartOrder) {
    const auto& c = GetParam();
    std::string fired;
    std::vector<std::unique_ptr<Timer>> timers;
    for (auto& t : c.timers) {
        // Each callback appends its own label. The unique_ptrs keep every timer alive until all
        // the advances have run.
        timers.push_back(std::make_unique<Timer>(t.interval, t.repeats, [&fired, l = t.label] { fired += l; }));
        timers.back()->start();
    }
    for (double a : c.advances) clock->advance(a);  // main-queue firings run before it returns
    // Traces for the cases below. TwoRepeatingInterleave: a is due at 0.25, 0.5, 0.75 and 1.0, and
    // b at 0.4 and 0.8, giving "abaaba". TiesGoInStartOrder: c fires at 0.25; at 0.5, b, a and c
    // are all due, and they fire in start order, giving "cbac".
    // RepeatingKeepsPhaseOverUnevenSteps: the steps reach 0.3, 0.6 and 1.05, firing at 0.25, then
    // 0.5, then 0.75 and 1.0, because due times stay on multiples of 0.25.
    EXPECT_EQ(fired, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerOrder,
    testing::Values(OrderCase{"SingleNotYetDue", {{'a', 1.0, false}}, {0.999}, ""},
                    OrderCase{"SingleDueExactlyOnceAcrossSteps", {{'a', 1.0, false}}, {0.5, 0.5, 5.0}, "a"},
                    OrderCase{"RepeatingFiresOncePerElapsedInterval", {{'a', 0.25, true}}, {1.0}, "aaaa"},
                    OrderCase{"RepeatingKeepsPhaseOverUnevenSteps", {{'a', 0.25, true}}, {0.3, 0.3, 0.45}, "aaaa"},
                    OrderCase{"TwoRepeatingInterleave", {{'a', 0.25, true}, {'b', 0.4, true}}, {1.0}, "abaaba"},
                    OrderCase{
                        "TiesGoInStartOrder", {{'b', 0.5, false}, {'a', 0.5, false}, {'c', 0.25, true}}, {0.5}, "cbac"},
                    OrderCase{"ZeroIntervalSingleFiresOnNextAdvance", {{'z', 0.0, false}}, {0.0}, "z"}),
    [](const testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.name); });

TEST_F(ManualTimers, CancelledBeforeDueNeverFires) {
    int fired = 0;
    Timer t(1.0, true, [&] { ++fired; });
    t.start();
    EXPECT_TRUE(t.isValid());
    clock->advance(0.5);
    // The cancel comes at time 0.5, before the first due time of 1.0, and it makes isValid() false
    // at once.
    t.cancel();
    EXPECT_FALSE(t.isValid());
    clock->advance(10.0);
    EXPECT_EQ(fired, 0);
}

TEST_F(ManualTimers, CancelFromAnotherFiringDueInTheSameAdvance) {
    std::string fired;
    auto b = std::make_unique<Timer>(1.0, false, [&] { fired += 'b'; });
    Timer a(1.0, false, [&] {
        fired += 'a';
        // At this point b is already due in the same advance(1.0), but the cancel still stops it
        // from firing.
        b->cancel();
    });
    a.start();
    b->start();  // started after a: a fires first and cancels b, already due
    clock->advance(1.0);
    EXPECT_EQ(fired, "a");
}

TEST_F(ManualTimers, RepeatingTimerCancelledFromItsOwnFiringStopsAtOnce) {
    int fired = 0;
    std::unique_ptr<Timer> t;
    t = std::make_unique<Timer>(0.25, true, [&] {
        // t is assigned before start(), so the callback can reach the timer it belongs to.
        // Cancelling on the second firing drops the firings still due at 0.75 and 1.0.
        if (++fired == 2) t->cancel();
    });
    t->start();
    clock->advance(1.0);  // four firings were due; two run
    EXPECT_EQ(fired, 2);
}

// Skipping, an advance over many periods fires a repeating timer once and keeps
// its phase, as a late timer on the system clock does; by default every period
// fires.
TEST_F(ManualTimers, AnAdvanceOverManyPeriodsFiresEachOrOnceWhenSkipping) {
    struct Case {
        bool skip;
        int firedAfterTheJump, firedAfterThePhase;
    };
    // Without skipping, the jump to 1.1 runs the firings at 0.25, 0.5, 0.75 and 1.0. With
    // skipping, it runs one. In both modes, the next firing comes at 1.25.
    for (const Case c : {Case{false, 4, 5}, Case{true, 1, 2}}) {
        setManualTimersSkipMissed(c.skip);
        int fired = 0;
        Timer t(0.25, true, [&] { ++fired; });
        t.start();
        clock->advance(1.1);
        EXPECT_EQ(fired, c.firedAfterTheJump) << "skip " << c.skip;
        clock->advance(0.1);  // 1.2: not yet the next period (1.25)
        EXPECT_EQ(fired, c.firedAfterTheJump) << "skip " << c.skip;
        clock->advance(0.05);
        EXPECT_EQ(fired, c.firedAfterThePhase) << "skip " << c.skip;
        t.cancel();
    }
    // Restores the default, so tests that run later see every period fire.
    setManualTimersSkipMissed(false);
}

TEST_F(ManualTimers, RescheduleRestartsFromNowWithTheNewInterval) {
    int fired = 0;
    Timer t(1.0, false, [&] { ++fired; });
    t.start();
    clock->advance(0.75);
    // At time 0.75, the new due times become 1.25, 1.75, 2.25 and so on. The old due time of 1.0
    // is dropped.
    t.reschedule(0.5, true);
    EXPECT_DOUBLE_EQ(t.interval(), 0.5);
    clock->advance(0.25);  // the first due time: nothing
    EXPECT_EQ(fired, 0);
    clock->advance(0.25);
    EXPECT_EQ(fired, 1);
    clock->advance(1.0);
    // The advance to 2.25 covers 1.75 and 2.25, so two more firings run, for three in total.
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(t.isValid());
}

TEST_F(ManualTimers, SingleTimerIsInvalidOnceFired) {
    std::optional<bool> validInside;
    Timer* self = nullptr;
    Timer t(1.0, false, [&] { validInside = self->isValid(); });
    // The callback cannot name t while t is being built, so it reads the timer through this
    // pointer, set afterwards.
    self = &t;
    EXPECT_FALSE(t.isValid());  // not started
    t.start();
    clock->advance(1.0);
    ASSERT_TRUE(validInside.has_value());
    // A non-repeating timer is already invalid inside its own firing.
    EXPECT_FALSE(*validInside);
    EXPECT_FALSE(t.isValid());
}

TEST_F(ManualTimers, FiresOnItsQueueAndNotAfterDestructionWhenAlreadyQueued) {
    auto q = SerialQueue("timers");
    std::atomic<int> fired{0};
    std::atomic<bool> onQueue{false};

    auto onTheQueue = std::make_unique<Timer>(
        1.0, false,
        [&] {
            onQueue = q->isCurrent();
            ++fired;
        },
        q);
    onTheQueue->start();
    clock->advance(1.0);
    ASSERT_TRUE(runUntil([&] { return fired == 1; }, kWait));
    EXPECT_TRUE(onQueue);

    // Hold the queue so the next firing is queued behind, then destroy the timer.
    std::atomic<bool> release{false}, holding{false};
    q->async([&] {
        holding = true;
        while (!release) std::this_thread::yield();
    });
    while (!holding) std::this_thread::yield();
    onTheQueue->reschedule(1.0, false);
    clock->advance(1.0);  // the firing is posted to q, behind the holder
    onTheQueue.reset();
    release = true;
    // The empty sync returns only after everything posted to q before it has run, including the
    // firing that was queued.
    q->sync([] {});
    // The firing queued before the timer was destroyed was dropped, so the count stays at 1.
    EXPECT_EQ(fired, 1);
}

TEST_F(ManualTimers, AfterRunsOnceOnTheNamedQueue) {
    std::string ran;
    after(0.5, [&] { ran += 'm'; });
    after(0.0, [&] { ran += '0'; });  // no delay: ordinary async work
    // Only the zero-delay block runs here. The 0.5 delay has not been reached yet.
    EXPECT_EQ(drainMain(), 1u);
    EXPECT_EQ(ran, "0");
    clock->advance(0.49);
    EXPECT_EQ(ran, "0");
    clock->advance(0.01);
    EXPECT_EQ(ran, "0m");
    clock->advance(5.0);
    // after() runs once; it does not repeat.
    EXPECT_EQ(ran, "0m");

    auto q = SerialQueue("after");
    std::atomic<bool> onQueue{false};
    after(
        1.0, [&] { onQueue = q->isCurrent(); }, q);
    clock->advance(1.0);
    EXPECT_TRUE(runUntil([&] { return onQueue.load(); }, kWait));
}

TEST(SystemClockTimers, RealTimersFire) {
    // This test has no fixture, so no manual clock is installed and the delays are real.
    ASSERT_FALSE(Clock::current().isManual());
    bool mainFired = false;
    Timer t(0.02, false, [&] { mainFired = true; });
    t.start();
    std::atomic<bool> queueFired{false};
    auto q = SerialQueue("real");
    after(
        0.02, [&] { queueFired = q->isCurrent(); }, q);

    int ticks = 0;
    Timer repeating(0.005, true, [&] { ++ticks; });
    repeating.start();
    // Three ticks at 0.005 seconds need about 0.015 seconds. The 2.0-second limit leaves room for
    // a slow machine.
    EXPECT_TRUE(runUntil([&] { return mainFired && queueFired && ticks >= 3; }, 2.0));
    repeating.cancel();
    int seen = ticks;
    // The predicate never holds, so runUntil uses its whole 0.03-second limit. That gives a
    // cancelled timer time to fire if it still could.
    runUntil([] { return false; }, 0.03);
    EXPECT_EQ(ticks, seen);  // cancelled: nothing after
}

}  // namespace
