#pragma once
// JSON text to and from Value, on nlohmann-json. Parsed objects and arrays are
// changeable containers (handlers change records in place); integers keep their
// kind (signed, or unsigned above the signed range), other numbers are doubles.

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::json {

// Absent when the text is not JSON (ok, when given, tells which). A top-level
// scalar is accepted and returned as it is.
Value parse(std::string_view text, bool* ok = nullptr);
// JSON text of the value: dates as their seconds, bytes as base64 text, absent as
// null. Compact unless pretty.
std::string serialize(const Value& v, bool pretty = false);

}  // namespace platform::json
