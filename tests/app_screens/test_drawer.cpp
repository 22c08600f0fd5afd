// The side drawer inside the window: its open position on a 320x568 screen,
// drags from the edge and anywhere on an open drawer, flicks, taps and open
// requests, the landscape and status-bar notifications, and rotations.

#include <gtest/gtest.h>

#include "app/screens/RootTabBarViewController.h"
#include "app/screens/SideslipViewController.h"
#include "core/SharedManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ControllerDriver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using app::SideslipViewController;
using platform::NotificationCenter;
using platform::Value;
using servertest::NotificationLog;
namespace pui = platform::ui;

// Seeds a signed-in profile, builds the drawer from its storyboard and shows it; one second of the
// manual clock lets the first tab root appear, and dragging is enabled only from then on.
class DrawerTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        app::SharedManager::manager().setValues(Value::dictionary({
            {"ValidationUsername", Value("teacher")},
            {"ValidationPassword", Value("123456")},
            {"Profile",
             Value::dictionary({{"DisplayName", Value("王老师")}, {"HeadURL", Value("/Upload/Head/1001.png")}})},
            {"UserGroups", Value::array({Value::dictionary({{"UserGroupID", Value(11)}})})},
        }));
        drawer = std::dynamic_pointer_cast<SideslipViewController>(
            pui::Storyboard::storyboardWithName("Sideslip")->instantiateInitialViewController());
        ASSERT_TRUE(drawer);
        show(drawer);
        driver->advance(1);  // the first tab root has appeared
    }

    pui::Rect mainFrame() const { return drawer->mainContainerView()->frame(); }
    // Open and closed are exact positions, 250 and 0; a drawer stopped part-way counts as neither.
    bool isOpen() const { return mainFrame().origin.x == drawer->maxOriginX(); }
    bool isClosed() const { return mainFrame().origin.x == 0; }
    void request(bool open) {
        // The posted Value(true) asks for open and Value(false) for close; the advance lets any
        // animation that starts run to its end.
        NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification, Value(open));
        driver->advance(SideslipViewController::kAnimationDuration + 0.05);
    }
    // A slow drag (not a flick), released where it ends.
    void drag(double fromX, double toX) {
        // A 0.6 s pan in 12 steps is slow enough not to count as a flick, so only the distance
        // decides the result.
        driver->pan({fromX, 300}, {toX, 300}, 0.6, 12);
        driver->advance(SideslipViewController::kAnimationDuration + 0.05);
    }

    std::shared_ptr<SideslipViewController> drawer;
};

TEST_F(DrawerTest, OpensAt250By62OnA320By568ScreenAndClosesOnATap) {
    EXPECT_EQ(drawer->maxOriginX(), 250);
    EXPECT_EQ(drawer->maxOriginY(), 62);
    ASSERT_TRUE(isClosed());
    EXPECT_TRUE(drawer->isEnabled()) << "the tab root on screen enables dragging";
    EXPECT_TRUE(drawer->panGestureRecognizer()->isEnabled());
    EXPECT_FALSE(drawer->tapGestureRecognizer()->isEnabled());

    NotificationLog proportions(app::SideslipViewControllerAbsoluteProportionNotification);
    auto tabs = std::dynamic_pointer_cast<pui::TabBarController>(drawer->mainViewController());
    ASSERT_TRUE(tabs);
    auto nav = std::dynamic_pointer_cast<pui::NavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(nav);
    auto root = std::dynamic_pointer_cast<app::RootTabBarViewController>(nav->topViewController());
    ASSERT_TRUE(root && root->leftButton());
    auto avatar = root->leftButton();
    ASSERT_TRUE(driver->isVisible(*avatar));
    // Tapping the avatar starts the opening animation rather than jumping to the open position.
    driver->tap(*avatar);
    EXPECT_TRUE(drawer->isAnimating());
    driver->advance(SideslipViewController::kAnimationDuration + 0.05);

    const pui::Rect open = mainFrame();
    EXPECT_EQ(open.origin.x, 250);
    EXPECT_EQ(open.origin.y, 62);
    EXPECT_EQ(open.size.width, 249);   // 320 x 0.78 = 249.6, truncated
    EXPECT_EQ(open.size.height, 443);  // 568 x 0.78 = 443.04, rounded
    EXPECT_FALSE(drawer->mainContainerMaskView()->isHidden());
    EXPECT_TRUE(drawer->tapGestureRecognizer()->isEnabled());
    EXPECT_DOUBLE_EQ(drawer->leftContainerView()->alpha(), 1.0);
    EXPECT_DOUBLE_EQ(drawer->backgroundImageView()->alpha(), 1.0);
    ASSERT_FALSE(proportions.objects().empty());
    EXPECT_DOUBLE_EQ(proportions.objects().back().doubleValue(), 1.0);
    EXPECT_DOUBLE_EQ(avatar->alpha(), 0.0) << "the avatar fades out as the drawer opens";

    // Once open, a tap at x 300 lands on the shifted main container; the tap recogniser is only on
    // while the drawer is open.
    driver->tap({300, 300});
    driver->advance(SideslipViewController::kAnimationDuration + 0.05);
    EXPECT_TRUE(isClosed());
    EXPECT_EQ(mainFrame().size.width, 320);
    EXPECT_EQ(mainFrame().size.height, 568);
    EXPECT_TRUE(drawer->mainContainerMaskView()->isHidden());
    EXPECT_FALSE(drawer->tapGestureRecognizer()->isEnabled());
    // The proportion notification posts 1.0 when the drawer ends open and 0.0 when it ends closed.
    EXPECT_DOUBLE_EQ(proportions.objects().back().doubleValue(), 0.0);
    EXPECT_DOUBLE_EQ(avatar->alpha(), 1.0);
}

