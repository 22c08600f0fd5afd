#pragma once
// The servers' request log on stderr.

#include <string_view>

namespace testbed {

// "testbed: <line>" as one line, whole even when threads log at once.
void logLine(std::string_view line);

}  // namespace testbed
