/*
 * Drives pull-to-refresh for a header above a scroll view's content and a footer below it. The
 * base hears scrolling as an observer and asks the subclass how far the content is pulled. While
 * dragging it flips between Idle and Pulling, and a release while Pulling starts refreshing.
 * beginRefreshing holds room through holdRoom and then runs the block; endRefreshing returns to
 * Idle, calls didEnd and releases the room with an animation. The header also keeps its last
 * refresh time in the user defaults.
 */
#include "platform/ui/RefreshControls.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {
const Color kTextColor = Color::rgb255(90, 90, 90);
}

// The width is a placeholder until place sizes it to the scroll view on attach.
RefreshComponent::RefreshComponent() : View(Rect{0, 0, 320, kHeight}) {
    stateLabel_ = Label::create();
    stateLabel_->setFont(Font::boldSystemFont(13));
    stateLabel_->setTextColor(kTextColor);
    stateLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(stateLabel_);
    spinner_ = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
    spinner_->setHidesWhenStopped(true);
    addSubview(spinner_);
    setBackgroundColor(Color::clear());
}

ScrollView* RefreshComponent::scrollView() const { return dynamic_cast<ScrollView*>(superviewPtr()); }

void RefreshComponent::attachTo(ScrollView& sv) {
    // shared_from_this requires the component to already be owned by a shared_ptr, as create does.
    sv.addSubview(std::static_pointer_cast<View>(shared_from_this()));
    sv.addScrollObserver(std::dynamic_pointer_cast<ScrollViewDelegate>(shared_from_this()));
    place(sv);
    updateTexts();
}

void RefreshComponent::placeNow() {
    if (auto* sv = scrollView()) place(*sv);
}

void RefreshComponent::layoutSubviews() {
    const Size size = bounds().size;
    stateLabel_->setFrame({0, 8, size.width, 20});
    const Size s = spinner_->sizeThatFits({});
    // The spinner is centred 90 points left of the middle and centred vertically: 320 wide with a
    // 20-point spinner gives x = 60.
    spinner_->setFrame({size.width / 2 - 90 - s.width / 2, (size.height - s.height) / 2, s.width, s.height});
}

void RefreshComponent::setState(State s) {
    // A repeated state skips the spinner and text updates.
    if (s == state_) return;
    state_ = s;
    if (s == State::Refreshing)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    updateTexts();
}

void RefreshComponent::updateTexts() { stateLabel_->setText(textFor(state_)); }

void RefreshComponent::scrollViewDidScroll(ScrollView& sv) {
    // Observers may hear several scroll views; only the one this is a subview of counts. place
    // runs on every scroll so the footer follows content size changes.
    if (&sv != scrollView()) return;
    place(sv);
    // Only a drag toggles arming, so a deceleration after release keeps the state. Example: 60
    // points pulled > 54 arms, 50 disarms.
    if (state_ == State::Refreshing || !sv.isDragging()) return;
    setState(pulled(sv) > kHeight ? State::Pulling : State::Idle);
}

void RefreshComponent::scrollViewDidEndDragging(ScrollView& sv, bool) {
    if (&sv != scrollView() || state_ != State::Pulling) return;
    beginRefreshing();
}

void RefreshComponent::beginRefreshing() {
    if (state_ == State::Refreshing) return;
    setState(State::Refreshing);
    // The room is held before the block runs, so the block sees the scroll view already showing
    // the component.
    if (auto* sv = scrollView()) holdRoom(*sv, true);
    // Keep this alive through the block: it may drop the screen's last reference.
    auto keep = shared_from_this();
    if (refreshingBlock) refreshingBlock();
}

void RefreshComponent::endRefreshing() {
    if (state_ != State::Refreshing) return;
    setState(State::Idle);
    // didEnd runs before updateTexts, so the header's label shows the time just stored; setState
    // already refreshed the texts, but before that store.
    didEnd();
    updateTexts();
    if (auto* sv = scrollView()) holdRoom(*sv, false);
}

// ---- Header ---------------------------------------------------------------------

RefreshHeader::RefreshHeader(std::function<void()> block, std::string key) : key_(std::move(key)) {
    refreshingBlock = std::move(block);
    timeLabel_ = Label::create();
    timeLabel_->setFont(Font::systemFont(12));
    timeLabel_->setTextColor(kTextColor);
    timeLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(timeLabel_);
    updateTexts();
}

std::optional<Date> RefreshHeader::lastUpdatedTime() const {
    if (key_.empty()) return std::nullopt;
    const Value v = UserDefaults::standard().objectForKey(key_);
    if (!v.isDate()) return std::nullopt;
    return v.date();
}

