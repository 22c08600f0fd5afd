#pragma once
// The root of a view tree shown on the screen. Touches enter here: sendEvent hit
// tests a touch when it begins and delivers its later phases to the same view.
// The key window is the one made key last (held weakly: its owner keeps it alive).

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

class ViewController;

class Window : public View {
public:
    explicit Window(Rect frame);
    Window();  // the screen's bounds
    ~Window() override;
    static std::shared_ptr<Window> create() { return std::make_shared<Window>(); }
    static std::shared_ptr<Window> create(Rect frame) { return std::make_shared<Window>(frame); }

    static std::shared_ptr<Window> keyWindow();
    // Visible windows, lowest level first, then in the order they were shown.
    static std::vector<std::shared_ptr<Window>> windows();

    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    double windowLevel() const { return windowLevel_; }
    void setWindowLevel(double l) { windowLevel_ = l; }

    // The root controller. The controller layer defines setRootViewController (in
    // its own source file): it puts the controller's view in the window at the
    // window's bounds, runs the appearance calls, and releases the old tree.
    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Delivers a touch event: touches in phase Began are hit tested, the others go
    // to the view they began on. The gesture router, when installed, sees each event
    // first and answers the touches it takes from the views: those views get
    // touchesCancelled once and nothing more of them.
    virtual void sendEvent(Event& event);
    using GestureRouter = std::function<TouchSet(Window& window, const Event& event)>;
    static void setGestureRouter(GestureRouter router);

    // Layout and redraw requests from the tree land here: a layout pass is queued on
    // the main queue (coalesced); onNeedsDisplay tells a host to redraw.
    void scheduleLayout();
    std::function<void()> onNeedsDisplay;

    const char* className() const override { return "Window"; }

protected:
    std::shared_ptr<ViewController> rootViewController_;

private:
    void deliver(const TouchSet& touches, TouchPhase phase, const Event& event);

    double windowLevel_ = 0;
    bool layoutQueued_ = false;
    TouchSet cancelledTouches_;
};

}  // namespace platform::ui
