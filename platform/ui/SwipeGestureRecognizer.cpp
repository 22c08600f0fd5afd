/*
 * Waits until exactly the required number of fingers are down, then records their centroid and the
 * time as the stroke's start. Each move measures how far the centroid has travelled from that
 * start. Too slow, too many fingers, or a clear stroke in a direction that is not permitted all
 * fail the gesture. reset clears started_ so the next stroke starts fresh.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

#include "platform/ui/View.h"

namespace platform::ui {

Point SwipeGestureRecognizer::centroid() const {
    Point sum;
    const auto& ts = trackedTouches();
    // The centroid is the average location in window coordinates; with no touches the sum is
    // returned unscaled, avoiding a division by zero.
    for (auto& t : ts) sum = sum + t->locationInWindow;
    return ts.empty() ? sum : sum * (1.0 / double(ts.size()));
}

Point SwipeGestureRecognizer::startLocationInView(const View* v) const {
    // start_ is stored in window coordinates and is converted into v's coordinates only when
    // asked.
    return v ? v->convertPointFrom(start_, nullptr) : start_;
}

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    int n = int(trackedTouches().size());
    // One finger more than required fails the gesture at once.
    if (n > touchesRequired_) {
        setState(State::Failed);
        return;
    }
    // With fewer fingers than required, nothing starts; the gesture keeps waiting.
    if (n == touchesRequired_) {
        start_ = centroid();
        startTime_ = eventTime(event);
        started_ = true;
    }
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    if (!started_ || state() != State::Possible) return;
    if (eventTime(event) - startTime_ > kMaximumDuration) {
        setState(State::Failed);
        return;
    }
    Point d = centroid() - start_;
    struct Axis {
        unsigned bit;
        double along, across;
    };
    // along is the travel toward a direction and across is the sideways drift. With d = (60, 20),
    // Right has along 60 >= 50 and 20 <= 30, so it matches; with d = (60, 40) no axis matches and
    // the gesture stays Possible.
    const Axis axes[] = {{SwipeDirectionRight, d.x, d.y},
                         {SwipeDirectionLeft, -d.x, d.y},
                         {SwipeDirectionUp, -d.y, d.x},
                         {SwipeDirectionDown, d.y, d.x}};
    for (const Axis& a : axes) {
        if (a.along < minimumDistance_) continue;
        if (std::fabs(a.across) > a.along * 0.5) continue;
        // A clear stroke in a direction that is not permitted fails the gesture instead of
        // waiting.
        setState((direction_ & a.bit) ? State::Ended : State::Failed);
        return;
    }
}

void SwipeGestureRecognizer::reset() {
    started_ = false;
    GestureRecognizer::reset();
}

}  // namespace platform::ui
