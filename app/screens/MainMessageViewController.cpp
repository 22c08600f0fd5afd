#include "app/screens/MainMessageViewController.h"

#include "app/core/SharedManager.h"
#include "devices/screens/DeviceListViewController.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace app {

namespace {

constexpr const char* kCameraRight = "监控视频";

bool hasRight(const platform::Value& permissions, const std::string& right) {
    for (std::size_t i = 0; i < permissions.count(); ++i)
        if (permissions.at(i).isString() && permissions.at(i).string() == right) return true;
    return false;
}

}  // namespace

void MainMessageViewController::viewDidLoad() {
    RootTabBarViewController::viewDidLoad();
    setTitle("消息");
    // The cameras, for users with the right to them.
    if (hasRight(SharedManager::manager().values().get("Permissions"), kCameraRight)) {
        auto item = platform::ui::BarButtonItem::withTitle(
            kCameraRight, platform::ui::BarButtonItemStyle::Plain,
            platform::bindWeak(weakSelf<MainMessageViewController>(), &MainMessageViewController::openCameras));
        navigationItem().setRightBarButtonItem(item);
    }
}

void MainMessageViewController::openCameras() {
    auto nav = navigationController();
    if (!nav) return;
    auto page = devices::DeviceListViewController::create();
    page->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(page, true);
}

void MainMessageViewController::recevieHeadDidChangeNotification(const platform::Notification& n) {
    RootTabBarViewController::recevieHeadDidChangeNotification(n);
    ++reloads_;
}

void MainMessageViewController::recevieNicknameViewControllerNotification(const platform::Notification& n) {
    RootTabBarViewController::recevieNicknameViewControllerNotification(n);
    ++reloads_;
}

}  // namespace app
