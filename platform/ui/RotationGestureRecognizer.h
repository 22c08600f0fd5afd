#pragma once
// Recognizes two fingers turning about each other. Begins once the line between
// them has turned kHysteresis radians; `rotation` is the angle turned since the
// start (or the last setRotation), clockwise on screen positive, `velocity` in
// radians per second. Ends when a finger lifts.

#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class RotationGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 0.07;

    RotationGestureRecognizer() = default;
    explicit RotationGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}
    static std::shared_ptr<RotationGestureRecognizer> create(Action action = {}) {
        return std::make_shared<RotationGestureRecognizer>(std::move(action));
    }

    double rotation() const { return rotation_; }
    void setRotation(double r) { rotation_ = r; }
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    const char* className() const override { return "RotationGestureRecognizer"; }

private:
    double angle() const;

    double rotation_ = 0;
    double velocity_ = 0;
    double lastAngle_ = 0;
    double lastTime_ = 0;
    bool armed_ = false;
};

}  // namespace platform::ui
