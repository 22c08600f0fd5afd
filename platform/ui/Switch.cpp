/*
 * Keeps an on/off state drawn as a rounded track with a circular thumb at one end. Only a release
 * inside the enabled switch flips the state and sends valueChanged; setOn changes the state
 * silently.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/Canvas.h"

namespace platform::ui {

// The size is always forced to 51 x 31; only the frame's origin is used.
Switch::Switch(Rect frame) : Control(Rect{frame.origin, {51, 31}}) { setOpaque(false); }

void Switch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(std::optional<Color> c) {
    onTint_ = c;
    setNeedsDisplay();
}

void Switch::setThumbTintColor(Color c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

void Switch::touchesEnded(const TouchSet& touches, const Event& event) {
    bool inside = !touches.empty() && touchIsInside(*touches.front());
    // Holds a strong reference while valueChanged handlers run, since they may drop the switch's
    // last owner.
    auto keep = weak_from_this().lock();
    if (inside && isEnabled()) {
        // The state flips before the actions are sent, so handlers read the new isOn().
        on_ = !on_;
        setNeedsDisplay();
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
    Control::touchesEnded(touches, event);
}

void Switch::drawRect(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    Rect track{b.origin.x, b.origin.y, 51, 31};
    // The fixed-size track is centred in the bounds; bounds 61 points wide shift it 5 points
    // right.
    track = track.offsetBy((b.size.width - 51) / 2, (b.size.height - 31) / 2);
    double r = track.size.height / 2;
    Color on = onTint_.value_or(Color::rgb255(76, 217, 100));
    // A disabled switch draws every part at half alpha.
    double alpha = isEnabled() ? 1.0 : 0.5;
    if (on_) {
        canvas.fillPath(Path::roundedRect(track, r), on.withAlpha(on.alpha * alpha));
    } else {
        canvas.fillPath(Path::roundedRect(track, r), Color::white().withAlpha(alpha));
        // The outline is inset by half its 1.5-point stroke width so it stays inside the track.
        canvas.strokePath(Path::roundedRect(track.insetBy(0.75, 0.75), r - 0.75), Color::rgb255(229, 229, 229), 1.5);
    }
    double d = track.size.height - 4;
    // The thumb is 27 points across for a 31-point track, 2 points from either end; when on, it
    // sits at x 51 - 2 - 27 = 22 in the track.
    Rect thumb{on_ ? track.maxX() - 2 - d : track.minX() + 2, track.minY() + 2, d, d};
    canvas.drawShadow(Path::ellipse(thumb), {0, 2}, 3, Color(0, 0, 0, 0.25 * alpha));
    canvas.fillEllipse(thumb, thumbTint_.withAlpha(thumbTint_.alpha * alpha));
}

}  // namespace platform::ui
