#include "testbed/LogLine.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace testbed {

// Adds the prefix and newline first, then writes under one static mutex so lines from different
// threads do not interleave.
void logLine(std::string_view line) {
    static std::mutex m;
    const std::string text = "testbed: " + std::string(line) + "\n";
    std::lock_guard lock(m);
    std::fputs(text.c_str(), stderr);
}

}  // namespace testbed
