#include "testbed/LocalTime.h"

#include <ctime>

namespace testbed {

// Returns empty text when the formatted time does not fit the 64-byte buffer, since strftime then
// returns 0.
std::string localTimeText(const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    return std::strftime(buf, sizeof buf, format, &tm) ? std::string(buf) : std::string();
}

}  // namespace testbed
