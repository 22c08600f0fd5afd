#pragma once
// What the live and replay client tests share: a manual clock stepped in 2 ms
// ticks, the main loop pumped in between, a renderer that keeps what it is
// handed and when, and the waits.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "live/engine/MediaFrame.h"
#include "live/engine/VideoItemRenderer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"

namespace enginetest {

// Keeps every frame's pts and the clock's time when it came.
struct RecordingRenderer : live::engine::VideoItemRenderer {
    std::vector<std::uint64_t> pts;
    std::vector<double> times;
    int clears = 0;
    void render(const live::engine::FrameRecord& item) override {
        pts.push_back(live::engine::recordPTS(*item).value_or(~0ull));
        times.push_back(platform::Clock::monotonicNow());
    }
    void clearDisplay() override { ++clears; }
};

class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { clock_ = platform::ManualClock::install(platform::Date{1.78e9}); }
    void TearDown() override {
        platform::dispatch::runUntil([] { return false; }, 0.02);
        platform::ManualClock::uninstall();
    }
    // Main-queue work (socket messages, lookups) until pred, in real time.
    static bool pump(const std::function<bool()>& pred, double seconds = 5) {
        return platform::dispatch::runUntil(pred, seconds);
    }
    static void settle(double seconds = 0.05) { platform::dispatch::runUntil([] { return false; }, seconds); }
    // The clock in ticks of 2 ms, the main queue drained after each.
    void advance(double seconds) {
        const int steps = int(seconds / 0.002 + 0.5);
        for (int i = 0; i < steps; ++i) {
            clock_->advance(0.002);
            platform::dispatch::drainMain();
        }
    }
    // Ticks until pred (or `seconds` of the manual clock), pumping real work too.
    // Timers that came due still reach their queues' threads after the last
    // tick: those get real time to finish, with the clock standing.
    bool advanceUntil(const std::function<bool()>& pred, double seconds) {
        for (int i = 0; i < int(seconds / 0.002); ++i) {
            if (pred()) return true;
            clock_->advance(0.002);
            platform::dispatch::drainMain();
            if (i % 50 == 0) platform::dispatch::runUntil(pred, 0.001);
        }
        return pump(pred, 2);
    }
    double now() const { return clock_->uptime(); }

    std::shared_ptr<platform::ManualClock> clock_;
};

}  // namespace enginetest