TEST_F(DrawerTest, DragsOpenOrCloseByWhereTheyAreReleased) {
    struct Case {
        const char* what;
        bool startOpen;
        double fromX, toX;
        bool endsOpen;
    };
    // Travel is 250 points. Moving 45% of it (112.5 points) switches the state in either
    // direction, and moving 35% (87.5 points) springs back, so the cut lies between the two. On a
    // closed drawer, a drag that starts beyond x 60 moves nothing.
    const Case cases[] = {
        {"closed, from beyond 60 points: nothing", false, 100, 250, false},
        {"opening, released at 45%", false, 20, 20 + 0.45 * 250, true},
        {"opening, released at 35%", false, 20, 20 + 0.35 * 250, false},
        {"closing, released at 55%", true, 300, 300 - 0.45 * 250, false},
        {"closing, released at 65%", true, 300, 300 - 0.35 * 250, true},
        {"open, dragged all the way from the right edge", true, 315, 315 - 250, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first requests its starting state, since the case before it may have left the
        // drawer open or closed.
        request(c.startOpen);
        ASSERT_EQ(isOpen(), c.startOpen);
        drag(c.fromX, c.toX);
        EXPECT_EQ(isOpen(), c.endsOpen);
        EXPECT_EQ(isClosed(), !c.endsOpen);
        EXPECT_FALSE(drawer->isAnimating());
    }
}

TEST_F(DrawerTest, AFlickFollowsItsDirectionWhateverThePosition) {
    // The flick moves well under the 35% that a slow drag needs, yet its direction alone opens the
    // drawer, and a flick back closes it from 84%.
    driver->swipe({20, 300}, {60, 300}, 0.15, 5);  // 40 points in 0.15 s, at 16%
    driver->advance(SideslipViewController::kAnimationDuration + 0.05);
    EXPECT_TRUE(isOpen());

    driver->swipe({300, 300}, {260, 300}, 0.15, 5);  // back 40 points, still at 84%
    driver->advance(SideslipViewController::kAnimationDuration + 0.05);
    EXPECT_TRUE(isClosed());
}

TEST_F(DrawerTest, RequestsWhileOpenOrAnimatingChangeNothing) {
    NotificationLog proportions(app::SideslipViewControllerAbsoluteProportionNotification);
    // The close request posted during the opening animation is dropped, not queued.
    NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification, Value(true));
    ASSERT_TRUE(drawer->isAnimating());
    NotificationCenter::defaultCenter().post(app::SideslipViewControllerLeftNotification, Value(false));
    driver->advance(SideslipViewController::kAnimationDuration + 0.05);
    EXPECT_TRUE(isOpen()) << "a close request during the opening animation is ignored";
    const auto posts = proportions.objects().size();
    // Asking to open an already open drawer starts no animation and posts no proportion.
    request(true);
    EXPECT_FALSE(drawer->isAnimating());
    EXPECT_EQ(proportions.objects().size(), posts) << "already open: no animation, nothing posted";
}

