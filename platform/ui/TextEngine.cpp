/*
 * Lays text out with Pango and draws it with cairo, translating between the UTF-16 indices of
 * AttributedString and Pango's UTF-8 byte offsets. layoutText builds a PangoLayout from the runs,
 * applies paragraph and wrap settings, and decides how many lines to keep and the resulting size;
 * keptLayout holds up to 256 of these per thread in most-recently-used order. Drawing, ink, caret,
 * hit-testing and range queries read a LaidOutText's layout, with drawing and ink limited to the
 * kept lines. The measuring context and any drawing context get the same configuration, so
 * measured and drawn text agree.
 */
#include "platform/ui/TextEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

namespace platform::ui::detail {

// Draws an image into a rectangle of user space (defined with the canvas).
void paintImage(cairo_t* cr, const media::Image& image, const Rect& r, double alpha);

namespace {

// Pango units per point.
constexpr double kUnit = PANGO_SCALE;

cairo_font_options_t* fontOptions() {
    // Created once on first use and never freed; metrics hinting is off so widths scale with size
    // instead of snapping to pixels.
    static cairo_font_options_t* opts = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return opts;
}

void renderShape(cairo_t* cr, PangoAttrShape* attr, gboolean doPath, gpointer) {
    // Only the painting pass draws, and only for shapes that carry image data; the image is placed
    // at the current point offset by the shape's logical rect.
    if (doPath || !attr->data) return;
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    const auto* image = static_cast<const media::Image*>(attr->data);
    Rect r{x + attr->logical_rect.x / kUnit, y + attr->logical_rect.y / kUnit, attr->logical_rect.width / kUnit,
           attr->logical_rect.height / kUnit};
    paintImage(cr, *image, r, 1.0);
}

// This pair lets Pango copy and destroy the image with its attribute, so each attribute owns its
// own Image.
gpointer copyImage(gconstpointer p) { return new media::Image(*static_cast<const media::Image*>(p)); }
void freeImage(gpointer p) { delete static_cast<media::Image*>(p); }

void configure(PangoContext* ctx) {
    pango_cairo_context_set_font_options(ctx, fontOptions());
    // 72 per inch makes a point equal one user-space unit.
    pango_cairo_context_set_resolution(ctx, 72);
    pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
    pango_cairo_context_set_shape_renderer(ctx, renderShape, nullptr, nullptr);
}

// UTF-16 to UTF-8 with the byte offset of every UTF-16 index (size n + 1).
std::string toUtf8(const std::u16string& s, std::vector<int>& offsets) {
    std::string out;
    out.reserve(s.size() * 3);
    // E.g. u"a😀" yields 5 bytes and, after the fix-up below, offsets [0, 1, 5, 5]; 3 bytes
    // reserved per unit always suffice, since a pair of units needs 4.
    offsets.assign(s.size() + 1, 0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        offsets[i] = int(out.size());
        char32_t c = s[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            offsets[i + 1] = int(out.size());
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = 0xfffd;  // a lone half of a pair
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    // The end sentinel: the byte length of the whole text.
    offsets[s.size()] = int(out.size());
    // The second unit of a pair maps to its character's end, so ranges never split it.
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i] >= 0xdc00 && s[i] <= 0xdfff && s[i - 1] >= 0xd800 && s[i - 1] <= 0xdbff)
            offsets[i] = offsets[i + 1 <= s.size() ? i + 1 : i];
    return out;
}

// Clamped to 0..1 and scaled to Pango's 16-bit channel, e.g. 0.5 gives 32768.
guint16 channel(double v) { return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

bool truncating(LineBreakMode m) {
    return m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateTail || m == LineBreakMode::TruncateMiddle;
}

PangoEllipsizeMode ellipsizeFor(LineBreakMode m) {
    switch (m) {
        case LineBreakMode::TruncateHead:
            return PANGO_ELLIPSIZE_START;
        case LineBreakMode::TruncateMiddle:
            return PANGO_ELLIPSIZE_MIDDLE;
        case LineBreakMode::TruncateTail:
            return PANGO_ELLIPSIZE_END;
        default:
            return PANGO_ELLIPSIZE_NONE;
    }
}

// A line's y range and logical width, in points.
struct LineBox {
    double top, bottom, width;
};

std::vector<LineBox> lineBoxes(PangoLayout* layout) {
    std::vector<LineBox> out;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        out.push_back({y0 / kUnit, y1 / kUnit, logical.width / kUnit});
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return out;
}

}  // namespace

// Created once per thread and never released.
PangoContext* measureContext() {
    thread_local PangoContext* ctx = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        configure(c);
        return c;
    }();
    return ctx;
}

void prepareDrawingContext(PangoContext* ctx) { configure(ctx); }

PangoFontDescription* fontDescription(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.familyName().c_str());
    pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // The size is at least 1 point, set as an absolute size in Pango units.
    pango_font_description_set_absolute_size(d, std::max(1.0, font.pointSize()) * kUnit);
    return d;
}

