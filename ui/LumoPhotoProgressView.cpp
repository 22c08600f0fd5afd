/*
 * Draws a track disc, then a sector from the top to the progress angle with round caps at its two
 * ends, then erases the centre, leaving only the band between 0.7 r and r.
 */
#include "ui/LumoPhotoProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/Path.h"

namespace ui {

using platform::Point;
using platform::Rect;
using platform::ui::Color;
using platform::ui::Path;

// Not opaque, so the erased centre shows whatever lies beneath.
LumoPhotoProgressView::LumoPhotoProgressView(Rect frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
}

void LumoPhotoProgressView::setProgress(float p) {
    progress_ = p;
    setNeedsDisplay();
}

Color LumoPhotoProgressView::trackTintColor() {
    if (!trackTintColor_) trackTintColor_ = Color::fromWhite(0, 0.7);
    return *trackTintColor_;
}

void LumoPhotoProgressView::setTrackTintColor(std::optional<Color> c) {
    trackTintColor_ = c;
    setNeedsDisplay();
}

Color LumoPhotoProgressView::progressTintColor() {
    if (!progressTintColor_) progressTintColor_ = Color::white();
    return *progressTintColor_;
}

void LumoPhotoProgressView::setProgressTintColor(std::optional<Color> c) {
    progressTintColor_ = c;
    setNeedsDisplay();
}

void LumoPhotoProgressView::drawRect(platform::ui::Canvas& canvas, const Rect&) {
    const double w = bounds().width(), h = bounds().height();
    const double r = std::min(w, h) / 2;
    // For the page's 60×60 ring r is 30; a view of no size draws nothing.
    if (r <= 0) return;
    // (height / 2, width / 2): the same point for the square ring the page uses.
    const Point c{h / 2, w / 2};
    // Radians with the top at −90°: progress 0 gives −90°, 0.5 gives 89.95° (near the bottom), and
    // 1 gives 269.9°, just short of the top.
    const double a = (double(progress_) * 359.9 - 90) * M_PI / 180;
    const float sinA = std::sin(float(a)), cosA = std::cos(float(a));

    // The full disc of the track (an arc from 3π/2 round to −π/2).
    canvas.fillPath(Path::ellipse({c.x - r, c.y - r, 2 * r, 2 * r}), trackTintColor());

    const Color tint = progressTintColor();
    Path sector;
    sector.moveTo(c);
    sector.addArc(c, r, 3 * M_PI / 2, a, true);
    sector.close();
    canvas.fillPath(sector, tint);

    // Round caps at both ends of the band.
    const double d = r * double(0.3f);
    canvas.fillEllipse({c.x - d / 2, 0, d, d}, tint);
    canvas.fillEllipse({r * (cosA * 0.85 + 1) - d / 2, r * (sinA * 0.85 + 1) - d / 2, d, d}, tint);

    // save and restore keep the Clear blend mode, which erases the inner disc, from outlasting
    // this draw.
    canvas.save();
    canvas.setBlendMode(platform::ui::BlendMode::Clear);
    const double inner = r * 0.7;
    canvas.fillEllipse({c.x - inner, c.y - inner, inner * 2, inner * 2}, Color::black());
    canvas.restore();
}

}  // namespace ui
