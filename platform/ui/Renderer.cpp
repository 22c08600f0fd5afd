/*
 * Draws view trees recursively. Each view's presentation values (model values or the current
 * animated ones) map its bounds into the superview through anchor, transform and centre. Views
 * outside the visible clip are culled, and the rest draw shadow, background, drawRect content,
 * subviews, then border. Renderer::render lays the tree out and keeps one cairo image surface
 * between frames, reusing it only at the same size and when no image still holds it. It clears or
 * skips clearing depending on what will cover it, and returns an image sharing the surface.
 */
#include "platform/ui/Renderer.h"

#include <cairo.h>

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/LayerStore.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// The values a view is drawn with: its model values, or the animated ones now.
struct Presentation {
    Rect bounds;
    Point center;
    AffineTransform transform;
    double alpha;
    std::optional<Color> background;
};

// The clock is read once, so every animated field is taken at the same instant. Each known key
// replaces one field, later animations with the same key win, and other keys change nothing.
Presentation present(const View& v, const RenderOptions& o) {
    Presentation p{v.bounds(), v.center(), v.transform(), v.alpha(), v.backgroundColor()};
    if (!o.interpolateAnimations || v.animations().empty()) return p;
    double now = Clock::monotonicNow();
    for (const auto& a : v.animations()) {
        AnimatedValue val = a->valueAt(now);
        if (a->key == "bounds")
            p.bounds = std::get<Rect>(val);
        else if (a->key == "center")
            p.center = std::get<Point>(val);
        else if (a->key == "transform")
            p.transform = std::get<AffineTransform>(val);
        else if (a->key == "alpha")
            p.alpha = std::get<double>(val);
        else if (a->key == "backgroundColor")
            p.background = std::get<Color>(val);
    }
    return p;
}

AffineTransform toSuperview(const View& v, const Presentation& p) {
    Point anchor = v.anchorPoint();
    double ax = p.bounds.origin.x + anchor.x * p.bounds.size.width;
    double ay = p.bounds.origin.y + anchor.y * p.bounds.size.height;
    // Example: bounds 100x50 at 0,0 with anchor (0.5, 0.5) gives (50, 25); with an identity
    // transform and centre (200, 100), the bounds origin lands at (150, 75).
    return AffineTransform::makeTranslation(-ax, -ay)
        .concat(p.transform)
        .concat(AffineTransform::makeTranslation(p.center.x, p.center.y));
}

Path outline(const Rect& b, double radius) { return radius > 0 ? Path::roundedRect(b, radius) : Path::rect(b); }

void drawContents(Canvas& canvas, const View& view, const Presentation& p, const RenderOptions& o);

void drawSubview(Canvas& canvas, const View& v, const RenderOptions& o, const Rect& visible) {
    if (v.isHidden()) return;
    Presentation p = present(v, o);
    // Alpha 0 skips the whole subtree, not just this view.
    if (p.alpha <= 0) return;
    AffineTransform m = toSuperview(v, p);
    // Views wholly outside what can be seen are not drawn (shadows reach a little out).
    double reach = v.shadowOpacity() > 0
                       ? v.shadowRadius() * 2 + std::abs(v.shadowOffset().width) + std::abs(v.shadowOffset().height)
                       : 0;
    // A null visible rect, as drawView passes, turns culling off.
    if (!visible.isNull() && !m.apply(p.bounds).insetBy(-reach - 1, -reach - 1).intersects(visible)) return;
    canvas.save();
    canvas.concat(m);
    // A layer only for partial alpha composites the subtree once, so overlapping subviews do not
    // show through each other.
    bool layer = p.alpha < 1;
    if (layer) canvas.beginTransparencyLayer(p.alpha);
    drawContents(canvas, v, p, o);
    if (layer) canvas.endTransparencyLayer();
    canvas.restore();
}

void drawContents(Canvas& canvas, const View& view, const Presentation& p, const RenderOptions& o) {
    const Rect& b = p.bounds;
    double radius = view.cornerRadius();
    // The shadow is drawn before the clip so clipsToBounds never cuts it off.
    if (view.shadowOpacity() > 0 && view.shadowColor()) {
        Color c = view.shadowColor()->withAlpha(view.shadowColor()->alpha * view.shadowOpacity());
        canvas.drawShadow(outline(b, radius), view.shadowOffset(), view.shadowRadius(), c);
    }
    canvas.save();
    if (view.clipsToBounds()) canvas.clipToPath(outline(b, radius));
    if (p.background && !p.background->isClear()) {
        if (radius > 0)
            canvas.fillPath(Path::roundedRect(b, radius), *p.background);
        else
            canvas.fillRect(b, *p.background);
    }
    if (view.drawsContent()) {
        canvas.save();
        // drawRect output is always clipped to the bounds; subviews are only clipped when
        // clipsToBounds is set.
        canvas.clipToRect(b);
        const_cast<View&>(view).drawRect(canvas, b);
        canvas.restore();
    }
    // Taken after any clipToPath, so subviews are culled against this view's clip in its own
    // coordinates.
    Rect visible = canvas.clipBounds();
    for (const auto& s : view.subviews()) drawSubview(canvas, *s, o, visible);
    // Restored before the border, so it draws over the subviews and outside the clip.
    canvas.restore();
    if (view.borderWidth() > 0 && view.borderColor().alpha > 0) {
        double w = view.borderWidth();
        // The stroke is centred on a rect inset by half its width, so it stays inside the bounds:
        // width 2 on 100 wide strokes from 1 to 99. The radius shrinks the same to follow the
        // outline.
        Rect inner = b.insetBy(w / 2, w / 2);
        if (!inner.isNull()) canvas.strokePath(outline(inner, std::max(0.0, radius - w / 2)), view.borderColor(), w);
    }
}

