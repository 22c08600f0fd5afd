/*
 * Draws read-only text from either a plain string with the label's font, colour and alignment, or
 * an attributed string. Every setter stores its value and requests a redraw. layoutText turns the
 * plain settings into an attributed string, using the font from effectiveFont, which can shrink a
 * single line to fit. sizeThatFits and textRectForBounds measure through detail::layoutText.
 * drawTextInRect lays the text out with detail::keptLayout, centres the block vertically and draws
 * an optional shadow and then the text through cairo.
 */
#include "platform/ui/Label.h"

#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/TextEngine.h"

namespace platform::ui {

Label::Label(Rect frame) : View(frame) {
    // Taps pass through the label, and since it is not opaque, what lies behind shows around the
    // text.
    setUserInteractionEnabled(false);
    setContentMode(ContentMode::Redraw);
    setOpaque(false);
}

void Label::setText(std::string t) {
    // Setting the same string skips the redraw only when there is no attributed text. Otherwise
    // the call still drops the attributes.
    if (t == text_ && !attributedText_) return;
    text_ = std::move(t);
    attributedText_.reset();
    setNeedsDisplay();
}

void Label::setAttributedText(std::optional<AttributedString> t) {
    attributedText_ = std::move(t);
    // text_ mirrors the attributed characters, so empty checks and the plain paths see them.
    // Passing nullopt clears both.
    text_ = attributedText_ ? attributedText_->string() : std::string();
    setNeedsDisplay();
}

void Label::setFont(const Font& f) {
    font_ = f;
    setNeedsDisplay();
}
void Label::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}
void Label::setHighlightedTextColor(std::optional<Color> c) {
    highlightedTextColor_ = c;
    setNeedsDisplay();
}
void Label::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}
void Label::setEnabled(bool e) {
    enabled_ = e;
    setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
    numberOfLines_ = std::max(0, n);
    setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode m) {
    lineBreakMode_ = m;
    setNeedsDisplay();
}
void Label::setAdjustsFontSizeToFitWidth(bool a) {
    adjustsFontSizeToFitWidth_ = a;
    setNeedsDisplay();
}
void Label::setMinimumScaleFactor(double f) {
    // Factors are clamped to 0..1; 0 means no factor was given.
    minimumScaleFactor_ = std::clamp(f, 0.0, 1.0);
    setNeedsDisplay();
}
void Label::setTextShadowColor(std::optional<Color> c) {
    textShadowColor_ = c;
    setNeedsDisplay();
}
void Label::setTextShadowOffset(Size s) {
    textShadowOffset_ = s;
    setNeedsDisplay();
}

Font Label::effectiveFont() const {
    // Attributed text, empty text and a bounds width of 0 or less all keep the base font.
    if (!adjustsFontSizeToFitWidth_ || attributedText_ || text_.empty() || bounds().size.width <= 0) return font_;
    double available = bounds().size.width;
    Size natural = measureText(text_, font_, {0, 0}, 1, LineBreakMode::Clip);
    // Only a one-line label that overflows its width is shrunk.
    if (numberOfLines_ != 1 || natural.width <= available) return font_;
    // Shrinks in proportion to the overflow, down to the allowed factor (a floor of
    // 4 points keeps the text legible when no factor is given).
    double minSize = minimumScaleFactor_ > 0 ? font_.pointSize() * minimumScaleFactor_ : 4;
    // A 17-point font, 150 points wide, in 100 points: 17 × 100 / 150 = 11.33, doubled to 22.67,
    // floored to 22 and halved to 11. The size moves in half-point steps, rounded down, and never
    // drops below minSize.
    double size = std::max(minSize, std::floor(font_.pointSize() * available / natural.width * 2) / 2);
    return font_.withSize(size);
}

