#pragma once
// A stack of screens under a navigation bar. Pushing slides the new screen in
// from the right; popping slides the top out (0.3 s on the clock when animated).
// Messages, in this order: the pushed screen's view loads; delegate willShow;
// the leaving screen's viewWillDisappear; the coming screen's viewWillAppear;
// then, when the transition ends, viewDidDisappear, viewDidAppear and delegate
// didShow. A popped screen is released when the transition ends, unless the
// caller keeps the controller it was handed.
//
// The bar shows the items of the stack; the toolbar (hidden by default) the top
// screen's toolbarItems. While a screen of the stack above the root asks for
// hidesBottomBarWhenPushed, the enclosing tab bar controller hides its tab bar.

#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class LayoutView;
class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool animated) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool animated) {}
};

class NavigationController : public ViewController {
public:
    static constexpr double kTransitionDuration = 0.3;

    NavigationController();
    explicit NavigationController(ViewControllerRef root);
    ~NavigationController() override;
    static std::shared_ptr<NavigationController> create(ViewControllerRef root = nullptr) {
        auto nav = std::make_shared<NavigationController>(std::move(root));
        nav->setViewControllers(nav->viewControllers());  // links the root to its parent
        return nav;
    }

    // ---- The stack.
    const std::vector<ViewControllerRef>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<ViewControllerRef> controllers, bool animated = false);
    ViewControllerRef topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The screen on show: what the top presents, else the top.
    ViewControllerRef visibleViewController() const;
    void pushViewController(ViewControllerRef controller, bool animated);
    // Answers the popped screen (nullptr at the root).
    ViewControllerRef popViewControllerAnimated(bool animated);
    std::vector<ViewControllerRef> popToRootViewControllerAnimated(bool animated);
    std::vector<ViewControllerRef> popToViewController(const ViewController* controller, bool animated);
    bool isInTransition() const;

    // ---- Bars.
    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    const std::shared_ptr<Toolbar>& toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    // Whether a screen of the stack above the root hides the tab bar.
    bool hidesBottomBar() const;
    // No interactive pop here.
    std::shared_ptr<View> interactivePopGestureRecognizer() const { return nullptr; }

    std::weak_ptr<NavigationControllerDelegate> delegate;

    // When set (once, by the app), every navigation controller answers the
    // orientation questions with its top screen's answers (an empty stack: no
    // rotation, no orientations, orientation 0).
    static void setOrientationFollowsTopViewController(bool follow);
    static bool orientationFollowsTopViewController();

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    // Light content under a black bar; the top screen decides while the bar is hidden.
    StatusBarStyle preferredStatusBarStyle() const override;
    ViewControllerRef childViewControllerForStatusBarStyle() const override;
    ViewControllerRef childViewControllerForStatusBarHidden() const override;

    void loadView() override;
    std::vector<ViewControllerRef> appearanceChildren() override;
    const char* className() const override { return "NavigationController"; }

    // Lays out bars and the top screen's view now.
    void layoutNow();

private:
    enum class Kind { Push, Pop, Replace };
    void transition(std::vector<ViewControllerRef> newStack, Kind kind, bool animated);
    void finishTransitionNow();
    Rect contentFrameFor(const ViewController& vc) const;
    void layoutContainer(LayoutView& root);
    void syncBar(bool animated);
    void updateToolbarItems();
    void notifyTabBar();
    bool isOnScreen() const;

    std::vector<ViewControllerRef> stack_;
    std::shared_ptr<LayoutView> container_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    std::shared_ptr<ControllerTransition> transition_;
    // The screen whose view is installed in the container.
    std::weak_ptr<ViewController> shown_;
};

}  // namespace platform::ui
