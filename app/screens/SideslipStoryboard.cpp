/*
 * Fills the interface-file registry for a signed-in session. registerSideslipStoryboard gives
 * "Sideslip" a builder for the drawer and puts default builders under the tab-root and
 * account-page identifiers only where none exists yet. It also registers builders that assemble
 * the tab bar controller and the settings navigation controller by instantiating other identifiers
 * from the same storyboard. Those lookups run when a controller is built, not at registration, so
 * they use whatever builder each identifier has at that moment.
 */
#include "app/screens/SideslipStoryboard.h"

#include <memory>
#include <string>

#include "app/screens/AddressView.h"
#include "app/screens/FindViewController.h"
#include "app/screens/LiveViewController.h"
#include "app/screens/MainMessageViewController.h"
#include "app/screens/MainTabBarController.h"
#include "app/screens/SettingViewController.h"
#include "app/screens/SideslipViewController.h"
#include "app/screens/UserSettingsTableViewController.h"
#include "platform/media/Image.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"

namespace app {

using namespace platform::ui;

namespace {

// Registers T unless a screen already took the identifier.
template <class T>
void registerStandIn(const char* storyboard, const char* identifier) {
    // A builder already registered for this storyboard and identifier is kept; the default one
    // only fills a gap.
    if (InterfaceFiles::controllerBuilder(storyboard, identifier)) return;
    InterfaceFiles::registerController(storyboard, identifier,
                                       [](Storyboard&) -> ViewControllerRef { return std::make_shared<T>(); });
}

std::shared_ptr<TabBarController> makeMainTabBarController(Storyboard& storyboard) {
    auto tabs = std::make_shared<MainTabBarController>();
    static const char* const kRoots[][2] = {
        {"MainMessageViewController", "消息"}, {"LiveViewController", "直播"}, {"FindViewController", "发现"}};
    std::vector<ViewControllerRef> navs;
    for (const auto& [identifier, title] : kRoots) {
        auto root = storyboard.instantiateViewControllerWithIdentifier(identifier);
        // If the identifier yields nothing, a blank controller is used so the bar still gets all
        // three tabs in the same order.
        if (!root) root = std::make_shared<ViewController>();
        // Each root gets its own navigation controller titled from the table, so each tab keeps a
        // separate push stack.
        auto nav = NavigationController::create(root);
        nav->tabBarItem().setTitle(title);
        navs.push_back(nav);
    }
    tabs->setViewControllers(std::move(navs));
    // The bar's background until a tab is picked: the plain one.
    if (const auto blank = platform::media::Image::named("TabBarBackgroundBlank.png"))
        tabs->tabBar()->setBackgroundImage(
            blank.resizable(EdgeInsets{1, 1, 1, 1}, platform::media::ImageResizingMode::Stretch));
    return tabs;
}

}  // namespace

void registerSideslipStoryboard() {
    InterfaceFiles::registerStoryboard(
        "Sideslip", [](Storyboard&) -> ViewControllerRef { return std::make_shared<SideslipViewController>(); });

    registerStandIn<MainMessageViewController>("Main", "MainMessageViewController");
    registerStandIn<LiveViewController>("Main", "LiveViewController");
    registerStandIn<FindViewController>("Main", "FindViewController");
    InterfaceFiles::registerController("Main", "MainTabBarController", [](Storyboard& storyboard) -> ViewControllerRef {
        return makeMainTabBarController(storyboard);
    });

    InterfaceFiles::registerController("Setting", "SettingViewController", [](Storyboard&) -> ViewControllerRef {
        return std::make_shared<SettingViewController>();
    });
    InterfaceFiles::registerController(
        "Setting", "SettingNavigationController", [](Storyboard& storyboard) -> ViewControllerRef {
            // The root comes from the "SettingViewController" builder registered just above,
            // looked up each time this builder runs.
            return NavigationController::create(
                storyboard.instantiateViewControllerWithIdentifier("SettingViewController"));
        });
    registerStandIn<UserSettingsTableViewController>("Setting", "UserSettingsTableViewController");

    // The two cell nibs are registered with the rest of the session's interface files.
    AddressView::registerNibs();
}

}  // namespace app
