#include "platform/ui/Renderer.h"

#include <fstream>

#include "platform/foundation/Clock.h"
#include "platform/ui/Canvas.h"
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

Presentation present(const View& v, const RenderOptions& o) {
    Presentation p{v.bounds(), v.center(), v.transform(), v.alpha(), v.backgroundColor()};
    if (!o.interpolateAnimations || v.animations().empty()) return p;
    double now = Clock::monotonicNow();
    for (const auto& a : v.animations()) {
        AnimatedValue val = a->valueAt(now);
        if (a->key == "bounds") p.bounds = std::get<Rect>(val);
        else if (a->key == "center") p.center = std::get<Point>(val);
        else if (a->key == "transform") p.transform = std::get<AffineTransform>(val);
        else if (a->key == "alpha") p.alpha = std::get<double>(val);
        else if (a->key == "backgroundColor") p.background = std::get<Color>(val);
    }
    return p;
}

AffineTransform toSuperview(const View& v, const Presentation& p) {
    Point anchor = v.anchorPoint();
    double ax = p.bounds.origin.x + anchor.x * p.bounds.size.width;
    double ay = p.bounds.origin.y + anchor.y * p.bounds.size.height;
    return AffineTransform::makeTranslation(-ax, -ay)
        .concat(p.transform)
        .concat(AffineTransform::makeTranslation(p.center.x, p.center.y));
}

Path outline(const Rect& b, double radius) {
    return radius > 0 ? Path::roundedRect(b, radius) : Path::rect(b);
}

void drawContents(Canvas& canvas, const View& view, const Presentation& p, const RenderOptions& o);

void drawSubview(Canvas& canvas, const View& v, const RenderOptions& o, const Rect& visible) {
    if (v.isHidden()) return;
    Presentation p = present(v, o);
    if (p.alpha <= 0) return;
    AffineTransform m = toSuperview(v, p);
    // Views wholly outside what can be seen are not drawn (shadows reach a little out).
    double reach = v.shadowOpacity() > 0 ? v.shadowRadius() * 2 + std::abs(v.shadowOffset().width) +
                                               std::abs(v.shadowOffset().height)
                                         : 0;
    if (!visible.isNull() && !m.apply(p.bounds).insetBy(-reach - 1, -reach - 1).intersects(visible)) return;
    canvas.save();
    canvas.concat(m);
    bool layer = p.alpha < 1;
    if (layer) canvas.beginTransparencyLayer(p.alpha);
    drawContents(canvas, v, p, o);
    if (layer) canvas.endTransparencyLayer();
    canvas.restore();
}

void drawContents(Canvas& canvas, const View& view, const Presentation& p, const RenderOptions& o) {
    const Rect& b = p.bounds;
    double radius = view.cornerRadius();
    if (view.shadowOpacity() > 0 && view.shadowColor()) {
        Color c = view.shadowColor()->withAlpha(view.shadowColor()->alpha * view.shadowOpacity());
        canvas.drawShadow(outline(b, radius), view.shadowOffset(), view.shadowRadius(), c);
    }
    canvas.save();
    if (view.clipsToBounds()) canvas.clipToPath(outline(b, radius));
    if (p.background && !p.background->isClear()) {
        if (radius > 0) canvas.fillPath(Path::roundedRect(b, radius), *p.background);
        else canvas.fillRect(b, *p.background);
    }
    if (view.drawsContent()) {
        canvas.save();
        canvas.clipToRect(b);
        const_cast<View&>(view).drawRect(canvas, b);
        canvas.restore();
    }
    Rect visible = canvas.clipBounds();
    for (const auto& s : view.subviews()) drawSubview(canvas, *s, o, visible);
    canvas.restore();
    if (view.borderWidth() > 0 && view.borderColor().alpha > 0) {
        double w = view.borderWidth();
        Rect inner = b.insetBy(w / 2, w / 2);
        if (!inner.isNull())
            canvas.strokePath(outline(inner, std::max(0.0, radius - w / 2)), view.borderColor(), w);
    }
}

void layOut(View& view) {
    if (auto w = view.window()) w->layoutIfNeeded();
    else view.layoutIfNeeded();
}

}  // namespace

void drawView(Canvas& canvas, const View& view, const RenderOptions& options) {
    drawSubview(canvas, view, options, Rect::null());
}

void drawViewContents(Canvas& canvas, const View& view, const RenderOptions& options) {
    Presentation p = present(view, options);
    drawContents(canvas, view, p, options);
}

media::Image renderView(View& view, const RenderOptions& options) {
    layOut(view);
    Rect b = view.bounds();
    Canvas canvas(b.size, options.scale, false);
    if (options.background) canvas.fillRect({0, 0, b.size.width, b.size.height}, *options.background);
    canvas.translate(-b.origin.x, -b.origin.y);
    drawViewContents(canvas, view, options);
    return canvas.makeImage();
}

std::vector<std::uint8_t> renderPNG(View& view, const RenderOptions& options) {
    return renderView(view, options).pngData();
}

bool writePNG(View& view, const std::string& path, const RenderOptions& options) {
    return renderView(view, options).writePNG(path);
}

}  // namespace platform::ui
