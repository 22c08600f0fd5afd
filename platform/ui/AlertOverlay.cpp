/*
 * Implements the dimmed layer that hosts one alert or sheet panel. hostWindow picks the window,
 * and showPanel adds the panel, covers the window and records the overlay in a registry of weak
 * references. dismiss fades out, removes the overlay and drops its registry entry. Touches outside
 * the panel call onTapOutside, and placing the panel is left to onLayout.
 */
#include "platform/ui/AlertOverlay.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// The registry holds weak references, so it never keeps an overlay alive; expired entries are
// pruned when it is read or when an overlay is dismissed.
std::vector<std::weak_ptr<AlertOverlay>>& registry() {
    static std::vector<std::weak_ptr<AlertOverlay>> shown;
    return shown;
}

}  // namespace

AlertOverlay::AlertOverlay(Rect frame) : View(frame) {
    setBackgroundColor(Color::fromWhite(0, kDimAlpha));
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
}

std::shared_ptr<Window> AlertOverlay::hostWindow() {
    if (auto w = Window::keyWindow()) return w;
    // No window on screen yet: alerts get one of their own.
    static std::shared_ptr<Window> own;
    if (!own) own = Window::create();
    own->makeKeyAndVisible();
    return own;
}

std::vector<std::shared_ptr<AlertOverlay>> AlertOverlay::shownOverlays() {
    std::vector<std::shared_ptr<AlertOverlay>> out;
    auto& r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [](const std::weak_ptr<AlertOverlay>& w) { return w.expired(); }),
            r.end());
    for (auto& w : r)
        if (auto o = w.lock(); o && o->window()) out.push_back(o);
    return out;
}

void AlertOverlay::showPanel(const std::shared_ptr<Window>& window, const ViewRef& panel, bool animated,
                             std::function<void()> done) {
    // The panel is stored first so touchesEnded can tell taps inside it from taps outside.
    panel_ = panel;
    addSubview(panel);
    // The frame matches the window bounds before insertion, and the autoresizing mask keeps it
    // covering the window afterwards.
    setFrame(window->bounds());
    window->addSubview(std::static_pointer_cast<AlertOverlay>(shared_from_this()));
    registry().push_back(std::static_pointer_cast<AlertOverlay>(shared_from_this()));
    // Layout runs at once so onLayout places the panel before any fade begins.
    layoutSubviews();
    if (!animated) {
        if (done) done();
        return;
    }
    // Alpha is set to 0 outside the block so the animation records a change from 0 to 1.
    setAlpha(0);
    animate(
        kFadeDuration, [this] { setAlpha(1); },
        [done = std::move(done)](bool) {
            if (done) done();
        });
}

void AlertOverlay::dismiss(bool animated, std::function<void()> done) {
    // Capturing self keeps the overlay alive until finish runs, even if every other owner lets go
    // during the fade.
    auto self = std::static_pointer_cast<AlertOverlay>(shared_from_this());
    auto finish = [self, done = std::move(done)] {
        self->removeFromSuperview();
        auto& r = registry();
        r.erase(std::remove_if(r.begin(), r.end(),
                               [&](const std::weak_ptr<AlertOverlay>& w) { return w.expired() || w.lock() == self; }),
                r.end());
        if (done) done();
    };
    if (!animated) {
        finish();
        return;
    }
    animate(
        kFadeDuration, [self] { self->setAlpha(0); }, [finish](bool) { finish(); });
}

void AlertOverlay::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    // The point is in overlay coordinates, the same space as the panel's frame because the panel
    // is a direct subview.
    Point p = touches.front()->locationInView(this);
    if (panel_ && panel_->frame().contains(p)) return;
    if (onTapOutside) {
        // The handler is copied first so it survives if it reassigns onTapOutside or dismisses
        // this overlay while running.
        auto keep = onTapOutside;
        keep();
    }
}

void AlertOverlay::layoutSubviews() {
    if (onLayout) onLayout(*this);
}

}  // namespace platform::ui
