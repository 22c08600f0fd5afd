// How steady a 2 ms repeating main-queue timer is under the system clock.
// Counters: the median period and the 90th percentile, in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/dispatch/Dispatch.h"

using namespace platform::dispatch;
using Steady = std::chrono::steady_clock;

// Runs a 2 ms repeating main-queue timer for two seconds, stamping each firing, and reports
// percentiles of the gaps between consecutive stamps. The iteration time is the whole run.
// Percentile indices round down, so with 999 periods the median is index 499.
static void BM_MainQueueTimer2ms(benchmark::State& state) {
    std::vector<double> periods;
    for (auto _ : state) {
        std::vector<Steady::time_point> stamps;
        stamps.reserve(2000);
        Timer timer(0.002, true, [&] { stamps.push_back(Steady::now()); });
        const auto start = Steady::now();
        timer.start();
        runUntil([&] { return Steady::now() - start >= std::chrono::seconds(2); }, 3.0);
        timer.cancel();
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
        for (std::size_t i = 1; i < stamps.size(); ++i)
            periods.push_back(std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count());
    }
    if (periods.empty()) {
        state.SkipWithError("the timer never fired twice");
        return;
    }
    std::sort(periods.begin(), periods.end());
    auto at = [&](double q) { return periods[static_cast<std::size_t>(q * (periods.size() - 1))]; };
    state.counters["median_ms"] = at(0.5);
    state.counters["p10_ms"] = at(0.1);
    state.counters["p90_ms"] = at(0.9);
    state.counters["max_ms"] = periods.back();
    // Counts the stamps: one more than the periods, because the first stamp has no predecessor.
    state.counters["firings"] = static_cast<double>(periods.size() + 1);
}
BENCHMARK(BM_MainQueueTimer2ms)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
