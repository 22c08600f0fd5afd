/*
 * Checks the hex helpers in both directions: digit values, fixed-width text for a byte and for 16
 * bits, whole-buffer encoding, and how loosely the parser treats spaces, odd lengths and non-hex
 * characters.
 */
#include <gtest/gtest.h>

#include "core/HexUtils.h"

using app::HexUtils;
using platform::Bytes;

TEST(HexUtils, DigitValues) {
    // Letters keep counting past f, so z and Z read as 35; any other character, including a byte
    // above 0x7F, reads as 255.
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15},  {'A', 10},
                                          {'F', 15}, {'z', 35}, {'Z', 35}, {' ', 255}, {'\xE4', 255}};
    for (auto [c, v] : cases) EXPECT_EQ(HexUtils::numFromChar(c), v) << c;
}

TEST(HexUtils, ToText) {
    EXPECT_EQ(HexUtils::stringFromByte(5), "05");
    EXPECT_EQ(HexUtils::stringFromByte(10), "0a");
    EXPECT_EQ(HexUtils::stringFromShort(0xABCD), "abcd");
    EXPECT_EQ(HexUtils::stringFromShort(255), "00ff");
    EXPECT_EQ(HexUtils::hexStringfromData({0x0A, 0xFF}), "0aff");
    EXPECT_EQ(HexUtils::hexStringfromData({}), "");
}

TEST(HexUtils, FromText) {
    // The parser skips spaces and fails only on an odd digit count, as "abc" shows; bad digits are
    // folded in, so "zz" gives (35<<4|35)&0xFF and the 255 from 中 leaves 0xF0.
    const std::pair<const char*, std::optional<Bytes>> cases[] = {
        {"0a ff", Bytes{0x0A, 0xFF}},
        {"0A", Bytes{0x0A}},
        {"", Bytes{}},
        {"abc", std::nullopt},
        {"  ", Bytes{}},
        {"zz", Bytes{std::uint8_t((35 << 4 | 35) & 0xFF)}},  // not rejected
        {"éa", Bytes{0xFA}},                                 // counted in characters, not in UTF-8 bytes
        {"中0", Bytes{std::uint8_t((255 << 4) & 0xFF)}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(HexUtils::dataFromHexString(text), expected) << text;
}

TEST(HexUtils, DeviceTokenRoundTrip) {
    Bytes token(32);
    // i*37+11 wraps modulo 256 across the 32 bytes, and 64 characters is two per byte.
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = std::uint8_t(i * 37 + 11);
    const std::string text = HexUtils::hexStringfromData(token);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(HexUtils::dataFromHexString(text), token);
}
