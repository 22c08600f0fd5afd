/*
 * Builds the avatar button at the left of the navigation bar and keeps it current from
 * notifications: the drawer's slide fades it, and a new avatar address replaces its image.
 * Appearing enables drawer dragging and announces this root's navigation controller; disappearing
 * disables dragging. Every target and subscription binds through a weak pointer, and the
 * subscriptions are held in observers_.
 */
#include "app/screens/RootTabBarViewController.h"

#include "app/screens/NicknameViewController.h"
#include "app/screens/SettingViewController.h"
#include "app/screens/SideslipViewController.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/HeadImage.h"
#include "ui/ViewCategories.h"

namespace app {

using namespace platform::ui;
using platform::NotificationCenter;
using platform::Value;

RootTabBarViewController::~RootTabBarViewController() = default;

void RootTabBarViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Turns off the navigation bar's translucency, but only when a navigation controller exists.
    if (auto nav = navigationController()) nav->navigationBar()->setTranslucent(false);

    // A kAvatarSize square (36 by 36), which setCircle below rounds.
    leftButton_ = Button::create({0, 0, kAvatarSize, kAvatarSize}, ButtonType::Custom);
    // The image keeps its look when the button is pressed or disabled.
    leftButton_->setAdjustsImageWhenHighlighted(false);
    leftButton_->setAdjustsImageWhenDisabled(false);
    leftButton_->imageView()->setContentMode(ContentMode::ScaleAspectFill);
    leftButton_->setAccessibilityLabel("avatar");
    ::ui::setCircle(*leftButton_);
    ::ui::setHeadWithURL(
        *leftButton_, Value(stringForKey(dictionaryForKey(SharedManager::manager().values(), "Profile"), "HeadURL")));
    // This weak pointer backs the button target and the three observers, so none of them keeps the
    // root alive.
    std::weak_ptr<RootTabBarViewController> weak =
        std::static_pointer_cast<RootTabBarViewController>(shared_from_this());
    leftButton_->addTarget(this, ControlEvent::TouchUpInside,
                           platform::bindWeak(weak, &RootTabBarViewController::postShowSettingNotification));
    // A zero-width fixed space sits before the avatar in the left items.
    navigationItem().setLeftBarButtonItems({BarButtonItem::fixedSpace(0), BarButtonItem::withCustomView(leftButton_)});

    // The drawer's proportion, a new avatar and a new nickname each reach a virtual handler that
    // subclasses may override.
    observers_.observe(SideslipViewControllerAbsoluteProportionNotification,
                       platform::bindWeak(weak, &RootTabBarViewController::absoluteProportionNotification));
    observers_.observe(HeadDidChangeNotification,
                       platform::bindWeak(weak, &RootTabBarViewController::recevieHeadDidChangeNotification));
    observers_.observe(NicknameViewControllerNotification,
                       platform::bindWeak(weak, &RootTabBarViewController::recevieNicknameViewControllerNotification));
}

void RootTabBarViewController::viewWillAppear(bool animated) { ViewController::viewWillAppear(animated); }

void RootTabBarViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Drawer dragging is allowed only between this point and viewWillDisappear.
    NotificationCenter::defaultCenter().post(SideslipViewControllerEnableNotification, Value(true));
    // Tells the settings page which navigation controller its rows push onto.
    postTopNavigationControllerDidChange(navigationController());
}

void RootTabBarViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    NotificationCenter::defaultCenter().post(SideslipViewControllerEnableNotification, Value(false));
}

void RootTabBarViewController::postShowSettingNotification() {
    // True asks the drawer to open.
    NotificationCenter::defaultCenter().post(SideslipViewControllerLeftNotification, Value(true));
}

void RootTabBarViewController::absoluteProportionNotification(const platform::Notification& n) {
    // Fades the button as the drawer opens: a proportion of 0.25 gives alpha 0.75, and 1 hides it.
    // Before viewDidLoad creates the button, nothing happens.
    if (leftButton_) leftButton_->setAlpha(1 - n.object.doubleValue());
}

void RootTabBarViewController::recevieHeadDidChangeNotification(const platform::Notification& n) {
    // The notification's object is used as the address just as it arrives.
    if (leftButton_) ::ui::setHeadWithURL(*leftButton_, n.object);
}

}  // namespace app
