/*
 * Value types for 2-D geometry in points, with rectangle operations that first standardize their
 * operands, so a negative width or height is read as extending the other way. The null rectangle,
 * an infinite origin with zero size, stands for "no rectangle": intersection returns it when
 * nothing overlaps, union skips it, and most other operations hand it back unchanged. Affine
 * transforms use row vectors, so concat and the translated, scaled and rotated helpers fix the
 * order in which steps reach a point. contentRect places content of a given size in bounds for
 * each ContentMode, and the stream operators print every type.
 */
#pragma once
// Points, sizes, rectangles, edge insets and affine transforms in points (doubles).
// Rectangles follow the platform's rules: every operation works on the standardized
// rectangle (non-negative size), an empty intersection is the null rectangle, and the
// null rectangle is the identity of union.

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}
    friend constexpr bool operator==(const Point&, const Point&) = default;
    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator*(double k) const { return {x * k, y * k}; }
};

struct Size {
    double width = 0;
    double height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    friend constexpr bool operator==(const Size&, const Size&) = default;
    constexpr Size operator*(double k) const { return {width * k, height * k}; }
    // True only when both sides are exactly zero; a 0 x 5 size is not zero.
    constexpr bool isZero() const { return width == 0 && height == 0; }
};

// top, left, bottom, right: the platform's order.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}
    static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
    constexpr bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

struct Rect {
    Point origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    friend constexpr bool operator==(const Rect&, const Rect&) = default;

    // A zero size with infinite coordinates keeps the null rectangle apart from every finite one,
    // including zero().
    static constexpr Rect null() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, 0, 0};
    }
    static constexpr Rect zero() { return {}; }

    // An infinite coordinate on either axis makes a rectangle null, whatever its size.
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    // Null, or no area.
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    // A negative side moves the origin to the far edge, so {10, 10, -4, 6} becomes {6, 10, 4, 6}.
    // The null rectangle is returned as it is so its infinite origin is never shifted.
    Rect standardized() const {
        if (isNull()) return *this;
        Rect r = *this;
        if (r.size.width < 0) {
            r.origin.x += r.size.width;
            r.size.width = -r.size.width;
        }
        if (r.size.height < 0) {
            r.origin.y += r.size.height;
            r.size.height = -r.size.height;
        }
        return r;
    }

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // Edges are read from the standardized rectangle: for {10, 0, -4, 0}, minX is 6 and maxX is
    // 10, while x() still answers 10.
    double minX() const { return standardized().origin.x; }
    double minY() const { return standardized().origin.y; }
    double maxX() const {
        Rect r = standardized();
        return r.origin.x + r.size.width;
    }
    double maxY() const {
        Rect r = standardized();
        return r.origin.y + r.size.height;
    }
    double midX() const {
        Rect r = standardized();
        return r.origin.x + r.size.width / 2;
    }
    double midY() const {
        Rect r = standardized();
        return r.origin.y + r.size.height / 2;
    }
    Point center() const { return {midX(), midY()}; }

    // The result is standardized as well as moved, so the offset of {10, 0, -4, 2} by 1 gives {7,
    // 1, 4, 2}.
    Rect offsetBy(double dx, double dy) const {
        if (isNull()) return *this;
        Rect r = standardized();
        r.origin.x += dx;
        r.origin.y += dy;
        return r;
    }
    // Grows (negative) or shrinks (positive) both sides; a rectangle inset past its
    // middle becomes null.
    Rect insetBy(double dx, double dy) const {
        if (isNull()) return *this;
        Rect r = standardized();
        r.origin.x += dx;
        r.origin.y += dy;
        r.size.width -= 2 * dx;
        r.size.height -= 2 * dy;
        // {0, 0, 10, 4} inset by (3, 3) leaves width 4 but height -2, so the whole result is null.
        if (r.size.width < 0 || r.size.height < 0) return null();
        return r;
    }
    // Edge insets do not null the rectangle: a negative size stays as computed, as the
    // platform's inset function does.
    Rect inset(const EdgeInsets& e) const {
        // The rectangle is not standardized first, and each inset applies to its own side: {0, 0,
        // 10, 10} with left 6 and right 6 gives width -2.
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    // Overlap of the standardized rectangles: {0, 0, 10, 10} and {5, 5, 10, 10} give {5, 5, 5, 5}.
    Rect intersection(const Rect& o) const {
        if (isNull() || o.isNull()) return null();
        Rect a = standardized(), b = o.standardized();
        double x1 = std::max(a.origin.x, b.origin.x), y1 = std::max(a.origin.y, b.origin.y);
        double x2 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
        double y2 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
        // Only a real gap gives null; rectangles that share an edge yield one with zero width or
        // height.
        if (x2 < x1 || y2 < y1) return null();
        return {x1, y1, x2 - x1, y2 - y1};
    }
    // The result is always standardized, including when one side is null and the other is
    // returned.
    Rect unionWith(const Rect& o) const {
        if (isNull()) return o.standardized();
        if (o.isNull()) return standardized();
        Rect a = standardized(), b = o.standardized();
        double x1 = std::min(a.origin.x, b.origin.x), y1 = std::min(a.origin.y, b.origin.y);
        double x2 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
        double y2 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
        return {x1, y1, x2 - x1, y2 - y1};
    }
    // Points on the min edges are inside, points on the max edges are not.
    bool contains(Point p) const {
        if (isNull()) return false;
        Rect r = standardized();
        return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
               p.y < r.origin.y + r.size.height;
    }
    bool contains(const Rect& o) const {
        if (isNull() || o.isNull()) return false;
        // The other rectangle is inside exactly when clipping it to this one leaves it unchanged.
        return intersection(o) == o.standardized();
    }
    bool intersects(const Rect& o) const {
        Rect i = intersection(o);
        return !i.isNull();
    }
    // Smallest rectangle with whole-number edges that holds this one.
    Rect integral() const {
        if (isNull()) return *this;
        Rect r = standardized();
        double x1 = std::floor(r.origin.x), y1 = std::floor(r.origin.y);
        double x2 = std::ceil(r.origin.x + r.size.width), y2 = std::ceil(r.origin.y + r.size.height);
        return {x1, y1, x2 - x1, y2 - y1};
    }
};

