/*
 * Draws onto a cairo context: either a new ARGB32 bitmap sized from points times scale, or a
 * caller's context that is referenced. Every drawing call goes to Impl::cr. Transparency layers
 * swap that context. A kept layer points cr at a context over LayerStore memory and composites it
 * into the parent when it ends, and any other layer uses a cairo group. Layers close in reverse
 * order of opening, and the destructor unwinds any still open. Pictures go through paintImage,
 * which smooths all but pixel-exact copies; paintKept reuses filtered pixels through
 * ScaledImageCache, resizable pictures are cut into nine slices, and shadows blur an A8 mask.
 */
#include "platform/ui/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/ImageCairo.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/LayerStore.h"
#include "platform/ui/ScaledImageCache.h"
#include "platform/ui/TextEngine.h"

namespace platform::ui {

using media::Image;
using media::ImageOrientation;
using media::orientationMatrix;
using media::swapsAxes;

namespace detail {

namespace {

// The filter for a picture whose pixels are drawn sx by sy user units each, under
// the current transform (before the picture's own scale is applied). Pixel-exact
// copies stay sharp; a picture drawn at any other size, or turned, is smoothed.
cairo_filter_t filterFor(cairo_t* cr, double sx, double sy) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Each matrix column is multiplied by the picture's own scale, so xx and yy become device
    // pixels per picture pixel. For example, a canvas at scale 2 showing a 100-pixel picture in 50
    // points gives 2 × 0.5 = 1.
    const double xx = m.xx * sx, yx = m.yx * sx, xy = m.xy * sy, yy = m.yy * sy;
    const bool axisAligned = std::abs(yx) < 1e-9 && std::abs(xy) < 1e-9;
    // Absolute values let a mirrored exact copy (xx = -1) stay NEAREST. The 1e-6 tolerance absorbs
    // rounding in scales that only nearly multiply back to 1.
    const bool exact = axisAligned && std::abs(std::abs(xx) - 1) < 1e-6 && std::abs(std::abs(yy) - 1) < 1e-6;
    return exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD;
}

}  // namespace

// Draws the picture, turned by its orientation, so it fills r exactly at the given alpha. Nothing
// is drawn for a null surface or an empty rect.
void paintImage(cairo_t* cr, const Image& image, const Rect& r, double alpha) {
    auto* surface = static_cast<cairo_surface_t*>(image.cairoSurface());
    if (!surface || r.isEmpty()) return;
    int w = image.pixelWidth(), h = image.pixelHeight();
    bool swap = swapsAxes(image.orientation());
    // Orientations that swap axes show the pixel height as the width, so a 100×50 picture turned a
    // quarter spans 50 by 100 before scaling.
    double sw = swap ? h : w, sh = swap ? w : h;
    cairo_save(cr);
    // The filter is chosen before the scale below is applied, because filterFor multiplies the
    // current matrix by that same scale itself.
    const cairo_filter_t filter = filterFor(cr, r.size.width / sw, r.size.height / sh);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    // The clip stops PAD extension from spreading the picture's edge pixels beyond r.
    cairo_clip(cr);
    cairo_translate(cr, r.origin.x, r.origin.y);
    cairo_scale(cr, r.size.width / sw, r.size.height / sh);
    // This comes after the scale, so the orientation matrix works in the stored picture's own w by
    // h pixel units.
    cairo_matrix_t m = orientationMatrix(image.orientation(), w, h);
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_t* pat = cairo_get_source(cr);
    // PAD makes smoothing at the border sample edge pixels rather than transparent black.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pat, filter);
    if (alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    // A single restore undoes the clip, transform and source, leaving the caller's state as it
    // was.
    cairo_restore(cr);
}

}  // namespace detail

// State behind a Canvas: the context drawing goes to, the bitmap when the canvas made one, the
// layer store, and the stack of open transparency layers.
struct Canvas::Impl {
    cairo_t* cr = nullptr;  // where drawing goes: the canvas's context or an open layer's
    // Set only by the size constructor. makeImage reads it, and the destructor frees it after cr.
    cairo_surface_t* bitmap = nullptr;
    // Either the caller's store (set by the LayerStore constructor) or ownStore, made on first use
    // by layerStore().
    LayerStore* store = nullptr;
    std::unique_ptr<LayerStore> ownStore;

    // One open transparency layer. A non-null parent marks a kept layer, and Impl owns that
    // layer's context and surface until it is popped.
    struct Layer {
        double alpha = 1;
        cairo_t* parent = nullptr;           // null: a group cairo made on cr
        cairo_surface_t* surface = nullptr;  // over the store's memory
    };
    // Kept in begin order; endTransparencyLayer pops the back entry.
    std::vector<Layer> layers;
    // Counts kept layers only. It is the index handed to layerMemory, so a kept layer nested in
    // another asks for a different index than its parent.
    std::size_t keptLayers = 0;  // open layers in the store's memory

