/*
 * Tests the Regex wrapper: counts of non-overlapping matches, match ranges and group texts, option
 * flags, template replacement, invalid patterns and ill-formed UTF-8. Ranges count UTF-16 code
 * units, and a group that took no part has location -1. An invalid pattern gives a Regex whose
 * isValid is false and which matches and replaces nothing.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Text.h"

using platform::text::Regex;

namespace {
// Shared options for tests that ignore case.
const Regex::Options kCaseless{.caseInsensitive = true};
}

// Counts of non-overlapping matches over whole texts, as the input checks use them.
TEST(Regex, MatchCountsTable) {
    struct Case {
        const char* pattern;
        bool caseless;
        const char* text;
        std::size_t count;
    };
    // In the first pattern the alternation binds looser than the anchors: ^ belongs only to the
    // letters branch and $ only to the digits branch, so "abc 13800138000" matches twice and
    // "9abc" not at all.
    const Case cases[] = {
        {"^([a-zA-Z][a-zA-Z0-9]*)|(1(\\d{10}))$", true, "abc!", 1},
        {"^([a-zA-Z][a-zA-Z0-9]*)|(1(\\d{10}))$", true, "abc 13800138000", 2},
        {"^([a-zA-Z][a-zA-Z0-9]*)|(1(\\d{10}))$", true, "!13800138000", 1},
        {"^([a-zA-Z][a-zA-Z0-9]*)|(1(\\d{10}))$", true, "", 0},
        {"^([a-zA-Z][a-zA-Z0-9]*)|(1(\\d{10}))$", true, "9abc", 0},
        {"^1(\\d{10})$", true, "13800138000", 1},
        {"^1(\\d{10})$", true, "1380013800", 0},
        {"^1(\\d{10})$", true, "138001380001", 0},
        {"^[a-zA-Z][a-zA-Z0-9]*$", true, "a_b", 0},
        {"[a-zA-Z]", false, "ab中c", 3},
        {"[0-9]", false, "12a", 2},
        {"^.{4,20}$", false, "abcd", 1},
        {"^.{4,20}$", false, "ab\ncd", 0},  // "." stops at a line break
        {"^.{4,20}$", false, "😀😀", 0},      // "." takes a whole code point
        {"^[+\\w\\.\\-']+@[a-zA-Z0-9-]+(\\.[a-zA-Z]{2,})+$", true, "a.b@qq.com", 1},
        {"^[+\\w\\.\\-']+@[a-zA-Z0-9-]+(\\.[a-zA-Z]{2,})+$", true, "a.b@qq.c", 0},
        {"ABC", true, "abc xAbC", 2},
        {"ABC", false, "abc xAbC", 0},
        {"x*", false, "a😀b", 4},    // empty matches step one code point, not one unit
        {"aa", false, "aaaaa", 2},  // non-overlapping
    };
    for (const auto& c : cases) {
        // Each row builds its own Regex with that row's caseless flag.
        Regex re(c.pattern, Regex::Options{.caseInsensitive = c.caseless});
        ASSERT_TRUE(re.isValid()) << c.pattern;
        EXPECT_EQ(re.numberOfMatches(c.text), c.count) << c.pattern << " over \"" << c.text << '"';
    }
}

TEST(Regex, RangesAreUtf16AndAbsentGroupsAreMarked) {
    Regex re("(中)|(b+)", kCaseless);
    // The emoji takes two UTF-16 units, so 中 starts at 2 and BB at 4, after 中 and x.
    const auto all = re.matches("😀中xBB");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].groups[0].location, 2);
    EXPECT_EQ(all[0].groups[0].length, 1u);
    EXPECT_EQ(all[0].groups[2].location, -1);  // did not take part
    EXPECT_EQ(all[0].texts[2], "");
    EXPECT_EQ(all[1].groups[0].location, 4);
    EXPECT_EQ(all[1].groups[2].length, 2u);
    // Texts keep the input's capitals even though the pattern is caseless.
    EXPECT_EQ(all[1].texts[0], "BB");

    const auto first = re.firstMatch("zzbz");
    ASSERT_TRUE(first);
    // The b sits at index 2 of "zzbz".
    EXPECT_EQ(first->groups[0].location, 2);
    EXPECT_FALSE(re.firstMatch("zz"));
}

TEST(Regex, OptionsForLinesAndDots) {
    // With line anchors ^ matches after each line break; by default only at the start, and .
    // crosses a line break only when dotMatchesLineSeparators is set.
    EXPECT_EQ(Regex("^a", Regex::Options{.anchorsMatchLines = true}).numberOfMatches("a\na"), 2u);
    EXPECT_EQ(Regex("^a").numberOfMatches("a\na"), 1u);
    EXPECT_EQ(Regex("a.b", Regex::Options{.dotMatchesLineSeparators = true}).numberOfMatches("a\nb"), 1u);
}

TEST(Regex, ReplaceWithGroupTemplates) {
    Regex re("(\\d+)-(\\d+)");
    // $1 and $2 insert the captured groups; text between matches is copied as it is.
    EXPECT_EQ(re.replace("1-2 和 30-40", "$2:$1"), "2:1 和 40:30");
    EXPECT_EQ(re.replace("none", "x"), "none");
}

TEST(Regex, InvalidPatternMatchesNothing) {
    // Unclosed group, unclosed class, reversed repeat bounds, and a quantifier with nothing before
    // it.
    for (const char* bad : {"(", "[a-", "a{2,1}", "*"}) {
        Regex re(bad);
        EXPECT_FALSE(re.isValid()) << bad;
        EXPECT_EQ(re.numberOfMatches("((((aaa"), 0u);
        EXPECT_TRUE(re.matches("a").empty());
        EXPECT_EQ(re.replace("a(", "x"), "a(");
    }
}

TEST(Regex, IllFormedTextIsMatchedAsReplacementCharacters) {
    Regex re("\\x{FFFD}");
    // The stray byte and the truncated sequence each read as one U+FFFD, so there are two matches.
    EXPECT_EQ(re.numberOfMatches("a\xFF"
                                 "b\xC3"),
              2u);
}
