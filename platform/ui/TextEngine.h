#pragma once
// Pango underneath fonts, measuring and text drawing. Internal to the UI layer.

#include <pango/pangocairo.h>

#include <memory>

#include "platform/ui/AttributedString.h"

namespace platform::ui::detail {

// A pango context for measuring on this thread (metrics unhinted, so measured and
// drawn layouts agree at every scale).
PangoContext* measureContext();
// Applies the same options to a context drawing on a cairo_t.
void prepareDrawingContext(PangoContext* ctx);
PangoFontDescription* fontDescription(const Font& font);  // caller frees

struct LayoutRequest {
    double width = 0;       // <= 0: unbounded
    double maxHeight = 0;   // <= 0: unbounded
    int numberOfLines = 0;  // 0: any
    LineBreakMode mode = LineBreakMode::WordWrap;
    // Overrides the paragraph style's alignment when set (labels).
    std::optional<TextAlignment> alignment;
    Color defaultColor = Color::black();
    Font defaultFont = Font::systemFont(12);
    friend bool operator==(const LayoutRequest&, const LayoutRequest&) = default;
};

// A laid-out text: the layout, how many of its lines are kept, and their size.
struct LaidOutText {
    PangoLayout* layout = nullptr;
    int lines = 0;
    Size size;  // kept lines: widest logical width, total height
    ~LaidOutText();
    LaidOutText() = default;
    LaidOutText(LaidOutText&& o) noexcept : layout(o.layout), lines(o.lines), size(o.size) { o.layout = nullptr; }
    LaidOutText(const LaidOutText&) = delete;
    LaidOutText& operator=(const LaidOutText&) = delete;
};

LaidOutText layoutText(PangoContext* ctx, const AttributedString& text, const LayoutRequest& req);
// The same in the measuring context, kept on this thread for when the same text is
// asked for with the same request again (frame after frame a screen draws the same
// texts): shaped once, drawn from the kept layout after.
std::shared_ptr<const LaidOutText> keptLayout(const AttributedString& text, const LayoutRequest& req);
// Draws the kept lines with the top-left of the layout box at (x, y) in cairo user
// space; the box is `width` wide for alignment.
void drawLaidOut(cairo_t* cr, const LaidOutText& t, double x, double y);

}  // namespace platform::ui::detail