    // Unwinds layers innermost first without compositing. For kept layers it destroys the layer
    // context and surface and moves cr back to the parent; group layers are only dropped from the
    // stack.
    ~Impl() {
        while (!layers.empty()) {
            if (layers.back().parent) {
                cairo_destroy(cr);
                cr = layers.back().parent;
                cairo_surface_destroy(layers.back().surface);
            }
            layers.pop_back();
        }
        if (cr) cairo_destroy(cr);
        if (bitmap) cairo_surface_destroy(bitmap);
    }

    // The store is created on first use, so a canvas given no store makes one only when a layer or
    // shadow needs memory.
    LayerStore& layerStore() {
        if (!store) {
            ownStore = std::make_unique<LayerStore>();
            store = ownStore.get();
        }
        return *store;
    }

    bool pushKeptLayer(double alpha);
    void popKeptLayer(const Layer& layer);
};

namespace {

// A surface over kept memory, cleared the way cairo clears a new one (so it counts as
// empty, as a new surface does).
cairo_surface_t* clearedSurface(unsigned char* memory, cairo_format_t format, int w, int h, int stride) {
    // The store's memory may still hold earlier pixels, so CLEAR is painted over all of it. A
    // surface with a failed status is destroyed and null is returned, and every caller then backs
    // out.
    cairo_surface_t* s = cairo_image_surface_create_for_data(memory, format, w, h, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    return s;
}

// What a group inherits from the context it is pushed on, besides the clip.
void copyState(cairo_t* from, cairo_t* to) {
    // Copies the transform, source, operator, tolerance, antialias, fill rule, stroke settings,
    // dash and font. pushKeptLayer sets the clip separately from rectangles.
    cairo_matrix_t m;
    cairo_get_matrix(from, &m);
    cairo_set_matrix(to, &m);
    cairo_set_source(to, cairo_get_source(from));
    cairo_set_operator(to, cairo_get_operator(from));
    cairo_set_tolerance(to, cairo_get_tolerance(from));
    cairo_set_antialias(to, cairo_get_antialias(from));
    cairo_set_fill_rule(to, cairo_get_fill_rule(from));
    cairo_set_line_width(to, cairo_get_line_width(from));
    cairo_set_line_cap(to, cairo_get_line_cap(from));
    cairo_set_line_join(to, cairo_get_line_join(from));
    cairo_set_miter_limit(to, cairo_get_miter_limit(from));
    // A dash is copied only when one is set; otherwise the new context keeps its default of no
    // dash.
    if (int n = cairo_get_dash_count(from); n > 0) {
        std::vector<double> dashes(std::size_t(n), 0.0);
        double offset = 0;
        cairo_get_dash(from, dashes.data(), &offset);
        cairo_set_dash(to, dashes.data(), n, offset);
    }
    cairo_set_font_face(to, cairo_get_font_face(from));
    cairo_get_font_matrix(from, &m);
    cairo_set_font_matrix(to, &m);
    // Font options are read into a temporary object, which is freed once set.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(from, options);
    cairo_set_font_options(to, options);
    cairo_font_options_destroy(options);
}

// The clip on the group target's pixels, where those can be lined up with it: the
// target an image surface at scale 1 with a whole-pixel device offset, the clip a list
// of rectangles. The box is their extent rounded out to whole pixels and kept within
// the target (empty when they miss it).
struct ClipOnTarget {
    // The surface drawing lands on now: the open group's surface when one is pushed.
    cairo_surface_t* target = nullptr;
    // The target's device offset. Adding it to device-space rectangles gives target pixel
    // positions.
    double offsetX = 0, offsetY = 0;
    // The box in target pixels.
    int x = 0, y = 0, width = 0, height = 0;
    // The clip as rectangles in untransformed coordinates, freed with the struct by
    // cairo_rectangle_list_destroy.
    std::unique_ptr<cairo_rectangle_list_t, void (*)(cairo_rectangle_list_t*)> rectangles{nullptr,
                                                                                          cairo_rectangle_list_destroy};
    // Empty when the clip misses the target or has no rectangles.
    bool empty() const { return width <= 0 || height <= 0; }
};

// Null, leaving drawing to plain cairo, when the target is not an image surface, has a device
// scale other than 1, has a fractional offset, or its clip is not a rectangle list.
std::optional<ClipOnTarget> clipOnTarget(cairo_t* cr) {
    ClipOnTarget c;
    c.target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(c.target) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(c.target, &sx, &sy);
    cairo_surface_get_device_offset(c.target, &c.offsetX, &c.offsetY);
    if (sx != 1 || sy != 1 || c.offsetX != std::floor(c.offsetX) || c.offsetY != std::floor(c.offsetY))
        return std::nullopt;
    // Under the identity matrix cairo gives the rectangles without the caller's transform.
    // save/restore puts the caller's matrix back afterwards.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    c.rectangles.reset(cairo_copy_clip_rectangle_list(cr));
    cairo_restore(cr);
    // A clip that cannot be listed as rectangles comes back with an error status.
    if (c.rectangles->status != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // With no rectangles the box stays 0 by 0, so empty() is true and callers draw nothing.
    if (c.rectangles->num_rectangles <= 0) return c;
    double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;
    for (int i = 0; i < c.rectangles->num_rectangles; ++i) {
        const cairo_rectangle_t& r = c.rectangles->rectangles[i];
        // For example, a rectangle at x 10.5 with width 20 and offset 3 spans target pixels 13.5
        // to 33.5.
        x1 = std::min(x1, r.x + c.offsetX);
        y1 = std::min(y1, r.y + c.offsetY);
        x2 = std::max(x2, r.x + r.width + c.offsetX);
        y2 = std::max(y2, r.y + r.height + c.offsetY);
    }
    // Rounded outward and clamped to the target. Continuing the example, x = floor 13.5 = 13 and
    // width = min(target width, ceil 33.5 = 34) - 13 = 21. A clip wholly off the target gives
    // width <= 0.
    c.x = int(std::max(0.0, std::floor(x1)));
    c.y = int(std::max(0.0, std::floor(y1)));
    c.width = int(std::min(double(cairo_image_surface_get_width(c.target)), std::ceil(x2))) - c.x;
    c.height = int(std::min(double(cairo_image_surface_get_height(c.target)), std::ceil(y2))) - c.y;
    return c;
}

}  // namespace

// The layer cairo would push as a group (the clip's extents within the target, the
// same device offset, the same clip), drawn in the store's memory instead of a new
// surface. Only where the clip is whole pixels: there clipping once more when the
// layer is composited changes nothing, as in cairo's group, and the clip can be
// copied. Anything else is left to cairo.
bool Canvas::Impl::pushKeptLayer(double alpha) {
    // Returning false lets beginTransparencyLayer push a cairo group instead. Every false return
    // comes before layers, cr or keptLayers change.
    const auto placed = clipOnTarget(cr);
    if (!placed || placed->empty()) return false;
    const cairo_rectangle_list_t* clip = placed->rectangles.get();
    const double ox = placed->offsetX, oy = placed->offsetY;
    const int ex = placed->x, ey = placed->y, ew = placed->width, eh = placed->height;

    // ARGB32 is used so the layer holds colour and alpha.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, ew);
    // keptLayers is passed as the index, so nested kept layers ask the store for distinct indices.
    unsigned char* memory = layerStore().layerMemory(keptLayers, std::size_t(stride) * std::size_t(eh));
    if (!memory) return false;
    cairo_surface_t* surface = clearedSurface(memory, CAIRO_FORMAT_ARGB32, ew, eh, stride);
    if (!surface) return false;
    // An offset of ox - ex maps target pixel ex to layer pixel 0, while parent and layer share
    // user coordinates. For example, with ox 0 and box x 13, user x 13 lands on layer pixel 0.
    cairo_surface_set_device_offset(surface, ox - ex, oy - ey);
    cairo_t* layer = cairo_create(surface);
    // The clip is rebuilt while the layer's matrix is still the identity, since the rectangles
    // carry no transform. copyState sets the matrix only afterwards, so this order matters.
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        cairo_rectangle(layer, r.x, r.y, r.width, r.height);
    }
    cairo_clip(layer);
    copyState(cr, layer);
    // Any error from clipping or copying state undoes the layer, and a cairo group is used
    // instead.
    if (cairo_status(layer) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(layer);
        cairo_surface_destroy(surface);
        return false;
    }
    // The entry keeps the caller's context as parent, and the layer's context becomes the target
    // of all drawing.
    layers.push_back({alpha, cr, surface});
    cr = layer;
    ++keptLayers;
    return true;
}

// Expects the layer just popped off layers, with cr still being that layer's own context.
void Canvas::Impl::popKeptLayer(const Layer& layer) {
    cairo_destroy(cr);
    cr = layer.parent;
    --keptLayers;
    // Composited as cairo composites a popped group: the layer as the source under the
    // current matrix.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(layer.surface);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_save(cr);
    cairo_set_source(cr, pattern);
    // Alpha applies to the finished layer as a whole, not to each drawing inside it.
    cairo_paint_with_alpha(cr, layer.alpha);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    // The surface only wraps the store's memory, so destroying it leaves that memory with the
    // store.
    cairo_surface_destroy(layer.surface);
}

Canvas::Canvas(Size points, double scale, bool opaque) : d_(std::make_unique<Impl>()), size_(points), scale_(scale) {
    // The negated test also catches NaN. Any non-positive or NaN scale becomes 1.
    if (!(scale > 0)) scale_ = scale = 1;
    // Rounds up to whole pixels, never below 1; for example, 100 points at scale 1.5 give 150
    // pixels. Subtracting 1e-9 stops a product a hair above a whole number from rounding up one
    // more.
    int w = std::max(1, int(std::ceil(points.width * scale - 1e-9)));
    int h = std::max(1, int(std::ceil(points.height * scale - 1e-9)));
    d_->bitmap = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    d_->cr = cairo_create(d_->bitmap);
    // Opaque canvases start white; others keep the new surface's transparent start.
    if (opaque) {
        cairo_set_source_rgb(d_->cr, 1, 1, 1);
        cairo_paint(d_->cr);
    }
    // The scale is applied last, so the white fill covers every pixel and later drawing uses
    // points.
    cairo_scale(d_->cr, scale, scale);
}

Canvas::Canvas(void* cairoContext) : d_(std::make_unique<Impl>()) {
    // Takes its own reference, so the destructor releases only that one. bitmap stays null, so
    // makeImage returns an empty image.
    d_->cr = cairo_reference(static_cast<cairo_t*>(cairoContext));
    double sx = 1, sy = 0;
    // The device length of one user unit along x gives the scale: a context scaled by 2 yields (2,
    // 0) and hypot 2, and rotation leaves it unchanged.
    cairo_user_to_device_distance(d_->cr, &sx, &sy);
    scale_ = std::hypot(sx, sy);
    cairo_surface_t* target = cairo_get_target(d_->cr);
    // The size is derived only for image targets; it is not set here for other targets.
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE && scale_ > 0)
        size_ = Size{cairo_image_surface_get_width(target) / scale_, cairo_image_surface_get_height(target) / scale_};
}

// store is set after delegation, so layerStore() returns the caller's store and ownStore is never
// made.
Canvas::Canvas(void* cairoContext, LayerStore& layers) : Canvas(cairoContext) { d_->store = &layers; }

Canvas::~Canvas() = default;

// While a layer is open this is the layer's context, not the context the canvas was made with.
void* Canvas::cairo() const { return d_->cr; }

Image Canvas::makeImage() const {
    if (!d_->bitmap) return {};
    // Flushed so pending cairo drawing reaches the pixel data. The canvas scale is passed with the
    // pixels.
    cairo_surface_flush(d_->bitmap);
    return Image::fromPixels(cairo_image_surface_get_width(d_->bitmap), cairo_image_surface_get_height(d_->bitmap),
                             reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(d_->bitmap)),
                             cairo_image_surface_get_stride(d_->bitmap), scale_);
}

