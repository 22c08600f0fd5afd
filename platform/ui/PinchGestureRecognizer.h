#pragma once
// Recognizes two fingers moving apart or together. Begins once their distance has
// changed by kHysteresis points; `scale` is the distance now over the distance at
// the start (or at the last setScale), `velocity` the scale's change per second.
// Ends when a finger lifts.

#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 8;

    PinchGestureRecognizer() = default;
    explicit PinchGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}
    static std::shared_ptr<PinchGestureRecognizer> create(Action action = {}) {
        return std::make_shared<PinchGestureRecognizer>(std::move(action));
    }

    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    const char* className() const override { return "PinchGestureRecognizer"; }

private:
    double distance() const;

    double scale_ = 1;
    double velocity_ = 0;
    double startDistance_ = 0;
    double lastDistance_ = 0;
    double lastTime_ = 0;
};

}  // namespace platform::ui
