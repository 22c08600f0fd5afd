#pragma once
// The process's application object: its state (active, inactive, background) and
// the life-cycle notifications, the status bar, the interface orientation and the
// device's, URL opening, the icon badge, the idle timer and local notifications.
// Hosts and tests drive it (enterBackground, rotateDevice...); screens read it.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"

namespace platform::ui {

class Application;
class ViewController;
class Window;

enum class ApplicationState { Active, Inactive, Background };

// The app's delegate: every message is optional.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application&, const Value& launchOptions) { return true; }
    virtual void didBecomeActive(Application&) {}
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void willTerminate(Application&) {}
    virtual void didReceiveMemoryWarning(Application&) {}
    // A URL handed to the app by another one; answers whether it was handled.
    virtual bool openURL(Application&, const std::string& url, const std::string& sourceApplication) { return false; }
};

struct LocalNotification {
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    Value userInfo;
};

class Application {
public:
    static Application& shared();

    // Forgets everything (state, records, delegate, orientation): for tests.
    void reset();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<Window> keyWindow() const;
    std::vector<std::shared_ptr<Window>> windows() const;

    // ---- Life cycle (the host or the test driver moves it).
    ApplicationState applicationState() const { return state_; }
    // Tells the delegate and posts the launch notification; the app becomes active.
    bool finishLaunching(const Value& launchOptions = {});
    // Active -> inactive -> background, with the delegate messages and notifications.
    void enterBackground();
    // Background -> inactive -> active.
    void enterForeground();
    // A passing interruption (a call, the notification centre): active <-> inactive.
    void resignActive();
    void becomeActive();
    void terminate();
    void simulateMemoryWarning();

    // ---- The main thread blocked (the app's launch pause). The app's own work
    // waits; the system does not: a host with a window keeps it drawn and closable
    // through its handler meanwhile. On a manual clock the time passes there at
    // once; with no handler the thread sleeps.
    void blockMainThread(double seconds);
    // The host's wait: answers false when the user asked to end the app during
    // it, which ends the wait early and marks the termination as requested.
    void setBlockedWaitHandler(std::function<bool(double seconds)> handler) { blockedWait_ = std::move(handler); }
    bool isTerminationRequested() const { return terminationRequested_; }

    // ---- Status bar.
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    // 20 points across the top, or empty while hidden.
    Rect statusBarFrame() const;
    double statusBarHeight() const { return statusBarHidden_ ? 0 : kStatusBarHeight; }
    // Asks the controllers (key window's root down to the top screen) for their
    // preferred style and hiddenness; controllers call it through
    // ViewController::setNeedsStatusBarAppearanceUpdate.
    void updateStatusBarAppearance();
    static constexpr double kStatusBarHeight = 20;

    // ---- Orientation. The interface turns only when the controller in charge
    // (the top presented screen, else the key window's root) allows it.
    InterfaceOrientation statusBarOrientation() const { return interfaceOrientation_; }
    InterfaceOrientation deviceOrientation() const { return deviceOrientation_; }
    // The device turned: posts the device notification, then rotates the interface
    // when allowed (rotation hooks, windows resized, notifications; the did-rotate
    // hooks run after the rotation's duration on the clock). Answers whether the
    // interface turned.
    bool rotateDevice(InterfaceOrientation o);
    // Turns the interface to the device's orientation if the controllers now allow
    // it, or to the top screen's preferred one if the current is no longer allowed.
    void attemptRotationToDeviceOrientation();
    static constexpr double kRotationDuration = 0.3;

    // ---- URLs, badge, idle timer, network indicator.
    bool openURL(const std::string& url);
    // http, https, tel, sms and mailto, and the schemes added (apps installed).
    bool canOpenURL(const std::string& url) const;
    void addOpenableScheme(std::string scheme) { openableSchemes_.push_back(std::move(scheme)); }
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    // Hands a URL to the delegate as if another app opened it.
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = {});
    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
    bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_ = v; }

    // ---- Local and remote notification registration (recorded).
    void presentLocalNotificationNow(LocalNotification n);
    void scheduleLocalNotification(LocalNotification n);
    void cancelAllLocalNotifications();
    const std::vector<LocalNotification>& presentedLocalNotifications() const { return presentedLocal_; }
    const std::vector<LocalNotification>& scheduledLocalNotifications() const { return scheduledLocal_; }
    void registerForRemoteNotifications() { registeredForRemote_ = true; }
    bool isRegisteredForRemoteNotifications() const { return registeredForRemote_; }
    // The notification types mask (badge 1, sound 2, alert 4) last registered.
    void registerUserNotificationSettings(unsigned types) { userNotificationTypes_ = types; }
    unsigned userNotificationTypes() const { return userNotificationTypes_; }

private:
    Application() = default;
    void rotateInterface(InterfaceOrientation to, std::shared_ptr<ViewController> decider);
    std::shared_ptr<ViewController> orientationController() const;

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Active;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    InterfaceOrientation interfaceOrientation_ = InterfaceOrientation::Portrait;
    InterfaceOrientation deviceOrientation_ = InterfaceOrientation::Portrait;
    unsigned rotationGeneration_ = 0;
    std::vector<std::string> openedURLs_;
    std::vector<std::string> openableSchemes_;
    long badge_ = 0;
    bool idleTimerDisabled_ = false;
    bool networkIndicator_ = false;
    std::vector<LocalNotification> presentedLocal_;
    std::vector<LocalNotification> scheduledLocal_;
    bool registeredForRemote_ = false;
    unsigned userNotificationTypes_ = 0;
    std::function<bool(double)> blockedWait_;
    bool terminationRequested_ = false;
};

}  // namespace platform::ui
