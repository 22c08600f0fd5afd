// The tab shell: the class rule (a user without classes starts on the discover
// tab and cannot leave it), the live tab's look, the roots' avatar button and
// the drawer and settings notifications the roots post as they come and go.

#include <gtest/gtest.h>

#include "app/screens/MainMessageViewController.h"
#include "app/screens/MainTabBarController.h"
#include "app/screens/SettingViewController.h"
#include "app/screens/SideslipViewController.h"
#include "core/SharedManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ControllerDriver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarButton.h"
#include "platform/ui/TabBarItem.h"
#include "tests/app_screens/PictureChecks.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using app::MainTabBarController;
using platform::NotificationCenter;
using platform::Value;
using servertest::NotificationLog;
namespace pui = platform::ui;

class TabShellTest : public ScreensFixture {
protected:
    // The session is replaced, not merged. UserGroups is set only when a value is given, so the
    // "missing" case has no such key at all.
    void setGroups(Value groups) {
        // With an avatar: the message tab reminds a user without one by an alert.
        auto session = Value::dictionary({{"Profile", Value::dictionary({{"DisplayName", Value("王老师")},
                                                                         {"HeadURL", Value("/Upload/Head/t.png")}})}});
        if (!groups.isAbsent()) session.set("UserGroups", groups);
        app::SharedManager::manager().setValues(session);
    }
    // The controller comes from the Main storyboard, is shown, and the clock is advanced one
    // second so appearance and its notifications run. A failed cast returns null, and callers
    // assert on it.
    std::shared_ptr<MainTabBarController> showTabs() {
        auto tabs = std::dynamic_pointer_cast<MainTabBarController>(
            pui::Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
                "MainTabBarController"));
        show(tabs);
        driver->advance(1);
        return tabs;
    }
    // Returns the first controller of tab i's navigation stack, or null if the tab is not a
    // navigation controller or that controller is not a root. at() throws if i is out of range.
    std::shared_ptr<app::RootTabBarViewController> root(const MainTabBarController& tabs, std::size_t i) {
        auto nav = std::dynamic_pointer_cast<pui::NavigationController>(tabs.viewControllers().at(i));
        return nav ? std::dynamic_pointer_cast<app::RootTabBarViewController>(nav->viewControllers().front()) : nullptr;
    }
};

TEST_F(TabShellTest, AUserWithoutClassesStartsOnTheDiscoverTabAndStaysThere) {
    struct Case {
        const char* what;
        Value groups;
        std::size_t selected;
    };
    // An empty list, no key and a non-list value all count as having no class and start on the
    // discover tab. Only a list with one class starts on the message tab.
    const Case cases[] = {
        {"empty list", Value::array(), MainTabBarController::kDiscoverTab},
        {"missing", Value(), MainTabBarController::kDiscoverTab},
        {"not a list", Value("11"), MainTabBarController::kDiscoverTab},
        {"one class", Value::array({Value::dictionary({{"UserGroupID", Value(11)}})}),
         MainTabBarController::kMessageTab},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setGroups(c.groups);
        auto tabs = showTabs();
        ASSERT_TRUE(tabs);
        ASSERT_EQ(tabs->viewControllers().size(), 3u);
        EXPECT_EQ(tabs->selectedIndex(), c.selected);
        const bool classless = c.selected == MainTabBarController::kDiscoverTab;
        // Without classes, the first two tab items are disabled and discover stays enabled, so
        // tapping tab 0 leaves the selection where it was.
        EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem().isEnabled(), !classless);
        EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem().isEnabled(), !classless);
        EXPECT_TRUE(tabs->viewControllers()[2]->tabBarItem().isEnabled());
        if (classless) {
            pui::ControllerDriver(*driver).tapTab(std::size_t(0));
            EXPECT_EQ(tabs->selectedIndex(), MainTabBarController::kDiscoverTab) << "a disabled tab does not switch";
        }
    }
}

TEST_F(TabShellTest, TabsAreDressedAndTheLiveTabHidesItsSelectedTitle) {
    setGroups(Value::array({Value::dictionary({{"UserGroupID", Value(11)}})}));
    auto tabs = showTabs();
    const char* titles[] = {"消息", "直播", "发现"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto& item = tabs->viewControllers()[i]->tabBarItem();
        EXPECT_EQ(item.title(), titles[i]);
        EXPECT_EQ(item.imageRenderingMode(), pui::ImageRenderingMode::AlwaysOriginal);
    }
    // Tab 1's selected title colour has alpha 0, so its selected title is invisible. Tab 0 sets no
    // selected attributes of its own.
    auto selected = tabs->viewControllers()[1]->tabBarItem().titleTextAttributesForState(pui::ControlState::Selected);
    ASSERT_TRUE(selected && selected->foregroundColor);
    EXPECT_EQ(selected->foregroundColor->alpha, 0.0);
    EXPECT_FALSE(tabs->viewControllers()[0]->tabBarItem().titleTextAttributesForState(pui::ControlState::Selected));

    // A hidden title does not stop tab 1 from being selected.
    pui::ControllerDriver(*driver).tapTab(std::size_t(1));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
}

