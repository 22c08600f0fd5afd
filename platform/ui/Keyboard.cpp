#include "platform/ui/Keyboard.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

Keyboard& Keyboard::shared() {
    static Keyboard* k = new Keyboard();
    return *k;
}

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
    unsigned generation = ++generation_;
    dispatch::after(kAnimationDuration, [generation, showing, info] {
        if (shared().generation_ != generation) return;  // a newer change is under way
        auto& c = NotificationCenter::defaultCenter();
        c.post(kKeyboardDidChangeFrameNotification, {}, info);
        c.post(showing ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, {}, info);
    });
}

void Keyboard::show(const std::shared_ptr<Responder>& input) {
    Rect begin = isVisible() ? onScreen() : offScreen();
    owner_ = input;
    visible_ = true;
    post(true, begin, onScreen());
}

void Keyboard::hide(const Responder& input) {
    if (handovers_ > 0) return;
    auto owner = owner_.lock();
    if (!visible_ || (owner && owner.get() != &input)) return;
    visible_ = false;
    owner_.reset();
    post(false, onScreen(), offScreen());
}

}  // namespace platform::ui
