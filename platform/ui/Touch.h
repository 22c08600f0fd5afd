#pragma once
// A finger on the screen and the event that carries it. A touch keeps its identity
// from the moment it begins until it ends or is cancelled; its view is the one hit
// when it began.

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    double timestamp = 0;  // platform::Clock uptime
    Point locationInWindow;
    Point previousLocationInWindow;
    std::weak_ptr<View> view;
    std::weak_ptr<Window> window;
    // The recognizers that see this touch, gathered when it began (gesture layer).
    std::vector<std::weak_ptr<GestureRecognizer>> gestureRecognizers;

    // In the view's coordinates; nullptr means the window's.
    Point locationInView(const View* v) const;
    Point previousLocationInView(const View* v) const;
};

using TouchRef = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchRef>;

class Event {
public:
    double timestamp = 0;
    TouchSet touches;

    const TouchSet& allTouches() const { return touches; }
    TouchSet touchesForView(const View* v) const;
};

}  // namespace platform::ui
