// Emoji text: "/name" pictures, topics and short links, the attachment's place on
// the line, and the text view that sizes itself to the text.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "../support/TempSandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Font.h"
#include "ui/EmojiAttachment.h"
#include "ui/EmojiTextView.h"
#include "ui/NSMutableAttributedStringWeibo.h"

using namespace platform;
using namespace platform::ui;

namespace {

// The string as text, each emoji written as 〔its name〕 from the table.
std::string describe(const AttributedString& s) {
    std::map<const void*, std::string> names;
    // The table is fetched once per call. Each attachment run is named by comparing its image with
    // the named image of every table entry, so identification rests on picture equality, not on
    // the entry's position.
    Value table = ::ui::chatEmojiArray();
    std::string out;
    for (const auto& run : s.runs()) {
        if (run.attributes.attachment) {
            // "?" remains when no entry's image matches, so an unknown attachment shows up as 〔?〕
            // and fails the string comparison visibly.
            std::string name = "?";
            for (std::size_t i = 0; i < table.count(); ++i) {
                // The loop does not stop at the first match. If two entries ever shared an image,
                // the later one in table order would give the name.
                if (media::Image::named(table.at(i)["Image"].string()) == run.attributes.attachment->image)
                    name = table.at(i)["Name"].string();
            }
            out += "〔" + name + "〕";
        } else {
            // Plain runs are copied out through their own range, so neighbouring runs with
            // different attributes still join into one continuous string.
            out += s.substring(run.range).string();
        }
    }
    return out;
}

// Defaults are 16-point text and 20-point emoji. A missing result is only a non-fatal expectation
// failure, and an empty string comes back so the calling test keeps running.
AttributedString build(std::string_view text, std::optional<Color> color = std::nullopt, double size = 16,
                       double emoji = 20) {
    auto s = ::ui::chatAttributedStringWithString(text, color, size, emoji);
    EXPECT_TRUE(s.has_value());
    return s.value_or(AttributedString());
}

}  // namespace

TEST(EmojiText, NamesAfterSlashBecomePictures) {
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"/微笑啊", "〔微笑〕啊"},               // the match takes three, the name two
        {"a/你好b", "a/你好b"},                  // unknown name stays text
        {"/微笑你好吗", "〔微笑〕你好吗"},       // only three characters are matched
        {"/微笑/大笑", "〔微笑〕〔大笑〕"},      // adjacent
        {"/强了不起/弱", "〔强〕了不起〔弱〕"},  // at start and end
        {"/爱心", "〔爱心〕"},                   // "心" comes first in the table, "爱心" is longer
        {"/爱你", "〔爱〕你"},
        {"/心碎了", "〔心碎〕了"},
        {"/哈微笑", "/哈微笑"},  // a name inside the match is no name
        {"//微笑 /", "/〔微笑〕 /"},
        {"/Abc/", "/Abc/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each case is traced with its input text, since a failure inside the loop would otherwise
        // not say which case broke.
        SCOPED_TRACE(c.text);
        AttributedString s = build(c.text);
        EXPECT_EQ(describe(s), c.shown);
    }
}

TEST(EmojiText, NilTextGivesNothing) {
    // A missing string gives no attributed string at all. This differs from the "" case above,
    // which gives an empty one.
    EXPECT_FALSE(::ui::chatAttributedStringWithString(std::nullopt, Color::redColor(), 16, 20).has_value());
}

TEST(EmojiText, WholeTextGetsColourFontAndParagraph) {
    // "你/微笑好" collapses to three characters: 你, one attachment for /微笑, and 好. Text is 17 points
    // and emoji 24.
    AttributedString s = build("你/微笑好", std::nullopt, 17, 24);
    ASSERT_EQ(s.length(), 3u);
    for (std::size_t i = 0; i < s.length(); ++i) {
        TextAttributes a = s.attributesAt(i);
        ASSERT_TRUE(a.font && a.paragraphStyle);
        EXPECT_EQ(*a.font, Font::systemFont(17));
        EXPECT_EQ(a.paragraphStyle->alignment, TextAlignment::Left);
        EXPECT_EQ(a.paragraphStyle->lineSpacing, 4.0);
    }
    // No colour was passed, so both plain characters (index 0 and 2) are black. Index 1 is the
    // attachment.
    EXPECT_EQ(s.attributesAt(0).foregroundColor, Color::black());  // nil colour
    EXPECT_EQ(s.attributesAt(2).foregroundColor, Color::black());
    auto emoji = s.attributesAt(1).attachment;
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->image, media::Image::named("face_001"));
    EXPECT_FALSE(emoji->image.isNull());
    // Worked value: (20 - 24) * 5 / 8 - 6 = -2.5 - 6 = -8.5. This is the same y the attachment
    // test expects for a 24-point emoji on a 30-point line; width and height equal the emoji size.
    EXPECT_EQ(emoji->bounds, (Rect{0, (20 - 24) * 5.0 / 8 - 6, 24, 24}));

    AttributedString blue = build("你好", Color::blueColor());
    // With a colour given, it replaces the black default on the text.
    EXPECT_EQ(blue.attributesAt(1).foregroundColor, Color::blueColor());
}

