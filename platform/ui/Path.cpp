/*
 * Builds outlines as a list of move, line, cubic curve and close elements, while tracking the
 * current point and the start of the current subpath. lineTo and curveTo insert a move to the
 * current point when the list is empty, and close returns the current point to the subpath start.
 * Rectangles, ellipses, quadratic curves and arcs are all reduced to these elements. bounds and
 * transformed work only on the stored points.
 */
#include "platform/ui/Path.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/View.h"

namespace platform::ui {

namespace {
// Control points lie this fraction of the radius along the tangents at each end of a quarter arc.
constexpr double kKappa = 0.5522847498307936;  // quarter circle by one cubic
}

Path Path::rect(const Rect& r) {
    Path p;
    Rect s = r.standardized();
    p.moveTo(s.origin);
    p.lineTo({s.maxX(), s.minY()});
    p.lineTo({s.maxX(), s.maxY()});
    p.lineTo({s.minX(), s.maxY()});
    p.close();
    return p;
}

Path Path::ellipse(const Rect& r) {
    Path p;
    Rect s = r.standardized();
    double rx = s.size.width / 2, ry = s.size.height / 2, cx = s.midX(), cy = s.midY();
    double kx = rx * kKappa, ky = ry * kKappa;
    // Starts at the rightmost point, then goes through the bottom (y grows downwards), the left
    // and the top, back to the start in four quarter curves.
    p.moveTo({cx + rx, cy});
    p.curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    p.curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    p.curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    p.curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    p.close();
    return p;
}

Path Path::roundedRect(const Rect& r, double radius) { return roundedRect(r, RectCornerAllCorners, {radius, radius}); }

Path Path::roundedRect(const Rect& r, unsigned corners, Size radii) {
    Rect s = r.standardized();
    // Example: radius 30 on a 40x100 rect gives rx = 20 (half of 40) and ry = 30.
    double rx = std::clamp(radii.width, 0.0, s.size.width / 2);
    double ry = std::clamp(radii.height, 0.0, s.size.height / 2);
    // Corners outside the mask get zero radii, so their lineTo lands on the corner point itself
    // and their curve is skipped.
    auto radiusAt = [&](unsigned bit) { return (corners & bit) ? Size{rx, ry} : Size{0, 0}; };
    Size tl = radiusAt(RectCornerTopLeft), tr = radiusAt(RectCornerTopRight), br = radiusAt(RectCornerBottomRight),
         bl = radiusAt(RectCornerBottomLeft);
    double x0 = s.minX(), y0 = s.minY(), x1 = s.maxX(), y1 = s.maxY();
    Path p;
    p.moveTo({x0 + tl.width, y0});
    p.lineTo({x1 - tr.width, y0});
    if (tr.width > 0)
        p.curveTo({x1, y0 + tr.height}, {x1 - tr.width + tr.width * kKappa, y0},
                  {x1, y0 + tr.height - tr.height * kKappa});
    p.lineTo({x1, y1 - br.height});
    if (br.width > 0)
        p.curveTo({x1 - br.width, y1}, {x1, y1 - br.height + br.height * kKappa},
                  {x1 - br.width + br.width * kKappa, y1});
    p.lineTo({x0 + bl.width, y1});
    if (bl.width > 0)
        p.curveTo({x0, y1 - bl.height}, {x0 + bl.width - bl.width * kKappa, y1},
                  {x0, y1 - bl.height + bl.height * kKappa});
    p.lineTo({x0, y0 + tl.height});
    if (tl.width > 0)
        p.curveTo({x0 + tl.width, y0}, {x0, y0 + tl.height - tl.height * kKappa},
                  {x0 + tl.width - tl.width * kKappa, y0});
    p.close();
    return p;
}

void Path::moveTo(Point p) {
    elements_.push_back({Op::Move, {p, {}, {}}});
    current_ = start_ = p;
}

void Path::lineTo(Point p) {
    // A path that starts with lineTo or curveTo begins with a move to current_, so the element
    // list opens with a Move.
    if (elements_.empty()) moveTo(current_);
    elements_.push_back({Op::Line, {p, {}, {}}});
    current_ = p;
}

void Path::curveTo(Point end, Point c1, Point c2) {
    if (elements_.empty()) moveTo(current_);
    elements_.push_back({Op::Curve, {c1, c2, end}});
    current_ = end;
}

void Path::quadCurveTo(Point end, Point c) {
    Point p0 = current_;
    // Degree elevation: each cubic control lies two thirds of the way from an end point to the
    // quadratic control. From (0,0) to (3,0) with control (3,3), c1 = (2,2) and c2 = (3,2).
    Point c1 = p0 + (c - p0) * (2.0 / 3), c2 = end + (c - end) * (2.0 / 3);
    curveTo(end, c1, c2);
}

void Path::addArc(Point center, double radius, double start, double end, bool clockwise) {
    // Y grows downwards, so increasing angles turn clockwise on screen.
    double sweep = end - start;
    const double full = 2 * M_PI;
    // Clockwise sweeps are brought into 0..2π and counter-clockwise ones into -2π..0. For example,
    // start 0 and end -π/2 drawn clockwise sweep 3π/2. Equal angles give a zero sweep and one
    // zero-length curve.
    if (clockwise) {
        while (sweep < 0) sweep += full;
        if (sweep > full) sweep = full;
    } else {
        while (sweep > 0) sweep -= full;
        if (sweep < -full) sweep = -full;
    }
    Point first{center.x + radius * std::cos(start), center.y + radius * std::sin(start)};
    // An arc added to a non-empty path joins it with a straight line to the arc's first point.
    if (elements_.empty())
        moveTo(first);
    else
        lineTo(first);
    // Each cubic covers at most a quarter turn, and the epsilon keeps an exact quarter from
    // rounding up to two segments. A sweep of 3π/2 gives 3 segments of π/2.
    int segments = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / segments;
    double a = start;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        // Tangent length factor; for a quarter turn, 4/3·tan(π/8) equals kKappa. Its sign follows
        // the sweep direction.
        double k = 4.0 / 3.0 * std::tan((b - a) / 4);
        Point p0{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
        Point p3{center.x + radius * std::cos(b), center.y + radius * std::sin(b)};
        // c1 steps forward along the tangent at a, and c2 steps back along the tangent at b.
        Point c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        Point c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        curveTo(p3, c1, c2);
        a = b;
    }
}

void Path::append(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    // The elements are copied after this path's own. The current and start points are taken from
    // other, even when other has no elements.
    current_ = other.current_;
    start_ = other.start_;
}

void Path::close() {
    // Closing an empty path adds nothing.
    if (elements_.empty()) return;
    elements_.push_back({Op::Close, {}});
    current_ = start_;
}

Rect Path::bounds() const {
    Rect r = Rect::null();
    for (const auto& e : elements_) {
        // Curves add all three points, control points included, so the box can be larger than the
        // drawn curve; Close adds none. An empty path returns Rect::null().
        int n = e.op == Op::Curve ? 3 : e.op == Op::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) r = r.unionWith(Rect{e.p[i], Size{0, 0}});
    }
    return r;
}

Path Path::transformed(const AffineTransform& t) const {
    // The copy keeps lineWidth; only the points, current point and start are mapped.
    Path out = *this;
    for (auto& e : out.elements_)
        for (auto& p : e.p) p = t.apply(p);
    out.current_ = t.apply(current_);
    out.start_ = t.apply(start_);
    return out;
}

}  // namespace platform::ui
