#pragma once
// The base of the three tab roots: the user's round avatar at the left of the
// navigation bar opens the drawer; while a root is on screen the drawer may be
// dragged, and the settings page learns which navigation controller is in
// front. Subclasses call each life-cycle operation of this base first.

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
}

namespace app {

class RootTabBarViewController : public platform::ui::ViewController {
public:
    static constexpr double kAvatarSize = 36;

    RootTabBarViewController() = default;
    ~RootTabBarViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The avatar button's action: opens the drawer.
    void postShowSettingNotification();
    virtual void absoluteProportionNotification(const platform::Notification& n);
    // The object is the new full avatar address.
    virtual void recevieHeadDidChangeNotification(const platform::Notification& n);
    // The object is the new display name; the base does nothing with it.
    virtual void recevieNicknameViewControllerNotification(const platform::Notification& n) {}

    const std::shared_ptr<platform::ui::Button>& leftButton() const { return leftButton_; }

    const char* className() const override { return "RootTabBarViewController"; }

private:
    std::shared_ptr<platform::ui::Button> leftButton_;
    platform::ObserverSet observers_;
};

}  // namespace app
