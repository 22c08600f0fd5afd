#pragma once
// Recognizes dragging fingers. Begins once the centroid of the touches has moved
// kHysteresis points from where they came down, with between minimum and maximum
// touches down; Changed with every move; Ended when the fingers lift. The
// translation counts from the touch-down point (or from the last setTranslation);
// the velocity is that of the last move, and zero once the fingers have rested
// kRestInterval seconds before lifting.

#include <climits>
#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10;
    static constexpr double kRestInterval = 0.1;

    PanGestureRecognizer() = default;
    explicit PanGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}
    static std::shared_ptr<PanGestureRecognizer> create(Action action = {}) {
        return std::make_shared<PanGestureRecognizer>(std::move(action));
    }

    int minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(int n) { minimumTouches_ = n < 1 ? 1 : n; }
    int maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(int n) { maximumTouches_ = n < 1 ? 1 : n; }

    // In the view's coordinate space (nullptr: the window's).
    Point translationInView(const View* v) const;
    void setTranslation(Point translation, const View* v);
    // Points per second in the view's coordinate space.
    Point velocityInView(const View* v) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    const char* className() const override { return "PanGestureRecognizer"; }

private:
    Point currentCentroid() const;
    void rebase(Point oldCentroid);

    int minimumTouches_ = 1;
    int maximumTouches_ = INT_MAX;
    Point origin_;        // window coordinates: where the translation counts from
    Point lastCentroid_;  // window coordinates
    Point velocity_;      // window points per second
    double lastMoveTime_ = 0;
    bool tracking_ = false;
};

}  // namespace platform::ui
