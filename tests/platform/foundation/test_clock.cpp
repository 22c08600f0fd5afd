/*
 * Checks the process clock. By default it follows the system's wall time and a monotonic uptime.
 * ManualClock::install replaces it with a clock the test moves by hand and that tells its
 * listeners after each move, until uninstall puts the system clock back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/foundation/Clock.h"

using platform::Clock;
using platform::Date;
using platform::ManualClock;

TEST(Clock, SystemClockIsTheDefaultAndTracksRealTime) {
    ASSERT_FALSE(Clock::current().isManual());
    double real = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(Clock::wallNow().seconds, real, 1.0);
    double a = Clock::monotonicNow();
    double b = Clock::monotonicNow();
    EXPECT_LE(a, b);
}

TEST(Clock, ManualClockInstallsAdvancesAndUninstalls) {
    auto clock = ManualClock::install(Date{1000});
    ASSERT_TRUE(Clock::current().isManual());
    EXPECT_EQ(&Clock::current(), clock.get());
    double up = Clock::monotonicNow();

    std::vector<double> told;
    int id = clock->addListener([&](double u) {
        // Time has moved by the time listeners hear of it.
        EXPECT_DOUBLE_EQ(Clock::monotonicNow(), u);
        told.push_back(u);
    });
    clock->advance(2.5);
    EXPECT_DOUBLE_EQ(Clock::wallNow().seconds, 1002.5);
    EXPECT_DOUBLE_EQ(Clock::monotonicNow(), up + 2.5);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_DOUBLE_EQ(told[0], up + 2.5);

    clock->advance(-5);  // uptime never runs backwards
    EXPECT_DOUBLE_EQ(Clock::monotonicNow(), up + 2.5);

    // setNow moves wall time but not uptime, and it tells no listener.
    clock->setNow(Date{50});  // wall time only
    EXPECT_DOUBLE_EQ(Clock::wallNow().seconds, 50);
    EXPECT_DOUBLE_EQ(Clock::monotonicNow(), up + 2.5);

    clock->removeListener(id);
    clock->advance(1);
    EXPECT_EQ(told.size(), 2u);  // the zero step was told, nothing after removal

    ManualClock::uninstall();
    EXPECT_FALSE(Clock::current().isManual());
    // Wall time moved from 50 by the advance(1) made after removal, giving 51.
    EXPECT_DOUBLE_EQ(clock->now().seconds, 51);  // still usable by its holders
}
