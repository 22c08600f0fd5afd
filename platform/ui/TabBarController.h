#pragma once
// Screens side by side under a tab bar; one shows at a time. Tapping an enabled
// tab asks the delegate's shouldSelectViewController, then switches (the old
// screen's viewWillDisappear, the new one's viewWillAppear, then both did*) and
// tells didSelectViewController. Setting the selection in code asks no one.
// Tapping the selected tab of a navigation stack pops it to its root.

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class LayoutView;
class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
public:
    static constexpr std::size_t kNoSelection = static_cast<std::size_t>(-1);

    TabBarController();
    ~TabBarController() override;
    static std::shared_ptr<TabBarController> create() { return std::make_shared<TabBarController>(); }

    const std::vector<ViewControllerRef>& viewControllers() const { return controllers_; }
    // Keeps the selected screen when it stays, else selects the first.
    void setViewControllers(std::vector<ViewControllerRef> controllers, bool animated = false);
    std::size_t selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(std::size_t index);
    ViewControllerRef selectedViewController() const;
    void setSelectedViewController(const ViewControllerRef& controller);

    const std::shared_ptr<TabBar>& tabBar();
    // Whether the tab bar is hidden for the selected navigation stack.
    bool isTabBarHidden() const;
    // A navigation stack inside changed what it asks of the tab bar.
    void bottomBarRequirementChanged();

    std::weak_ptr<TabBarControllerDelegate> delegate;

    // The selected screen decides rotation and the status bar.
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    ViewControllerRef childViewControllerForStatusBarStyle() const override { return selectedViewController(); }
    ViewControllerRef childViewControllerForStatusBarHidden() const override { return selectedViewController(); }

    void loadView() override;
    std::vector<ViewControllerRef> appearanceChildren() override;
    const char* className() const override { return "TabBarController"; }

    void layoutNow();

private:
    void select(std::size_t index, bool fromTap);
    void tapped(TabBarItem& item);
    void layoutContainer(LayoutView& root);
    void installSelected();
    void refreshItems();

    std::vector<ViewControllerRef> controllers_;
    std::size_t selectedIndex_ = kNoSelection;
    std::shared_ptr<LayoutView> container_;
    std::shared_ptr<TabBar> tabBar_;
    std::weak_ptr<ViewController> shown_;
};

}  // namespace platform::ui
