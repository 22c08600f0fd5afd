/*
 * Drives alert views, action sheets, rotation, the status bar and the application life cycle
 * through ControllerFixture's window and drivers. AlertRecorder and AppDelegateProbe write
 * delegate callbacks into the fixture's shared log, so each test compares take() with the exact
 * order of callbacks and notifications it expects. The rotation tests set Probe masks to show
 * whose answer the application follows: the root, a navigation controller's top screen when that
 * option is set, or a presented screen.
 */
#include "controller_test_support.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

using namespace controller_test;

namespace {

// ---- Alerts and action sheets.

class AlertRecorder : public AlertViewDelegate, public ActionSheetDelegate {
public:
    explicit AlertRecorder(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void clickedButtonAtIndex(AlertView&, long i) override { note("clicked", i); }
    void willDismissWithButtonIndex(AlertView&, long i) override { note("willDismiss", i); }
    void didDismissWithButtonIndex(AlertView&, long i) override { note("didDismiss", i); }
    void clickedButtonAtIndex(ActionSheet&, long i) override { note("clicked", i); }
    void willDismissWithButtonIndex(ActionSheet&, long i) override { note("willDismiss", i); }
    void didDismissWithButtonIndex(ActionSheet&, long i) override { note("didDismiss", i); }

private:
    // Entries carry no alert name, since only one alert or sheet is shown at a time in these
    // tests.
    void note(const char* what, long i) { log_->push_back(std::string(what) + std::to_string(i)); }
    std::shared_ptr<Log> log_;
};

using Alerts = ControllerFixture;

TEST_F(Alerts, DismissalReportsTheTappedButton) {
    struct Case {
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        const char* tapped;
        long expected;
    };
    // Cancel, when present, is index 0 and the other buttons follow; without it the first other
    // button is 0; with two others after cancel, the second is 2.
    const Case cases[] = {
        {"取消", {"确定"}, "确定", 1},
        {"取消", {"确定"}, "取消", 0},
        {std::nullopt, {"确定"}, "确定", 0},
        {"取消", {"拍照", "从相册选择"}, "从相册选择", 2},
    };
    window->setRootViewController(probe("R"));
    auto recorder = std::make_shared<AlertRecorder>(log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tapped);
        // Clears what the previous pass logged.
        take();
        auto alert = AlertView::create("安全提示", "您的密码已经被修改，请重新登录.", recorder, c.cancel, c.others);
        alert->show();
        std::weak_ptr<AlertView> weak = alert;
        alert.reset();  // it keeps itself while shown
        driver->settle();
        EXPECT_EQ(controllers->visibleAlert(), weak.lock());
        EXPECT_TRUE(driver->findByText("您的密码已经被修改，请重新登录."));
        ASSERT_TRUE(controllers->tapAlertButton(c.tapped));
        std::string i = std::to_string(c.expected);
        // All three callbacks carry the same index and arrive in this order.
        EXPECT_EQ(take(), (Log{"clicked" + i, "willDismiss" + i, "didDismiss" + i}));
        EXPECT_FALSE(controllers->visibleAlert());
        EXPECT_FALSE(driver->findByText("安全提示"));
        // Once dismissed, the alert is released, as nothing in the test still holds it.
        EXPECT_TRUE(weak.expired());
    }
}

TEST_F(Alerts, AnAlertIsCentredWithTwoButtonsSideBySide) {
    window->setRootViewController(probe("R"));
    // No delegate is given; the onClickedButton callback reports the tap instead.
    auto alert = AlertView::create("", "未安装微信客户端，\n请安装后重试.", {}, "取消", {"确定"});
    long clicked = -1;
    alert->onClickedButton = [&](AlertView&, long i) { clicked = i; };
    alert->show();
    driver->settle();
    Rect panel = driver->frameInWindow(*alert);
    EXPECT_DOUBLE_EQ(panel.width(), AlertView::kWidth);
    // Centred in the 320×568 window: midpoint (160, 284).
    EXPECT_NEAR(panel.midX(), 160, 0.5);
    EXPECT_NEAR(panel.midY(), 284, 0.5);
    Rect cancel = driver->frameInWindow(*alert->buttonAtIndex(0));
    Rect ok = driver->frameInWindow(*alert->buttonAtIndex(1));
    EXPECT_EQ(cancel.y(), ok.y());
    EXPECT_LT(cancel.x(), ok.x()) << "cancel on the left";
    // Touches outside the alert reach nothing below it.
    int below = 0;
    auto button = Button::create({0, 0, 320, 100});
    button->addTarget(nullptr, ControlEvent::TouchUpInside, [&](Control&, ControlEvent) { ++below; });
    window->rootViewController()->view()->addSubview(button);
    // The tap lands on the button under the alert's modal layer; neither the button nor the alert
    // reacts.
    driver->tap({160, 50});
    EXPECT_EQ(below, 0);
    EXPECT_EQ(clicked, -1);
    driver->tap(*alert->buttonAtIndex(1));
    EXPECT_EQ(clicked, 1);
}

TEST_F(Alerts, ActionSheetIndexesDestructiveFirstCancelLastAndAnOutsideTapCancels) {
    auto r = probe("R");
    window->setRootViewController(r);
    auto recorder = std::make_shared<AlertRecorder>(log);
    auto sheet = ActionSheet::create(std::nullopt, recorder, "取消", "确认删除");
    // The destructive button is first and cancel last.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);
    sheet->setTag(4711);
    sheet->showInView(r->view());
    advance(ActionSheet::kSlideDuration);
    EXPECT_EQ(controllers->visibleActionSheet(), sheet);
    Rect f = driver->frameInWindow(*sheet);
    // The sheet's bottom edge sits at the window height, 568.
    EXPECT_DOUBLE_EQ(f.maxY(), 568) << "along the bottom of the window";
    EXPECT_EQ(driver->textColorOf(*sheet->buttonAtIndex(0)), Color::rgb(1, 59 / 255.0, 48 / 255.0));
    take();
    driver->tap({160, 100});  // outside the sheet
    // An outside tap acts as cancel, index 1; the callbacks only come after the slide-out, hence
    // the extra time.
    advance(ActionSheet::kSlideDuration + 0.01);
    EXPECT_EQ(take(), (Log{"clicked1", "willDismiss1", "didDismiss1"}));
    EXPECT_FALSE(controllers->visibleActionSheet());

    // The same sheet can be shown again after dismissal, and its tag survives.
    sheet->showInView(r->view());
    advance(ActionSheet::kSlideDuration);
    ASSERT_TRUE(controllers->tapAlertButton("确认删除"));
    EXPECT_EQ(take(), (Log{"clicked0", "willDismiss0", "didDismiss0"}));
    EXPECT_EQ(sheet->tag(), 4711);
}

// ---- Orientation and the status bar.

using Orientation = ControllerFixture;

TEST_F(Orientation, ARotationAsksTheControllerInChargeForItsOrientations) {
    std::vector<std::string> posted;
    // The empty name subscribes to every notification; the log pointer is the observer token
    // removed at the end.
    NotificationCenter::defaultCenter().addObserver(log, "", [&](const Notification& n) { posted.push_back(n.name); });
    auto root = probe("R");
    root->mask = InterfaceOrientationMaskPortrait | InterfaceOrientationMaskPortraitUpsideDown;
    window->setRootViewController(root);
    take();

    // Landscape is refused: no rotation callbacks and the status bar stays portrait, yet the
    // device orientation change is still posted.
    EXPECT_FALSE(controllers->rotate(InterfaceOrientation::LandscapeLeft));
    EXPECT_GT(root->orientationQuestions, 0);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(posted, (std::vector<std::string>{std::string(kDeviceOrientationDidChangeNotification)}));

    posted.clear();
    root->mask = InterfaceOrientationMaskAll;
    // The device's pending orientation is applied now that the mask allows it; the bounds swap to
    // 568×320 at once and the root view follows.
    Application::shared().attemptRotationToDeviceOrientation();  // the device is already turned
    EXPECT_EQ(take(), (Log{"R:willRotate4"}));
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(window->bounds().size, (Size{568, 320}));
    EXPECT_EQ(root->view()->frame(), (Rect{0, 0, 568, 320}));
    // didRotate arrives only after the rotation duration; it logs the old orientation (Portrait,
    // logged as 1).
    advance(Application::kRotationDuration + 0.01);
    EXPECT_EQ(take(), (Log{"R:didRotate1"}));
    EXPECT_EQ(posted, (std::vector<std::string>{std::string(kApplicationWillChangeStatusBarOrientationNotification),
                                                std::string(kApplicationDidChangeStatusBarOrientationNotification)}));

    // A landscape-to-landscape turn keeps the size.
    EXPECT_TRUE(controllers->rotate(InterfaceOrientation::LandscapeRight));
    EXPECT_EQ(window->bounds().size, (Size{568, 320}));
    EXPECT_TRUE(controllers->rotate(InterfaceOrientation::Portrait));
    EXPECT_EQ(window->bounds().size, (Size{320, 568}));
    NotificationCenter::defaultCenter().removeObserver(log.get());
}

TEST_F(Orientation, APresentedScreenAndANavigationTopDecide) {
    auto top = probe("Top");
    top->mask = InterfaceOrientationMaskPortrait;
    auto nav = NavigationController::create(probe("Root"));
    nav->pushViewController(top, false);
    window->setRootViewController(nav);

    struct Case {
        bool followsTop;
        bool turns;
    };
    // Without the option the root's default mask allows landscape; with it the portrait-only top
    // screen refuses. Each pass rotates back to portrait first.
    for (Case c : {Case{false, true}, Case{true, false}}) {
        NavigationController::setOrientationFollowsTopViewController(c.followsTop);
        EXPECT_EQ(controllers->rotate(InterfaceOrientation::LandscapeRight), c.turns);
        controllers->rotate(InterfaceOrientation::Portrait);
    }
    // The option is static, so it is restored for later tests.
    NavigationController::setOrientationFollowsTopViewController(false);

    // A landscape-only screen turns the interface when presented, and back when it goes.
    auto camera = probe("Camera");
    camera->mask = InterfaceOrientationMaskLandscape;
    nav->presentViewController(camera, false);
    // Presenting a landscape-only screen turns the interface at once and sizes the screen's view
    // to 568×320.
    EXPECT_TRUE(isLandscape(Application::shared().statusBarOrientation()));
    EXPECT_EQ(camera->view()->frame().size, (Size{568, 320}));
    EXPECT_FALSE(controllers->rotate(InterfaceOrientation::Portrait)) << "the presented screen decides";
    camera->dismissViewControllerAnimated(false);
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
}

TEST_F(Orientation, StatusBarFollowsTheControllerThatDecidesIt) {
    auto a = probe("A");
    auto nav = NavigationController::create(a);
    nav->navigationBar()->setBarStyle(BarStyle::Black);
    window->setRootViewController(nav);
    // A black navigation bar gives light status bar content.
    EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::LightContent);
    a->hideStatusBar = true;
    a->setNeedsStatusBarAppearanceUpdate();
    EXPECT_TRUE(Application::shared().isStatusBarHidden());
    // A hidden status bar has an empty frame, so the navigation bar moves to y = 0 instead of
    // sitting below it.
    EXPECT_EQ(Application::shared().statusBarFrame(), Rect{});
    EXPECT_EQ(driver->frameInWindow(*nav->navigationBar()), (Rect{0, 0, 320, 44})) << "the bar moves up into its place";
}

