#pragma once
// What waits on a manual clock, for tests that check a time-out another
// thread started: its timer is there, due at the time it should be; and how
// its repeating timers meet an advance over several of their periods.

#include <vector>

namespace platform::dispatch {

// When the timers waiting on the installed manual clock fall due (its uptime),
// earliest first; empty on the system clock.
std::vector<double> manualTimersDue();

// By default a repeating timer fires once for every period an advance passes
// over. Skipping: once per advance, its phase kept, as on the system clock when
// its queue was busy. For a manual clock kept at real time by advances of
// whatever a busy machine's turn took, where catching up on a fast tick would
// fill the queue with firings the real clock never makes.
void setManualTimersSkipMissed(bool skip);

}  // namespace platform::dispatch
