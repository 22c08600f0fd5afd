/*
 * Launch runs as one chain on the main thread: the launch pause, a window over the main screen,
 * the database table, session restore with the first storyboard, the sharing services, then push
 * registration, and only then is the window made key and visible. Sign-in and sign-out
 * notifications, observed through weak bindings to this delegate, swap the window's root between
 * the "Sideslip" and "Login" storyboards through showRoot. Pushes, handed-back URLs and share
 * responses go to the platform services and are re-posted as app-wide notifications. initApp,
 * initShare and handleOpenURL call shared_from_this, so the delegate must already be owned by a
 * shared_ptr, as create gives.
 */
#include "app/screens/AppDelegate.h"

#include "app/screens/LoginViewController.h"
#include "app/screens/SoundEffect.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/FileManagerUtils.h"
#include "core/HexUtils.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "live/engine/screens/AVFileRecorderViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Settings.h"
#include "platform/services/PushService.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/Locations.h"

namespace app {

namespace ui = platform::ui;
namespace services = platform::services;

namespace {

// The notification types mask: badge, sound and alert.
constexpr unsigned kNotificationTypes = 7;

// The phone system's version the app behaves as (the setting "SystemVersion");
// the desktop's own kernel release says nothing about that.
int systemMajorVersion() { return static_cast<int>(platform::settings::number("SystemVersion", 8.0)); }

// The launch blocks the main thread; on a manual clock the time passes there.
// The system meanwhile shows the launch picture and may end the app.
void launchPause(ui::Application& application) {
    // Only a clock whose dynamic type is ManualClock forces the fixed kLaunchPause. Any other
    // clock takes the "LaunchPause" setting, which itself defaults to kLaunchPause, so with no
    // setting both paths pause 3 seconds.
    const bool manual = dynamic_cast<platform::ManualClock*>(&platform::Clock::current()) != nullptr;
    application.blockMainThread(manual ? AppDelegate::kLaunchPause
                                       : platform::settings::number("LaunchPause", AppDelegate::kLaunchPause));
}

}  // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// The bundle version is part of the name: with version 2.1 the file is "LoginCache2.1.plist", and
// initApp looks only for that name.
std::string AppDelegate::sessionCacheFileName() {
    return platform::stringWithFormat("LoginCache%@.plist", {platform::Value(platform::bundle::version())});
}

// Each identifier is the setting when present, else the built-in default; initShare registers the
// services with these values.
std::string AppDelegate::weChatAppId() { return platform::settings::string("WeChatAppId", "wxc07d3e94f1b6a25e"); }
std::string AppDelegate::qqAppId() { return platform::settings::string("QQAppId", "5820917364"); }
std::string AppDelegate::weiboAppKey() { return platform::settings::string("WeiboAppKey", "615907193"); }

bool AppDelegate::didFinishLaunching(ui::Application& application, const platform::Value& launchOptions) {
    // No uncaught-exception handler is installed: one that does nothing changes nothing.
    // The common views learn where the server and the app's files are from the app.
    ::ui::setLocations(
        {[] { return AppServerBase(); }, [](std::string_view name) { return CommonHelper::getAppFilesPath(name); }});
    // The chat's HD button and the source sheet record through the engine's recorder.
    live::engine::AVFileRecorderViewController::installAsRecorderScreen();
    // The pause comes before anything is built, so the window does not exist yet while the main
    // thread is blocked.
    launchPause(application);
    // The window must exist before initApp, whose showRoot sets its root view controller.
    window_ = ui::Window::create(ui::Screen::main().bounds());
    initDB();
    initApp(application, launchOptions);
    initShare(application, launchOptions);
    initPush(application, launchOptions);
    window_->makeKeyAndVisible();
    return true;
}

void AppDelegate::initDB() {
    db_ = CommonHelper::database();
    // With no database, or one that fails to open, the table is skipped and launch goes on.
    if (!db_ || !db_->open()) return;
    // IF NOT EXISTS lets this run on every launch; the connection is closed again right after.
    db_->executeUpdate("CREATE TABLE IF NOT EXISTS MessageReadFlag(TypeID integer , MessageID integer)");
    db_->close();
}

void AppDelegate::initApp(ui::Application& application, const platform::Value&) {
    // A cache that exists but cannot be read counts as absent: the user signs in
    // again instead of landing in the drawer with an empty session.
    bool signedIn = false;
    // Restore is tried only when the cache file exists; its result alone picks the first
    // storyboard.
    if (FileManagerUtils::fileExistsAtAppFiles(sessionCacheFileName()))
        signedIn = SharedManager::manager().restoreSessionCache();
    // Without a restored session the values must still be a dictionary so keys can be set into it;
    // a dictionary already there is kept as is.
    if (!signedIn && !SharedManager::manager().values().isDictionary())
        SharedManager::manager().setValues(platform::Value::dictionary());
    // Restored session gives "Sideslip"; a missing or unreadable cache gives "Login".
    showRoot(signedIn ? "Sideslip" : "Login");

    auto& center = platform::NotificationCenter::defaultCenter();
    // The centre gets the delegate only weakly, as owner and inside the bound callbacks, so
    // observing does not keep it alive; the destructor removes this delegate's observers.
    std::weak_ptr<void> owner = shared_from_this();
    std::weak_ptr<AppDelegate> weakSelf = shared_from_this();
    loginToken_ = center.addObserver(owner, LoginViewControllerLoginNotification,
                                     platform::bindWeak(weakSelf, &AppDelegate::loginCallback));
    logoutToken_ = center.addObserver(owner, LoginViewControllerLogoutNotification,
                                      platform::bindWeak(weakSelf, &AppDelegate::logoutCallback));

    application.setStatusBarHidden(false);
    application.setStatusBarStyle(ui::StatusBarStyle::Default);

    // The default "SystemVersion" of 8.0 counts as modern; a value such as 7.1 leaves the bars
    // translucent.
    const bool modern = systemMajorVersion() >= 8;
    auto& nav = ui::NavigationBar::appearance();
    if (modern) nav.translucent = false;
    nav.barStyle = ui::BarStyle::Black;
    nav.tintColor = ui::Color::fromWhite(223.0 / 255.0);
    nav.barTintColor = ui::Color::rgb255(48, 47, 52);
    ui::TextAttributes title;
    title.foregroundColor = ui::Color::white();
    nav.titleTextAttributes = title;

    if (modern) ui::TabBar::appearance().translucent = false;
    auto& item = ui::TabBarItem::appearance();
    ui::TextAttributes normal, selected;
    normal.foregroundColor = ui::Color::rgb255(152, 152, 152);
    selected.foregroundColor = ui::Color::rgb255(208, 7, 17);
    item.normalTitleTextAttributes = normal;
    item.selectedTitleTextAttributes = selected;
}

void AppDelegate::initShare(ui::Application&, const platform::Value&) {
    auto self = shared_from_this();
    // QQ holds this delegate weakly, so its responses reach onQQResponse only while the delegate
    // lives.
    services::QQService::shared().createOAuth(qqAppId(), std::weak_ptr<services::QQServiceDelegate>(self));
    services::WeChatService::shared().registerApp(weChatAppId());
    services::WeiboService::shared().enableDebugMode(true);
    services::WeiboService::shared().registerApp(weiboAppKey());
}

void AppDelegate::initPush(ui::Application& application, const platform::Value& launchOptions) {
    // Loaded once here and played by didReceiveRemoteNotification while active; that handler
    // checks it for null.
    soundEffect_ = SoundEffect::initWithFileName("pushmsg.caf");
    // The notification types are registered without action categories.
    application.registerUserNotificationSettings(kNotificationTypes);
    application.registerForRemoteNotifications();
    // Launched from a push, the badge is cleared; launchOptions may be nil or not a dictionary,
    // hence the type check first.
    if (launchOptions.isDictionary() && !launchOptions.get(kLaunchOptionsRemoteNotificationKey).isNil())
        application.setApplicationIconBadgeNumber(0);
}

void AppDelegate::showRoot(const char* storyboard) {
    // The old tree's first responder goes with it, keyboard included.
    if (auto fr = ui::Responder::currentFirstResponder()) fr->resignFirstResponder();
    std::shared_ptr<ui::ViewController> root;
    // A storyboard that cannot be found leaves root null, and the window is given that null root.
    if (auto board = ui::Storyboard::storyboardWithName(storyboard)) root = board->instantiateInitialViewController();
    window_->setRootViewController(std::move(root));
}

void AppDelegate::loginCallback(const platform::Notification&) { showRoot("Sideslip"); }

void AppDelegate::logoutCallback(const platform::Notification& notification) {
    // Only a numeric object equal to 1 marks a forced sign-out, which shows the alert and clears
    // the push tags and alias; any other object, or none, signs out without them.
    const bool forced = notification.object.isNumber() && notification.object.uint64Value() == 1;
    if (forced) {
        ui::AlertView::create("安全提示", "您的密码已经被修改，请重新登录.", {}, std::string("确定"))->show();
        // The user this device was tagged for is gone: no pushes meant for them.
        services::PushService::shared().setTagsAndAlias({}, "");
    }
    // Empties the same session dictionary and deletes this version's cache file.
    SharedManager::manager().clearSession();
    showRoot("Login");
}

void AppDelegate::didBecomeActive(ui::Application& application) {
    // The badge goes to 1 and then 0, so it ends at zero whatever it was, and pending local
    // notifications are cancelled.
    application.setApplicationIconBadgeNumber(1);
    application.setApplicationIconBadgeNumber(0);
    application.cancelAllLocalNotifications();
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(ui::Application&,
                                                                   const platform::Bytes& deviceToken) {
    // When the values are not a dictionary a fresh one is installed first; the token is stored
    // under "DeviceToken" as hex text and the raw bytes go to the push service.
    auto values = SharedManager::manager().values();
    if (!values.isDictionary()) {
        values = platform::Value::dictionary();
        SharedManager::manager().setValues(values);
    }
    values.set("DeviceToken", HexUtils::hexStringfromData(deviceToken));
    services::PushService::shared().registerDeviceToken(deviceToken);
}

void AppDelegate::didReceiveRemoteNotification(ui::Application& application, const platform::Value& userInfo) {
    // Only in the foreground: the sound plays and the alert text is shown at once as a local
    // notification; a missing or non-string alert gives an empty body.
    if (application.applicationState() == ui::ApplicationState::Active) {
        if (soundEffect_) soundEffect_->play();
        const platform::Value alert = userInfo.get("aps").get("alert");
        ui::LocalNotification local;
        local.soundName = "default";
        local.alertBody = alert.isString() ? alert.string() : std::string();
        local.alertAction = platform::bundle::localizedString("Read Message", "Read Message");
        application.presentLocalNotificationNow(std::move(local));
    }
    // In every application state the push reaches the push service and is re-posted with its user
    // info.
    services::PushService::shared().handleRemoteNotification(userInfo);
    platform::NotificationCenter::defaultCenter().post(AppDelegateDidReceiveRemoteNotification, userInfo);
}

bool AppDelegate::openURL(ui::Application& application, const std::string& url, const std::string&) {
    return handleOpenURL(application, url);
}

bool AppDelegate::handleOpenURL(ui::Application&, const std::string& url) {
    auto self = shared_from_this();
    // Each library claims only its own scheme, so a URL reaches one of them at most.
    services::QQService::shared().handleOpenURL(url, std::weak_ptr<services::QQServiceDelegate>(self));
    services::QQService::shared().oauthHandleOpenURL(url);
    services::WeChatService::shared().handleOpenURL(url, std::weak_ptr<services::WeChatServiceDelegate>(self));
    services::WeiboService::shared().handleOpenURL(url, std::weak_ptr<services::WeiboServiceDelegate>(self));
    // Returns true even when no service claims the URL.
    return true;
}

void AppDelegate::onWeChatResponse(const services::WeChatResponse& response) {
    // Only an error code of 0 counts as a successful share; the QQ handler instead compares its
    // result with the string "0".
    if (response.errCode == 0)
        platform::NotificationCenter::defaultCenter().post(AppDelegateDidShare3rdPartNotification);
}

void AppDelegate::onQQResponse(const services::QQResponse& response) {
    if (response.result == "0")
        platform::NotificationCenter::defaultCenter().post(AppDelegateDidShare3rdPartNotification);
}

}  // namespace app
