/*
 * Shows over a photo page either a progress ring or a failure text: each show call removes the
 * other, and both views are made once and then reused.
 */
#include "ui/LumoPhotoLoadingView.h"

#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "ui/LumoPhotoProgressView.h"

namespace ui {

using platform::Rect;
using platform::ui::Color;
using platform::ui::Label;

LumoPhotoLoadingView::LumoPhotoLoadingView() { setFrame({}); }

// The constructor's empty frame thus also becomes the main screen's bounds, which the ring and the
// label are centred on when first made.
void LumoPhotoLoadingView::setFrame(const Rect&) { View::setFrame(platform::ui::Screen::main().bounds()); }

void LumoPhotoLoadingView::showLoading() {
    if (failureLabel_) failureLabel_->removeFromSuperview();
    if (!progressView_) {
        progressView_ = LumoPhotoProgressView::create();
        progressView_->setBounds({0, 0, 60, 60});
        progressView_->setCenter(bounds().center());
    }
    // Each call restarts the ring just above zero rather than at the last load's progress.
    progressView_->setProgress(0.0001f);
    addSubview(progressView_);
}

void LumoPhotoLoadingView::showFailure() {
    if (progressView_) progressView_->removeFromSuperview();
    if (!failureLabel_) {
        failureLabel_ = Label::create();
        failureLabel_->setBounds({0, 0, bounds().width(), 44});
        failureLabel_->setTextAlignment(platform::ui::TextAlignment::Center);
        failureLabel_->setText(kFailureText);
        failureLabel_->setFont(platform::ui::Font::boldSystemFont(20));
        failureLabel_->setTextColor(Color::white());
        failureLabel_->setBackgroundColor(Color::clear());
        failureLabel_->setCenter(bounds().center());
        failureLabel_->setAutoresizingMask(platform::ui::AutoresizingFlexibleLeftMargin |
                                           platform::ui::AutoresizingFlexibleRightMargin |
                                           platform::ui::AutoresizingFlexibleTopMargin);
    }
    addSubview(failureLabel_);
}

void LumoPhotoLoadingView::setProgress(float p) {
    progress_ = p;
    if (!progressView_) return;
    progressView_->setProgress(p);
    // Progress is kept even before a ring exists; a ring removed at 1 is added back by the next
    // showLoading.
    if (p >= 1.0f) progressView_->removeFromSuperview();
}

}  // namespace ui
