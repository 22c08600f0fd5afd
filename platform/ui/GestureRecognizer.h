#pragma once
// Turns touch sequences into gestures. A recognizer is attached to a view and sees
// the touches that begin in that view or its descendants (the window's gesture
// router hands them over before the views get them). Discrete recognizers go from
// Possible to Ended (recognized) or Failed; continuous ones go Began, Changed...,
// then Ended or Cancelled. Each transition out of Possible is arbitrated: a
// recognizer waits for the ones it must see fail, asks shouldBegin, and one
// recognizer wins a touch unless a delegate allows simultaneous recognition. When
// it begins (or is recognized) with cancelsTouchesInView, the views get
// touchesCancelled for its touches.
//
// The state returns to Possible (reset) once every touch of the sequence has ended
// and the recognizer reached an end state. Timed behaviour (double-tap windows,
// long-press delays) runs on platform::Clock through dispatch timers.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

namespace platform::ui {

class View;
class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
// Discrete recognizers report recognition as Ended, as the platform does.
constexpr GestureRecognizerState GestureRecognizerStateRecognized = GestureRecognizerState::Ended;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& /*other*/) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using State = GestureRecognizerState;
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer() = default;
    // A recognizer with one action (the target is the action's own identity).
    explicit GestureRecognizer(Action action);
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // Target-action: every action runs at each reported transition (Began, Changed,
    // Ended, Cancelled; a discrete recognizer reports only Ended). The target is an
    // identity used to remove its actions; nullptr works for callers that never remove.
    void addTarget(const void* target, Action action);
    void removeTarget(const void* target);
    std::size_t actionCount() const { return actions_.size(); }

    State state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }

    bool isEnabled() const { return enabled_; }
    // Disabling a recognizer under way cancels it (a continuous one) or fails it.
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    // Kept for callers; the router delivers touches to views at once in both cases.
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool d) { delaysTouchesBegan_ = d; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool d) { delaysTouchesEnded_ = d; }

    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }

    // This recognizer is recognized only once `other` has failed; it fails when
    // `other` is recognized.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the recognizer's touches (where they last were once lifted), in
    // the view's coordinates (nullptr: the window's).
    Point locationInView(const View* v) const;
    Point locationOfTouch(std::size_t index, const View* v) const;
    // Touches down now (after a discrete recognition: the touches it saw).
    std::size_t numberOfTouches() const;

    virtual const char* className() const { return "GestureRecognizer"; }

    // ---- For subclasses and the router.
    virtual void touchesBegan(const TouchSet& touches, const Event& event) {}
    virtual void touchesMoved(const TouchSet& touches, const Event& event) {}
    virtual void touchesEnded(const TouchSet& touches, const Event& event) {}
    // The default cancels a recognizer under way and fails one still possible.
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to a fresh start; subclasses clear their own state and call this.
    virtual void reset();
    // Whether this recognizer may stop `other` by being recognized, and may be stopped.
    virtual bool canPreventGestureRecognizer(const GestureRecognizer& other) const { return true; }
    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const { return true; }
    // Asked before leaving Possible; the default asks the delegate.
    virtual bool shouldBegin();
    // The delegate's answer; internal recognizers of a view may answer for their siblings.
    virtual bool shouldRecognizeSimultaneouslyWith(GestureRecognizer& other);
    // Still waiting with no touch down (a tap between its taps). A recognizer that is
    // Possible with no touches and not waiting fails at the end of the sequence.
    virtual bool isWaitingForMoreTouches() const { return false; }

    // The live touches this recognizer tracks.
    const TouchSet& trackedTouches() const { return touches_; }

protected:
    // Requests a transition; the router arbitrates leaving Possible.
    void setState(State s);
    // Stops tracking the touch (it is no longer counted or delivered).
    void ignoreTouch(const TouchRef& t);
    // Uptime of the event (or the clock when the event carries none).
    static double eventTime(const Event& event);

private:
    friend class GestureArena;
    friend class View;

    struct Target {
        const void* target;
        Action action;
    };

    void sendActions();
    Point centroidInWindow() const;

    State state_ = State::Possible;
    std::weak_ptr<View> view_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<Target> actions_;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;

    // Router bookkeeping.
    TouchSet touches_;      // down now
    TouchSet seen_;         // every touch of the sequence, until reset
    Point lastCentroid_;    // window coordinates
    bool inPlay_ = false;   // has seen a touch since the last reset
    bool pending_ = false;  // recognized, held until the ones it requires fail
    State pendingState_ = State::Possible;
    bool tookTouches_ = false;
};

using GestureRecognizerRef = std::shared_ptr<GestureRecognizer>;

}  // namespace platform::ui
