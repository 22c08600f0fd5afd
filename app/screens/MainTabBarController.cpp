/*
 * Sets up the three main tabs' icons and titles, makes the controller its own tab bar delegate,
 * and restricts a user with no UserGroups to the discover tab. After that, every tab choice passes
 * through shouldSelectViewController, which sets the bar's background image: one image for the
 * live tab and a blank one for the others.
 */
#include "app/screens/MainTabBarController.h"

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/media/Image.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TabBarItem.h"

namespace app {

using namespace platform::ui;
using platform::media::Image;

MainTabBarController::~MainTabBarController() = default;

void MainTabBarController::viewDidLoad() {
    TabBarController::viewDidLoad();
    static const char* const kImages[][2] = {
        {"消息.png", "消息Selected.png"}, {"直播.png", "直播Selected.png"}, {"发现.png", "发现Selected.png"}};
    const auto& tabs = viewControllers();
    // kImages has three rows, so the loop stops at three tabs; with fewer tabs, only the tabs that
    // exist get icons.
    for (std::size_t i = 0; i < tabs.size() && i < 3; ++i) {
        auto& item = tabs[i]->tabBarItem();
        // Drawn in their own colours, never tinted by the bar.
        item.setImageRenderingMode(ImageRenderingMode::AlwaysOriginal);
        item.setImage(Image::named(kImages[i][0]));
        item.setSelectedImage(Image::named(kImages[i][1]));
    }
    // The live tab shows no title while it is selected.
    if (tabs.size() > kLiveTab) {
        TextAttributes clear;
        clear.foregroundColor = Color::clear();
        tabs[kLiveTab]->tabBarItem().setTitleTextAttributes(clear, ControlState::Selected);
    }
    // Being its own delegate is what routes tab choices to shouldSelectViewController.
    // shared_from_this needs the controller to be held by a shared pointer by the time the view
    // loads.
    delegate = std::static_pointer_cast<MainTabBarController>(shared_from_this());

    // A user without classes: only the discover tab.
    if (arrayForKey(SharedManager::manager().values(), "UserGroups").count() == 0 && tabs.size() > kDiscoverTab) {
        tabs[kMessageTab]->tabBarItem().setEnabled(false);
        tabs[kLiveTab]->tabBarItem().setEnabled(false);
        setSelectedIndex(kDiscoverTab);
    }
}

bool MainTabBarController::shouldSelectViewController(TabBarController&, ViewController& viewController) {
    const auto& tabs = viewControllers();
    const bool live = tabs.size() > kLiveTab && tabs[kLiveTab].get() == &viewController;
    // If the image can't be loaded it is empty, and that empty image is set as the background as
    // it is; otherwise it is stretched with a 1-point edge held fixed on each side.
    const Image background = Image::named(live ? "TabBarBackground.png" : "TabBarBackgroundBlank.png");
    tabBar()->setBackgroundImage(
        background ? background.resizable(EdgeInsets{1, 1, 1, 1}, platform::media::ImageResizingMode::Stretch)
                   : background);
    return true;
}

}  // namespace app
