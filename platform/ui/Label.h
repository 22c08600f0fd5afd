#pragma once
// Read-only text: plain (font, colour, alignment) or attributed. One line by default;
// the text is centred vertically in the bounds and cut per lineBreakMode.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Label : public View {
public:
    explicit Label(Rect frame = {});
    static std::shared_ptr<Label> create(Rect frame = {}) { return std::make_shared<Label>(frame); }

    const std::string& text() const { return text_; }
    void setText(std::string t);
    // Setting attributed text replaces the plain text with its characters; setting
    // plain text drops the attributed text.
    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(std::optional<AttributedString> t);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> c);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double f);
    std::optional<Color> textShadowColor() const { return textShadowColor_; }
    void setTextShadowColor(std::optional<Color> c);
    Size textShadowOffset() const { return textShadowOffset_; }
    void setTextShadowOffset(Size s);
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w) { preferredMaxLayoutWidth_ = w; }

    // The text as it would be laid out in size (a width of 0 or less: unbounded),
    // rounded up to whole points.
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const;
    // Where the text is drawn in the bounds rectangle.
    virtual Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    // The font actually used: shrunk to fit the width when adjustsFontSizeToFitWidth.
    Font effectiveFont() const;
    // The text to lay out, attributed (plain text gets the label's attributes).
    AttributedString layoutText() const;

    // Draws the text centred vertically in the rectangle; drawRect passes the
    // bounds. Subclasses override it to inset or move the text.
    virtual void drawTextInRect(Canvas& canvas, const Rect& rect);
    void drawRect(Canvas& canvas, const Rect& rect) override { drawTextInRect(canvas, bounds()); }
    bool drawsContent() const override { return true; }
    const char* className() const override { return "Label"; }

private:
    std::string text_;
    std::optional<AttributedString> attributedText_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool adjustsFontSizeToFitWidth_ = false;
    double minimumScaleFactor_ = 0;
    std::optional<Color> textShadowColor_;
    Size textShadowOffset_{0, -1};
    double preferredMaxLayoutWidth_ = 0;
};

}  // namespace platform::ui
