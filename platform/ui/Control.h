#pragma once
// A view that tracks touches and sends actions for control events. State is the
// platform's bit set: highlighted 1, disabled 2, selected 4 (normal 0). A touch
// ending within kTrackingSlop points of the bounds counts as inside, as on the
// platform.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

enum class ControlState : unsigned { Normal = 0, Highlighted = 1 << 0, Disabled = 1 << 1, Selected = 1 << 2 };
constexpr ControlState operator|(ControlState a, ControlState b) { return ControlState(unsigned(a) | unsigned(b)); }
constexpr ControlState operator&(ControlState a, ControlState b) { return ControlState(unsigned(a) & unsigned(b)); }
constexpr bool has(ControlState set, ControlState bit) { return (unsigned(set) & unsigned(bit)) != 0; }

enum class ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x00000fffu,
    AllEditingEvents = 0x000f0000u,
    AllEvents = 0xffffffffu,
};
constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) { return ControlEvent(unsigned(a) | unsigned(b)); }
constexpr ControlEvent operator&(ControlEvent a, ControlEvent b) { return ControlEvent(unsigned(a) & unsigned(b)); }
constexpr bool has(ControlEvent set, ControlEvent bit) { return (unsigned(set) & unsigned(bit)) != 0; }

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    // The sender and the one event being sent.
    using Action = std::function<void(Control& sender, ControlEvent event)>;
    static constexpr double kTrackingSlop = 70;

    explicit Control(Rect frame = {}) : View(frame) {}
    static std::shared_ptr<Control> create(Rect frame = {}) { return std::make_shared<Control>(frame); }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    ControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);

    // Target-action. The target is an identity only (a screen's `this`), used to
    // remove its actions; nullptr works for callers that never remove.
    void addTarget(const void* target, ControlEvent events, Action action);
    // Removes the target's actions for the events (nullptr target: every target's).
    void removeTarget(const void* target, ControlEvent events = ControlEvent::AllEvents);
    // Sends every action registered for any of the events, in the order added.
    void sendActionsForControlEvents(ControlEvent events);
    ControlEvent allControlEvents() const;
    std::size_t actionCount(ControlEvent event) const;

    // Tracking, the platform's hooks: answering false from begin/continue stops it.
    virtual bool beginTracking(const Touch& touch, const Event* event) { return true; }
    virtual bool continueTracking(const Touch& touch, const Event* event) { return true; }
    virtual void endTracking(const Touch* touch, const Event* event) {}
    virtual void cancelTracking(const Event* event) {}

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    bool canReceiveTouches() const override { return enabled_ && View::canReceiveTouches(); }
    const char* className() const override { return "Control"; }

protected:
    // Called when enabled, selected or highlighted changed.
    virtual void stateDidChange() { setNeedsDisplay(); }
    bool touchIsInside(const Touch& touch) const;

private:
    struct Target {
        const void* target;
        ControlEvent events;
        Action action;
    };

    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
    std::vector<Target> targets_;
};

}  // namespace platform::ui