void Canvas::save() { cairo_save(d_->cr); }
void Canvas::restore() { cairo_restore(d_->cr); }
void Canvas::translate(double dx, double dy) { cairo_translate(d_->cr, dx, dy); }
void Canvas::scaleBy(double sx, double sy) {
    // A zero factor would make the matrix singular and put the context into an error state, so the
    // call is ignored.
    if (sx != 0 && sy != 0) cairo_scale(d_->cr, sx, sy);
}
void Canvas::rotate(double radians) { cairo_rotate(d_->cr, radians); }

void Canvas::concat(const AffineTransform& t) {
    // Tested by determinant: a=2, b=1, c=4, d=2 gives 4 - 4 = 0, a map that flattens the plane.
    if (std::abs(t.a * t.d - t.b * t.c) < 1e-12) {
        // A flattened view draws nothing visible; keep the context invertible.
        cairo_scale(d_->cr, 1e-9, 1e-9);
        return;
    }
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(d_->cr, &m);
}

AffineTransform Canvas::currentTransform() const {
    cairo_matrix_t m;
    cairo_get_matrix(d_->cr, &m);
    // cairo's xx, yx, xy, yy, x0, y0 are a, b, c, d, tx, ty, the same order concat passes them to
    // cairo_matrix_init.
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

namespace {
void addPath(cairo_t* cr, const Path& p) {
    // Starts a fresh path so leftover path data is not filled or stroked again. Each element
    // becomes one cairo path call.
    cairo_new_path(cr);
    for (const auto& e : p.elements()) {
        switch (e.op) {
            case Path::Op::Move:
                cairo_move_to(cr, e.p[0].x, e.p[0].y);
                break;
            case Path::Op::Line:
                cairo_line_to(cr, e.p[0].x, e.p[0].y);
                break;
            case Path::Op::Curve:
                cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
                break;
            case Path::Op::Close:
                cairo_close_path(cr);
                break;
        }
    }
}
void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }
}  // namespace

