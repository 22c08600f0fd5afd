#pragma once
// Property lists on libplist. Reading accepts XML and binary; writing is XML.
// What a property list holds: texts, integers, reals, booleans, dates, bytes,
// lists and dictionaries. A write fails whole when any value cannot be stored
// (absent or null inside a container): nothing is written then.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::plist {

// The value of the file, or absent when it cannot be read or parsed. Containers
// come back unchangeable, as the platform's readers give them.
Value readFile(const std::string& path);
Value parse(std::string_view bytes);
// XML text, or nothing when a value cannot be stored.
std::optional<std::string> toXml(const Value& v);
// Writes XML to a temporary file beside the path, then renames it over the path.
// False (and the old file untouched) when the value cannot be stored or the file
// cannot be written. `mode` is the new file's permission bits.
[[nodiscard]] bool writeFileAtomically(const Value& v, const std::string& path, unsigned mode = 0644);
// A copy without the values a property list cannot hold (absent and null entries
// of dictionaries and lists, at every depth); containers keep their flags.
Value withoutNulls(const Value& v);

}  // namespace platform::plist
