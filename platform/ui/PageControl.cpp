/*
 * Draws a centred row of page dots and moves the current page one step per tap. Each setter clamps
 * its value, with the page count at zero or more and the current page inside the page range, then
 * asks for a redraw. touchesEnded and drawRect both lay out the row from sizeForNumberOfPages, so
 * the tap test and the drawn dots use the same x positions.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace platform::ui {

PageControl::PageControl(Rect frame) : Control(frame) { setOpaque(false); }

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // With no pages the range becomes 0..0, so current_ stays 0 rather than going to -1.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    updateHidden();
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int p) {
    current_ = std::clamp(p, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    updateHidden();
}

void PageControl::updateHidden() {
    // When hidesForSinglePage_ is off, nothing is changed, so a control hidden here earlier stays
    // hidden.
    if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void PageControl::setPageIndicatorTintColor(Color c) {
    dotColor_ = c;
    setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(Color c) {
    currentDotColor_ = c;
    setNeedsDisplay();
}

// Example: 3 pages give 2*16 + 7 = 39 points wide; the height is fixed at 37.
Size PageControl::sizeForNumberOfPages(int n) { return {n > 0 ? (n - 1) * kStep + kDot : 0, 37}; }

void PageControl::touchesEnded(const TouchSet& touches, const Event& event) {
    // The strong reference keeps the control alive while the ValueChanged actions run.
    auto keep = weak_from_this().lock();
    if (!touches.empty() && isEnabled() && pages_ > 0 && touchIsInside(*touches.front())) {
        Rect b = bounds();
        double rowWidth = sizeForNumberOfPages(pages_).width;
        double x0 = b.midX() - rowWidth / 2;
        // Centre x of the current dot. For bounds 100 wide, 3 pages and current 1: x0 = 50 - 19.5
        // = 30.5, so currentX = 30.5 + 16 + 3.5 = 50.
        double currentX = x0 + current_ * kStep + kDot / 2;
        int next = touches.front()->locationInView(this).x < currentX ? current_ - 1 : current_ + 1;
        // On the first or last page the clamp makes next equal current_, so no event is sent.
        next = std::clamp(next, 0, pages_ - 1);
        if (next != current_) {
            current_ = next;
            setNeedsDisplay();
            sendActionsForControlEvents(ControlEvent::ValueChanged);
        }
    }
    Control::touchesEnded(touches, event);
}

void PageControl::drawRect(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    double rowWidth = sizeForNumberOfPages(pages_).width;
    double x = b.midX() - rowWidth / 2, y = b.midY() - kDot / 2;
    for (int i = 0; i < pages_; ++i, x += kStep)
        canvas.fillEllipse({x, y, kDot, kDot}, i == current_ ? currentDotColor_ : dotColor_);
}

}  // namespace platform::ui
