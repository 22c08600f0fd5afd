#pragma once
// The root of a signed-in session: the tab shell ("MainTabBarController" of
// "Main") on the main side and the settings navigation ("SettingNavigationController"
// of "Setting") in a drawer on the left. The main side slides right and shrinks
// to 0.78 while the left side grows from 0.7 and fades in. Nothing calls the
// drawer directly: screens steer it with the notifications below, each posted
// on the default centre with the object described.

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class ImageView;
class NavigationController;
class PanGestureRecognizer;
class TapGestureRecognizer;
}  // namespace platform::ui

namespace app {

// Boolean: a tab root on screen (YES) or gone (NO); dragging follows it.
inline constexpr const char* SideslipViewControllerEnableNotification = "SideslipViewControllerEnableNotification";
// Boolean: a video screen allows landscape while it shows.
inline constexpr const char* SideslipViewControllerAllowsLandscapeNotification =
    "SideslipViewControllerAllowsLandscapeNotification";
// Boolean: YES opens the drawer, NO closes it.
inline constexpr const char* SideslipViewControllerLeftNotification = "SideslipViewControllerLeftNotification";
// Boolean: hide (YES) or show the status bar.
inline constexpr const char* SideslipViewControllerHideStatusBarNotification =
    "SideslipViewControllerHideStatusBarNotification";
// Posted by the drawer before a turn between portrait and landscape; the object
// is {"ToInterfaceOrientation": n, "Mode": "Portrait" | "Landscape"}.
inline constexpr const char* SideslipViewControllerWillRotateToInterfaceOrientationNotification =
    "SideslipViewControllerWillRotateToInterfaceOrientationNotification";
// Posted by the drawer whenever its position is applied: x / open x, 0..1.
inline constexpr const char* SideslipViewControllerAbsoluteProportionNotification =
    "SideslipViewControllerAbsoluteProportionNotification";
// Posted by a tab root on appear; carries its navigation controller (below).
inline constexpr const char* SideslipViewControllerTopNavigationControllerDidChangeNotification =
    "SideslipViewControllerTopNavigationControllerDidChangeNotification";

// A notification's object is a plain value, so the navigation controller travels
// beside it: the poster hands it here, observers read it back during delivery.
void postTopNavigationControllerDidChange(const std::shared_ptr<platform::ui::NavigationController>& nav);
std::shared_ptr<platform::ui::NavigationController> topNavigationControllerOf(const platform::Notification& n);

class SideslipViewController : public platform::ui::ViewController {
public:
    static constexpr double kMainScale = 0.78;  // main side's scale when open
    static constexpr double kLeftScale = 0.7;   // left side's scale when closed
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kEdgeWidth = 60;  // a closed drawer drags only from here
    static constexpr double kFlickTime = 0.2;
    static constexpr double kFlickSpeed = 44;

    SideslipViewController() = default;
    ~SideslipViewController() override;

    void viewDidLoad() override;

    // 1.0 closed, 0.78 open, linear between.
    double generateScaleProportion(double x) const;

    // ---- State, for the tab roots and tests.
    double maxOriginX() const { return maxOriginX_; }
    double maxOriginY() const { return maxOriginY_; }
    double defaultOriginX() const { return defaultOriginX_; }
    bool isSlidesliping() const { return slidesliping_; }
    bool isAnimating() const { return animating_; }
    bool isEnabled() const { return enabled_; }
    bool isAllowsLandscape() const { return allowsLandscape_; }
    bool isHiddenStatusBar() const { return hiddenStatusBar_; }
    void fullScreen(bool) {}

    const std::shared_ptr<platform::ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
    const platform::ui::ViewRef& mainContainerView() const { return mainContainerView_; }
    const platform::ui::ViewRef& mainContainerMaskView() const { return mainContainerMaskView_; }
    const platform::ui::ViewRef& leftContainerView() const { return leftContainerView_; }
    const platform::ui::ViewControllerRef& mainViewController() const { return mainViewController_; }
    const platform::ui::ViewControllerRef& leftViewController() const { return leftViewController_; }
    const std::shared_ptr<platform::ui::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tap_; }

    // ---- Orientation and status bar.
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override;
    platform::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return platform::ui::InterfaceOrientation::Portrait;
    }
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::ui::StatusBarStyle::LightContent;
    }
    bool prefersStatusBarHidden() const override { return hiddenStatusBar_; }
    void willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;

    const char* className() const override { return "SideslipViewController"; }

private:
    void addObservers();
    void setGestureRecognizersEnabled();
    void pan(platform::ui::PanGestureRecognizer& recognizer);
    void tap();
    void openOrClose(bool open);
    void applyPosition(double x, double s);
    void animateSlideslip(double x);
    void adjustSlideslip(double x, double s);
    double mainOriginX() const;

    std::shared_ptr<platform::ui::ImageView> backgroundImageView_;
    platform::ui::ViewRef mainContainerView_;
    platform::ui::ViewRef mainContainerMaskView_;
    platform::ui::ViewControllerRef mainViewController_;
    platform::ui::ViewRef leftContainerView_;
    platform::ui::ViewControllerRef leftViewController_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;

    double maxOriginX_ = 0;
    double maxOriginY_ = 0;
    double defaultOriginX_ = 0;
    double currentOriginX_ = 0;
    bool slidesliping_ = false;
    bool animating_ = false;
    double slideslipBeganTime_ = 0;  // clock uptime
    bool enabled_ = false;
    bool allowsLandscape_ = false;
    bool hiddenStatusBar_ = false;

    platform::ObserverSet observers_;
};

}  // namespace app
