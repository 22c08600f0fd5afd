/*
 * Runs the control bar's show and hide cycle. autoHideControlView arms a one-shot timer that later
 * calls animateControlView, and animateControlView cancels that timer before it slides.
 * animateControlView flips layoutHidden_ first, so the layout() call inside the animation block
 * moves the frame to the new place. The slide's completion then commits hidden_, clears animating_
 * and chains the next step: it arms a new auto-hide after a show, or slides straight back when the
 * bar was kept while it hid. Callers only set keepShown_ and call these two entry points; every
 * other flag changes inside this cycle.
 */
#include "live/engine/screens/PlayerControlBar.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace live::engine {

PlayerControlBar::PlayerControlBar(std::string willHideNotification, std::string didHideNotification)
    : controlView_(platform::ui::View::create()),
      willHide_(std::move(willHideNotification)),
      didHide_(std::move(didHideNotification)) {
    // With a clear background the bar shows nothing of its own, so only the subviews the screen
    // adds to it are visible; the slide fades them through the bar's alpha.
    controlView_->setBackgroundColor(platform::ui::Color::clear());
}

PlayerControlBar::~PlayerControlBar() = default;

void PlayerControlBar::layout(const platform::ui::Rect& host) {
    // For host bounds 320×568 the bar sits at y = 568 - 40 = 528 while shown. While hidden it sits
    // at y = 568, just below the bottom edge.
    const double y = host.height() - kHeight + (layoutHidden_ ? kHeight : 0);
    controlView_->setFrame({0, y, host.width(), kHeight});
}

void PlayerControlBar::autoHideControlViewCancel() {
    // Only cancels the timer. The Timer object stays in autoHide_ until the next
    // autoHideControlView replaces it.
    if (autoHide_) autoHide_->cancel();
}

void PlayerControlBar::autoHideControlView() {
    // Cancelling first makes each call restart the 5 s count instead of leaving an older timer to
    // fire early.
    autoHideControlViewCancel();
    // A hidden or kept bar gets no timer at all, so nothing slides by itself until this is called
    // again in another state.
    if (hidden_ || keepShown_) return;
    autoHide_ = std::make_unique<platform::dispatch::Timer>(
        kAutoHideDelay, false, platform::bindWeak(weak_from_this(), &PlayerControlBar::animateControlView));
    autoHide_->start();
}

void PlayerControlBar::setKeepsShown(bool keep) {
    keepShown_ = keep;
    // Releasing the keep schedules nothing. A caller that wants the bar to slide away again must
    // call autoHideControlView itself.
    if (keep) autoHideControlViewCancel();
}

void PlayerControlBar::animateControlView() {
    // animating_ is cleared only in the slide's completion, so taps and timer firings during the
    // 0.6 s slide do nothing.
    if (animating_) return;
    animating_ = true;
    // A pending auto-hide could otherwise fire in the middle of this slide, or start a second
    // slide right after it.
    autoHideControlViewCancel();
    // The direction comes from the committed hidden_, not from layoutHidden_, which already points
    // at the target while a slide runs.
    const bool hide = !hidden_;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(willHide_, platform::Value(hide ? 1 : 0));
    // This must be set before animate(). The layout() call inside the animation block reads it to
    // find the end frame.
    layoutHidden_ = hide;
    auto bar = controlView_;
    // When the bar has no superview, the block leaves the frame alone and only the alpha animates.
    auto host = bar->superview();
    platform::ui::animate(
        kSlideDuration,
        [this, bar, host, hide] {
            if (host) layout(host->bounds());
            bar->setAlpha(hide ? 0 : 1);
        },
        platform::bindWeak(weak_from_this(), [hide](PlayerControlBar& self) {
            platform::NotificationCenter::defaultCenter().post(self.didHide_, platform::Value(hide ? 1 : 0));
            // animating_ is cleared before the chained calls below; otherwise the guard at the top
            // of animateControlView would refuse the slide back.
            self.animating_ = false;
            self.hidden_ = hide;
            // After a show, the 5 s auto-hide starts again. After a hide that happened while
            // keepShown_ was set, the bar slides straight back into view.
            if (!hide)
                self.autoHideControlView();
            else if (self.keepShown_)
                self.animateControlView();  // kept while it slid away (the end came): back into view
        }));
}

}  // namespace live::engine