TEST_F(TabShellTest, TabPicturesShowInBothStatesAndTheLivePictureCarriesItsLabel) {
    setGroups(Value::array({Value::dictionary({{"UserGroupID", Value(11)}})}));
    auto tabs = showTabs();
    const auto red = pui::Color::rgb255(208, 7, 17), grey = pui::Color::rgb255(152, 152, 152);
    const char* names[][2] = {
        {"消息.png", "消息Selected.png"}, {"直播.png", "直播Selected.png"}, {"发现.png", "发现Selected.png"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& item = tabs->viewControllers()[i]->tabBarItem();
        EXPECT_EQ(item.image(), platform::media::Image::named(names[i][0]));
        EXPECT_EQ(item.selectedImage(), platform::media::Image::named(names[i][1]));
        // Not-null images show that each named file, plain and selected, was found.
        EXPECT_FALSE(item.image().isNull()) << names[i][0];
        EXPECT_FALSE(item.selectedImage().isNull()) << names[i][1];
    }

    pui::ControllerDriver(*driver).tapTab(std::size_t(1));
    const auto frame = picture::frameOf(*window);
    auto live = tabs->tabBar()->buttonForItem(tabs->viewControllers()[1]->tabBarItem());
    ASSERT_TRUE(live);
    // The title itself is clear; the picture, centred over the whole button,
    // draws the label in red where the other tabs draw their titles.
    const auto title = driver->frameInWindow(*live->titleLabel());
    // The live icon's view is as tall as the whole tab bar, so its picture is centred over the
    // button.
    EXPECT_EQ(driver->frameInWindow(*live->imageView()).height(), pui::TabBar::kHeight);
    EXPECT_GT(picture::countNear(frame, title, red), 20) << "the live label";
    const auto icon = driver->frameInWindow(*live->imageView());
    // The area from the icon's top down to the top of the title must hold more than 200 red
    // pixels.
    EXPECT_GT(
        picture::countNear(frame, pui::Rect{icon.minX(), icon.minY(), icon.width(), title.minY() - icon.minY()}, red),
        200)
        << "the filled live picture";
    auto messages = tabs->tabBar()->buttonForItem(tabs->viewControllers()[0]->tabBarItem());
    EXPECT_GT(picture::countNear(frame, driver->frameInWindow(*messages->imageView()), grey), 40);
    EXPECT_EQ(picture::countNear(frame, driver->frameInWindow(*messages->imageView()), red), 0);
    // The live tab's bar background: a red line along its top.
    const auto bar = driver->frameInWindow(*tabs->tabBar());
    // A one-pixel strip along the top of the bar, with a tolerance of 40, must hold more than 300
    // red pixels.
    EXPECT_GT(picture::countNear(frame, pui::Rect{bar.minX(), bar.minY(), bar.width(), 1}, red, 40), 300);
}

TEST_F(TabShellTest, RootsTurnDraggingOnWhileShownAndPublishTheirNavigation) {
    setGroups(Value::array({Value::dictionary({{"UserGroupID", Value(11)}})}));
    // The log records each enable value posted. The observer keeps the navigation controller last
    // published as the top one.
    NotificationLog enable(app::SideslipViewControllerEnableNotification);
    std::shared_ptr<pui::NavigationController> published;
    platform::ObserverSet observer;
    observer.observe(app::SideslipViewControllerTopNavigationControllerDidChangeNotification,
                     [&](const platform::Notification& n) { published = app::topNavigationControllerOf(n); });

    auto tabs = showTabs();
    ASSERT_FALSE(enable.objects().empty());
    EXPECT_TRUE(enable.objects().back().boolValue());
    // The first show publishes tab 0's navigation controller and turns dragging on; switching to
    // tab 2 publishes tab 2's.
    EXPECT_EQ(published, tabs->viewControllers()[0]);

    pui::ControllerDriver(*driver).tapTab(std::size_t(2));
    EXPECT_TRUE(enable.objects().back().boolValue());
    EXPECT_EQ(published, tabs->viewControllers()[2]);

    // A page pushed over a root turns dragging off until the root shows again.
    published->pushViewController(std::make_shared<pui::ViewController>(), false);
    driver->advance(0.5);
    EXPECT_FALSE(enable.objects().back().boolValue());
    published->popViewControllerAnimated(false);
    driver->advance(0.5);
    EXPECT_TRUE(enable.objects().back().boolValue());
}

TEST_F(TabShellTest, AvatarButtonOpensTheDrawerAndFadesWithIt) {
    setGroups(Value::array({Value::dictionary({{"UserGroupID", Value(11)}})}));
    auto tabs = showTabs();
    auto messages = root(*tabs, 0);
    ASSERT_TRUE(messages && messages->leftButton());
    // The avatar button is 36 points wide and sits in a navigation item that carries two left bar
    // items.
    EXPECT_EQ(messages->leftButton()->frame().size.width, 36);
    EXPECT_EQ(messages->navigationItem().leftBarButtonItems().size(), 2u);

    NotificationLog left(app::SideslipViewControllerLeftNotification);
    // Tapping the avatar posts the left notification once, with true.
    driver->tap(*messages->leftButton());
    ASSERT_EQ(left.objects().size(), 1u);
    EXPECT_TRUE(left.objects()[0].boolValue());

    // The drawer's absolute proportion becomes the button's alpha: 0.5 in gives 0.5 out.
    NotificationCenter::defaultCenter().post(app::SideslipViewControllerAbsoluteProportionNotification, Value(0.5));
    EXPECT_DOUBLE_EQ(messages->leftButton()->alpha(), 0.5);
}

TEST_F(TabShellTest, AvatarAndNicknameChangesReachTheLoadedMessageRoot) {
    setGroups(Value::array({Value::dictionary({{"UserGroupID", Value(11)}})}));
    auto tabs = showTabs();
    auto messages = std::dynamic_pointer_cast<app::MainMessageViewController>(root(*tabs, 0));
    ASSERT_TRUE(messages);
    // An avatar change and a nickname change each reach the loaded message root; its reload count
    // is 2 after both posts.
    NotificationCenter::defaultCenter().post(app::HeadDidChangeNotification, Value("http://127.0.0.1:1/head.png"));
    NotificationCenter::defaultCenter().post("NicknameViewControllerNotification", Value("新昵称"));
    EXPECT_EQ(messages->reloadCount(), 2);
}

}  // namespace
