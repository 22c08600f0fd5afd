#pragma once
// Recognizes one or more taps of one or more fingers. Each finger may wander
// kAllowableMovement points; the next tap of a multi-tap must come down within
// kMaximumTapInterval seconds (on the clock) of the last lift, else the gesture fails.
// A tap recognizer never stops one that needs more taps, so a double tap decides
// before a single tap on the same touches.

#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kMaximumTapInterval = 0.35;
    static constexpr double kAllowableMovement = 10;

    TapGestureRecognizer();
    explicit TapGestureRecognizer(Action action);
    ~TapGestureRecognizer() override;
    static std::shared_ptr<TapGestureRecognizer> create(Action action = {}) {
        return std::make_shared<TapGestureRecognizer>(std::move(action));
    }

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    bool canPreventGestureRecognizer(const GestureRecognizer& other) const override;
    bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const override;
    bool isWaitingForMoreTouches() const override { return waiting_; }
    const char* className() const override { return "TapGestureRecognizer"; }

private:
    struct Start {
        TouchRef touch;
        Point at;
    };
    void stopTimer();

    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int taps_ = 0;
    int down_ = 0;
    int mostDown_ = 0;
    bool waiting_ = false;
    std::vector<Start> starts_;
    std::unique_ptr<dispatch::Timer> timer_;
};

}  // namespace platform::ui
