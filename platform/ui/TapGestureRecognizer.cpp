/*
 * Counts fingers and taps across touch callbacks. touchesBegan tracks the fingers down and the
 * peak count for the current tap; touchesMoved fails once a tracked finger strays past
 * kAllowableMovement; touchesEnded counts a tap when every finger has lifted. Between taps a
 * one-shot timer fails the gesture unless the next touchesBegan cancels it first. reset clears
 * every count before the base class resets.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"

namespace platform::ui {

TapGestureRecognizer::TapGestureRecognizer() = default;
TapGestureRecognizer::TapGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}
TapGestureRecognizer::~TapGestureRecognizer() = default;

void TapGestureRecognizer::stopTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
    waiting_ = false;
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    stopTimer();
    // The peak restarts only when a new tap begins with no finger down, so fingers added mid-tap
    // raise it; too many fingers fail at once.
    if (down_ == 0) mostDown_ = 0;
    for (auto& t : touches) starts_.push_back({t, t->locationInWindow});
    down_ += int(touches.size());
    mostDown_ = std::max(mostDown_, down_);
    if (mostDown_ > touchesRequired_) setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    for (auto& t : touches) {
        auto it = std::find_if(starts_.begin(), starts_.end(), [&](const Start& s) { return s.touch == t; });
        if (it == starts_.end()) continue;
        Point d = t->locationInWindow - it->at;
        if (std::hypot(d.x, d.y) > kAllowableMovement) {
            setState(State::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    // Clamped at zero so extra ends cannot drive the count negative.
    down_ = std::max(0, down_ - int(touches.size()));
    if (down_ > 0) return;
    starts_.clear();
    // A tap counts only if its peak finger count equals exactly the number required.
    if (mostDown_ != touchesRequired_) {
        setState(State::Failed);
        return;
    }
    if (++taps_ >= tapsRequired_) {
        setState(State::Ended);
        return;
    }
    // Wait on the clock for the next tap.
    waiting_ = true;
    timer_ = std::make_unique<dispatch::Timer>(
        kMaximumTapInterval, false, bindWeak<TapGestureRecognizer>(weak_from_this(), [](TapGestureRecognizer& g) {
            if (!g.waiting_) return;
            g.waiting_ = false;
            g.setState(State::Failed);
        }));
    timer_->start();
}

void TapGestureRecognizer::reset() {
    stopTimer();
    taps_ = 0;
    down_ = 0;
    mostDown_ = 0;
    starts_.clear();
    GestureRecognizer::reset();
}

bool TapGestureRecognizer::canPreventGestureRecognizer(const GestureRecognizer& other) const {
    auto* tap = dynamic_cast<const TapGestureRecognizer*>(&other);
    // Blocks any other recognizer except a tap that needs more taps, so a single tap never
    // prevents a double tap.
    return !(tap && tap->tapsRequired_ > tapsRequired_);
}

bool TapGestureRecognizer::canBePreventedByGestureRecognizer(const GestureRecognizer& other) const {
    auto* tap = dynamic_cast<const TapGestureRecognizer*>(&other);
    // Symmetric to the above: only a tap needing fewer taps cannot prevent this one.
    return !(tap && tap->tapsRequired_ < tapsRequired_);
}

}  // namespace platform::ui