TEST_F(DrawerTest, LandscapeScreensStopDraggingAndTurnOnlyAClosedDrawer) {
    const unsigned portraitBothWays =
        pui::InterfaceOrientationMaskPortrait | pui::InterfaceOrientationMaskPortraitUpsideDown;
    EXPECT_EQ(drawer->supportedInterfaceOrientations(), portraitBothWays);

    request(true);
    // Allowing landscape turns off both the pan and the tap recogniser, but an open drawer still
    // supports portrait only.
    NotificationCenter::defaultCenter().post(app::SideslipViewControllerAllowsLandscapeNotification, Value(true));
    EXPECT_FALSE(drawer->panGestureRecognizer()->isEnabled());
    EXPECT_FALSE(drawer->tapGestureRecognizer()->isEnabled());
    EXPECT_EQ(drawer->supportedInterfaceOrientations(), portraitBothWays) << "open: portrait only";
    driver->tap({300, 300});
    driver->advance(SideslipViewController::kAnimationDuration + 0.05);
    EXPECT_TRUE(isOpen()) << "the tap recogniser is off while landscape is allowed";

    request(false);
    // Only a closed drawer offers every orientation while landscape is allowed, and an edge drag
    // then leaves it closed.
    EXPECT_EQ(drawer->supportedInterfaceOrientations(), unsigned(pui::InterfaceOrientationMaskAll));
    drag(20, 200);
    EXPECT_TRUE(isClosed());

    // Turning landscape off turns the pan recogniser back on.
    NotificationCenter::defaultCenter().post(app::SideslipViewControllerAllowsLandscapeNotification, Value(false));
    EXPECT_TRUE(drawer->panGestureRecognizer()->isEnabled());
}

TEST_F(DrawerTest, TurnsBetweenPortraitAndLandscapeButNotWithinLandscape) {
    NotificationLog rotations(app::SideslipViewControllerWillRotateToInterfaceOrientationNotification);
    NotificationCenter::defaultCenter().post(app::SideslipViewControllerAllowsLandscapeNotification, Value(true));
    pui::ControllerDriver controllers(*driver);

    // A rotation posts only when it crosses between portrait and landscape, carrying Mode and the
    // target orientation; the background image is hidden in landscape and shown again in portrait.
    ASSERT_TRUE(controllers.rotate(pui::InterfaceOrientation::LandscapeLeft));
    ASSERT_EQ(rotations.objects().size(), 1u);
    EXPECT_EQ(rotations.objects()[0].get("Mode").string(), "Landscape");
    EXPECT_EQ(rotations.objects()[0].get("ToInterfaceOrientation").int64Value(),
              int(pui::InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(drawer->backgroundImageView()->isHidden());

    controllers.rotate(pui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(rotations.objects().size(), 1u) << "landscape to landscape posts nothing";

    ASSERT_TRUE(controllers.rotate(pui::InterfaceOrientation::Portrait));
    ASSERT_EQ(rotations.objects().size(), 2u);
    EXPECT_EQ(rotations.objects()[1].get("Mode").string(), "Portrait");
    EXPECT_FALSE(drawer->backgroundImageView()->isHidden());
}

TEST_F(DrawerTest, StatusBarFollowsTheHideNotification) {
    // The status bar starts shown and light; the hide notification sets whether it is hidden, and
    // isHiddenStatusBar gives the same state.
    EXPECT_FALSE(drawer->prefersStatusBarHidden());
    EXPECT_EQ(drawer->preferredStatusBarStyle(), pui::StatusBarStyle::LightContent);
    NotificationCenter::defaultCenter().post(app::SideslipViewControllerHideStatusBarNotification, Value(true));
    EXPECT_TRUE(drawer->prefersStatusBarHidden());
    NotificationCenter::defaultCenter().post(app::SideslipViewControllerHideStatusBarNotification, Value(false));
    EXPECT_FALSE(drawer->isHiddenStatusBar());
}

}  // namespace
