#pragma once
// Inside the service stand-ins: reading the URLs handed back to them.

#include <optional>
#include <string>
#include <string_view>

namespace platform::services::detail {

// Whether the URL's scheme is `scheme`, without regard to case.
bool schemeIs(std::string_view url, std::string_view scheme);
// The raw value of a query parameter ("" when it has no "="); nothing when absent.
std::optional<std::string> urlParameter(std::string_view url, std::string_view name);
// A query parameter read as a whole decimal integer; nothing when absent or not one.
std::optional<int> intParameter(std::string_view url, std::string_view name);

}  // namespace platform::services::detail
