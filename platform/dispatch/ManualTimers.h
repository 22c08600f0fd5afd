#pragma once
// What waits on a manual clock, for tests that check a time-out another
// thread started: its timer is there, due at the time it should be.

#include <vector>

namespace platform::dispatch {

// When the timers waiting on the installed manual clock fall due (its uptime),
// earliest first; empty on the system clock.
std::vector<double> manualTimersDue();

}  // namespace platform::dispatch
