#pragma once
// The message tab's root. Until the class messages screens take its place (by
// registering their own builder under "MainMessageViewController" in "Main") it
// shows an empty page, with "监控视频" for users with that right (the cameras'
// page), and counts the reloads an avatar or nickname change asks for.

#include "app/screens/RootTabBarViewController.h"

namespace app {

class MainMessageViewController : public RootTabBarViewController {
public:
    void viewDidLoad() override;
    void recevieHeadDidChangeNotification(const platform::Notification& n) override;
    void recevieNicknameViewControllerNotification(const platform::Notification& n) override;

    // Pushes the cameras' page.
    void openCameras();

    // Times the post list was cleared and reloaded.
    int reloadCount() const { return reloads_; }

    const char* className() const override { return "MainMessageViewController"; }

private:
    int reloads_ = 0;
};

}  // namespace app
