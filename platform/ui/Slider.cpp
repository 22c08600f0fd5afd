/*
 * Holds a value kept within [min_, max_] and maps it to a thumb position along the bounds. The
 * touch tracking methods inherited from Control all go through trackTo, which maps the touch's x
 * back to a value. drawRect splits the track at the thumb's centre. changedWhileTracking_ records
 * whether a drag moved the value, so that a non-continuous slider sends once, at the end.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace platform::ui {

// The thin track and the round thumb leave most of the bounds unpainted.
Slider::Slider(Rect frame) : Control(frame) { setOpaque(false); }

void Slider::setValue(double v, bool) {
    // The upper bound is never below the lower one, as std::clamp requires. An unchanged value
    // returns early, with no redraw.
    double c = std::clamp(v, min_, std::max(min_, max_));
    if (c == value_) return;
    value_ = c;
    setNeedsDisplay();
}

void Slider::setMinimumValue(double v) {
    min_ = v;
    // Raising the minimum above the maximum drags the maximum along, and the value is clamped
    // again: with min 0, max 1 and value 0.5, setMinimumValue(2) gives 2, 2 and 2.
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(double v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

void Slider::setMinimumTrackTintColor(std::optional<Color> c) {
    minTint_ = c;
    setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(Color c) {
    maxTint_ = c;
    setNeedsDisplay();
}

void Slider::setThumbImage(media::Image image) {
    thumbImage_ = std::move(image);
    setNeedsDisplay();
}

void Slider::setMinimumTrackImage(media::Image image) {
    minTrackImage_ = std::move(image);
    setNeedsDisplay();
}

void Slider::setMaximumTrackImage(media::Image image) {
    maxTrackImage_ = std::move(image);
    setNeedsDisplay();
}

Rect Slider::thumbRect() const {
    Rect b = bounds();
    const Size side = thumbImage_ ? thumbImage_.size() : Size{kThumbSide, kThumbSide};
    double span = std::max(0.0, b.size.width - side.width);
    // k is the value's fraction of the range, and an empty range puts the thumb at the left. With
    // width 228, a 28-point thumb, range 0 to 10 and value 5: span 200, k 0.5, x 100.
    double k = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    return {b.origin.x + span * k, b.midY() - side.height / 2, side.width, side.height};
}

void Slider::trackTo(const Touch& touch) {
    Rect b = bounds();
    const double side = thumbRect().width();
    // Keeping span at least 1 avoids dividing by zero when the bounds are no wider than the thumb.
    double span = std::max(1.0, b.size.width - side);
    // Subtracting half the thumb makes its centre follow the finger: a touch at x 114 with width
    // 228 gives 100 / 200, so 0.5 of the range.
    double x = touch.locationInView(this).x - b.origin.x - side / 2;
    double v = min_ + (max_ - min_) * std::clamp(x / span, 0.0, 1.0);
    // When the value is unchanged there is no redraw, no flag and no event.
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
    changedWhileTracking_ = true;
    if (continuous_) sendActionsForControlEvents(ControlEvent::ValueChanged);
}

bool Slider::beginTracking(const Touch& touch, const Event*) {
    // The flag is reset so that endTracking sends only when this drag moved the value.
    changedWhileTracking_ = false;
    trackTo(touch);
    return true;
}

bool Slider::continueTracking(const Touch& touch, const Event*) {
    trackTo(touch);
    return true;
}

void Slider::endTracking(const Touch* touch, const Event*) {
    // Without a touch the value stays where it was last tracked.
    if (touch) trackTo(*touch);
    if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(ControlEvent::ValueChanged);
    changedWhileTracking_ = false;
}

void Slider::drawRect(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    Rect thumb = thumbRect();
    double y = b.midY() - 1;
    Color minC = minTint_.value_or(tintColor());
    if (minTrackImage_) {
        const double h = minTrackImage_.size().height;
        // The minimum part runs from 2 points inside the left edge to the thumb's centre, so the
        // thumb covers the join between the two parts.
        canvas.drawImage(minTrackImage_, {b.origin.x + 2, b.midY() - h / 2, thumb.midX() - b.origin.x - 2, h});
    } else {
        canvas.fillPath(Path::roundedRect({b.origin.x + 2, y, thumb.midX() - b.origin.x - 2, 2}, 1), minC);
    }
    if (maxTrackImage_) {
        const double h = maxTrackImage_.size().height;
        canvas.drawImage(maxTrackImage_, {thumb.midX(), b.midY() - h / 2, b.maxX() - 2 - thumb.midX(), h});
    } else {
        canvas.fillPath(Path::roundedRect({thumb.midX(), y, b.maxX() - 2 - thumb.midX(), 2}, 1), maxTint_);
    }
    if (thumbImage_) {
        canvas.drawImage(thumbImage_, thumb);
        return;
    }
    // The default thumb is a shadowed white circle with a faint outline; a thumb image replaces
    // all three.
    canvas.drawShadow(Path::ellipse(thumb), {0, 2}, 3, Color(0, 0, 0, 0.25));
    canvas.fillEllipse(thumb, Color::white());
    canvas.strokeEllipse(thumb.insetBy(0.25, 0.25), Color(0, 0, 0, 0.08), 0.5);
}

}  // namespace platform::ui
