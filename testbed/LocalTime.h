#pragma once
// The local clock as text, for the times servers stamp and compare.

#include <string>

namespace testbed {

// Now in the local time zone, formatted by strftime's `format`.
std::string localTimeText(const char* format);

// "yyyy-MM-dd HH:mm:ss".
inline std::string localNow() { return localTimeText("%Y-%m-%d %H:%M:%S"); }

}  // namespace testbed
