/*
 * Builds chat text as an attributed string. Emoji codes, a slash followed by one to three CJK
 * characters, become image attachments from a face table that is loaded once from the bundle and
 * ordered by Index. Short links and #topic# spans then get custom glyph attributes, and topics
 * also turn purple. Finally the whole text gets one font and a left-aligned paragraph style with
 * 4-point line spacing.
 */
#include "ui/NSMutableAttributedStringWeibo.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Font.h"
#include "ui/EmojiAttachment.h"

namespace ui {

using platform::Value;
using platform::text::Regex;
using namespace platform::ui;

namespace {

// Every pattern here matches case-insensitively, and a dot matches line
// separators too.
constexpr Regex::Options kMatchOptions{true, true, false};

std::string escapedForPattern(std::string_view literal) {
    std::string out;
    for (char c : literal) {
        // Letters, digits and every byte of a multi-byte UTF-8 character pass unchanged. Every
        // other byte is backslash-escaped, so a dot in the host matches only a dot.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     static_cast<unsigned char>(c) >= 0x80;
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

Value rangeValue(TextRange r) {
    return Value::dictionary({{"location", Value(static_cast<unsigned long long>(r.location))},
                              {"length", Value(static_cast<unsigned long long>(r.length))}});
}

// The entry whose name is the longest prefix of the text after "/" (the first
// of equal names in table order), or absent. Taking the longest keeps "/爱心"
// from being read as "/爱" followed by "心" when both names exist.
Value entryForName(const Value& table, std::u16string_view name, std::size_t& nameLength) {
    Value best;
    nameLength = 0;
    for (std::size_t i = 0, n = table.count(); i < n; ++i) {
        Value entry = table.at(i);
        std::u16string candidate = platform::text::toUtf16(entry["Name"].string());
        // Empty names are skipped. A candidate must be strictly longer than the best so far, so
        // among equal names the first in table order stays.
        if (candidate.empty() || candidate.size() <= nameLength || !name.starts_with(candidate)) continue;
        best = entry;
        nameLength = candidate.size();
    }
    return best;
}

void markMatches(AttributedString& s, const Regex& pattern, int type, const std::optional<Color>& color) {
    for (const Regex::Match& m : pattern.matches(s.string())) {
        // Group 0 is the whole match; a negative location means it has no range.
        if (m.groups.empty() || m.groups[0].location < 0) continue;
        TextRange r{static_cast<std::size_t>(m.groups[0].location), m.groups[0].length};
        // Both attributes cover the same range, so each glyph carries the whole span's location
        // and length.
        s.setCustom(std::string(kCustomGlyphAttributeType), Value(type), r);
        s.setCustom(std::string(kCustomGlyphAttributeRange), rangeValue(r), r);
        if (color) s.setForegroundColor(*color, r);
    }
}

// The integer value of an entry's "Index", also when it was written as text.
long long indexOf(const Value& entry) {
    Value index = entry["Index"];
    // strtoll reads the leading digits and gives 0 for text with none, so such an entry sorts as
    // Index 0.
    if (index.isString()) return std::strtoll(index.string().c_str(), nullptr, 10);
    return index.int64Value();
}

}  // namespace

Value loadEmojiTable(const std::string& path) {
    Value table = Value::array();
    // An empty path skips the read; a file that is not an array yields an empty table.
    Value read = path.empty() ? Value() : platform::plist::readFile(path);
    if (!read.isArray()) return table;
    std::vector<Value> items = read.arrayRef()->items();
    // stable_sort keeps the file order of entries with equal Index, which entryForName relies on
    // to break ties.
    std::stable_sort(items.begin(), items.end(),
                     [](const Value& a, const Value& b) { return indexOf(a) < indexOf(b); });
    for (Value& v : items) table.append(std::move(v));
    return table;
}

Value chatEmojiArray() {
    static std::once_flag once;
    static Value table;
    // call_once reads the file on the first call, even when first calls run at once; later calls
    // return the stored table.
    std::call_once(once, [] { table = loadEmojiTable(platform::bundle::pathForResource("Face", "plist")); });
    return table;
}

std::optional<AttributedString> chatAttributedStringWithString(std::optional<std::string_view> text,
                                                               std::optional<Color> color, double fontSize,
                                                               double emojiHeight) {
    // A missing text gives no result, while an empty one gives an empty string.
    if (!text) return std::nullopt;
    Color foreground = color.value_or(Color::black());
    TextAttributes plain;
    plain.foregroundColor = foreground;
    Font font = Font::systemFont(fontSize);
    // The line an emoji is placed on is a line of the text's own font.
    Rect lineFragment{0, 0, 0, font.lineHeight()};

    static const Regex emojiPattern("/([\\u4e00-\\u9fa5]{1,3})", kMatchOptions);
    // Match locations are used as offsets into the UTF-16 form, so all slicing happens there.
    const std::u16string units = platform::text::toUtf16(*text);
    const Value table = chatEmojiArray();
    AttributedString out;
    std::size_t p = 0;
    auto appendText = [&](std::size_t from, std::size_t to) {
        if (to > from) out.append(platform::text::fromUtf16(std::u16string_view(units).substr(from, to - from)), plain);
    };
    for (const Regex::Match& m : emojiPattern.matches(*text)) {
        if (m.groups.size() < 2 || m.groups[0].location < 0) continue;
        std::size_t location = static_cast<std::size_t>(m.groups[0].location);
        std::size_t length = m.groups[0].length;
        // Skips a match that overlaps text already consumed or runs past the end.
        if (location < p || location + length > units.size()) continue;
        appendText(p, location);
        // The name is the match after the slash: for a match of length 4 at 10, units 11 to 13.
        std::u16string_view name = std::u16string_view(units).substr(location + 1, length - 1);
        std::size_t nameLength = 0;
        Value entry = entryForName(table, name, nameLength);
        std::string imageName = entry["Image"].string();
        if (!imageName.empty()) {
            EmojiAttachment emoji;
            emoji.setEmojiHeight(emojiHeight);
            emoji.setImage(platform::media::Image::named(imageName));
            out.append(AttributedString::withAttachment(emoji.textAttachment(lineFragment)));
            // Whatever follows the name inside the match stays text.
            p = location + 1 + nameLength;
        } else {
            // With no entry, the whole match, slash included, stays as plain text.
            appendText(location, location + length);
            p = location + length;
        }
    }
    appendText(p, units.size());

    // A topic is a '#', then one or more characters other than '#', '|' and '.', then a closing
    // '#'.
    static const Regex topicPattern("#([^\\#|.]+)#", kMatchOptions);
    // Built on each call, because its host is read from settings.
    const Regex linkPattern(
        "http://" + escapedForPattern(platform::settings::string("ShortLinkHost", "t.cn")) + "/[a-zA-Z0-9]+",
        kMatchOptions);
    // Links are marked before topics, so where both match, the topic's attributes are set last.
    markMatches(out, linkPattern, kCustomGlyphShortLink, std::nullopt);
    markMatches(out, topicPattern, kCustomGlyphTopic, Color::purple());

    ParagraphStyle paragraph;
    paragraph.alignment = TextAlignment::Left;
    paragraph.lineSpacing = 4.0;
    // Font and paragraph style are set after all appends, so text and attachments share them.
    out.setFont(font, out.fullRange());
    out.setParagraphStyle(paragraph, out.fullRange());
    return out;
}

}  // namespace ui
