/*
 * Tracks the angle of the line between exactly two tracked touches. It adds each wrapped angle
 * step to rotation_ and derives velocity from event times. It moves from Possible to Began once
 * the hysteresis is passed, and to Changed after that.
 */
#include "platform/ui/RotationGestureRecognizer.h"

#include <cmath>
#include <numbers>

namespace platform::ui {

namespace {
// Into (-pi, pi].
double normalized(double a) {
    while (a > std::numbers::pi) a -= 2 * std::numbers::pi;
    while (a <= -std::numbers::pi) a += 2 * std::numbers::pi;
    return a;
}
}  // namespace

double RotationGestureRecognizer::angle() const {
    const auto& ts = trackedTouches();
    Point d = ts[1]->locationInWindow - ts[0]->locationInWindow;
    return std::atan2(d.y, d.x);
}

void RotationGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    // A third finger fails a gesture that has not begun; a begun one stays, but touchesMoved
    // ignores it.
    if (trackedTouches().size() > 2) {
        if (state() == State::Possible) setState(State::Failed);
        return;
    }
    if (trackedTouches().size() == 2) {
        lastAngle_ = angle();
        lastTime_ = eventTime(event);
        armed_ = true;
    }
}

void RotationGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    if (!armed_ || trackedTouches().size() != 2) return;
    double a = angle();
    // Wrapping keeps a crossing of the ±pi seam small: from 3.1 to -3.1 the raw -6.2 becomes
    // +0.083.
    double step = normalized(a - lastAngle_);
    double now = eventTime(event);
    rotation_ += step;
    // Skipped when the time has not advanced, which avoids dividing by zero.
    if (now > lastTime_) velocity_ = step / (now - lastTime_);
    lastAngle_ = a;
    lastTime_ = now;
    if (state() == State::Possible) {
        if (std::fabs(rotation_) >= kHysteresis) setState(State::Began);
    } else {
        setState(State::Changed);
    }
}

void RotationGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // Lifting before the hysteresis is reached fails the gesture.
    setState(state() == State::Possible ? State::Failed : State::Ended);
}

void RotationGestureRecognizer::reset() {
    rotation_ = 0;
    velocity_ = 0;
    armed_ = false;
    GestureRecognizer::reset();
}

}  // namespace platform::ui
