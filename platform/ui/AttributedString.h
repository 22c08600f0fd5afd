#pragma once
// Text with attributes over ranges: fonts, colours, paragraph styles, links, inline
// pictures (an attachment stands for one U+FFFC character) and free-form custom
// attributes. Ranges count UTF-16 units, as the platform's strings do. Pango lays
// it out; attachments become shape attributes.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

namespace platform::ui {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    double lineSpacing = 0;       // extra points between lines
    double paragraphSpacing = 0;  // extra points after a paragraph
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// An inline picture. bounds.origin.y is measured up from the baseline (negative
// goes below it); a zero size takes the image's size.
struct TextAttachment {
    media::Image image;
    Rect bounds;
    friend bool operator==(const TextAttachment& a, const TextAttachment& b) {
        return a.image == b.image && a.bounds == b.bounds;
    }
};

struct TextAttributes {
    static TextAttributes withFont(const Font& f, std::optional<Color> color = std::nullopt) {
        TextAttributes a;
        a.font = f;
        a.foregroundColor = color;
        return a;
    }
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<TextAttachment> attachment;
    std::optional<std::string> link;
    bool underline = false;
    double kern = 0;
    std::map<std::string, Value> custom;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string_view utf8, TextAttributes attributes = {});
    // One U+FFFC character carrying the attachment.
    static AttributedString withAttachment(TextAttachment attachment, TextAttributes attributes = {});

    std::string string() const;  // UTF-8
    const std::u16string& utf16() const { return text_; }
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    void append(const AttributedString& other);
    void append(std::string_view utf8, const TextAttributes& attributes = {});
    AttributedString substring(TextRange r) const;

    // Changes the attributes over the range (clipped to the text).
    void modify(TextRange r, const std::function<void(TextAttributes&)>& change);
    void setFont(const Font& f, TextRange r);
    void setForegroundColor(const Color& c, TextRange r);
    void setParagraphStyle(const ParagraphStyle& p, TextRange r);
    void setLink(const std::string& url, TextRange r);
    void setCustom(const std::string& key, const Value& v, TextRange r);
    TextRange fullRange() const { return {0, text_.size()}; }

    // Runs of equal attributes, covering the text in order.
    const std::vector<Run>& runs() const { return runs_; }
    TextAttributes attributesAt(std::size_t index, TextRange* effective = nullptr) const;

    // Laid out as the platform's line-fragment layout does, in lines no wider than
    // constraint.width (<= 0: unbounded); at most numberOfLines (0: any); lines
    // past constraint.height dropped. Fonts missing in a run are the system font of
    // 12 points, colours black, as on the platform.
    Size boundingSize(Size constraint, int numberOfLines = 0) const;

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    void normalize();
    std::u16string text_;
    std::vector<Run> runs_;
};

}  // namespace platform::ui