void Canvas::clipToRect(const Rect& r) {
    cairo_rectangle(d_->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(d_->cr);
}

void Canvas::clipToPath(const Path& p) {
    addPath(d_->cr, p);
    cairo_clip(d_->cr);
}

Rect Canvas::clipBounds() const {
    double x1, y1, x2, y2;
    cairo_clip_extents(d_->cr, &x1, &y1, &x2, &y2);
    return {x1, y1, x2 - x1, y2 - y1};
}

void Canvas::beginTransparencyLayer(double alpha) {
    // A kept layer is tried first. If that fails, a cairo group is pushed and recorded with null
    // parent and surface.
    if (d_->pushKeptLayer(alpha)) return;
    cairo_push_group(d_->cr);
    d_->layers.push_back({alpha, nullptr, nullptr});
}

void Canvas::endTransparencyLayer() {
    // An end with no open layer is ignored.
    if (d_->layers.empty()) return;
    // Copied out first, because pop_back destroys the entry.
    Impl::Layer layer = d_->layers.back();
    d_->layers.pop_back();
    if (layer.parent) {
        d_->popKeptLayer(layer);
        return;
    }
    // The group becomes the source and is painted with the layer's alpha.
    cairo_pop_group_to_source(d_->cr);
    cairo_paint_with_alpha(d_->cr, layer.alpha);
}

// The operator stays on the context until it is changed or restored, and copyState carries it into
// kept layers.
void Canvas::setBlendMode(BlendMode m) {
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (m) {
        case BlendMode::Normal:
            op = CAIRO_OPERATOR_OVER;
            break;
        case BlendMode::Multiply:
            op = CAIRO_OPERATOR_MULTIPLY;
            break;
        case BlendMode::Copy:
            op = CAIRO_OPERATOR_SOURCE;
            break;
        case BlendMode::Clear:
            op = CAIRO_OPERATOR_CLEAR;
            break;
    }
    cairo_set_operator(d_->cr, op);
}

void Canvas::drawShadow(const Path& shape, Size offset, double blur, const Color& color) {
    // Only the shadow is drawn, not the shape: the shape is rendered into an A8 mask at device
    // resolution, blurred, then used as a mask for the colour at the offset.
    if (shape.empty() || color.alpha <= 0) return;
    cairo_t* cr = d_->cr;
    double ux = 1, uy = 0;
    cairo_user_to_device_distance(cr, &ux, &uy);
    // k is device pixels per user unit, held at 0.25 or more.
    double k = std::max(0.25, std::hypot(ux, uy));
    // Grown by twice the blur plus 1 on every side to leave room for the soft edge. For example,
    // 10×10 bounds with blur 3 become 24×24.
    Rect b = shape.bounds().insetBy(-blur * 2 - 1, -blur * 2 - 1);
    int w = int(std::ceil(b.size.width * k)), h = int(std::ceil(b.size.height * k));
    // Masks over 16 million pixels are skipped. At k 2 the 24×24 example needs 48×48.
    if (w <= 0 || h <= 0 || double(w) * h > 16e6) return;
    const int maskStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    unsigned char* memory = d_->layerStore().maskMemory(std::size_t(maskStride) * std::size_t(h));
    cairo_surface_t* mask = memory ? clearedSurface(memory, CAIRO_FORMAT_A8, w, h, maskStride) : nullptr;
    if (!mask) return;
    cairo_t* mc = cairo_create(mask);
    // In mask space, shape coordinates minus b's origin are scaled by k, so b's top-left corner is
    // mask pixel 0.
    cairo_scale(mc, k, k);
    cairo_translate(mc, -b.origin.x, -b.origin.y);
    addPath(mc, shape);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    // Three box passes each way approximate a gaussian of the blur radius.
    int radius = int(std::lround(blur * k / 2));
    if (radius > 0) {
        // The flush before and the mark_dirty after bracket direct byte access, as cairo requires.
        cairo_surface_flush(mask);
        unsigned char* data = cairo_image_surface_get_data(mask);
        int stride = cairo_image_surface_get_stride(mask);
        // Holds one row or column copied out, so each pass reads the old values while it
        // overwrites the line.
        std::vector<unsigned char> tmp(std::size_t(std::max(w, h)));
        // A running sum over 2r + 1 samples, with pixels past either end counted as 0. A step of 1
        // walks a row; a step of stride walks a column.
        auto pass = [&](unsigned char* line, int n, int step) {
            for (int i = 0; i < n; ++i) tmp[i] = line[std::size_t(i) * step];
            int sum = 0, span = 2 * radius + 1;
            // The first window, for output 0, covers samples -r to r.
            for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < n) ? tmp[i] : 0;
            for (int i = 0; i < n; ++i) {
                // Always divides by the full span, so edges fade. With r = 1 and the row 0, 255,
                // 255: the first output is 255/3 = 85 and the second is 510/3 = 170.
                line[std::size_t(i) * step] = (unsigned char)(sum / span);
                int out = i - radius, in = i + radius + 1;
                sum += (in < n ? tmp[in] : 0) - (out >= 0 ? tmp[out] : 0);
            }
        };
        for (int r = 0; r < 3; ++r) {
            for (int y = 0; y < h; ++y) pass(data + std::size_t(y) * stride, w, 1);
            for (int x = 0; x < w; ++x) pass(data + x, h, stride);
        }
        cairo_surface_mark_dirty(mask);
    }
    cairo_save(cr);
    // Back on the target: move to b's corner plus the offset, and undo k so one mask pixel covers
    // one device pixel.
    cairo_translate(cr, b.origin.x + offset.width, b.origin.y + offset.height);
    cairo_scale(cr, 1 / k, 1 / k);
    setColor(cr, color);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

void Canvas::setLineCap(LineCap c) {
    // Any value other than Round or Square maps to butt.
    cairo_set_line_cap(d_->cr, c == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                               : c == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
}
void Canvas::setLineJoin(LineJoin j) {
    // Any value other than Round or Bevel maps to miter.
    cairo_set_line_join(d_->cr, j == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                : j == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}
void Canvas::setLineDash(const std::vector<double>& lengths, double phase) {
    // An empty vector turns dashing off.
    cairo_set_dash(d_->cr, lengths.data(), int(lengths.size()), phase);
}

void Canvas::fillRect(const Rect& r, const Color& c) {
    // A fully transparent colour draws nothing and leaves the source as it was.
    if (c.alpha <= 0) return;
    setColor(d_->cr, c);
    cairo_rectangle(d_->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(d_->cr);
}

void Canvas::strokeRect(const Rect& r, const Color& c, double width) {
    setColor(d_->cr, c);
    // The line width is left on the context, so later strokes inherit it. strokePath and drawLine
    // do the same.
    cairo_set_line_width(d_->cr, width);
    cairo_rectangle(d_->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_stroke(d_->cr);
}

void Canvas::clearRect(const Rect& r) {
    // CLEAR is set inside save/restore, so the caller's operator is back afterwards.
    cairo_save(d_->cr);
    cairo_set_operator(d_->cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(d_->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(d_->cr);
    cairo_restore(d_->cr);
}

void Canvas::fillPath(const Path& p, const Color& c, bool evenOdd) {
    addPath(d_->cr, p);
    setColor(d_->cr, c);
    // The fill rule is also left on the context after the fill.
    cairo_set_fill_rule(d_->cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(d_->cr);
}

void Canvas::strokePath(const Path& p, const Color& c, double width) {
    addPath(d_->cr, p);
    setColor(d_->cr, c);
    cairo_set_line_width(d_->cr, width);
    cairo_stroke(d_->cr);
}

void Canvas::drawLine(Point a, Point b, const Color& c, double width) {
    // Starts a fresh path so no leftover path is stroked with the line.
    cairo_new_path(d_->cr);
    cairo_move_to(d_->cr, a.x, a.y);
    cairo_line_to(d_->cr, b.x, b.y);
    setColor(d_->cr, c);
    cairo_set_line_width(d_->cr, width);
    cairo_stroke(d_->cr);
}

void Canvas::fillEllipse(const Rect& r, const Color& c) { fillPath(Path::ellipse(r), c); }
void Canvas::strokeEllipse(const Rect& r, const Color& c, double width) { strokePath(Path::ellipse(r), c, width); }

namespace {

// One slice: the source rectangle (points of the shown picture) into the destination,
// stretched or tiled.
void drawSlice(cairo_t* cr, const Image& up, const Rect& src, const Rect& dst, bool tile, double alpha) {
    if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
    double s = up.scale();
    // Points become pixels of up. For example, at scale 2, source x 5.25 with width 10 becomes
    // pixel 11 (lround 10.5) with width 20.
    int px = int(std::lround(src.origin.x * s)), py = int(std::lround(src.origin.y * s));
    int pw = std::max(1, int(std::lround(src.size.width * s))), ph = std::max(1, int(std::lround(src.size.height * s)));
    // Cut back to the picture, so a slice rounded past the right or bottom edge shrinks, and one
    // starting outside draws nothing.
    pw = std::min(pw, up.pixelWidth() - px);
    ph = std::min(ph, up.pixelHeight() - py);
    if (pw <= 0 || ph <= 0) return;
    // The sub-surface views up's pixels and is destroyed after painting.
    cairo_surface_t* sub =
        cairo_surface_create_for_rectangle(static_cast<cairo_surface_t*>(up.cairoSurface()), px, py, pw, ph);
    cairo_save(cr);
    cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
    cairo_clip(cr);
    cairo_translate(cr, dst.origin.x, dst.origin.y);
    // Tiling keeps the picture's own scale, so one pixel is 1/s units and REPEAT fills the
    // destination. Stretching maps pw pixels across the destination width.
    if (tile)
        cairo_scale(cr, 1 / s, 1 / s);
    else
        cairo_scale(cr, dst.size.width / pw, dst.size.height / ph);
    cairo_set_source_surface(cr, sub, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    if (alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(sub);
}

}  // namespace

// ---- Pictures drawn at another size, kept ----------------------------------------------

namespace {

// How a picture lands on a target: what is drawn, under which transform, and the box
// of target pixels (the clip's extents) it is composited in.
struct Placement {
    Image image;
    Rect rect;
    // The user-to-device matrix at draw time, taken after the clip to r.
    cairo_matrix_t matrix{};
    double offsetX = 0, offsetY = 0;  // the target's device offset
    // The box in target pixels, from clipOnTarget.
    int x = 0, y = 0, width = 0, height = 0;

    // Compares field by field, with the matrix member by member, so any change of position, scale,
    // offset or box counts as a new placement.
    bool operator==(const Placement& o) const {
        return image == o.image && rect == o.rect && matrix.xx == o.matrix.xx && matrix.yx == o.matrix.yx &&
               matrix.xy == o.matrix.xy && matrix.yy == o.matrix.yy && matrix.x0 == o.matrix.x0 &&
               matrix.y0 == o.matrix.y0 && offsetX == o.offsetX && offsetY == o.offsetY && x == o.x && y == o.y &&
               width == o.width && height == o.height;
    }
};

// The picture filtered as paintImage filters it onto the target, into a surface of the
// placement's box: before coverage and alpha, the pixels the target would get. cairo
// fits its fixed-point transform to device coordinates and to the composite's extents,
// so the picture is drawn in the target's own coordinates with a clip of the same
// extents. Null when memory is short.
cairo_surface_t* filteredInBox(const Placement& p) {
    // The scratch surface reaches from target pixel 0 to the box's far corner, so its pixels line
    // up with the target's; only the box is copied out of it.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.x + p.width, p.y + p.height);
    cairo_surface_t* box = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
    auto fail = [&] {
        cairo_surface_destroy(scratch);
        cairo_surface_destroy(box);
        return nullptr;
    };
    if (cairo_surface_status(scratch) != CAIRO_STATUS_SUCCESS || cairo_surface_status(box) != CAIRO_STATUS_SUCCESS)
        return fail();
    // Uses the target's device offset, so the matrix and clip land on the same pixels as on the
    // target.
    cairo_surface_set_device_offset(scratch, p.offsetX, p.offsetY);
    const int w = p.image.pixelWidth(), h = p.image.pixelHeight();
    const bool swap = swapsAxes(p.image.orientation());
    const double sw = swap ? h : w, sh = swap ? w : h;
    cairo_t* cr = cairo_create(scratch);
    // Drawn under the identity matrix, the rectangle at x - offsetX equals the box in target
    // pixels.
    cairo_rectangle(cr, p.x - p.offsetX, p.y - p.offsetY, p.width, p.height);
    cairo_clip(cr);
    cairo_set_matrix(cr, &p.matrix);
    cairo_translate(cr, p.rect.origin.x, p.rect.origin.y);
    cairo_scale(cr, p.rect.size.width / sw, p.rect.size.height / sh);
    const cairo_matrix_t turn = orientationMatrix(p.image.orientation(), w, h);
    cairo_transform(cr, &turn);
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(p.image.cairoSurface()), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // SOURCE writes the filtered pixels as they are, with no compositing over the scratch's
    // transparent start.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!drawn) return fail();
    cairo_surface_flush(scratch);
    cairo_surface_flush(box);
    const unsigned char* from = cairo_image_surface_get_data(scratch);
    unsigned char* to = cairo_image_surface_get_data(box);
    const int fromStride = cairo_image_surface_get_stride(scratch), toStride = cairo_image_surface_get_stride(box);
    // Copies each box row, 4 bytes per ARGB32 pixel, starting at column x of row y + row.
    for (int row = 0; row < p.height; ++row)
        std::memcpy(to + std::size_t(row) * toStride, from + std::size_t(p.y + row) * fromStride + std::size_t(p.x) * 4,
                    std::size_t(p.width) * 4);
    cairo_surface_mark_dirty(box);
    cairo_surface_destroy(scratch);
    return box;
}

}  // namespace

// Holds one placement at a time; recording a new one replaces the old and drops its pixels.
struct ScaledImageCache::Entry {
    Placement placement;
    cairo_surface_t* pixels = nullptr;  // null until the placement is seen twice

    // Frees the old pixels so they are never shown for the new placement.
    void keepOnly(Placement p) {
        placement = std::move(p);
        if (pixels) cairo_surface_destroy(pixels);
        pixels = nullptr;
    }
    ~Entry() {
        if (pixels) cairo_surface_destroy(pixels);
    }
};

ScaledImageCache::ScaledImageCache() = default;
ScaledImageCache::~ScaledImageCache() = default;
void ScaledImageCache::clear() { entry_.reset(); }

// Draws the way paintImage does, but reuses filtered pixels. The first call at a placement only
// records it, the next identical call filters into the box and composites, and later identical
// calls only composite.
void Canvas::paintKept(const Image& image, const Rect& r, double alpha, ScaledImageCache& cache) {
    cairo_t* cr = d_->cr;
    if (image.isNull() || r.isEmpty()) return;
    const bool swap = swapsAxes(image.orientation());
    const double sw = swap ? image.pixelHeight() : image.pixelWidth();
    const double sh = swap ? image.pixelWidth() : image.pixelHeight();
    // Exact copies cost no filtering.
    if (detail::filterFor(cr, r.size.width / sw, r.size.height / sh) == CAIRO_FILTER_NEAREST) {
        detail::paintImage(cr, image, r, alpha);
        return;
    }
    cairo_save(cr);
    // The clip to r is applied first, so the box becomes r's extent on the target.
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr);
    // Pixels that cannot be lined up with the target's, and a clip with soft edges
    // (composited through a mask, where cairo may take another way for a plain copy
    // than for a filtered picture), are drawn as before.
    const auto placed = clipOnTarget(cr);
    if (!placed) {
        cairo_restore(cr);
        detail::paintImage(cr, image, r, alpha);
        return;
    }
    if (placed->empty()) {
        cairo_restore(cr);
        return;
    }
    const double ox = placed->offsetX, oy = placed->offsetY;
    Placement p{image, r, {}, ox, oy, placed->x, placed->y, placed->width, placed->height};
    cairo_get_matrix(cr, &p.matrix);
    auto& kept = cache.entry_;
    if (!kept) kept = std::make_unique<ScaledImageCache::Entry>();
    if (!(kept->placement == p)) {
        // Placed anew: drawn as before. Only a placement that stays (a still frame)
        // is worth keeping; one that moves every frame (a scroll) is never copied.
        kept->keepOnly(std::move(p));
        cairo_restore(cr);
        detail::paintImage(cr, image, r, alpha);
        return;
    }
    // Built on the second matching call and reused after that. If it is still null, the picture is
    // drawn directly.
    if (!kept->pixels) kept->pixels = filteredInBox(kept->placement);
    if (!kept->pixels) {
        cairo_restore(cr);
        detail::paintImage(cr, image, r, alpha);
        return;
    }
    // Under the identity matrix the pixels are placed by device position: box pixel 0 goes at x -
    // ox, which the target's offset turns into target pixel x.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, kept->pixels, p.x - ox, p.y - oy);
    if (alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// Pictures that are not resizable are fitted into r by contentRect. Resizable pictures are cut at
// their cap insets into a 3×3 grid of slices.
void Canvas::drawImage(const Image& image, const Rect& r, ContentMode mode, double alpha, ScaledImageCache* cache) {
    if (image.isNull() || r.isEmpty()) return;
    if (!image.isResizable()) {
        const Rect laid = contentRect(mode, image.size(), r);
        if (cache)
            paintKept(image, laid, alpha, *cache);
        else
            detail::paintImage(d_->cr, image, laid, alpha);
        return;
    }
    Image up = image.normalized();
    Size is = up.size();
    EdgeInsets c = image.capInsets();
    // ScaleToFill and Redraw fill r; other modes first fit the picture's whole size.
    Rect dst = mode == ContentMode::ScaleToFill || mode == ContentMode::Redraw ? r : contentRect(mode, is, r);
    // Caps larger than the destination shrink together, keeping their proportions.
    double kx = c.left + c.right > dst.size.width ? dst.size.width / (c.left + c.right) : 1;
    double ky = c.top + c.bottom > dst.size.height ? dst.size.height / (c.top + c.bottom) : 1;
    double sx[4] = {0, c.left, is.width - c.right, is.width};
    double sy[4] = {0, c.top, is.height - c.bottom, is.height};
    double dx[4] = {dst.minX(), dst.minX() + c.left * kx, dst.maxX() - c.right * kx, dst.maxX()};
    double dy[4] = {dst.minY(), dst.minY() + c.top * ky, dst.maxY() - c.bottom * ky, dst.maxY()};
    bool tile = image.resizingMode() == media::ImageResizingMode::Tile;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Rect src{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
            Rect to{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
            // Corners are never scaled up; edges and the middle follow the mode.
            bool corner = col != 1 && row != 1;
            // A zero-sized slice, such as one from a cap of 0, is skipped by drawSlice.
            drawSlice(d_->cr, up, src, to, tile && !corner, alpha);
        }
    }
}

void Canvas::drawImageAt(const Image& image, Point p, double alpha) {
    // Draws at the picture's point size with its origin at p.
    drawImage(image, Rect{p, image.size()}, ContentMode::ScaleToFill, alpha);
}

void Canvas::drawImageTinted(const Image& image, const Rect& r, const Color& tint) {
    // Only the picture's alpha is used, as a mask for tint; its colours are not drawn.
    if (image.isNull()) return;
    Image up = image.normalized();
    Rect dst = r;
    cairo_t* cr = d_->cr;
    cairo_save(cr);
    cairo_translate(cr, dst.origin.x, dst.origin.y);
    // Maps pixels onto r: 100 pixels into 50 units is 0.5 units per pixel.
    cairo_scale(cr, dst.size.width / up.pixelWidth(), dst.size.height / up.pixelHeight());
    setColor(cr, tint);
    cairo_mask_surface(cr, static_cast<cairo_surface_t*>(up.cairoSurface()), 0, 0);
    cairo_restore(cr);
}

void Canvas::drawText(std::string_view text, const Rect& r, const Font& font, const Color& color,
                      TextAlignment alignment, LineBreakMode mode, int numberOfLines) {
    // The text becomes a single run of one font and colour, laid out within r's width and height
    // and drawn from r's origin.
    if (text.empty()) return;
    TextAttributes attrs;
    attrs.font = font;
    attrs.foregroundColor = color;
    AttributedString s(text, attrs);
    detail::LayoutRequest req;
    req.width = r.size.width;
    req.maxHeight = r.size.height;
    req.numberOfLines = numberOfLines;
    req.mode = mode;
    req.alignment = alignment;
    req.defaultFont = font;
    req.defaultColor = color;
    // The layout comes from keptLayout and is drawn on the current context, so any open layer
    // receives it.
    detail::drawLaidOut(d_->cr, *detail::keptLayout(s, req), r.origin.x, r.origin.y);
}

void Canvas::drawAttributedText(const AttributedString& text, const Rect& r, int numberOfLines, LineBreakMode mode) {
    // Fonts, colours and alignment come from the string's own attributes; the request sets only
    // the size, line count and break mode.
    if (text.empty()) return;
    detail::LayoutRequest req;
    req.width = r.size.width;
    req.maxHeight = r.size.height;
    req.numberOfLines = numberOfLines;
    req.mode = mode;
    detail::drawLaidOut(d_->cr, *detail::keptLayout(text, req), r.origin.x, r.origin.y);
}

}  // namespace platform::ui