LaidOutText::~LaidOutText() {
    // The layout belongs to this object and is released with it.
    if (layout) g_object_unref(layout);
}

LaidOutText layoutText(PangoContext* ctx, const AttributedString& text, const LayoutRequest& req) {
    LaidOutText out;
    std::vector<int> offsets;
    std::string utf8 = toUtf8(text.utf16(), offsets);
    PangoLayout* layout = pango_layout_new(ctx);
    out.layout = layout;
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));

    PangoAttrList* attrs = pango_attr_list_new();
    // Defaults first over the whole text; runs override them.
    {
        PangoFontDescription* d = fontDescription(req.defaultFont);
        pango_attr_list_insert(attrs, pango_attr_font_desc_new(d));
        pango_font_description_free(d);
    }
    std::optional<ParagraphStyle> paragraph;
    for (const auto& run : text.runs()) {
        // Run ranges become byte offsets, with the end capped at the text's length.
        guint start = guint(offsets[run.range.location]);
        guint end = guint(offsets[std::min(run.range.end(), text.length())]);
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        };
        const TextAttributes& at = run.attributes;
        if (at.font) {
            PangoFontDescription* d = fontDescription(*at.font);
            add(pango_attr_font_desc_new(d));
            pango_font_description_free(d);
        }
        // Every run gets a foreground colour, the request's default when it has none.
        Color fg = at.foregroundColor.value_or(req.defaultColor);
        add(pango_attr_foreground_new(channel(fg.red), channel(fg.green), channel(fg.blue)));
        // The alpha is never below 1, so a fully clear colour gives 1/65535 rather than 0.
        add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(fg.alpha))));
        if (at.backgroundColor && !at.backgroundColor->isClear()) {
            const Color& bg = *at.backgroundColor;
            add(pango_attr_background_new(channel(bg.red), channel(bg.green), channel(bg.blue)));
            add(pango_attr_background_alpha_new(std::max<guint16>(1, channel(bg.alpha))));
        }
        if (at.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (at.kern != 0) add(pango_attr_letter_spacing_new(int(std::lround(at.kern * kUnit))));
        if (at.attachment && !at.attachment->image.isNull()) {
            Rect b = at.attachment->bounds;
            // Empty bounds fall back to the image's size.
            if (b.size.width <= 0 || b.size.height <= 0) b.size = at.attachment->image.size();
            // Pango's y grows down from the baseline, so the rect starts at -(y + height): bounds
            // y -4 and height 20 give y -16, putting the top 16 above the baseline and the bottom
            // 4 below.
            PangoRectangle logical{int(std::lround(b.origin.x * kUnit)),
                                   int(std::lround(-(b.origin.y + b.size.height) * kUnit)),
                                   int(std::lround(b.size.width * kUnit)), int(std::lround(b.size.height * kUnit))};
            // The copy passes to Pango and is released through freeImage.
            auto* copy = new media::Image(at.attachment->image);
            add(pango_attr_shape_new_with_data(&logical, &logical, copy, copyImage, freeImage));
        }
        // The first run that has a paragraph style decides for the whole layout.
        if (!paragraph && at.paragraphStyle) paragraph = at.paragraphStyle;
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    ParagraphStyle ps = paragraph.value_or(ParagraphStyle{});
    // An alignment in the request overrides the paragraph's.
    TextAlignment align = req.alignment.value_or(ps.alignment);
    switch (align) {
        case TextAlignment::Center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
        case TextAlignment::Justified:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            pango_layout_set_justify(layout, TRUE);
            break;
        default:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            break;
    }
    if (ps.lineSpacing > 0) pango_layout_set_spacing(layout, int(std::lround(ps.lineSpacing * kUnit)));
    if (ps.firstLineHeadIndent != 0) pango_layout_set_indent(layout, int(std::lround(ps.firstLineHeadIndent * kUnit)));

    LineBreakMode mode = req.mode;
    // Bounded only for a positive width below the unbounded extent; otherwise width -1 lays every
    // paragraph on one line.
    bool bounded = req.width > 0 && req.width < kUnboundedTextExtent;
    if (bounded) {
        pango_layout_set_width(layout, int(std::lround(req.width * kUnit)));
        pango_layout_set_wrap(layout, mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout, -1);
    }

    std::vector<LineBox> boxes = lineBoxes(layout);
    std::size_t keep = boxes.size();
    // Kept lines are capped by numberOfLines, then by maxHeight with half a point of tolerance and
    // at least one line; e.g. line bottoms 20, 40, 60 and maxHeight 45 keep 2.
    if (req.numberOfLines > 0) keep = std::min(keep, std::size_t(req.numberOfLines));
    if (req.maxHeight > 0 && req.maxHeight < kUnboundedTextExtent) {
        std::size_t fit = 0;
        while (fit < keep && boxes[fit].bottom <= req.maxHeight + 0.5) ++fit;
        keep = std::max<std::size_t>(1, fit);
    }
    if (keep < boxes.size() && truncating(mode) && bounded) {
        // Cut the text after the last kept line with an ellipsis there.
        pango_layout_set_ellipsize(layout, ellipsizeFor(mode));
        // The height limit ends just below the last kept line, so Pango puts the ellipsis on that
        // line; the boxes are measured again afterwards.
        double limit = boxes[keep - 1].bottom + 0.25;
        pango_layout_set_height(layout, int(std::lround(limit * kUnit)));
        boxes = lineBoxes(layout);
        keep = std::min(keep, boxes.size());
    } else if (truncating(mode) && bounded && boxes.size() == 1 && boxes[0].width > req.width) {
        pango_layout_set_ellipsize(layout, ellipsizeFor(mode));
        boxes = lineBoxes(layout);
    }
    out.lines = int(keep);
    double w = 0;
    for (std::size_t i = 0; i < keep; ++i) w = std::max(w, boxes[i].width);
    // Width is the widest kept line and height the last kept line's bottom; empty text measures
    // zero.
    out.size = Size{w, keep ? boxes[keep - 1].bottom : 0};
    if (text.empty()) out.size = Size{0, 0};
    return out;
}

