/*
 * Pull-to-refresh control that must be a direct subview of a scroll view, which it sits just above
 * the content of. Its owner forwards each scroll to scrollViewDidScroll. That method measures how
 * far the content is pulled below its top inset and, during a drag, calls beginRefreshing once the
 * pull passes the control's height plus the threshold. beginRefreshing widens the scroll view's
 * top inset so the content stays below the spinner, and endRefreshing takes that height back off
 * with an animation. pulledThisDrag_ allows only one refresh per drag.
 */
#include "ui/PullRefreshControl.h"

#include <algorithm>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ScrollView.h"

namespace ui {

namespace pui = platform::ui;

PullRefreshControl::PullRefreshControl(platform::Rect frame) : Control(frame) {
    spinner_ = pui::ActivityIndicatorView::create(pui::ActivityIndicatorStyle::Gray);
    spinner_->setHidesWhenStopped(false);
    spinner_->setHidden(true);
    addSubview(spinner_);
    // Touches pass through to the scroll view, so dragging over the spinner still scrolls.
    setUserInteractionEnabled(false);
}

// This is null when the superview is not a scroll view, and then place and the inset changes do
// nothing.
pui::ScrollView* PullRefreshControl::scrollView() const { return dynamic_cast<pui::ScrollView*>(superviewPtr()); }

void PullRefreshControl::setTintColor(pui::Color c) {
    Control::setTintColor(c);
    spinner_->setColor(c);
}

void PullRefreshControl::didMoveToSuperview() { place(); }

// Centred just above the content.
void PullRefreshControl::place() {
    auto* sv = scrollView();
    if (!sv) return;
    const auto size = bounds().size;
    // For a 320-wide scroll view and a 60×60 control, the frame is (130, −60), just above the
    // content's origin.
    setFrame({(sv->bounds().size.width - size.width) / 2, -size.height, size.width, size.height});
    const auto s = spinner_->sizeThatFits({});
    spinner_->setFrame({(size.width - s.width) / 2, (size.height - s.height) / 2, s.width, s.height});
}

void PullRefreshControl::scrollViewDidScroll(pui::ScrollView& sv) {
    if (superviewPtr() != &sv) return;
    // This is the distance pulled beyond the top inset. An offset of −100 with a top inset of 0
    // gives 100; with a height of 60 and a threshold of 0 that is past 60, so a refresh starts.
    const double pulled = -(sv.contentOffset().y + sv.contentInset().top);
    if (!refreshing_) spinner_->setHidden(pulled <= 0);
    // One pull, one refresh: a finger still down after the load ended pulls nothing more.
    if (!sv.isDragging()) pulledThisDrag_ = false;
    if (refreshing_ || !sv.isDragging() || pulledThisDrag_) return;
    if (pulled > bounds().size.height + threshold_) {
        pulledThisDrag_ = true;
        beginRefreshing();
        sendActionsForControlEvents(pui::ControlEvent::ValueChanged);
    }
}

void PullRefreshControl::beginRefreshing() {
    if (refreshing_) return;
    refreshing_ = true;
    spinner_->setHidden(false);
    spinner_->startAnimating();
    if (auto* sv = scrollView()) {
        auto inset = sv->contentInset();
        // The added inset matches the control's height and is removed again in endRefreshing.
        inset.top += bounds().size.height;
        sv->setContentInset(inset);
    }
}

void PullRefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    auto* sv = scrollView();
    if (!sv) return;
    auto inset = sv->contentInset();
    // The inset is clamped at 0 so the top inset never becomes negative, even if it was changed
    // while refreshing.
    inset.top = std::max(0.0, inset.top - bounds().size.height);
    pui::animate(0.25, [sv, inset] { sv->setContentInset(inset); });
}

}  // namespace ui
