/*
 * Tests text helpers: UTF-8 to UTF-16 conversion, lengths and substrings in UTF-16 units, validity
 * checks, locale-independent case mapping, percent encoding and decoding, file URLs, and the
 * detector that finds the first link in free text. Ill-formed UTF-8 becomes U+FFFD at each bad
 * spot, and positions everywhere count UTF-16 units of the converted text, so a link's range can
 * go straight to utf16Substring.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Text.h"

using namespace platform::text;

TEST(Utf16, LengthsCountCodeUnits) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("中a😀"), 4u);  // the emoji is a surrogate pair
    EXPECT_EQ(toUtf16("中a😀"), std::u16string(u"中a😀"));
    EXPECT_EQ(fromUtf16(u"中a😀"), "中a😀");
}

TEST(Utf16, SubstringDropsHalvesOfSurrogatePairs) {
    const std::string s = "中a😀b";  // units: 中 a D83D DE00 b
    EXPECT_EQ(utf16Substring(s, 0, 2), "中a");
    EXPECT_EQ(utf16Substring(s, 1, 3), "a😀");
    EXPECT_EQ(utf16Substring(s, 1, 2), "a");  // cut after the lead half
    EXPECT_EQ(utf16Substring(s, 3, 2), "b");  // starts on the trail half
    // A length past the end stops at the end.
    EXPECT_EQ(utf16Substring(s, 2, 100), "😀b");
    // A start past the end gives an empty text, not an error.
    EXPECT_EQ(utf16Substring(s, 9, 1), "");
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
    const std::string bad =
        "a\xFF"
        "b\xE4\xB8";  // stray byte, truncated sequence
    // Per the expected output, the stray byte and the truncated sequence each become one U+FFFD.
    EXPECT_FALSE(isValidUtf8(bad));
    EXPECT_EQ(fromUtf16(toUtf16(bad)),
              "a\uFFFD"
              "b\uFFFD");
    // Four units: a, U+FFFD, b, U+FFFD.
    EXPECT_EQ(utf16Length(bad), 4u);
    EXPECT_EQ(fromUtf16(u"x\xD800"), "x\uFFFD");  // unpaired surrogate
    for (const char* ok : {"", "abc", "中文", "😀"}) EXPECT_TRUE(isValidUtf8(ok)) << ok;
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
}

TEST(Utf16, CaseMappingIsLocaleIndependent) {
    // Non-ASCII letters change too, unlike strings::asciiLower; Chinese has no case.
    EXPECT_EQ(lowercase("ABC Ä中"), "abc ä中");
    EXPECT_EQ(uppercase("title"), "TITLE");  // no Turkish dotted I
}

TEST(PercentEscape, Table) {
    struct Case {
        const char* in;
        const char* component;
        const char* url;
    };
    // Component encoding leaves only letters, digits and -._~ bare; URL encoding also keeps
    // reserved URL characters. Example: in "100%25 %zz%" the URL form keeps the valid %25, escapes
    // the space, the % of %zz and the last % to give "100%25%20%25zz%25", while the component form
    // escapes every % including the one in %25.
    const Case cases[] = {
        {"a&b=c 中", "a%26b%3Dc%20%E4%B8%AD", "a&b=c%20%E4%B8%AD"},
        {"http://h:8080/p?q=中 文&x=1#f", "http%3A%2F%2Fh%3A8080%2Fp%3Fq%3D%E4%B8%AD%20%E6%96%87%26x%3D1%23f",
         "http://h:8080/p?q=%E4%B8%AD%20%E6%96%87&x=1#f"},
        {"-._~AZaz09", "-._~AZaz09", "-._~AZaz09"},
        {"100%25 %zz%", "100%2525%20%25zz%25", "100%25%20%25zz%25"},  // existing escapes kept
        {"\"<>\\^`{|}\n", "%22%3C%3E%5C%5E%60%7B%7C%7D%0A", "%22%3C%3E%5C%5E%60%7B%7C%7D%0A"},
        {"!*'();:@+$,/?#[]", "%21%2A%27%28%29%3B%3A%40%2B%24%2C%2F%3F%23%5B%5D", "!*'();:@+$,/?#[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncodeComponent(c.in), c.component) << c.in;
        EXPECT_EQ(percentEncodeUrl(c.in), c.url) << c.in;
    }
}

TEST(PercentEscape, DecodeRejectsMalformedEscapesAndNonUtf8) {
    EXPECT_EQ(percentDecode("%E4%B8%AD"), "中");
    EXPECT_EQ(percentDecode("a%26b%3dc+d"), "a&b=c+d");  // "+" is the caller's business
    EXPECT_EQ(percentDecode(percentEncodeComponent("x y&中😀")), "x y&中😀");
    // Rejected: bad hex digits, a decoded byte that is not UTF-8, a truncated multibyte sequence,
    // and a % without two hex digits.
    for (const char* bad : {"%ZZ", "%FF", "%E4%B8", "abc%", "%4"}) EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

// A name's "#", "?" and "%" are escaped: left bare they would end the path.
TEST(PercentEscape, FileUrlEscapesEachComponentAndRoundTrips) {
    const std::string path = "/tmp/我的 相册/100% #1?.jpg";
    const std::string url = fileUrlFromPath(path);
    EXPECT_EQ(url, "file:///tmp/%E6%88%91%E7%9A%84%20%E7%9B%B8%E5%86%8C/100%25%20%231%3F.jpg");
    EXPECT_EQ(percentDecode(std::string_view(url).substr(7)), path);
    // A trailing slash survives.
    EXPECT_EQ(fileUrlFromPath("/a/b/"), "file:///a/b/");
}

TEST(LinkDetector, FirstLinkAnywhereInText) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* url;
    };
    const Case cases[] = {
        {"http://example.com", "http", "http://example.com"},
        {"see https://a.b.cn/x?y=1.", "https", "https://a.b.cn/x?y=1"},
        {"FTP://files.example.org/a", "ftp", "FTP://files.example.org/a"},
        {"rtmp://live.example.com:1935/app", "rtmp", "rtmp://live.example.com:1935/app"},
        {"请访问www.baidu.com谢谢", "http", "http://www.baidu.com"},
        {"baidu.com", "http", "http://baidu.com"},
        {"(see school.edu.cn/a)", "http", "http://school.edu.cn/a"},
        {"mail zhang@qq.com now", "mailto", "mailto:zhang@qq.com"},
        {"mailto:li@example.cn", "mailto", "mailto:li@example.cn"},
        {"zhang@qq.com or http://x.com", "mailto", "mailto:zhang@qq.com"},
        {"http://x.com or zhang@qq.com", "http", "http://x.com"},
        // A mailto with only punctuation after the "@" is none: the next link counts.
        {"mailto:li@! or www.x.cn", "http", "http://www.x.cn"},
    };
    for (const auto& c : cases) {
        const auto link = firstLink(c.text);
        ASSERT_TRUE(link) << c.text;
        EXPECT_EQ(link->scheme, c.scheme) << c.text;
        EXPECT_EQ(link->url, c.url) << c.text;
    }
    // Per these rows, a dot alone does not make a domain: file.txt and abc.unknowntld are not
    // links, and a@b has no dot.
    for (const char* none :
         {"", "hello", "3.14", "a@b", "file.txt", "abc.unknowntld", "http://", "中文", "mailto:a@.", "mailto:yc.n@!"})
        EXPECT_EQ(firstLinkScheme(none), std::nullopt) << none;
}

// The range counts UTF-16 units of the text as converted (a bad byte is one
// U+FFFD), and a link is ASCII: the letters the engine's caseless matching folds
// to "s" and "k" (U+017F, U+212A) end it or stand before it.
TEST(LinkDetector, RangeInUtf16Units) {
    struct Case {
        const char* text;
        const char* url;
        std::ptrdiff_t location;
        std::size_t length;
    };
    const Case cases[] = {
        {"😀 看 www.x.com.", "http://www.x.com", 5, 9},
        {"\xff\xfe\x0f www.x.com", "http://www.x.com", 4, 9},
        {"www.x.com/a\u017Fb", "http://www.x.com/a", 0, 11},
        {"\u017Fina.com", "http://ina.com", 1, 7},
        {"ps:\x0f/s::\u212A\xff HTTP://\u212AX.cn/\u212A", "http://X.cn/", 19, 5},
        {"\xe4\xbd WWW.X.COM", "http://WWW.X.COM", 2, 9},
    };
    for (const auto& c : cases) {
        const auto link = firstLink(c.text);
        ASSERT_TRUE(link) << c.text;
        EXPECT_EQ(link->url, c.url) << c.text;
        EXPECT_EQ(link->location, c.location) << c.text;
        EXPECT_EQ(link->length, c.length) << c.text;
        EXPECT_EQ(utf16Substring(c.text, std::size_t(link->location), link->length), std::string_view(c.url).substr(7))
            << c.text;
    }
    // Each has only a look-alike letter or punctuation where a link would need ASCII, so no link
    // is found.
    for (const char* none : {"mailto:b@.\u017F!", "\u212A.com", "x.u\u017F"})
        EXPECT_EQ(firstLinkScheme(none), std::nullopt) << none;
}
