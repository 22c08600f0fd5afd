/*
 * Follows the centroid of the tracked touches in window coordinates and reports translation and
 * velocity from it. The first touchesBegan sets the origin. Later touches, and lifts that leave
 * enough fingers, shift the origin by the centroid's jump so the translation stays continuous.
 * touchesMoved updates the velocity and centroid and moves the state from Possible to Began or
 * Failed, then to Changed. Values are converted to a view's space only when read, and reset clears
 * all tracking.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/View.h"

namespace platform::ui {

namespace {

// A window-space vector in a view's space (its transforms' linear part applies).
Point vectorToView(Point d, const View* v) {
    if (!v) return d;
    // Subtracting the converted origin leaves only the linear part, so a vector is scaled and
    // rotated by the view's transforms but not shifted.
    return v->convertPointFrom(d, nullptr) - v->convertPointFrom(Point{0, 0}, nullptr);
}

Point vectorFromView(Point d, const View* v) {
    if (!v) return d;
    return v->convertPoint(d, nullptr) - v->convertPoint(Point{0, 0}, nullptr);
}

}  // namespace

Point PanGestureRecognizer::currentCentroid() const {
    const auto& ts = trackedTouches();
    // With no touches, the last centroid stands in, so no jump appears.
    if (ts.empty()) return lastCentroid_;
    Point sum;
    for (auto& t : ts) sum = sum + t->locationInWindow;
    // Mean of the touch positions: (0,0) and (20,10) give (10,5).
    return sum * (1.0 / double(ts.size()));
}

Point PanGestureRecognizer::translationInView(const View* v) const { return vectorToView(lastCentroid_ - origin_, v); }

void PanGestureRecognizer::setTranslation(Point translation, const View* v) {
    // Places the origin so that translationInView(v) now returns translation; passing (0,0)
    // restarts counting from the current centroid.
    origin_ = lastCentroid_ - vectorFromView(translation, v);
}

Point PanGestureRecognizer::velocityInView(const View* v) const { return vectorToView(velocity_, v); }

// Touches joining or leaving move the centroid; the translation must not jump.
void PanGestureRecognizer::rebase(Point oldCentroid) {
    Point now = currentCentroid();
    // Example: a finger joins and the centroid jumps from (10,0) to (30,0); the origin moves by
    // +20, so lastCentroid_ - origin_ stays the same.
    origin_ = origin_ + (now - oldCentroid);
    lastCentroid_ = now;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    // Only the first call after reset sets the origin, because tracking_ stays true until reset.
    if (!tracking_) {
        tracking_ = true;
        lastCentroid_ = currentCentroid();
        origin_ = lastCentroid_;
        velocity_ = {};
        lastMoveTime_ = eventTime(event);
        return;
    }
    rebase(lastCentroid_);
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    Point c = currentCentroid();
    double now = eventTime(event);
    double dt = now - lastMoveTime_;
    // A dt of zero or less keeps the previous velocity instead of dividing by it.
    if (dt > 0) velocity_ = (c - lastCentroid_) * (1.0 / dt);
    lastMoveTime_ = now;
    lastCentroid_ = c;
    int n = int(trackedTouches().size());
    if (state() == State::Possible) {
        Point d = c - origin_;
        // While within 10 points of the origin, the gesture stays Possible and the touch count is
        // not checked.
        if (std::hypot(d.x, d.y) < kHysteresis) return;
        // The count is checked only at this moment; later changes in the count do not fail a begun
        // pan.
        if (n < minimumTouches_ || n > maximumTouches_) {
            setState(State::Failed);
            return;
        }
        setState(State::Began);
    } else {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    double now = eventTime(event);
    // Fingers that rested longer than 0.1 s before lifting report zero velocity.
    if (now - lastMoveTime_ > kRestInterval) velocity_ = {};
    // The lifted touches still count in trackedTouches() during this call.
    int remaining = int(trackedTouches().size()) - int(touches.size());
    // Enough fingers remain. The centroid is recomputed without the lifted touches and the origin
    // shifts with it, so the pan goes on without a jump and its state is unchanged.
    if (remaining >= minimumTouches_ && remaining > 0) {
        Point sum;
        for (auto& t : trackedTouches()) {
            bool lifted = false;
            for (auto& e : touches) lifted = lifted || e == t;
            if (!lifted) sum = sum + t->locationInWindow;
        }
        Point after = sum * (1.0 / remaining);
        origin_ = origin_ + (after - lastCentroid_);
        lastCentroid_ = after;
        return;
    }
    // A lift before Began ends as Failed, not Ended.
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

void PanGestureRecognizer::reset() {
    tracking_ = false;
    velocity_ = {};
    origin_ = lastCentroid_ = {};
    GestureRecognizer::reset();
}

}  // namespace platform::ui