namespace {

// Recency order lives in the list; the multimap indexes list iterators by hash, and full
// comparison settles collisions.
struct KeptLayouts {
    struct Entry {
        AttributedString text;
        LayoutRequest req;
        std::shared_ptr<const LaidOutText> laid;
    };
    static constexpr std::size_t kCapacity = 256;
    std::list<Entry> recent;  // most recently used first
    std::unordered_multimap<std::size_t, std::list<Entry>::iterator> byHash;

    // Only the text and some request fields are hashed; the equality check in the lookup compares
    // the whole request.
    static std::size_t hash(const AttributedString& text, const LayoutRequest& req) {
        std::size_t h = std::hash<std::u16string>{}(text.utf16());
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<double>{}(req.width));
        mix(std::hash<double>{}(req.maxHeight));
        mix(std::hash<int>{}(req.numberOfLines));
        mix(std::hash<double>{}(req.defaultFont.pointSize()));
        return h;
    }
};

}  // namespace

// A hit moves its entry to the front; a miss lays out with the measuring context and inserts at
// the front, and over capacity the back entry and its index entry are dropped. Shared pointers
// keep an evicted layout alive for any caller still holding it.
std::shared_ptr<const LaidOutText> keptLayout(const AttributedString& text, const LayoutRequest& req) {
    thread_local KeptLayouts kept;
    const std::size_t h = KeptLayouts::hash(text, req);
    auto [first, last] = kept.byHash.equal_range(h);
    for (auto it = first; it != last; ++it) {
        auto entry = it->second;
        if (entry->req == req && entry->text == text) {
            kept.recent.splice(kept.recent.begin(), kept.recent, entry);
            return entry->laid;
        }
    }
    auto laid = std::make_shared<const LaidOutText>(layoutText(measureContext(), text, req));
    kept.recent.push_front({text, req, laid});
    kept.byHash.emplace(h, kept.recent.begin());
    if (kept.recent.size() > KeptLayouts::kCapacity) {
        auto oldest = std::prev(kept.recent.end());
        // The oldest entry's index entry is found by recomputing its hash and matching the
        // iterator.
        const std::size_t oh = KeptLayouts::hash(oldest->text, oldest->req);
        auto [f, l] = kept.byHash.equal_range(oh);
        for (auto it = f; it != l; ++it)
            if (it->second == oldest) {
                kept.byHash.erase(it);
                break;
            }
        kept.recent.pop_back();
    }
    return laid;
}

