#pragma once
// Recognizes a quick stroke in one of the permitted directions: the fingers travel
// minimumDistance points that way within kMaximumDuration seconds, straying
// sideways less than half as far. Discrete: reported once, as Ended.

#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

// The platform's bits.
enum SwipeGestureRecognizerDirection : unsigned {
    SwipeDirectionRight = 1 << 0,
    SwipeDirectionLeft = 1 << 1,
    SwipeDirectionUp = 1 << 2,
    SwipeDirectionDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kMaximumDuration = 0.5;

    SwipeGestureRecognizer() = default;
    explicit SwipeGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}
    static std::shared_ptr<SwipeGestureRecognizer> create(Action action = {}) {
        return std::make_shared<SwipeGestureRecognizer>(std::move(action));
    }

    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }
    // The travel that makes a swipe.
    double minimumDistance() const { return minimumDistance_; }
    void setMinimumDistance(double d) { minimumDistance_ = d; }
    // Where the stroke started, in the view's coordinates (nullptr: the window's).
    Point startLocationInView(const View* v) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void reset() override;
    const char* className() const override { return "SwipeGestureRecognizer"; }

private:
    Point centroid() const;

    unsigned direction_ = SwipeDirectionRight;
    int touchesRequired_ = 1;
    double minimumDistance_ = 50;
    Point start_;
    double startTime_ = 0;
    bool started_ = false;
};

}  // namespace platform::ui