// [a b 0; c d 0; tx ty 1], row vectors: p' = (x*a + y*c + tx, x*b + y*d + ty).
struct AffineTransform {
    // The defaults are the identity, so a default-constructed transform changes nothing.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    constexpr AffineTransform() = default;
    constexpr AffineTransform(double a_, double b_, double c_, double d_, double tx_, double ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}
    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // With row vectors, the point (1, 0) maps to (cos, sin).
    static AffineTransform makeRotation(double radians) {
        double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }
    constexpr bool isIdentity() const { return *this == AffineTransform(); }

    // this then t (the platform's concat(this, t)).
    constexpr AffineTransform concat(const AffineTransform& t) const {
        // Row-vector product this times t, so a point goes through this first: translation(5,
        // 0).concat(scale(2, 2)) sends (1, 0) to (6, 0) and then to (12, 0).
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // Each applies the new operation before this transform, as the platform does.
    constexpr AffineTransform translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
    constexpr AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform rotated(double radians) const { return makeRotation(radians).concat(*this); }
    // A singular transform is answered unchanged, as the platform does.
    constexpr AffineTransform inverted() const {
        // For scale(2, 4) the determinant is 8 and the inverse is scale(0.5, 0.25); a caller can
        // tell a singular input only by checking the determinant itself.
        double det = a * d - b * c;
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }

    constexpr Point apply(Point p) const { return {p.x * a + p.y * c + tx, p.x * b + p.y * d + ty}; }
    // Sizes ignore tx and ty, and a rotation or flip can give negative sides.
    constexpr Size apply(Size s) const { return {s.width * a + s.height * c, s.width * b + s.height * d}; }
    // The bounding box of the transformed corners.
    Rect apply(const Rect& r) const {
        // Null passes through; other inputs are standardized so the four corners are the true
        // ones.
        if (r.isNull()) return r;
        Rect s = r.standardized();
        // Under a 90-degree rotation, (x, y) goes to (-y, x), so {0, 0, 2, 1} has corners (0, 0),
        // (0, 2), (-1, 0), (-1, 2), and the box is {-1, 0, 1, 2}.
        Point p[4] = {apply(s.origin), apply(Point{s.origin.x + s.size.width, s.origin.y}),
                      apply(Point{s.origin.x, s.origin.y + s.size.height}),
                      apply(Point{s.origin.x + s.size.width, s.origin.y + s.size.height})};
        // Seeding with the first corner lets min and max run over all four without sentinel
        // values.
        double x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
        for (auto& q : p) {
            x1 = std::min(x1, q.x);
            x2 = std::max(x2, q.x);
            y1 = std::min(y1, q.y);
            y2 = std::max(y2, q.y);
        }
        return {x1, y1, x2 - x1, y2 - y1};
    }
};

// How a view lays out its content (an image, a redrawn picture) in its bounds.
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Where content of the size goes in the bounds under the mode (Redraw stretches).
inline Rect contentRect(ContentMode mode, Size content, const Rect& bounds) {
    // Bounds are used as given, not standardized.
    const double bw = bounds.size.width, bh = bounds.size.height;
    const double cw = content.width, ch = content.height;
    const double x0 = bounds.origin.x, y0 = bounds.origin.y;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return bounds;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // A content size that is zero or negative cannot be scaled, so the content takes the
            // bounds.
            if (cw <= 0 || ch <= 0) return bounds;
            double sx = bw / cw, sy = bh / ch;
            // Fit uses the smaller scale, Fill the larger: 200 x 100 content in {0, 0, 100, 100}
            // gives k 0.5 and {0, 25, 100, 50} for Fit, and k 1 and {-50, 0, 200, 100} for Fill.
            double k = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = cw * k, h = ch * k;
            return {x0 + (bw - w) / 2, y0 + (bh - h) / 2, w, h};
        }
        case ContentMode::Center:
            // The remaining modes keep the content size; content larger than the bounds gets
            // negative offsets and reaches outside them.
            return {x0 + (bw - cw) / 2, y0 + (bh - ch) / 2, cw, ch};
        case ContentMode::Top:
            return {x0 + (bw - cw) / 2, y0, cw, ch};
        case ContentMode::Bottom:
            return {x0 + (bw - cw) / 2, y0 + bh - ch, cw, ch};
        case ContentMode::Left:
            return {x0, y0 + (bh - ch) / 2, cw, ch};
        case ContentMode::Right:
            return {x0 + bw - cw, y0 + (bh - ch) / 2, cw, ch};
        case ContentMode::TopLeft:
            return {x0, y0, cw, ch};
        case ContentMode::TopRight:
            return {x0 + bw - cw, y0, cw, ch};
        case ContentMode::BottomLeft:
            return {x0, y0 + bh - ch, cw, ch};
        case ContentMode::BottomRight:
            return {x0 + bw - cw, y0 + bh - ch, cw, ch};
    }
    // Reached only for a value outside the listed enumerators.
    return bounds;
}

// Rect prints its origin and size in these forms, for example {(1, 2), (3 x 4)}.
inline std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, const Size& s) {
    return os << "(" << s.width << " x " << s.height << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.origin << ", " << r.size << "}";
}
inline std::ostream& operator<<(std::ostream& os, const EdgeInsets& e) {
    return os << "{" << e.top << ", " << e.left << ", " << e.bottom << ", " << e.right << "}";
}
inline std::ostream& operator<<(std::ostream& os, const AffineTransform& t) {
    return os << "[" << t.a << " " << t.b << " " << t.c << " " << t.d << " " << t.tx << " " << t.ty << "]";
}

}  // namespace platform
