/*
 * Measures plain text by wrapping it in an AttributedString with the given font and running the
 * text engine's layout on its measuring context. Both functions fill a LayoutRequest the same way;
 * one reads back the laid-out size, the other the line count.
 */
#include "platform/ui/TextLayout.h"

#include "platform/ui/AttributedString.h"
#include "platform/ui/TextEngine.h"

namespace platform::ui {

Size measureText(std::string_view text, const Font& font, Size constraint, int numberOfLines, LineBreakMode mode,
                 double lineSpacing) {
    TextAttributes attrs;
    attrs.font = font;
    // Only a positive spacing adds a paragraph style; 0 or a negative value keeps the default
    // spacing.
    if (lineSpacing > 0) {
        ParagraphStyle ps;
        ps.lineSpacing = lineSpacing;
        attrs.paragraphStyle = ps;
    }
    AttributedString s(text, attrs);
    detail::LayoutRequest req;
    req.width = constraint.width;
    req.maxHeight = constraint.height;
    req.numberOfLines = numberOfLines;
    req.mode = mode;
    req.defaultFont = font;
    return detail::layoutText(detail::measureContext(), s, req).size;
}

int countTextLines(std::string_view text, const Font& font, double width, LineBreakMode mode) {
    AttributedString s(text, TextAttributes::withFont(font));
    detail::LayoutRequest req;
    req.width = width;
    // Only CharWrap is passed through; every other mode, the truncating ones included, is counted
    // as WordWrap.
    req.mode = mode == LineBreakMode::CharWrap ? mode : LineBreakMode::WordWrap;
    req.defaultFont = font;
    // Empty text counts as 0 lines and is not laid out.
    return text.empty() ? 0 : detail::layoutText(detail::measureContext(), s, req).lines;
}

}  // namespace platform::ui