void RefreshHeader::layoutSubviews() {
    RefreshComponent::layoutSubviews();
    timeLabel_->setFrame({0, 28, bounds().size.width, 18});
}

// Example: offset y -120 with top inset 64 is 56 points past the top, enough to arm.
double RefreshHeader::pulled(const ScrollView& sv) const { return -(sv.contentOffset().y + sv.contentInset().top); }

void RefreshHeader::place(ScrollView& sv) { setFrame({0, -kHeight, sv.bounds().size.width, kHeight}); }

void RefreshHeader::holdRoom(ScrollView& sv, bool hold) {
    EdgeInsets inset = sv.contentInset();
    // Releasing never drops the top inset below 0.
    inset.top = hold ? inset.top + kHeight : std::max(0.0, inset.top - kHeight);
    if (hold) {
        sv.setContentInset(inset);
        // Scrolls so the whole header shows above the content while refreshing.
        sv.setContentOffset({sv.contentOffset().x, -inset.top});
        return;
    }
    ScrollView* target = &sv;
    // The offset is only pulled back when it sits above the new top, so a user who scrolled down
    // stays where they are.
    animate(kInsetDuration, [target, inset] {
        target->setContentInset(inset);
        if (target->contentOffset().y < -inset.top) target->setContentOffset({target->contentOffset().x, -inset.top});
    });
}

std::string RefreshHeader::textFor(State s) const {
    switch (s) {
        case State::Idle:
            return "下拉可以刷新";
        case State::Pulling:
            return "松开立即刷新";
        case State::Refreshing:
            return "正在刷新数据...";
    }
    return {};
}

void RefreshHeader::didEnd() {
    // An empty key stores nothing, matching lastUpdatedTime, which has none for an empty key.
    if (!key_.empty()) UserDefaults::standard().setObject(key_, Value(Clock::wallNow()));
}

void RefreshHeader::updateTexts() {
    RefreshComponent::updateTexts();
    if (!timeLabel_) return;
    const auto when = lastUpdatedTime();
    timeLabel_->setText(when ? "最后更新：" + text::DateFormatter::shared("MM-dd HH:mm").format(*when)
                             : std::string("最后更新：无记录"));
}

// ---- Footer ---------------------------------------------------------------------

RefreshFooter::RefreshFooter(std::function<void()> block) {
    refreshingBlock = std::move(block);
    updateTexts();
}

namespace {
// Where the content ends for the footer: a short list ends at the view's bottom.
double contentEnd(const ScrollView& sv, double ownHold) {
    const EdgeInsets inset = sv.contentInset();
    // ownHold removes the footer's own held bottom inset. Example: content 200 high in a 500-high
    // view with top inset 0 gives max(200, 500) = 500, so a short list is pulled from the view's
    // bottom.
    return std::max(sv.contentSize().height + inset.bottom - ownHold, sv.bounds().size.height - inset.top);
}
}  // namespace

double RefreshFooter::pulled(const ScrollView& sv) const {
    // Example: content 1000, view 500, insets 0, offset 560 gives 560 + 500 - 1000 = 60 > 54,
    // which arms.
    return sv.contentOffset().y + sv.bounds().size.height - contentEnd(sv, 0);
}

void RefreshFooter::place(ScrollView& sv) {
    // Sits right under the last content, following its height on every place.
    setFrame({0, sv.contentSize().height, sv.bounds().size.width, kHeight});
    // Nothing to load more of under an empty list.
    setHidden(sv.contentSize().height <= 0);
}

void RefreshFooter::holdRoom(ScrollView& sv, bool hold) {
    EdgeInsets inset = sv.contentInset();
    inset.bottom = hold ? inset.bottom + kHeight : std::max(0.0, inset.bottom - kHeight);
    ScrollView* target = &sv;
    if (hold) {
        // Holding only grows the bottom inset; unlike the header, the offset is left alone.
        sv.setContentInset(inset);
        return;
    }
    animate(kInsetDuration, [target, inset] {
        target->setContentInset(inset);
        // Taking the larger of the two offsets clamps short content to the minimum offset instead
        // of a negative maximum.
        const double maxY = std::max(target->minimumContentOffset().y, target->maximumContentOffset().y);
        if (target->contentOffset().y > maxY) target->setContentOffset({target->contentOffset().x, maxY});
    });
}

std::string RefreshFooter::textFor(State s) const {
    switch (s) {
        case State::Idle:
            return "上拉加载更多";
        case State::Pulling:
            return "松开立即加载";
        case State::Refreshing:
            return "正在加载...";
    }
    return {};
}

}  // namespace platform::ui
