/*
 * Holds a control's enabled, selected and highlighted flags, packs them into a ControlState bit
 * set, and turns touches into control events sent through a list of target-action records. Each
 * touch handler reads only the first touch, updates the tracking and inside flags, calls the
 * subclass tracking hook, adjusts the highlight and then sends events. The setters report only
 * real changes, through stateDidChange.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace platform::ui {

void Control::setEnabled(bool e) {
    // Disabling also clears the highlight, so both changes arrive in one stateDidChange call.
    if (e == enabled_) return;
    enabled_ = e;
    if (!e) highlighted_ = false;
    stateDidChange();
}

void Control::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    stateDidChange();
}

void Control::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    stateDidChange();
}

ControlState Control::state() const {
    unsigned s = 0;
    // Example: highlighted and selected while enabled gives 1 | 4 = 5.
    if (highlighted_) s |= unsigned(ControlState::Highlighted);
    if (!enabled_) s |= unsigned(ControlState::Disabled);
    if (selected_) s |= unsigned(ControlState::Selected);
    return ControlState(s);
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

void Control::addTarget(const void* target, ControlEvent events, Action action) {
    // Records with no action or no events are dropped. Duplicate registrations are kept, and each
    // one fires.
    if (!action || unsigned(events) == 0) return;
    targets_.push_back({target, events, std::move(action)});
}

void Control::removeTarget(const void* target, ControlEvent events) {
    for (auto& t : targets_)
        if (!target || t.target == target) t.events = ControlEvent(unsigned(t.events) & ~unsigned(events));
    std::erase_if(targets_, [](const Target& t) { return unsigned(t.events) == 0; });
}

void Control::sendActionsForControlEvents(ControlEvent events) {
    auto keep = weak_from_this().lock();  // an action may release the screen holding us
    // Iterating a copy lets an action add or remove targets without breaking the loop.
    auto list = targets_;
    for (auto& t : list) {
        ControlEvent e = t.events & events;
        // The action receives only the bits that were both registered and sent.
        if (unsigned(e) != 0) t.action(*this, e);
    }
}

ControlEvent Control::allControlEvents() const {
    unsigned all = 0;
    for (auto& t : targets_) all |= unsigned(t.events);
    return ControlEvent(all);
}

std::size_t Control::actionCount(ControlEvent event) const {
    return std::size_t(
        std::count_if(targets_.begin(), targets_.end(), [event](const Target& t) { return has(t.events, event); }));
}

bool Control::touchIsInside(const Touch& touch) const {
    Point p = touch.locationInView(this);
    // The bounds are grown by kTrackingSlop on every side.
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(p) || pointInside(p, nullptr);
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty() || !enabled_) return;
    auto keep = weak_from_this().lock();
    const Touch& t = *touches.front();
    tracking_ = beginTracking(t, &event);
    touchInside_ = true;
    setHighlighted(true);
    ControlEvent e = ControlEvent::TouchDown;
    // A tap count above one adds TouchDownRepeat to the same send.
    if (t.tapCount > 1) e = e | ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(e);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    if (touches.empty() || !enabled_) return;
    auto keep = weak_from_this().lock();
    const Touch& t = *touches.front();
    bool inside = touchIsInside(t);
    bool was = touchInside_;
    touchInside_ = inside;
    // Once a hook returns false, continueTracking is not asked again until the next touch begins.
    if (tracking_) tracking_ = continueTracking(t, &event);
    setHighlighted(inside);
    // Enter or exit is sent only when the side changes, and before the drag event.
    if (inside != was) sendActionsForControlEvents(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
    sendActionsForControlEvents(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    if (touches.empty()) return;
    auto keep = weak_from_this().lock();
    const Touch& t = *touches.front();
    bool inside = touchIsInside(t);
    touchInside_ = inside;
    tracking_ = false;
    endTracking(&t, &event);
    setHighlighted(false);
    // Tracking and the highlight are reset even when disabled; only the touch-up event is
    // withheld.
    if (!enabled_) return;
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    auto keep = weak_from_this().lock();
    tracking_ = false;
    touchInside_ = false;
    cancelTracking(&event);
    setHighlighted(false);
    // TouchCancel is sent whatever the enabled state.
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

}  // namespace platform::ui
