/*
 * Adds the background image view, then the hairline, neither taking touches, for subclasses to
 * fill and place.
 */
#include "platform/ui/BarView.h"

namespace platform::ui {

BarView::BarView(Rect frame) : View(frame) {
    background_ = ImageView::create();
    background_->setUserInteractionEnabled(false);
    addSubview(background_);
    hairline_ = ImageView::create();
    hairline_->setUserInteractionEnabled(false);
    addSubview(hairline_);
}

}  // namespace platform::ui
