/*
 * Records where each touch started. When exactly touchesRequired_ touches are down while the state
 * is Possible, it starts a one-shot timer that moves the state to Began after
 * minimumPressDuration_. An extra touch, or any touch moving more than allowableMovement_ from its
 * start, fails the gesture and stops the timer. After recognition, moves report Changed and an
 * ending reports Ended. Ending before the timer fires fails it. reset stops the timer and forgets
 * the start points.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"

namespace platform::ui {

LongPressGestureRecognizer::LongPressGestureRecognizer() = default;
LongPressGestureRecognizer::LongPressGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}
LongPressGestureRecognizer::~LongPressGestureRecognizer() = default;

void LongPressGestureRecognizer::stopTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    // Start points are kept even after the state leaves Possible, so touches that come down later
    // still have a start point to measure from.
    for (auto& t : touches) starts_.push_back({t, t->locationInWindow});
    if (state() != State::Possible) return;
    int down = int(trackedTouches().size());
    if (down > touchesRequired_) {
        stopTimer();
        setState(State::Failed);
        return;
    }
    if (down == touchesRequired_) {
        timer_ = std::make_unique<dispatch::Timer>(
            minimumPressDuration_, false,
            bindWeak<LongPressGestureRecognizer>(weak_from_this(), [](LongPressGestureRecognizer& g) {
                // Touches may have come or gone since the timer started, so the state and count
                // are checked again when it fires.
                if (g.state() == State::Possible && int(g.trackedTouches().size()) == g.touchesRequired_)
                    g.setState(State::Began);
            }));
        timer_->start();
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (state() != State::Possible) {
        // Once the press is recognised, any movement, however far, reports Changed.
        setState(State::Changed);
        return;
    }
    for (auto& t : touches) {
        auto it = std::find_if(starts_.begin(), starts_.end(), [&](const Start& s) { return s.touch == t; });
        if (it == starts_.end()) continue;
        Point d = t->locationInWindow - it->at;
        // Distance is measured in window points from where that touch came down.
        if (std::hypot(d.x, d.y) > allowableMovement_) {
            stopTimer();
            setState(State::Failed);
            return;
        }
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    stopTimer();
    // Any touch ending finishes the gesture, even if other touches are still down.
    setState(state() == State::Possible ? State::Failed : State::Ended);
}

void LongPressGestureRecognizer::reset() {
    stopTimer();
    starts_.clear();
    GestureRecognizer::reset();
}

}  // namespace platform::ui
