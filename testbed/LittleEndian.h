#pragma once
// Little-endian fields, as the binary servers' packets carry them. Reads do not
// check bounds: callers have checked the packet's length first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testbed::le {

inline std::uint32_t get32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(s[at + std::size_t(i)])) << (8 * i);
    return v;
}

inline std::uint64_t get64(std::string_view s, std::size_t at) {
    return std::uint64_t(get32(s, at)) | std::uint64_t(get32(s, at + 4)) << 32;
}

inline void put16(std::string& out, std::uint16_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
}

inline void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

inline void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace testbed::le