TEST(EmojiText, TopicsAreMarkedPurple) {
    // With the emoji counted as one character the string is 看, emoji, #, 话, 题, #, 吧. So the topic
    // #话题#, hashes included, starts at 2 and is 4 long.
    AttributedString s = build("看/微笑#话题#吧", Color::blueColor());
    ASSERT_EQ(s.length(), 7u);
    TextRange topic{2, 4};  // the emoji counts one character
    TextRange effective;
    // Asking at index 3 with an effective-range pointer returns the whole run that shares these
    // attributes, which must be exactly the topic.
    TextAttributes a = s.attributesAt(3, &effective);
    EXPECT_EQ(effective, topic);
    // Type 2 marks a topic. Its range is stored as a location/length dictionary equal to the
    // effective range.
    EXPECT_EQ(a.custom.at(std::string(::ui::kCustomGlyphAttributeType)), Value(2));
    EXPECT_EQ(a.custom.at(std::string(::ui::kCustomGlyphAttributeRange)),
              Value::dictionary({{"location", Value(2)}, {"length", Value(4)}}));
    EXPECT_EQ(a.foregroundColor, Color::purple());
    // 吧 at index 6 keeps the caller's blue and has no custom attributes, so the topic marking
    // stops at the closing hash.
    EXPECT_EQ(s.attributesAt(6).foregroundColor, Color::blueColor());
    EXPECT_TRUE(s.attributesAt(6).custom.empty());

    // Inputs that must not become topics: nothing between the hashes, a dot or a bar inside, and a
    // single hash with no partner.
    for (const char* none : {"##", "#a.b#", "#a|b#", "只有一个#"}) {
        SCOPED_TRACE(none);
        AttributedString plain = build(none);
        for (const auto& run : plain.runs()) EXPECT_TRUE(run.attributes.custom.empty());
    }
}

TEST(EmojiText, ShortLinksAreMarkedWithoutColour) {
    TempSandbox sandbox;
    AttributedString s = build("看http://t.cn/Ab12 这个", Color::blueColor());
    TextRange effective;
    TextAttributes a = s.attributesAt(1, &effective);
    EXPECT_EQ(effective, (TextRange{1, 16}));
    // Type 0 marks a short link. Unlike a topic, it keeps the caller's colour.
    EXPECT_EQ(a.custom.at(std::string(::ui::kCustomGlyphAttributeType)), Value(0));
    EXPECT_EQ(a.foregroundColor, Color::blueColor());

    // The host is a literal: its dot is no wildcard.
    AttributedString lookalike = build("http://tXcn/Ab12");
    for (const auto& run : lookalike.runs()) EXPECT_TRUE(run.attributes.custom.empty());

    // After the host setting changes, links on the new host are marked and the default host's
    // links no longer are, so the marking follows the setting.
    settings::set("ShortLinkHost", "s.example.cn");
    EXPECT_FALSE(build("http://s.example.cn/x9").attributesAt(0).custom.empty());
    EXPECT_TRUE(build("http://t.cn/x9").attributesAt(0).custom.empty());
}

// The expected y values fit (20 - h) * 5 / 8 - 6, plus half of (h - lineHeight) when the line is
// shorter. For example, h 24 on a 30 line gives -2.5 - 6 = -8.5, and h 16 on a 10 line gives 2.5 -
// 6 + 3 = -0.5.
TEST(EmojiAttachment, BoundsFollowHeightAndLine) {
    struct Case {
        double h, lineHeight, y;
    } cases[] = {
        {20, 30, -6},      // the usual line
        {20, 16, -6 + 2},  // a line lower than the emoji lifts it by half the difference
        {24, 30, -8.5},   {16, 10, -3.5 + 3}, {20, 20, -6},
    };
    for (const auto& c : cases) {
        ::ui::EmojiAttachment a;
        a.setEmojiHeight(c.h);
        // Only the line fragment's height varies; the glyph position and character index are empty
        // and zero.
        Rect r = a.attachmentBoundsForTextContainer({0, 0, 300, c.lineHeight}, {}, 0);
        EXPECT_EQ(r, (Rect{0, c.y, c.h, c.h})) << c.h << " on " << c.lineHeight;
    }
}

