#pragma once
// A vector outline in points, the platform's bezier path: lines, curves, arcs,
// rectangles, ellipses and rounded rectangles with selectable corners.

#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class Path {
public:
    enum class Op { Move, Line, Curve, Close };
    struct Element {
        Op op;
        Point p[3];  // Move/Line: p[0]; Curve: control 1, control 2, end
    };

    static Path rect(const Rect& r);
    static Path ellipse(const Rect& r);
    static Path roundedRect(const Rect& r, double radius);
    // Only the corners in the mask are rounded (RectCorner bits); radii clamp to
    // half the rectangle's sides.
    static Path roundedRect(const Rect& r, unsigned corners, Size radii);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point c1, Point c2);
    void quadCurveTo(Point end, Point c);
    // Angles in radians from the x axis, clockwise on screen when `clockwise`.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void append(const Path& other);
    void close();

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    Point currentPoint() const { return current_; }
    // The control-point box of the path.
    Rect bounds() const;
    Path transformed(const AffineTransform& t) const;

    double lineWidth = 1;

private:
    std::vector<Element> elements_;
    Point current_;
    Point start_;
};

}  // namespace platform::ui
