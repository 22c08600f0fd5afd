/*
 * Keeps the progress clamped to 0..1 and draws it as a full-bounds track with a tinted bar over
 * its left part. Each setter asks for a redraw.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace platform::ui {

ProgressView::ProgressView(Rect frame)
    : View(frame.size.height > 0 ? frame : Rect{frame.origin, {frame.size.width, 2}}) {
    setOpaque(false);
}

void ProgressView::setProgress(double p, bool) {
    progress_ = std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(std::optional<Color> c) {
    progressTint_ = c;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(Color c) {
    trackTint_ = c;
    setNeedsDisplay();
}

void ProgressView::drawRect(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    canvas.fillRect(b, trackTint_);
    // The bar is width times progress: 0.25 on a 200-point view fills 50 points. With no progress
    // tint it takes the view's tint colour.
    canvas.fillRect({b.origin.x, b.origin.y, b.size.width * progress_, b.size.height},
                    progressTint_.value_or(tintColor()));
}

}  // namespace platform::ui
