#pragma once
// The test driver's verbs for screens: which screen is on top, the bars and their
// buttons, the visible alert or action sheet and its buttons, the application's
// life cycle and the device's rotation. Taps go through the window's touch
// delivery like the base driver's; the clock moves by the transition times.

#include <memory>
#include <string_view>

#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/TestDriver.h"

namespace platform::ui {

class ActionSheet;
class AlertView;
class NavigationBar;
class NavigationController;
class TabBar;
class ViewController;

class ControllerDriver {
public:
    explicit ControllerDriver(TestDriver& driver) : driver_(driver) {}

    TestDriver& driver() const { return driver_; }

    // The screen the user sees: down from the window's root through what is
    // presented, the navigation tops, the selected tabs and the frontmost children.
    std::shared_ptr<ViewController> topController() const;
    // The navigation controller of the top screen.
    std::shared_ptr<NavigationController> topNavigationController() const;
    std::shared_ptr<NavigationBar> visibleNavigationBar() const;
    std::shared_ptr<TabBar> visibleTabBar() const;

    // Taps the bar button (navigation bar sides, back button, toolbar) whose title
    // or accessibility label is `title`; nullptr when none shows. Then lets
    // transitions end (advances the clock by their duration).
    ViewRef tapBarButton(std::string_view title);
    ViewRef tapBackButton();
    // Taps the tab's button by index or title.
    ViewRef tapTab(std::size_t index);
    ViewRef tapTab(std::string_view title);

    std::shared_ptr<AlertView> visibleAlert() const;
    std::shared_ptr<ActionSheet> visibleActionSheet() const;
    // Taps the button of the visible alert or action sheet with that title and
    // lets the dismissal end; nullptr when no such button shows.
    ViewRef tapAlertButton(std::string_view title);

    void enterBackground();
    void enterForeground();
    // Turns the device and lets the rotation end; answers whether the interface turned.
    bool rotate(InterfaceOrientation o);

    // Advances the clock past any transition now running.
    void finishTransitions();

private:
    TestDriver& driver_;
};

}  // namespace platform::ui