// The keyboard stand-in over the window whose input has it up (or is sliding away).
void drawKeyboard(Canvas& canvas, const View& view, const RenderOptions& o) {
    auto* window = dynamic_cast<const Window*>(&view);
    if (!window) return;
    const Keyboard& keyboard = Keyboard::shared();
    // Only the window whose input holds the keyboard draws it.
    if (keyboard.window().get() != window) return;
    const Rect frame = o.interpolateAnimations ? keyboard.presentedFrame() : keyboard.frame();
    if (!frame.intersects(window->bounds())) return;
    drawKeyboardStandIn(canvas, frame);
}

void layOut(View& view) {
    // Lays out from the window when there is one, so the whole tree holding the view is laid out.
    if (auto w = view.window())
        w->layoutIfNeeded();
    else
        view.layoutIfNeeded();
}

}  // namespace

void drawView(Canvas& canvas, const View& view, const RenderOptions& options) {
    drawSubview(canvas, view, options, Rect::null());
}

void drawViewContents(Canvas& canvas, const View& view, const RenderOptions& options) {
    Presentation p = present(view, options);
    drawContents(canvas, view, p, options);
}

Renderer::Renderer() : layers_(std::make_unique<LayerStore>()) {}

Renderer::~Renderer() {
    if (target_) cairo_surface_destroy(static_cast<cairo_surface_t*>(target_));
}

media::Image Renderer::render(View& view, const RenderOptions& options) {
    layOut(view);
    const Rect b = view.bounds();
    // A scale of 0 or less renders at 1.
    const double scale = options.scale > 0 ? options.scale : 1;
    // The epsilon keeps float noise such as 201.0000000001 from rounding up a pixel; sizes of 0
    // still get a 1-pixel target.
    const int w = std::max(1, int(std::ceil(b.size.width * scale - 1e-9)));
    const int h = std::max(1, int(std::ceil(b.size.height * scale - 1e-9)));

    auto* target = static_cast<cairo_surface_t*>(target_);
    // Held by nobody else (no image of an earlier frame alive), the target is drawn over.
    const bool reuse = target && cairo_image_surface_get_width(target) == w &&
                       cairo_image_surface_get_height(target) == h && cairo_surface_get_reference_count(target) == 1;
    if (!reuse) {
        if (target) cairo_surface_destroy(target);
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        target_ = target;
        // A failed surface yields an empty image, and the next render tries a new target.
        if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(target);
            target_ = nullptr;
            return {};
        }
    }

    // A view whose opaque background fills every pixel leaves nothing of what is under
    // it: neither the last frame nor the background asked for needs painting first.
    const Presentation p = present(view, options);
    // It counts as covered only when the bounds are whole pixels at this scale, so the opaque fill
    // reaches every pixel edge.
    const bool covered = p.background && p.background->alpha >= 1 && view.cornerRadius() <= 0 && p.bounds == b &&
                         b.size.width * scale == w && b.size.height * scale == h;
    const bool opaqueBackground = options.background && options.background->alpha >= 1;

    cairo_t* cr = cairo_create(target);
    // A new cairo image surface starts cleared, so only a reused target that nothing opaque
    // overdraws needs clearing.
    if (reuse && !covered && !opaqueBackground) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    // The target's own rectangle as the clip changes no pixel; it lets layers see that
    // what they are clipped to is whole pixels.
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_scale(cr, scale, scale);
    {
        Canvas canvas(cr, *layers_);
        // Skipped when covered, since the view's own opaque background paints every pixel anyway.
        if (options.background && !covered) canvas.fillRect({0, 0, b.size.width, b.size.height}, *options.background);
        // Shifts so a scrolled bounds origin lands at the target's top-left.
        canvas.translate(-b.origin.x, -b.origin.y);
        drawContents(canvas, view, p, options);
        // Drawn last so the keyboard sits over every view.
        drawKeyboard(canvas, view, options);
    }
    cairo_destroy(cr);
    // The returned image shares the surface, raising its count, so the next render takes a new
    // target while this image lives.
    return media::Image::sharingSurface(target, scale);
}

media::Image renderView(View& view, const RenderOptions& options) {
    Renderer renderer;
    return renderer.render(view, options);
}

std::vector<std::uint8_t> renderPNG(View& view, const RenderOptions& options) {
    return renderView(view, options).pngData();
}

bool writePNG(View& view, const std::string& path, const RenderOptions& options) {
    return renderView(view, options).writePNG(path);
}

}  // namespace platform::ui
