/*
 * Draws a spinner of twelve spokes and tracks whether it is animating and whether that hides it.
 * Start and stop switch the animating flag, show or hide the view by the hiding rule, and ask for
 * a redraw. Each draw reads the monotonic clock to pick the brightest spoke. Spokes behind the
 * bright one fade by age.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/ui/Canvas.h"

namespace platform::ui {

namespace {
Color styleColor(ActivityIndicatorStyle s) {
    return s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white();
}
// The large white style is 37 points square and the others are 20; the constructor and
// sizeThatFits both use this, so the first frame and the fitting size agree.
double styleSide(ActivityIndicatorStyle s) { return s == ActivityIndicatorStyle::WhiteLarge ? 37 : 20; }
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect{0, 0, styleSide(style), styleSide(style)}), style_(style), color_(styleColor(style)) {
    // The view starts hidden because it is not animating and hidesWhenStopped_ defaults to true.
    setUserInteractionEnabled(false);
    setOpaque(false);
    setHidden(true);
}

// Setting a style resets the colour to that style's default, replacing any earlier setColor, but
// the frame is not resized.
void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
    style_ = s;
    color_ = styleColor(s);
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(Color c) {
    color_ = c;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Turning hiding on while stopped hides the view at once; turning it off never unhides it,
    // only startAnimating does.
    if (h && !animating_) setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

Size ActivityIndicatorView::sizeThatFits(Size) const { return {styleSide(style_), styleSide(style_)}; }

void ActivityIndicatorView::drawRect(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    // The smaller side is used so the spokes stay on a circle inside bounds that are not square.
    double side = std::min(b.size.width, b.size.height);
    Point c = b.center();
    // Example: side 20 gives outer 10, inner 4.5 and spoke width 2.
    double outer = side / 2, inner = outer * 0.45, width = side / 10;
    // The bright spoke turns once a second while animating.
    int lead = animating_ ? int(std::fmod(Clock::monotonicNow(), 1.0) * 12) : 0;
    canvas.save();
    canvas.setLineCap(LineCap::Round);
    for (int i = 0; i < 12; ++i) {
        // Spoke 0 points along the negative y axis, and each next spoke is 30 degrees further
        // round.
        double angle = -M_PI / 2 + i * M_PI / 6;
        // Age counts how many steps a spoke is behind the lead. With lead 3, spoke 1 has age 2 and
        // alpha 0.86, and spoke 4 has age 11 and alpha 0.23.
        int age = (lead - i + 12) % 12;
        double alpha = 1.0 - age * 0.07;
        Point a{c.x + std::cos(angle) * inner, c.y + std::sin(angle) * inner};
        // The outer end is pulled in by half the width so the round cap stays within the outer
        // radius.
        Point z{c.x + std::cos(angle) * (outer - width / 2), c.y + std::sin(angle) * (outer - width / 2)};
        // The fade multiplies the colour's own alpha, so a translucent colour stays translucent.
        canvas.drawLine(a, z, color_.withAlpha(color_.alpha * alpha), width);
    }
    canvas.restore();
}

}  // namespace platform::ui
