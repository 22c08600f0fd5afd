/*
 * A read-only, non-scrolling text view that shows a chat string with emoji. Each setContent
 * overload fills in default sizes and ends in the four-argument one, which stores the raw text and
 * shows the built attributed string. setAttributedString then resizes the view, using the height
 * that sizeThatFits computes for the current width.
 */
#include "ui/EmojiTextView.h"

#include <cmath>

#include "platform/ui/Font.h"
#include "ui/NSMutableAttributedStringWeibo.h"

namespace ui {

using namespace platform::ui;

namespace {
constexpr double kDefaultFontSize = 20;
constexpr double kDefaultEmojiHeight = 20;
}  // namespace

EmojiTextView::EmojiTextView(Rect frame) : TextView(frame) {
    setScrollEnabled(false);
    setEditable(false);
    setBackgroundColor(Color::clear());
    setFont(Font::systemFont(kDefaultFontSize));
    setContentInset({});
    // The text runs edge to edge: the base view keeps a fixed line fragment
    // padding, so the container inset takes it back.
    setTextContainerInset({0, -TextView::kLineFragmentPadding, 0, -TextView::kLineFragmentPadding});
}

void EmojiTextView::setContent(std::optional<std::string_view> text, std::optional<Color> color) {
    setContent(text, color, kDefaultFontSize, kDefaultEmojiHeight);
}

void EmojiTextView::setContent(std::optional<std::string_view> text, std::optional<Color> color, double fontSize) {
    setContent(text, color, fontSize, kDefaultEmojiHeight);
}

void EmojiTextView::setContent(std::optional<std::string_view> text, std::optional<Color> color, double fontSize,
                               double emojiHeight) {
    // The raw text is kept apart from the shown string; a nil text stores nullopt.
    content_ = text ? std::optional<std::string>(*text) : std::nullopt;
    setAttributedString(chatAttributedStringWithString(text, color, fontSize, emojiHeight));
}

void EmojiTextView::setAttributedString(std::optional<AttributedString> string) {
    setAttributedText(std::move(string));
    // The view is resized after every new string, so its height follows the new text.
    sizeToFit();
}

Size EmojiTextView::sizeThatFits(Size size) const {
    EdgeInsets in = textContainerInset();
    // Padding is added back twice to match the base view. With the default insets of minus the
    // padding on each side, horizontal comes to 0, so the text is measured at the full view width.
    double horizontal = in.left + in.right + 2 * TextView::kLineFragmentPadding;
    double vertical = in.top + in.bottom;
    double width = size.width - horizontal;
    const auto& text = attributedText();
    // With no text, empty text or no room, the height is one line of the font, rounded up, plus
    // the vertical insets; a line height of 23.4 gives 24.
    if (!text || text->empty() || width <= 0) return {size.width, std::ceil(font().lineHeight()) + vertical};
    // The width passed in is kept as it is; only the height comes from the text, measured at the
    // available width and rounded up.
    return {size.width, std::ceil(text->boundingSize({width, 0}).height) + vertical};
}

}  // namespace ui
