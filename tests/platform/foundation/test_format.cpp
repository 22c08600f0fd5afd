/*
 * Checks platform::stringWithFormat, which fills a printf-style format from a braced list of Value
 * arguments and returns a std::string. The first test pins conversions, length modifiers, flags,
 * width and precision; the second feeds malformed or dangerous formats and asks only for a bounded
 * result without a crash, with %n, a trailing % and an unknown conversion pinned down.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Format.h"

using platform::stringWithFormat;
using platform::Value;

namespace {

TEST(Format, Conversions) {
    EXPECT_EQ(stringWithFormat("%@(%@)", {"王老师", "王小明妈妈"}), "王老师(王小明妈妈)");
    EXPECT_EQ(stringWithFormat("%ld:%02ld", {5L, 7L}), "5:07");
    EXPECT_EQ(stringWithFormat("%02d", {3}), "03");
    // An empty Value prints "(null)" while the explicit null prints "<null>", so the two stay
    // distinguishable.
    EXPECT_EQ(stringWithFormat("%@", {Value()}), "(null)");
    EXPECT_EQ(stringWithFormat("%@", {Value::null()}), "<null>");
    EXPECT_EQ(stringWithFormat("%@/%@", {12, 2.5}), "12/2.5");
    EXPECT_EQ(stringWithFormat("%i", {-12}), "-12");
    EXPECT_EQ(stringWithFormat("%.2f", {3.14159}), "3.14");
    EXPECT_EQ(stringWithFormat("100%%", {}), "100%");
    // A conversion with no argument left prints nothing; the literal text around it is kept.
    EXPECT_EQ(stringWithFormat("%d-%d", {1}), "1-");
    EXPECT_EQ(stringWithFormat("[%s]", {Value("中文")}), "[中文]");
    EXPECT_EQ(stringWithFormat("%s", {static_cast<const char*>(nullptr)}), "(null)");
    // A double under %d is truncated toward zero: 3.9 gives 3.
    EXPECT_EQ(stringWithFormat("%d", {3.9}), "3");
    EXPECT_EQ(stringWithFormat("%d", {Value(7)}), "7");
    // -1 wraps to the conversion's width: 32 bits for %u, 64 bits for %llu.
    EXPECT_EQ(stringWithFormat("%u", {-1}), "4294967295");
    EXPECT_EQ(stringWithFormat("%llu", {-1}), "18446744073709551615");
    EXPECT_EQ(stringWithFormat("%lld", {9223372036854775807LL}), "9223372036854775807");
    EXPECT_EQ(stringWithFormat("%qd %zu", {-5LL, 6UL}), "-5 6");
    // hh and h narrow the value: 257 mod 256 and 65537 mod 65536 are both 1.
    EXPECT_EQ(stringWithFormat("%hhd %hu", {257, 65537}), "1 1");
    EXPECT_EQ(stringWithFormat("%x %X %#o", {255, 255, 8}), "ff FF 010");
    EXPECT_EQ(stringWithFormat("%c%c", {'O', 'K'}), "OK");
    EXPECT_EQ(stringWithFormat("%5s|%-4d|%+d", {"ab", 7, 3}), "   ab|7   |+3");
    // For %@ width and precision count characters, not bytes: the 3-byte 文 gets two spaces to
    // reach width 3, and precision 1 keeps one character.
    EXPECT_EQ(stringWithFormat("%3@|%.1@", {"文", "文字"}), "  文|文");
    // * takes the width, 4, from the argument list before the value 2.
    EXPECT_EQ(stringWithFormat("%*d", {4, 2}), "   2");
    EXPECT_EQ(stringWithFormat("%e %g", {1500.0, 0.0001}), "1.500000e+03 0.0001");
    // An integer argument is converted for %f.
    EXPECT_EQ(stringWithFormat("%f", {2}), "2.000000");
}

TEST(Format, HostileFormatsNeverCrash) {
    const std::vector<std::string> formats = {
        "%",
        "%l",
        "%ll",
        "%.",
        "%-",
        "%99999999999999999999d",
        "%.99999999999999s",
        "%n",
        "%hn",
        "%k",
        "%5$d",
        "%*",
        "%.*f",
        "%-*d",
        "%lc",
        "%S",
        "%p",
        "%'d",
        "%#d",
        "%La",
        "abc%zzz",
        "%@%@%@%@%@%@",
        "%*.*s",
        "%q",
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f);
        // The first argument is -2147483648 * 4294967296 = -2^63, the most negative 64-bit value,
        // paired with a string, so each conversion meets an awkward operand.
        const std::string out = stringWithFormat(f, {std::int64_t(-2147483648LL) * 4294967296LL, "x"});
        // Huge widths and precisions such as %99999999999999999999d must not yield huge output.
        EXPECT_LE(out.size(), 10000u);
    }
    // %n takes its argument's place and writes nothing.
    EXPECT_EQ(stringWithFormat("a%nb%d", {1, 2}), "ab2");
    // A lone trailing % and an unknown conversion are copied through as literal text.
    EXPECT_EQ(stringWithFormat("50%", {}), "50%");
    EXPECT_EQ(stringWithFormat("%k", {1}), "%k");
}

}  // namespace