TEST(EmojiTable, SortedByIndexAndLoadedOnce) {
    TempSandbox sandbox;
    std::string path = sandbox::join(sandbox::root(), "Face.plist");
    // Three entries with Index 10, 12 (written as a string) and 11, listed out of order.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
                           "<dict><key>Name</key><string>乙</string><key>Index</key><integer>10</integer></dict>"
                           "<dict><key>Name</key><string>甲</string><key>Index</key><string>12</string></dict>"
                           "<dict><key>Name</key><string>丙</string><key>Index</key><integer>11</integer></dict>"
                           "</array></plist>";
    // Sorting by Index value gives 乙 (10), 丙 (11), 甲 (12).
    Value t = ::ui::loadEmojiTable(path);
    ASSERT_EQ(t.count(), 3u);
    EXPECT_EQ(t.at(0)["Name"].string(), "乙");
    EXPECT_EQ(t.at(1)["Name"].string(), "丙");
    EXPECT_EQ(t.at(2)["Name"].string(), "甲");  // an Index written as text counts by its value
    // A missing file yields an empty table rather than an error.
    EXPECT_EQ(::ui::loadEmojiTable(path + ".missing").count(), 0u);

    std::vector<Value> seen(8);
    std::vector<std::thread> threads;
    // Eight threads ask for the bundled table at the same moment. isIdentical on every result
    // checks they all got the very same table, so concurrent first use still loads it once.
    for (auto& v : seen) threads.emplace_back([&v] { v = ::ui::chatEmojiArray(); });
    for (auto& th : threads) th.join();
    for (auto& v : seen) EXPECT_TRUE(v.isIdentical(seen[0]));
    Value bundled = seen[0];
    ASSERT_GE(bundled.count(), 40u);
    // At least 40 entries in strictly increasing Index, so no two entries share an Index.
    for (std::size_t i = 1; i < bundled.count(); ++i)
        EXPECT_LT(bundled.at(i - 1)["Index"].int64Value(), bundled.at(i)["Index"].int64Value());
}

TEST(EmojiTextView, ConfiguredReadOnlyAndSizedToText) {
    // The height of 5 is replaced once content is set; x, y and width stay as given.
    auto v = ::ui::EmojiTextView::create({10, 20, 200, 5});
    EXPECT_FALSE(v->isEditable());
    EXPECT_FALSE(v->isScrollEnabled());
    EXPECT_EQ(v->backgroundColor(), Color::clear());
    EXPECT_EQ(v->font(), Font::systemFont(20));
    EXPECT_EQ(v->dataDetectorTypes(), ::ui::EmojiTextView::DataDetectorAll);

    v->setContent("你好/微笑", Color::redColor());
    EXPECT_EQ(v->content(), "你好/微笑");
    ASSERT_TRUE(v->attributedText());
    // Without a size argument, the view uses 20 for both text and emoji.
    EXPECT_EQ(*v->attributedText(), build("你好/微笑", Color::redColor(), 20, 20));
    double oneLine = v->frame().height();
    // The height is the ceiling of the text's bounding height at the view's 200 width, with 0
    // meaning no height limit.
    EXPECT_EQ(v->frame(), (Rect{10, 20, 200, std::ceil(v->attributedText()->boundingSize({200, 0}).height)}));

    std::string longer;
    for (int i = 0; i < 8; ++i) longer += "今天天气很好/太阳我们去公园";
    // Eight repeats at 15-point text. The emoji stays 20, as the matching build call shows, while
    // the frame grows past two single-line heights.
    v->setContent(std::string_view(longer), std::nullopt, 15);
    EXPECT_GT(v->frame().height(), 2 * oneLine);
    EXPECT_EQ(v->frame().width(), 200);
    EXPECT_EQ(*v->attributedText(), build(longer, std::nullopt, 15, 20));

    // A missing content clears both the stored content and the attributed text, leaving the plain
    // text empty.
    v->setContent(std::nullopt, Color::redColor());
    EXPECT_FALSE(v->content());
    EXPECT_FALSE(v->attributedText());
    EXPECT_EQ(v->text(), "");
}
