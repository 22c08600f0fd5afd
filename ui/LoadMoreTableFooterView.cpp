/*
 * Draws the load-more footer and moves it between Normal, Pulling and Loading as the owning scroll
 * view reports scrolls and drags. While the user drags, loadMoreScrollViewDidScroll switches
 * between Normal and Pulling. When a drag ends far enough out, loadMoreScrollViewDidEndDragging
 * asks the delegate to load. startAnimatingWithScrollView enters Loading and grows the scroll
 * view's bottom inset, and loadMoreScrollViewDataSourceDidFinishedLoading drops the inset and
 * leaves Loading. state_ decides what the label, arrow and spinner show, and whether a scroll
 * rewrites the inset or changes the state.
 */
#include "ui/LoadMoreTableFooterView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

using namespace platform::ui;

LoadMoreTableFooterView::LoadMoreTableFooterView(Rect frame) : View(frame) {
    const double width = frame.size.width;
    statusLabel_ = Label::create({0, 20, width, 20});
    statusLabel_->setAutoresizingMask(AutoresizingFlexibleWidth);
    statusLabel_->setFont(Font::boldSystemFont(13));
    statusLabel_->setTextAlignment(TextAlignment::Center);
    statusLabel_->setBackgroundColor(Color::clear());
    addSubview(statusLabel_);

    arrowView_ = ImageView::create({25, 10, 30, 40});
    arrowView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(arrowView_);

    activityView_ = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
    activityView_->setFrame({25, 20, 20, 20});
    addSubview(activityView_);

    // Empty arguments apply the default colours and arrow. setState then sets the label text,
    // spinner and arrow for the starting state, because the subviews above are created without
    // them.
    setBackgroundColor(std::nullopt, std::nullopt, {});
    setState(State::Normal);
}

LoadMoreTableFooterView::~LoadMoreTableFooterView() = default;

void LoadMoreTableFooterView::setBackgroundColor(std::optional<Color> color, std::optional<Color> textColor,
                                                 platform::media::Image arrowImage) {
    View::setBackgroundColor(color.value_or(kDefaultBackground));
    statusLabel_->setTextColor(textColor.value_or(kDefaultText));
    arrowView_->setImage(arrowImage ? arrowImage : platform::media::Image::named(kDefaultArrow));
}

void LoadMoreTableFooterView::setState(State s) {
    state_ = s;
    switch (s) {
        case State::Normal:
        case State::Pulling:
            statusLabel_->setText(kIdleText);
            activityView_->stopAnimating();
            arrowView_->setHidden(false);
            // Pointing up while idle, turned over once letting go would load.
            arrowView_->setTransform(s == State::Pulling ? AffineTransform() : AffineTransform::makeRotation(M_PI));
            break;
        case State::Loading:
            statusLabel_->setText(kLoadingText);
            activityView_->startAnimating();
            arrowView_->setHidden(true);
            break;
    }
}

// With a 500-point-high view, content 1000 high at offset 565 gives 565 + 500 − 1000 = 65, which
// reaches the trigger distance. Content only 300 high is measured from the view's own height, so
// offset 65 gives 65 + 500 − 500 = 65.
double LoadMoreTableFooterView::pullDistance(const ScrollView& scrollView) {
    const double height = scrollView.bounds().size.height;
    return scrollView.contentOffset().y + height - std::max(scrollView.contentSize().height, height);
}

// The gap under content shorter than the view is added so the footer still comes into sight.
// Height 500 with content 300 gives 60 + 200 = 260; content 1000 gives 60.
double LoadMoreTableFooterView::loadingInset(const ScrollView& scrollView) {
    const double gap = std::max(scrollView.bounds().size.height - scrollView.contentSize().height, 0.0);
    return kLoadingHeight + gap;
}

void LoadMoreTableFooterView::loadMoreScrollViewDidScroll(ScrollView& scrollView) {
    // While loading, each scroll writes the loading inset again so that it follows changes of
    // content size; the state is left as it is.
    if (state_ == State::Loading) {
        EdgeInsets inset = scrollView.contentInset();
        inset.bottom = loadingInset(scrollView);
        scrollView.setContentInset(inset);
        return;
    }
    // Only a drag by the finger changes the state; momentum or an inset animation after release
    // leaves it unchanged.
    if (!scrollView.isDragging()) return;
    const double pulled = pullDistance(scrollView);
    if (state_ == State::Pulling && pulled < kTriggerDistance)
        setState(State::Normal);
    else if (state_ == State::Normal && pulled >= kTriggerDistance)
        setState(State::Pulling);
}

void LoadMoreTableFooterView::loadMoreScrollViewDidEndDragging(ScrollView& scrollView) {
    // The footer keeps its state here. It reaches Loading only through
    // startAnimatingWithScrollView, so a delegate that starts loading must call that, as the table
    // does through setPullTableIsLoadingMore.
    if (state_ == State::Loading || pullDistance(scrollView) < kTriggerDistance) return;
    if (auto d = delegate()) d->loadMoreTableFooterDidTriggerLoadMore(*this);
}

void LoadMoreTableFooterView::startAnimatingWithScrollView(ScrollView& scrollView) {
    setState(State::Loading);
    EdgeInsets inset = scrollView.contentInset();
    inset.bottom = loadingInset(scrollView);
    animate(0.2, [&] { scrollView.setContentInset(inset); });
}

void LoadMoreTableFooterView::loadMoreScrollViewDataSourceDidFinishedLoading(ScrollView& scrollView) {
    EdgeInsets inset = scrollView.contentInset();
    inset.bottom = 0;
    animate(0.3, [&] { scrollView.setContentInset(inset); });
    setState(State::Normal);
}

}  // namespace ui