// ---- Application life cycle.

class AppDelegateProbe : public ApplicationDelegate {
public:
    explicit AppDelegateProbe(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void didBecomeActive(Application&) override { log_->push_back("delegate:didBecomeActive"); }
    void willResignActive(Application&) override { log_->push_back("delegate:willResignActive"); }
    void didEnterBackground(Application&) override { log_->push_back("delegate:didEnterBackground"); }
    void willEnterForeground(Application&) override { log_->push_back("delegate:willEnterForeground"); }
    bool openURL(Application&, const std::string& url, const std::string&) override {
        log_->push_back("delegate:open " + url);
        return true;
    }

private:
    std::shared_ptr<Log> log_;
};

using ApplicationState_ = ControllerFixture;

TEST_F(ApplicationState_, ABlockedMainThreadLetsTheHostEndTheApp) {
    auto& app = Application::shared();
    std::vector<double> waits;
    bool closeDuringTheWait = false;
    // The handler's return value says whether to keep running; false marks termination as
    // requested.
    app.setBlockedWaitHandler([&](double seconds) {
        waits.push_back(seconds);
        return !closeDuringTheWait;
    });

    // On the manual clock the time passes there; the host's wait is not needed.
    const double before = clock->uptime();
    // With a manual clock installed the wait is taken by advancing that clock, and the handler is
    // not called.
    app.blockMainThread(3);
    EXPECT_DOUBLE_EQ(clock->uptime() - before, 3);
    EXPECT_TRUE(waits.empty());

    // On the system clock the host waits, its window kept alive.
    ManualClock::uninstall();
    app.blockMainThread(3);
    EXPECT_EQ(waits, (std::vector<double>{3}));
    EXPECT_FALSE(app.isTerminationRequested());
    closeDuringTheWait = true;
    app.blockMainThread(3);
    EXPECT_TRUE(app.isTerminationRequested()) << "the window was closed during the wait";
    // A zero wait does not call the handler at all.
    app.blockMainThread(0);
    EXPECT_EQ(waits.size(), 2u) << "nothing to wait for";

    app.reset();
    EXPECT_FALSE(app.isTerminationRequested());
    // Reinstalled because TearDown advances and uninstalls a manual clock, as after every other
    // test.
    clock = ManualClock::install(Date{1'000'000});
}

TEST_F(ApplicationState_, BackgroundAndForegroundTellTheDelegateThenPost) {
    auto& app = Application::shared();
    app.setDelegate(std::make_shared<AppDelegateProbe>(log));
    ObserverSet observers;
    for (auto name : {kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                      kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification})
        observers.observe(name, [this](const Notification& n) { log->push_back(n.name); });

    // For each step the delegate hears first, then the notification is posted.
    controllers->enterBackground();
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    EXPECT_EQ(take(), (Log{"delegate:willResignActive", std::string(kApplicationWillResignActiveNotification),
                           "delegate:didEnterBackground", std::string(kApplicationDidEnterBackgroundNotification)}));
    // Entering the background again is a no-op.
    controllers->enterBackground();
    EXPECT_TRUE(take().empty()) << "already there";
    controllers->enterForeground();
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    EXPECT_EQ(take(), (Log{"delegate:willEnterForeground", std::string(kApplicationWillEnterForegroundNotification),
                           "delegate:didBecomeActive", std::string(kApplicationDidBecomeActiveNotification)}));

    // An unknown scheme is refused until it is added as openable; http is accepted without that,
    // and only accepted URLs are recorded.
    EXPECT_FALSE(app.openURL("mqqapi://share"));
    app.addOpenableScheme("mqqapi");
    EXPECT_TRUE(app.openURL("mqqapi://share"));
    EXPECT_TRUE(app.openURL("http://example.org:9004/Download"));
    EXPECT_EQ(app.openedURLs().size(), 2u);
    // An incoming URL goes to the delegate's openURL, whose true result is returned.
    EXPECT_TRUE(app.handleOpenURL("wx1234://pay"));
    EXPECT_EQ(take(), (Log{"delegate:open wx1234://pay"}));
}

}  // namespace
