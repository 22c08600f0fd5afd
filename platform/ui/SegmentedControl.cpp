/*
 * Keeps an ordered list of segments, each with a title or an image, an enabled flag and a width (0
 * means flexible), plus the indices of the selected and the pressed segment. segmentRect divides
 * the bounds among the segments, and both hit testing (segmentAt) and drawing go through it. A
 * touch records the pressed segment when it begins, and when it ends the selection changes only if
 * the release lands on that same segment. Inserting or removing segments shifts selected_ so it
 * keeps naming the same segment.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"

namespace platform::ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles, Rect frame)
    : Control(frame.size.height > 0 ? frame : Rect{frame.origin, {frame.size.width, 29}}) {
    // Only the rounded outline is painted, so the corners outside it must let the content behind
    // show through.
    setOpaque(false);
    // Each title becomes an enabled segment with width 0, so the segments share the free width
    // equally.
    for (auto& t : titles) segments_.push_back({t, {}, true, 0});
}

void SegmentedControl::insertSegment(const std::string& title, int index) {
    // An out-of-range index inserts at the nearer end; with 3 segments, index 99 appends at 3.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{title, {}, true, 0});
    // Keeps the selection on the same segment: with 2 selected, inserting at 1 makes it 3.
    // kNoSegment (-1) is never >= index, so it stays unchanged.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::insertSegment(media::Image image, int index) {
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{{}, std::move(image), true, 0});
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegment(int index) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment clears the selection; removing an earlier one moves the index
    // down by one.
    if (selected_ == index)
        selected_ = kNoSegment;
    else if (selected_ > index)
        --selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int i) const {
    return i >= 0 && i < numberOfSegments() ? segments_[std::size_t(i)].title : std::string();
}

void SegmentedControl::setTitle(const std::string& title, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    segments_[std::size_t(i)].title = title;
    // A segment shows either a title or an image, and drawRect prefers the image, so setting a
    // title must clear the image.
    segments_[std::size_t(i)].image = {};
    setNeedsDisplay();
}

media::Image SegmentedControl::imageForSegment(int i) const {
    return i >= 0 && i < numberOfSegments() ? segments_[std::size_t(i)].image : media::Image();
}

void SegmentedControl::setImage(media::Image image, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    segments_[std::size_t(i)].image = std::move(image);
    // The reverse case: the title is cleared so only the new image is shown.
    segments_[std::size_t(i)].title.clear();
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegment(int i) const {
    return i >= 0 && i < numberOfSegments() && segments_[std::size_t(i)].enabled;
}

void SegmentedControl::setEnabledForSegment(bool enabled, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    segments_[std::size_t(i)].enabled = enabled;
    setNeedsDisplay();
}

double SegmentedControl::widthForSegment(int i) const {
    return i >= 0 && i < numberOfSegments() ? segments_[std::size_t(i)].width : 0;
}

void SegmentedControl::setWidth(double width, int i) {
    if (i < 0 || i >= numberOfSegments()) return;
    // A negative width becomes 0, which makes the segment flexible again.
    segments_[std::size_t(i)].width = std::max(0.0, width);
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int i) {
    // An out-of-range value, including kNoSegment, clears the selection; unlike a touch, no
    // valueChanged is sent.
    selected_ = i >= 0 && i < numberOfSegments() ? i : kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setFont(const Font& f) {
    font_ = f;
    setNeedsDisplay();
}

Rect SegmentedControl::segmentRect(int index) const {
    Rect b = bounds();
    if (index < 0 || index >= numberOfSegments()) return Rect::null();
    double fixed = 0;
    int flexible = 0;
    for (auto& s : segments_) {
        if (s.width > 0)
            fixed += s.width;
        else
            ++flexible;
    }
    // Fixed widths are taken first and the flexible segments split what is left. With 300 points
    // and widths 100, 0, 0, each share is 100. If the fixed widths exceed the bounds, the share is
    // 0.
    double share = flexible ? std::max(0.0, b.size.width - fixed) / flexible : 0;
    double x = b.origin.x;
    // x is the sum of the widths of all earlier segments; with the example above, segment 2 starts
    // at origin.x + 200.
    for (int i = 0; i < index; ++i) x += segments_[std::size_t(i)].width > 0 ? segments_[std::size_t(i)].width : share;
    double w = segments_[std::size_t(index)].width > 0 ? segments_[std::size_t(index)].width : share;
    return {x, b.origin.y, w, b.size.height};
}

int SegmentedControl::segmentAt(Point p) const {
    for (int i = 0; i < numberOfSegments(); ++i)
        if (segmentRect(i).contains(p)) return i;
    return kNoSegment;
}

Size SegmentedControl::sizeThatFits(Size) const {
    double widest = 0;
    for (auto& s : segments_) {
        // The natural width of a segment: its fixed width, or else its image or one-line title
        // width plus 20 points of padding.
        double w = s.width > 0 ? s.width
                   : s.image   ? s.image.size().width + 20
                               : measureText(s.title, font_, {0, 0}, 1).width + 20;
        widest = std::max(widest, w);
    }
    // Every segment is sized to the widest one, so widest 60 with 3 segments gives 180. With no
    // segments the width is 0, and the height is always 29.
    return {std::ceil(widest * numberOfSegments()), 29};
}

void SegmentedControl::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    // No press is recorded when the control is disabled or there is no touch.
    if (touches.empty() || !isEnabled()) return;
    int i = segmentAt(touches.front()->locationInView(this));
    // A miss returns kNoSegment and a disabled segment is refused; isEnabledForSegment is false in
    // both cases.
    pressed_ = isEnabledForSegment(i) ? i : kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::touchesEnded(const TouchSet& touches, const Event& event) {
    // Holds a strong reference while action handlers run, since a handler may drop the control's
    // last owner.
    auto keep = weak_from_this().lock();
    int i = touches.empty() ? kNoSegment : segmentAt(touches.front()->locationInView(this));
    int pressed = pressed_;
    // The press is cleared before the actions are sent, so the redraw no longer shows the
    // highlight.
    pressed_ = kNoSegment;
    // The release must land on the segment that was pressed; sliding onto another segment cancels
    // the tap.
    if (isEnabled() && i != kNoSegment && i == pressed) {
        if (momentary_) {
            // In momentary mode the selection stays empty, so handlers see kNoSegment, yet every
            // tap still sends valueChanged.
            selected_ = kNoSegment;
            sendActionsForControlEvents(ControlEvent::ValueChanged);
        } else if (i != selected_) {
            selected_ = i;
            sendActionsForControlEvents(ControlEvent::ValueChanged);
        }
    }
    setNeedsDisplay();
    Control::touchesEnded(touches, event);
}

void SegmentedControl::touchesCancelled(const TouchSet& touches, const Event& event) {
    pressed_ = kNoSegment;
    setNeedsDisplay();
    Control::touchesCancelled(touches, event);
}

void SegmentedControl::drawRect(Canvas& canvas, const Rect&) {
    // Insetting by half a point keeps the 1-point outline stroke, which is centred on the path,
    // inside the bounds.
    Rect b = bounds().insetBy(0.5, 0.5);
    if (b.isNull() || segments_.empty()) return;
    Color tint = tintColor();
    if (!isEnabled()) tint = tint.withAlpha(0.4);
    const double radius = 4;
    canvas.save();
    // Clipping to the outline makes the fills of the end segments follow its rounded corners.
    canvas.clipToPath(Path::roundedRect(b, radius));
    for (int i = 0; i < numberOfSegments(); ++i) {
        const Segment& s = segments_[std::size_t(i)];
        Rect r = segmentRect(i);
        // A momentary control draws the pressed segment as if selected while the finger is down;
        // otherwise the press gets a faint 15% fill.
        bool on = i == selected_ || (momentary_ && i == pressed_);
        if (on)
            canvas.fillRect(r, tint);
        else if (i == pressed_)
            canvas.fillRect(r, tint.withAlpha(0.15));
        Color fg = on ? Color::white() : tint;
        // A disabled segment fades its foreground to 40% of its alpha, on top of any fading of the
        // whole control.
        if (!s.enabled) fg = fg.withAlpha(fg.alpha * 0.4);
        if (s.image) {
            canvas.drawImageTinted(s.image, contentRect(ContentMode::Center, s.image.size(), r), fg);
        } else if (!s.title.empty()) {
            // The title is measured on one line, with tail truncation, within the segment width
            // less 4 points on each side, and is then centred vertically.
            Size ts = measureText(s.title, font_, {r.size.width - 8, 0}, 1, LineBreakMode::TruncateTail);
            Rect tr{r.origin.x + 4, r.midY() - ts.height / 2, r.size.width - 8, ts.height};
            canvas.drawText(s.title, tr, font_, fg, TextAlignment::Center, LineBreakMode::TruncateTail, 1);
        }
        // Each segment except the first draws a divider at its left edge.
        if (i > 0) canvas.drawLine({r.origin.x, b.minY()}, {r.origin.x, b.maxY()}, tint, 1);
    }
    // The clip is restored before stroking; otherwise the outer half of the outline would be
    // clipped away.
    canvas.restore();
    canvas.strokePath(Path::roundedRect(b, radius), tint, 1);
}

}  // namespace platform::ui
