// A peer's chat message, post or comment made into the styled text the cells
// show: "/name" emoji from the bundle's table, short links and #topics#.
//
// What must hold: the styled text is the input's UTF-16 text with each
// "/name" of the table (one to three characters of U+4E00-U+9FA5, the longest
// name first) replaced by one attachment character holding that emoji's
// picture, and nothing else changed; its runs cover it in order, each with the
// font and paragraph style; every marked range lies in the text, holds the
// runs that carry it and covers what its type claims: "http://" and the short
// link host, "/" and letters or digits (as the engine compares them
// caselessly), or "#", characters but "#", "|" and ".", and "#" in purple.

#include <cairo.h>

#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "ui/NSMutableAttributedStringWeibo.h"

using platform::Value;
using platform::ui::AttributedString;
using platform::ui::TextAttributes;

// The text's font metrics come from pango; nothing is drawn here, so the
// canvas the emoji pictures are painted with stays out of the build.
namespace platform::ui::detail {
void paintImage(cairo_t*, const media::Image&, const Rect&, double) { fuzz::fail("drawn", __FILE__, __LINE__); }
}  // namespace platform::ui::detail

// Fontconfig keeps its configuration for the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr double kFontSize = 16;
constexpr double kEmojiHeight = 28;

bool isAsciiLetterOrDigit(char16_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// ICU's caseless matching takes U+017F for "s" and U+212A for "k".
bool isLinkCodeUnit(char16_t c) { return isAsciiLetterOrDigit(c) || c == 0x017F || c == 0x212A; }

bool asciiCaselessPrefix(std::u16string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = char16_t(prefix[i]);
        if (a >= 'A' && a <= 'Z') a = char16_t(a + 32);
        if (b >= 'A' && b <= 'Z') b = char16_t(b + 32);
        if (a != b) return false;
    }
    return true;
}

bool isEmojiNameUnit(char16_t c) { return c >= 0x4E00 && c <= 0x9FA5; }

// The image of the longest name of the table the text starts with, and the
// name's length; a null image when none.
platform::media::Image emojiAt(const Value& table, std::u16string_view text, std::size_t& nameLength) {
    std::string image;
    nameLength = 0;
    for (std::size_t i = 0; i < table.count(); ++i) {
        const std::u16string name = platform::text::toUtf16(table.at(i)["Name"].string());
        if (name.empty() || name.size() > 3 || name.size() <= nameLength || !text.starts_with(name)) continue;
        bool cjk = true;
        for (const char16_t c : name) cjk = cjk && isEmojiNameUnit(c);
        if (!cjk) continue;
        nameLength = name.size();
        image = table.at(i)["Image"].string();
    }
    return image.empty() ? platform::media::Image() : platform::media::Image::named(image);
}

void checkEmoji(const AttributedString& styled, std::u16string_view units) {
    const Value table = ui::chatEmojiArray();
    std::size_t u = 0;
    for (const auto& run : styled.runs()) {
        const auto& attachment = run.attributes.attachment;
        for (std::size_t i = run.range.location; i < run.range.end(); ++i) {
            FUZZ_CHECK(u < units.size());
            if (!attachment) {
                FUZZ_CHECK(styled.utf16()[i] == units[u]);
                ++u;
                continue;
            }
            FUZZ_CHECK(run.range.length == 1 && styled.utf16()[i] == 0xFFFC && units[u] == '/');
            std::size_t nameLength = 0;
            const auto image = emojiAt(table, units.substr(u + 1), nameLength);
            FUZZ_CHECK(nameLength > 0 && image && attachment->image == image);
            FUZZ_CHECK(attachment->bounds.width() == kEmojiHeight && attachment->bounds.height() == kEmojiHeight);
            u += 1 + nameLength;
        }
    }
    FUZZ_CHECK(u == units.size());
}

void checkMarks(const AttributedString& styled, const std::string& host) {
    const std::u16string& text = styled.utf16();
    std::size_t next = 0;
    for (const auto& run : styled.runs()) {
        FUZZ_CHECK(run.range.location == next && run.range.length > 0);
        next = run.range.end();
        const TextAttributes& a = run.attributes;
        FUZZ_CHECK(a.font && *a.font == platform::ui::Font::systemFont(kFontSize));
        FUZZ_CHECK(a.paragraphStyle && a.paragraphStyle->lineSpacing == 4.0);

        const auto type = a.custom.find(std::string(ui::kCustomGlyphAttributeType));
        const auto range = a.custom.find(std::string(ui::kCustomGlyphAttributeRange));
        FUZZ_CHECK((type == a.custom.end()) == (range == a.custom.end()));
        if (type == a.custom.end()) continue;
        const std::size_t location = range->second["location"].uint64Value();
        const std::size_t length = range->second["length"].uint64Value();
        FUZZ_CHECK(location <= text.size() && length <= text.size() - location);
        FUZZ_CHECK(run.range.location >= location && run.range.end() <= location + length);
        const std::u16string_view covered = std::u16string_view(text).substr(location, length);

        if (type->second.int64Value() == ui::kCustomGlyphShortLink) {
            const std::string prefix = "http://" + host + "/";
            FUZZ_CHECK(asciiCaselessPrefix(covered, prefix) && covered.size() > prefix.size());
            for (const char16_t c : covered.substr(prefix.size())) FUZZ_CHECK(isLinkCodeUnit(c));
        } else {
            FUZZ_CHECK(type->second.int64Value() == ui::kCustomGlyphTopic);
            FUZZ_CHECK(covered.size() >= 3 && covered.front() == '#' && covered.back() == '#');
            for (const char16_t c : covered.substr(1, covered.size() - 2)) FUZZ_CHECK(c != '#' && c != '|' && c != '.');
            FUZZ_CHECK(a.foregroundColor == platform::ui::Color::purple());
        }
    }
    FUZZ_CHECK(next == text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // a message's length
    const std::string_view input = fuzz::text({data, size});
    const auto styled =
        ui::chatAttributedStringWithString(input, platform::ui::Color::black(), kFontSize, kEmojiHeight);
    FUZZ_CHECK(styled.has_value());
    checkMarks(*styled, platform::settings::string("ShortLinkHost", "t.cn"));
    checkEmoji(*styled, platform::text::toUtf16(input));
    return 0;
}