AttributedString Label::layoutText() const {
    if (attributedText_) return *attributedText_;
    TextAttributes a;
    a.font = effectiveFont();
    Color c = textColor_;
    if (highlighted_ && highlightedTextColor_) c = *highlightedTextColor_;
    // The highlighted colour is chosen first, and being disabled then scales its alpha by 0.44.
    if (!enabled_) c = c.withAlpha(c.alpha * 0.44);
    a.foregroundColor = c;
    return AttributedString(text_, a);
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return {0, 0};
    // A single line is measured at unbounded width. More lines use the given width, or
    // preferredMaxLayoutWidth when that width is 0 or less.
    double width = numberOfLines_ == 1 ? 0 : size.width;
    if (width <= 0 && preferredMaxLayoutWidth_ > 0 && numberOfLines_ != 1) width = preferredMaxLayoutWidth_;
    detail::LayoutRequest req;
    req.width = width;
    req.numberOfLines = numberOfLines_;
    // Single lines are measured with Clip so that truncation cannot shorten the reported size.
    req.mode = numberOfLines_ == 1 ? LineBreakMode::Clip : lineBreakMode_;
    req.defaultFont = font_;
    req.defaultColor = textColor_;
    // Plain text is measured with font_, not effectiveFont, so the size is that of the unshrunk
    // text.
    AttributedString s = attributedText_ ? *attributedText_ : AttributedString(text_, TextAttributes::withFont(font_));
    Size m = detail::layoutText(detail::measureContext(), s, req).size;
    return {std::ceil(m.width), std::ceil(m.height)};
}

Size Label::intrinsicContentSize() const { return sizeThatFits({preferredMaxLayoutWidth_, 0}); }

Rect Label::textRectForBounds(const Rect& b, int lines) const {
    if (text_.empty()) return {b.origin, {0, 0}};
    detail::LayoutRequest req;
    req.width = b.size.width;
    req.maxHeight = b.size.height;
    req.numberOfLines = lines;
    req.mode = lineBreakMode_;
    req.defaultFont = font_;
    req.defaultColor = textColor_;
    Size m = detail::layoutText(detail::measureContext(), layoutText(), req).size;
    // The rectangle always starts at the bounds' origin and is cut to the bounds' size; alignment
    // does not move it.
    return {b.origin.x, b.origin.y, std::min(std::ceil(m.width), b.size.width),
            std::min(std::ceil(m.height), b.size.height)};
}

void Label::drawTextInRect(Canvas& canvas, const Rect& b) {
    if (text_.empty()) return;
    detail::LayoutRequest req;
    req.width = b.size.width;
    req.maxHeight = b.size.height;
    req.numberOfLines = numberOfLines_;
    req.mode = lineBreakMode_;
    // Only plain text takes the label's alignment; attributed text keeps its own.
    if (!attributedText_) req.alignment = alignment_;
    req.defaultFont = font_;
    req.defaultColor = textColor_;
    auto laid = detail::keptLayout(layoutText(), req);
    // The platform centres the text block vertically in the label.
    double y = b.origin.y + (b.size.height - laid->size.height) / 2;
    // Noto CJK's line box reaches 0.28 em above its characters but only 0.17 em
    // below them: a line taller than its label (a 12-point name in a label 12
    // high) centred by that box loses the foot of its characters. Such a line
    // is centred by its ink instead, which a label as high as the font holds.
    if (laid->size.height > b.size.height) {
        const Rect ink = detail::inkRect(*laid);
        // Placing the top of the layout ink.y() above the centred ink top centres the ink itself.
        // A null ink rectangle keeps the box-centred y.
        if (!ink.isNull()) y = b.origin.y + (b.size.height - ink.height()) / 2 - ink.y();
    }
    auto* cr = static_cast<cairo_t*>(canvas.cairo());
    if (textShadowColor_ && !attributedText_) {
        // The shadow is laid out with the same width and line limits, in the shrunk font and the
        // shadow colour, and drawn first so the text covers it. The default offset (0, -1) puts it
        // one point above the text.
        AttributedString shadow(text_, TextAttributes::withFont(effectiveFont(), *textShadowColor_));
        auto sl = detail::keptLayout(shadow, req);
        detail::drawLaidOut(cr, *sl, b.origin.x + textShadowOffset_.width, y + textShadowOffset_.height);
    }
    detail::drawLaidOut(cr, *laid, b.origin.x, y);
}

}  // namespace platform::ui
