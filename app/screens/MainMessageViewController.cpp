#include "app/screens/MainMessageViewController.h"

namespace app {

void MainMessageViewController::viewDidLoad() {
    RootTabBarViewController::viewDidLoad();
    setTitle("消息");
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
