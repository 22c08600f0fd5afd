/*
 * Turns the distance between exactly two tracked touches into a scale and a velocity. Touches
 * begun and moved feed the state: the second finger fixes the start distance, moves past the
 * hysteresis begin the gesture, and later moves multiply the scale by each step's distance ratio.
 * A lift before beginning fails, and a lift after it ends. reset puts scale back to 1 and clears
 * the distances for the next gesture.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

namespace platform::ui {

double PinchGestureRecognizer::distance() const {
    const auto& ts = trackedTouches();
    if (ts.size() < 2) return 0;
    Point d = ts[1]->locationInWindow - ts[0]->locationInWindow;
    return std::hypot(d.x, d.y);
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    // A third finger fails a gesture not yet begun; a begun one keeps its state, but touchesMoved
    // stops updating while more than two are tracked.
    if (trackedTouches().size() > 2) {
        if (state() == State::Possible) setState(State::Failed);
        return;
    }
    if (trackedTouches().size() == 2) {
        // Both start equal, so the first move is measured against the distance at which the second
        // finger landed.
        startDistance_ = lastDistance_ = distance();
        lastTime_ = eventTime(event);
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    if (trackedTouches().size() != 2 || startDistance_ <= 0) return;
    double d = distance();
    double now = eventTime(event);
    if (state() == State::Possible) {
        // Example: start 100, fingers now 106 apart gives 6 < 8, so it stays Possible; at 110 it
        // begins with scale 1.1.
        if (std::fabs(d - startDistance_) < kHysteresis) return;
        double before = scale_;
        scale_ = d / startDistance_;
        // Velocity is only updated when time advanced, so two events with the same timestamp never
        // divide by zero.
        if (now > lastTime_) velocity_ = (scale_ - before) / (now - lastTime_);
        lastDistance_ = d;
        lastTime_ = now;
        setState(State::Began);
        return;
    }
    if (lastDistance_ > 0 && d > 0) {
        double before = scale_;
        // Multiplying by the step ratio continues from any value given by setScale: setScale(1) at
        // distance 150, then 180 apart gives 1.2.
        scale_ *= d / lastDistance_;
        if (now > lastTime_) velocity_ = (scale_ - before) / (now - lastTime_);
    }
    lastDistance_ = d;
    lastTime_ = now;
    setState(State::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // Any lift in Possible fails, even one that leaves two fingers down.
    setState(state() == State::Possible ? State::Failed : State::Ended);
}

void PinchGestureRecognizer::reset() {
    scale_ = 1;
    velocity_ = 0;
    startDistance_ = lastDistance_ = 0;
    GestureRecognizer::reset();
}

}  // namespace platform::ui
