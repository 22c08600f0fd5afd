#pragma once
// Byte-wise helpers for ASCII text: schemes, keys, settings, fields. Text a person
// reads goes through platform/foundation/Text.h (ICU) instead.

#include <string>
#include <string_view>
#include <vector>

namespace platform::strings {

// A-Z become a-z; every other byte, UTF-8 included, stays.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix);
// Without leading and trailing ASCII white space.
std::string_view trimmed(std::string_view s);
// Every field between separators, empty ones included ("a;;b" gives three).
std::vector<std::string_view> split(std::string_view s, char separator);
// The platform's integerValue of a text: optional white space and sign, then the
// digits that follow; 0 when there are none; saturates instead of overflowing.
long long integerValue(std::string_view s);

}  // namespace platform::strings
