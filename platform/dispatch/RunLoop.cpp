#include <algorithm>
#include <asio/post.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/Check.h"
#include "platform/dispatch/Internal.h"

namespace platform::dispatch {

namespace {
// Latched: a stop asked for while no loop runs ends the next runMainLoop at once,
// so a stop racing the loop's start is never lost.
std::atomic<bool> gStop{false};
}  // namespace

void runMainLoop() {
    // Main-queue work assumes the main thread; running it elsewhere corrupts quietly.
    SF_CHECK(isMainThread());
    auto& io = detail::mainContext();
    while (!gStop.exchange(false)) io.run_one();
}

void stopMainLoop() {
    gStop = true;
    // Wakes a loop waiting for work.
    asio::post(detail::mainContext(), [] {});
}

bool runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    using namespace std::chrono;
    const auto deadline =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(std::max(0.0, timeoutSeconds)));
    // Short slices: the predicate may turn true through another thread without any
    // main-queue work to wake us.
    constexpr auto slice = milliseconds(2);
    auto& io = detail::mainContext();
    const bool main = isMainThread();
    for (;;) {
        if (pred()) return true;
        auto now = steady_clock::now();
        if (now >= deadline) return false;
        auto wait = std::min<steady_clock::duration>(deadline - now, slice);
        if (main)
            io.run_one_for(wait);
        else
            std::this_thread::sleep_for(wait);  // main-queue work is not ours to run here
    }
}

std::size_t drainMain() {
    if (!isMainThread()) return 0;
    return detail::mainContext().poll();
}

}  // namespace platform::dispatch
