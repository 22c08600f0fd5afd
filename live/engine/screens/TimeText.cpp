/*
 * Formats a second count as hours, minutes and seconds, each zero-padded to at least two digits.
 */
#include "live/engine/screens/TimeText.h"

#include <cstdio>

namespace live::engine {

std::string valueFromSeconds(std::uint64_t seconds) {
    char text[48];
    // A precision of 2 on an integer pads it with zeros to two digits. For 3725 s: 3725/3600 = 1,
    // 3725%3600/60 = 2, 3725%60 = 5, so the text is "01:02:05". 48 bytes hold even the 20-digit
    // hour count of the largest uint64.
    std::snprintf(text, sizeof text, "%.2llu:%.2llu:%.2llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds % 3600 / 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace live::engine
