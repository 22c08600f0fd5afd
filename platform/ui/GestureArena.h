#pragma once
// The window's gesture router: gathers the recognizers of the hit view and its
// ancestors for each new touch, delivers every touch event to them before the
// views get it, and arbitrates their transitions (failure requirements,
// shouldBegin, exclusivity, simultaneous recognition). Installed into Window the
// first time a recognizer is attached to a view. Main thread only.

#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

class Window;

class GestureArena {
public:
    static GestureArena& shared();

    // Routes one event; answers the touches recognizers took from the views.
    TouchSet route(Window& window, const Event& event);

    // A recognizer asks for a transition (GestureRecognizer::setState).
    void request(GestureRecognizer& g, GestureRecognizerState s);
    // A recognizer left its view or was disabled: it stops where it is.
    void withdraw(GestureRecognizer& g);

private:
    GestureArena();

    struct Queued {
        std::shared_ptr<GestureRecognizer> g;
        GestureRecognizerState state;
    };

    void tryRecognize(GestureRecognizer& g, GestureRecognizerState s);
    void fail(GestureRecognizer& g);
    void releaseWaiters(GestureRecognizer& failed);
    void failWaiters(GestureRecognizer& recognized);
    void takeTouches(GestureRecognizer& g);
    void maybeReset(GestureRecognizer& g);
    void resolveQueued();
    void enlist(const std::shared_ptr<GestureRecognizer>& g);
    std::vector<std::shared_ptr<GestureRecognizer>> companions(GestureRecognizer& g) const;
    static bool simultaneous(GestureRecognizer& a, GestureRecognizer& b);
    static bool prevents(const GestureRecognizer& a, const GestureRecognizer& b);
    static bool yieldsToControl(GestureRecognizer& g);

    bool dispatching_ = false;
    std::vector<Queued> queued_;
    std::vector<std::shared_ptr<GestureRecognizer>> live_;
    std::vector<std::weak_ptr<Touch>> taken_;
};

}  // namespace platform::ui
