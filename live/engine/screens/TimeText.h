#pragma once
// The engine screens' clock text: hours, minutes and seconds, two digits each at
// least ("00:00:00"; 100 hours read "100:00:00").

#include <cstdint>
#include <string>

namespace live::engine {

std::string valueFromSeconds(std::uint64_t seconds);

// a - b, or 0 when b is the larger: a time difference never wraps round.
constexpr std::uint64_t saturatingMinus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace live::engine
