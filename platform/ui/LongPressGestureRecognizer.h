/*
 * Declares a recognizer that keeps one Start per tracked touch, recording where that touch came
 * down, so later moves can be measured against allowableMovement. It also owns an optional
 * dispatch timer, which stopTimer() and reset() can clear. The three thresholds are plain fields
 * with defaults of half a second, ten points and one touch, and they are read and written without
 * side effects.
 */
#pragma once
// Recognizes fingers held still: Began once they have been down for
// minimumPressDuration seconds (on the clock) without wandering more than
// allowableMovement points; Changed as they move afterwards; Ended when lifted.

#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    LongPressGestureRecognizer();
    explicit LongPressGestureRecognizer(Action action);
    ~LongPressGestureRecognizer() override;
    static std::shared_ptr<LongPressGestureRecognizer> create(Action action = {}) {
        return std::make_shared<LongPressGestureRecognizer>(std::move(action));
    }

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double s) { minimumPressDuration_ = s; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double p) { allowableMovement_ = p; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    // Counts below one are raised to one, so 0 or a negative number asks for a single finger.
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    const char* className() const override { return "LongPressGestureRecognizer"; }

private:
    // One tracked touch and its starting point, the place that movement is measured from.
    struct Start {
        TouchRef touch;
        Point at;
    };
    void stopTimer();

    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    int touchesRequired_ = 1;
    std::vector<Start> starts_;
    // Held only by this recognizer, so the timer object is destroyed along with it.
    std::unique_ptr<dispatch::Timer> timer_;
};

}  // namespace platform::ui
