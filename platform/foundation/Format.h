#pragma once
// printf-style texts with the platform's "%@": stringWithFormat("%@(%@)", a, b).
// "%@" prints Value::description() ("(null)" for absent); the other conversions
// (%d %i %u %ld %lld %lu %llu %x %X %02ld %f %.2f %s %c %%) take numbers or texts as
// printf would. A missing argument prints nothing for its conversion.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/Value.h"

namespace platform {

class FormatArg {
public:
    FormatArg(int v) : v_(std::int64_t(v)) {}
    FormatArg(long v) : v_(std::int64_t(v)) {}
    FormatArg(long long v) : v_(std::int64_t(v)) {}
    FormatArg(unsigned v) : v_(std::uint64_t(v)) {}
    FormatArg(unsigned long v) : v_(std::uint64_t(v)) {}
    FormatArg(unsigned long long v) : v_(std::uint64_t(v)) {}
    FormatArg(double v) : v_(v) {}
    FormatArg(const char* v) : v_(Value(v)) {}
    FormatArg(const std::string& v) : v_(Value(v)) {}
    FormatArg(std::string_view v) : v_(Value(v)) {}
    FormatArg(const Value& v) : v_(v) {}
    const std::variant<std::int64_t, std::uint64_t, double, Value>& get() const { return v_; }

private:
    std::variant<std::int64_t, std::uint64_t, double, Value> v_;
};

std::string stringWithFormat(std::string_view format, std::initializer_list<FormatArg> args);

// Convenience: stringWithFormat("%@", {v}) == describe(v)
inline std::string describe(const Value& v) { return v.description(); }

}  // namespace platform
