/*
 * Keeps one process-wide registry of windows (the key window, the shown windows and an optional
 * gesture router) and routes touch events from a window to its views. makeKeyAndVisible registers
 * a window in that registry, and windows() reads it back sorted by level. sendEvent hit tests new
 * touches, lets the router claim some of them, and then hands each phase to the views the touches
 * began on. Layout requests are coalesced into one queued pass per window.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <map>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

namespace {

// Every entry is weak, so the registry never keeps a window alive. Expired entries are pruned when
// windows() reads the list or when a window is shown.
struct Registry {
    std::weak_ptr<Window> key;
    std::vector<std::weak_ptr<Window>> visible;
    Window::GestureRouter router;
};

Registry& registry() {
    // A function-local static, created on first use and shared by every window.
    static Registry r;
    return r;
}

}  // namespace

Window::Window(Rect frame) : View(frame) {}
Window::Window() : View(Screen::main().bounds()) {}

Window::~Window() = default;

std::shared_ptr<Window> Window::keyWindow() { return registry().key.lock(); }

std::vector<std::shared_ptr<Window>> Window::windows() {
    auto& r = registry();
    std::vector<std::shared_ptr<Window>> out;
    std::erase_if(r.visible, [](const std::weak_ptr<Window>& w) { return w.expired(); });
    for (auto& w : r.visible)
        if (auto s = w.lock(); s && !s->isHidden()) out.push_back(s);
    // stable_sort keeps show order among windows of equal level. Windows shown at levels 0, 1, 0
    // in that order come out as the two level-0 windows first, then the level-1 one.
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

void Window::makeKeyWindow() { registry().key = self<Window>(); }

void Window::makeKeyAndVisible() {
    setHidden(false);
    auto& r = registry();
    auto me = self<Window>();
    // Dropping any earlier entry for this window means showing it again moves it to the end
    // instead of listing it twice.
    std::erase_if(r.visible, [&](const std::weak_ptr<Window>& w) { return w.expired() || w.lock() == me; });
    r.visible.push_back(me);
    makeKeyWindow();
    layoutIfNeeded();
}

bool Window::isKeyWindow() const { return registry().key.lock().get() == this; }

void Window::setGestureRouter(GestureRouter router) { registry().router = std::move(router); }

void Window::scheduleLayout() {
    // layoutQueued_ coalesces requests: calls made before the queued block runs add nothing. The
    // block clears the flag before laying out, so a request made during layout queues a new pass.
    if (layoutQueued_) return;
    layoutQueued_ = true;
    dispatch::mainQueue()->async(bindWeak<Window>(weak_from_this(), [](Window& w) {
        w.layoutQueued_ = false;
        w.layoutIfNeeded();
    }));
}

void Window::deliver(const TouchSet& touches, TouchPhase phase, const Event& event) {
    // One call per view, with that view's touches, in the order the views appear.
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
    for (auto& t : touches) {
        auto v = t->view.lock();
        // Touches whose view is gone are dropped, not redirected.
        if (!v) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == v; });
        if (it == groups.end())
            groups.push_back({v, {t}});
        else
            it->second.push_back(t);
    }
    for (auto& [v, set] : groups) {
        switch (phase) {
            case TouchPhase::Began:
                v->touchesBegan(set, event);
                break;
            case TouchPhase::Moved:
            // Stationary touches are reported to views as moves.
            case TouchPhase::Stationary:
                v->touchesMoved(set, event);
                break;
            case TouchPhase::Ended:
                v->touchesEnded(set, event);
                break;
            case TouchPhase::Cancelled:
                v->touchesCancelled(set, event);
                break;
        }
    }
}

void Window::sendEvent(Event& event) {
    auto me = self<Window>();
    for (auto& t : event.touches) {
        if (t->phase == TouchPhase::Began) {
            t->window = me;
            t->view = hitTest(t->locationInWindow, &event);
        }
    }
    auto isCancelled = [this](const TouchRef& t) {
        return std::find(cancelledTouches_.begin(), cancelledTouches_.end(), t) != cancelledTouches_.end();
    };
    // The router runs after hit testing, so the touches it returns already carry their window and
    // view.
    if (auto& router = registry().router) {
        TouchSet taken = router(*this, event);
        TouchSet newlyTaken;
        for (auto& t : taken)
            if (!isCancelled(t) && t->phase != TouchPhase::Cancelled) newlyTaken.push_back(t);
        if (!newlyTaken.empty()) {
            for (auto& t : newlyTaken) cancelledTouches_.push_back(t);
            deliver(newlyTaken, TouchPhase::Cancelled, event);
        }
    }
    for (TouchPhase phase :
         {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Stationary, TouchPhase::Ended, TouchPhase::Cancelled}) {
        TouchSet set;
        for (auto& t : event.touches)
            if (t->phase == phase && !isCancelled(t)) set.push_back(t);
        if (!set.empty()) deliver(set, phase, event);
    }
    // A taken touch is forgotten once it ends or is cancelled, so cancelledTouches_ only holds
    // touches that can still arrive.
    std::erase_if(cancelledTouches_,
                  [](const TouchRef& t) { return t->phase == TouchPhase::Ended || t->phase == TouchPhase::Cancelled; });
}

}  // namespace platform::ui
