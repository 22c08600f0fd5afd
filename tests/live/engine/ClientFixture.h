#pragma once
// What the live and replay client tests share: a manual clock stepped in 2 ms
// ticks, the main loop pumped in between, a renderer that keeps what it is
// handed and when, and the waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "live/engine/FrameClient.h"
#include "live/engine/MediaFrame.h"
#include "live/engine/VideoItemRenderer.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualTimers.h"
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
    static void settle(double seconds = 0.05) {
        platform::dispatch::runUntil([] { return false; }, seconds);
    }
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

    // In real time, the clock standing, until the client's socket is reading
    // with `tag`: the read and its time-out start together on the socket's
    // queue, so the time-out then runs from now().
    static bool readingWith(const live::engine::FrameClient& client, long tag) {
        return pump([&] {
            const auto& socket = client.socket();
            long current = 0;
            if (socket) socket->progressOfReadReturningTag(&current, nullptr, nullptr);
            return socket && current == tag;
        });
    }
    // A timer started now that falls due at `due` waits on the clock. Ticks to
    // the last tick before it, where it must still wait and `happened` must
    // not hold, and one tick on: then `happened` must come, the clock standing
    // while the real work it needs runs.
    void expectWithinOneTick(double due, const std::function<bool()>& happened) {
        ASSERT_TRUE(timerWaits(due)) << "no timer falls due at " << due - now() << " s from now";
        while (now() + 0.002 < due) {
            clock_->advance(0.002);
            platform::dispatch::drainMain();
        }
        EXPECT_TRUE(timerWaits(due)) << "it fired before its time";
        EXPECT_FALSE(happened()) << "before its time";
        clock_->advance(0.002);
        platform::dispatch::drainMain();
        EXPECT_TRUE(pump(happened)) << "not within a tick of its time";
    }
    static bool timerWaits(double due) {
        const auto all = platform::dispatch::manualTimersDue();
        return std::any_of(all.begin(), all.end(), [due](double d) { return std::abs(d - due) < 1e-9; });
    }

    std::shared_ptr<platform::ManualClock> clock_;
};

}  // namespace enginetest
