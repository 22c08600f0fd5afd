/*
 * Turns each byte into two lower-case digits by looking up each nibble in a table. Going back,
 * each pair of characters becomes one byte through numFromChar.
 */
#include "core/HexUtils.h"

#include "platform/foundation/Text.h"

namespace app {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}

std::uint8_t HexUtils::numFromChar(char c) {
    if (c >= '0' && c <= '9') return std::uint8_t(c - '0');
    if (c >= 'A' && c <= 'Z') return std::uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'z') return std::uint8_t(c - 'a' + 10);
    return 255;
}

// The high nibble picks the first digit: 0xA7 gives "a7".
std::string HexUtils::stringFromByte(std::uint8_t byte) { return {kDigits[byte >> 4], kDigits[byte & 0xF]}; }

std::string HexUtils::stringFromShort(std::uint16_t value) {
    // The high byte comes first, so 0x1F02 gives "1f02".
    return stringFromByte(std::uint8_t(value >> 8)) + stringFromByte(std::uint8_t(value));
}

std::string HexUtils::hexStringfromData(const platform::Bytes& data) {
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) out += stringFromByte(b);
    return out;
}

std::optional<platform::Bytes> HexUtils::dataFromHexString(std::string_view text) {
    // Characters are counted and taken as 16-bit units, each by its low 8 bits.
    std::u16string units = platform::text::toUtf16(text);
    // Spaces are dropped before the length is checked, so "0a 1b" counts four digits and gives two
    // bytes.
    std::erase(units, u' ');
    if (units.size() % 2 != 0) return std::nullopt;
    platform::Bytes out;
    out.reserve(units.size() / 2);
    for (std::size_t i = 0; i < units.size(); i += 2) {
        const std::uint8_t hi = numFromChar(char(units[i] & 0xFF));
        const std::uint8_t lo = numFromChar(char(units[i + 1] & 0xFF));
        out.push_back(std::uint8_t((hi << 4) | lo));
    }
    return out;
}

}  // namespace app
