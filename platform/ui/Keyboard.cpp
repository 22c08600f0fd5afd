/*
 * Keeps one keyboard state for the app: whether it is up, which responder and window it came up
 * for (both held weakly), and where its last slide started and when. show and hide take the
 * keyboard's current on-screen position as the start of a new slide and restart the clock. They
 * then call post, which sends the will-notifications at once and queues the did-notifications for
 * kAnimationDuration later. While any Handover is alive, hide does nothing, so focus can pass
 * between inputs without the keyboard going down.
 */
#include "platform/ui/Keyboard.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

Keyboard& Keyboard::shared() {
    // Allocated once and never deleted, so shared() still answers when post's delayed blocks run.
    static Keyboard* k = new Keyboard();
    return *k;
}

// An owner that is destroyed without resigning makes the keyboard count as hidden, so frame()
// moves off screen, but no notifications are posted for it.
bool Keyboard::isVisible() const { return visible_ && !owner_.expired(); }

Rect Keyboard::onScreen() const {
    Rect s = Screen::main().bounds();
    return {0, s.height() - kHeight, s.width(), kHeight};
}

Rect Keyboard::offScreen() const {
    Rect s = Screen::main().bounds();
    return {0, s.height(), s.width(), kHeight};
}

Rect Keyboard::frame() const { return isVisible() ? onScreen() : offScreen(); }

Rect Keyboard::presentedFrame() const {
    const Rect to = frame();
    // Before the first show, changedAt_ is -1e9, so t is huge and frame() comes back at once.
    const double t = (Clock::monotonicNow() - changedAt_) / kAnimationDuration;
    if (!(t < 1)) return to;
    // Eased out, as the keyboard slides.
    const double k = 1 - (1 - std::max(t, 0.0)) * (1 - std::max(t, 0.0));
    return {from_.x() + (to.x() - from_.x()) * k, from_.y() + (to.y() - from_.y()) * k, to.width(), to.height()};
}

void Keyboard::post(bool showing, const Rect& begin, const Rect& end) {
    Value info = Value::dictionary({
        {std::string(kKeyboardFrameBeginUserInfoKey), rectValue(begin)},
        {std::string(kKeyboardFrameEndUserInfoKey), rectValue(end)},
        {std::string(kKeyboardAnimationDurationUserInfoKey), kAnimationDuration},
        {std::string(kKeyboardAnimationCurveUserInfoKey), kAnimationCurve},
    });
    auto& center = NotificationCenter::defaultCenter();
    center.post(kKeyboardWillChangeFrameNotification, {}, info);
    center.post(showing ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, {}, info);
    // Each change bumps the generation, so a did-notification queued by an earlier show or hide is
    // dropped if another change came first.
    unsigned generation = ++generation_;
    dispatch::after(kAnimationDuration, [generation, showing, info] {
        if (shared().generation_ != generation) return;  // a newer change is under way
        auto& c = NotificationCenter::defaultCenter();
        c.post(kKeyboardDidChangeFrameNotification, {}, info);
        c.post(showing ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, {}, info);
    });
}

void Keyboard::show(const std::shared_ptr<Responder>& input) {
    // begin is where the keyboard logically was, whereas from_ is where it is drawn, so an
    // interrupted slide carries on from its current position.
    Rect begin = isVisible() ? onScreen() : offScreen();
    from_ = presentedFrame();
    changedAt_ = Clock::monotonicNow();
    owner_ = input;
    // An input that is not a View leaves window_ pointing at the previous input's window.
    if (auto view = std::dynamic_pointer_cast<View>(input)) window_ = view->window();
    visible_ = true;
    post(true, begin, onScreen());
}

void Keyboard::hide(const Responder& input) {
    if (handovers_ > 0) return;
    auto owner = owner_.lock();
    // Only the owner can hide the keyboard. If the owner has already gone, any input can.
    if (!visible_ || (owner && owner.get() != &input)) return;
    from_ = presentedFrame();
    changedAt_ = Clock::monotonicNow();
    visible_ = false;
    owner_.reset();
    post(false, onScreen(), offScreen());
}

}  // namespace platform::ui