void drawLaidOut(cairo_t* cr, const LaidOutText& t, double x, double y) {
    // Only the first lines lines are drawn, each moved to its own baseline offset from (x, y).
    if (!t.layout || t.lines <= 0) return;
    PangoLayoutIter* it = pango_layout_get_iter(t.layout);
    int n = 0;
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        int baseline = pango_layout_iter_get_baseline(it);
        cairo_move_to(cr, x + logical.x / kUnit, y + baseline / kUnit);
        pango_cairo_show_layout_line(cr, line);
    } while (++n < t.lines && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
}

Rect inkRect(const LaidOutText& t) {
    // The union of the kept lines' ink rects; null when none has ink.
    Rect out = Rect::null();
    if (!t.layout || t.lines <= 0) return out;
    PangoLayoutIter* it = pango_layout_get_iter(t.layout);
    int n = 0;
    do {
        PangoRectangle ink;
        pango_layout_iter_get_line_extents(it, &ink, nullptr);
        if (ink.width > 0 && ink.height > 0)
            out = out.unionWith({ink.x / kUnit, ink.y / kUnit, ink.width / kUnit, ink.height / kUnit});
    } while (++n < t.lines && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return out;
}

namespace {

// The byte offset of a UTF-16 index, and back (to the index whose character starts there).
int byteOffset(const std::vector<int>& offsets, std::size_t index) {
    // An index past the end maps to the text's byte length.
    return offsets[std::min(index, offsets.size() - 1)];
}

std::size_t utf16Index(const std::vector<int>& offsets, int byte) {
    // The first index whose offset is at least byte; a byte past the end gives the last index.
    auto it = std::lower_bound(offsets.begin(), offsets.end(), byte);
    return std::size_t(std::min(it, offsets.end() - 1) - offsets.begin());
}

}  // namespace

Rect caretRect(const LaidOutText& t, const AttributedString& text, std::size_t index) {
    if (!t.layout) return {};
    std::vector<int> offsets;
    toUtf8(text.utf16(), offsets);
    PangoRectangle strong;
    // The strong cursor position as a zero-width rect of the line's height.
    pango_layout_get_cursor_pos(t.layout, byteOffset(offsets, index), &strong, nullptr);
    return {strong.x / kUnit, strong.y / kUnit, 0, strong.height / kUnit};
}

std::size_t indexAtPoint(const LaidOutText& t, const AttributedString& text, Point p) {
    if (!t.layout) return 0;
    std::vector<int> offsets;
    const std::string utf8 = toUtf8(text.utf16(), offsets);
    int byte = 0, trailing = 0;
    pango_layout_xy_to_index(t.layout, int(std::lround(p.x * kUnit)), int(std::lround(p.y * kUnit)), &byte, &trailing);
    // Past the middle of a character: after it.
    for (; trailing > 0 && byte < int(utf8.size()); --trailing)
        byte = int(g_utf8_next_char(utf8.data() + byte) - utf8.data());
    // The byte offset is mapped back to a UTF-16 index.
    return utf16Index(offsets, byte);
}

std::vector<Rect> rangeRects(const LaidOutText& t, const AttributedString& text, TextRange range) {
    std::vector<Rect> out;
    if (!t.layout || range.length == 0) return out;
    std::vector<int> offsets;
    toUtf8(text.utf16(), offsets);
    const int start = byteOffset(offsets, range.location), end = byteOffset(offsets, range.end());
    PangoLayoutIter* it = pango_layout_get_iter(t.layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        const int lineStart = line->start_index, lineEnd = line->start_index + line->length;
        // A line outside the byte range is skipped; continue in a do-while still advances to the
        // next line.
        if (lineEnd < start || lineStart > end) continue;
        int top = 0, bottom = 0;
        pango_layout_iter_get_line_yrange(it, &top, &bottom);
        int* ranges = nullptr;
        int n = 0;
        pango_layout_line_get_x_ranges(line, std::max(start, lineStart), std::min(end, lineEnd), &ranges, &n);
        for (int i = 0; i < n; ++i) {
            // Pango places them in the box already (the line's alignment included).
            const double x0 = ranges[2 * i] / kUnit, x1 = ranges[2 * i + 1] / kUnit;
            if (x1 > x0) out.push_back({x0, top / kUnit, x1 - x0, (bottom - top) / kUnit});
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return out;
}

}  // namespace platform::ui::detail
