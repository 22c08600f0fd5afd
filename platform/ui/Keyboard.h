#pragma once
// The on-screen keyboard, as far as screens can see it: it comes up when a text
// input becomes first responder and goes down when the input resigns, with the
// platform's notifications. One height for every keyboard type: kHeight points at
// the bottom of the screen. Will-show and will-hide are posted at once; did-show
// and did-hide follow kAnimationDuration seconds later on the clock. The
// will/did-change-frame notifications come before their show/hide partners.
// Focus moving straight from one input to another keeps the keyboard up (and
// posts will-show/did-show again with the same frame, as the platform does).
//
// The keyboard is no view of the app: the renderer draws a plain stand-in
// (drawKeyboardStandIn) over the window that holds the input, at
// presentedFrame(), so pictures of a lifted page show what sits under it.

#include <memory>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class Canvas;
class Responder;
class Window;

class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7;

    static Keyboard& shared();

    bool isVisible() const;
    // On screen while visible, just below the screen otherwise.
    Rect frame() const;
    // Where it is on its way there: sliding over kAnimationDuration on the clock
    // after each show or hide, frame() once it has arrived.
    Rect presentedFrame() const;
    std::shared_ptr<Responder> owner() const { return owner_.lock(); }
    // The window of the input it came up for (kept while it goes down again).
    std::shared_ptr<Window> window() const { return window_.lock(); }

    // For text inputs.
    void show(const std::shared_ptr<Responder>& input);
    void hide(const Responder& input);
    // While one lives, inputs that resign leave the keyboard up: the focus is
    // passing to another input.
    class Handover {
    public:
        Handover() { ++shared().handovers_; }
        ~Handover() { --shared().handovers_; }
        Handover(const Handover&) = delete;
        Handover& operator=(const Handover&) = delete;
    };

private:
    Keyboard() = default;
    Rect onScreen() const;
    Rect offScreen() const;
    void post(bool showing, const Rect& begin, const Rect& end);

    bool visible_ = false;
    std::weak_ptr<Responder> owner_;
    std::weak_ptr<Window> window_;
    Rect from_;
    double changedAt_ = -1e9;
    int handovers_ = 0;
    unsigned generation_ = 0;
};

// The stand-in for the phone's keyboard in the frame: keys in rows, the return key
// named for the input's return key type. Only a picture: typing comes from a real
// keyboard (or the test driver).
void drawKeyboardStandIn(Canvas& canvas, const Rect& frame);

}  // namespace platform::ui
