/*
 * Converts a touch's window positions into a view's coordinates, and filters an event's touches by
 * the view each one hit.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

namespace platform::ui {

Point Touch::locationInView(const View* v) const {
    return v ? v->convertPointFrom(locationInWindow, nullptr) : locationInWindow;
}

Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFrom(previousLocationInWindow, nullptr) : previousLocationInWindow;
}

// Matches by identity: touches whose view has been destroyed never match, and a null v matches
// none.
TouchSet Event::touchesForView(const View* v) const {
    TouchSet out;
    for (auto& t : touches)
        if (auto tv = t->view.lock(); tv && tv.get() == v) out.push_back(t);
    return out;
}

}  // namespace platform::ui
