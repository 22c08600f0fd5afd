#pragma once
// Pango underneath fonts, measuring and text drawing. Internal to the UI layer.

#include <pango/pangocairo.h>

#include <memory>
#include <vector>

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
// Where the kept lines leave ink, in the layout box's points; null when nowhere.
Rect inkRect(const LaidOutText& t);

// Editing a laid-out text. `text` is the string the layout was made from; places
// are in the layout box's points, indices in UTF-16 units.
// The caret before the index: its x, and the top and height of its line (zero width).
Rect caretRect(const LaidOutText& t, const AttributedString& text, std::size_t index);
// The index a point falls nearest to (a point past a line's end: that line's end).
std::size_t indexAtPoint(const LaidOutText& t, const AttributedString& text, Point p);
// The boxes a range covers, one or more per line it touches.
std::vector<Rect> rangeRects(const LaidOutText& t, const AttributedString& text, TextRange range);

}  // namespace platform::ui::detail
