#pragma once
// Bytes to lower-case hexadecimal text (two digits a byte, high nibble first,
// no separators) and back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace app {

class HexUtils {
public:
    HexUtils() = delete;

    // 0-9 give 0-9, A-Z and a-z give 10-35, anything else 255.
    static std::uint8_t numFromChar(char c);
    static std::string stringFromByte(std::uint8_t byte);
    static std::string stringFromShort(std::uint16_t value);
    static std::string hexStringfromData(const platform::Bytes& data);
    // Spaces are ignored; an odd number of digits gives nothing. Characters that
    // are not hex digits are not rejected: each pair makes the low 8 bits of
    // (first << 4) | second of their numFromChar values.
    static std::optional<platform::Bytes> dataFromHexString(std::string_view text);
};

}  // namespace app
