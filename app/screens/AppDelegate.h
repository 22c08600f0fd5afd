#pragma once
// The application delegate: launches the app in its fixed order (database table,
// session restore and first screen, sharing and push registration), swaps the
// root screen on the sign-in and sign-out notifications, and turns pushes, URLs
// handed back and share responses into app-wide notifications. Main thread only.

#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/services/QQService.h"
#include "platform/services/WeChatService.h"
#include "platform/services/WeiboService.h"
#include "platform/ui/Application.h"

namespace platform {
class Database;
class Error;
}  // namespace platform
namespace platform::ui {
class Window;
}

namespace app {

class SoundEffect;

// Object: the push's user-info dictionary.
inline constexpr const char* AppDelegateDidReceiveRemoteNotification = "AppDelegateDidReceiveRemoteNotification";
// No object: a QQ or WeChat share succeeded.
inline constexpr const char* AppDelegateDidShare3rdPartNotification = "AppDelegateDidShare3rdPartNotification";
// Launch options: the push the app was launched from.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "RemoteNotification";

class AppDelegate : public platform::ui::ApplicationDelegate,
                    public platform::services::WeChatServiceDelegate,
                    public platform::services::QQServiceDelegate,
                    public platform::services::WeiboServiceDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    // The launch pause in seconds. With a manual clock installed the pause passes
    // on that clock; otherwise the setting "LaunchPause" may shorten it (benchmark).
    static constexpr double kLaunchPause = 3.0;

    static std::shared_ptr<AppDelegate> create() { return std::make_shared<AppDelegate>(); }
    AppDelegate();
    ~AppDelegate() override;

    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    platform::Database* db() const { return db_.get(); }
    const std::shared_ptr<SoundEffect>& soundEffect() const { return soundEffect_; }

    // ---- Launch (didFinishLaunching) and its steps.
    bool didFinishLaunching(platform::ui::Application& application, const platform::Value& launchOptions) override;
    void initDB();
    void initApp(platform::ui::Application& application, const platform::Value& launchOptions);
    void initShare(platform::ui::Application& application, const platform::Value& launchOptions);
    void initPush(platform::ui::Application& application, const platform::Value& launchOptions);

    // ---- Root switching.
    void loginCallback(const platform::Notification& notification);
    void logoutCallback(const platform::Notification& notification);

    // ---- Life cycle.
    void didBecomeActive(platform::ui::Application& application) override;

    // ---- Push (the host and tests deliver these).
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::ui::Application& application,
                                                          const platform::Bytes& deviceToken);
    void didFailToRegisterForRemoteNotificationsWithError(platform::ui::Application&, const platform::Error&) {}
    void didReceiveRemoteNotification(platform::ui::Application& application, const platform::Value& userInfo);
    void didReceiveLocalNotification(platform::ui::Application&, const platform::ui::LocalNotification&) {}

    // ---- URL hand-back: to the QQ interface, the QQ sign-in object, WeChat and
    // Weibo, each claiming only URLs of its own scheme. Always true.
    bool openURL(platform::ui::Application& application, const std::string& url,
                 const std::string& sourceApplication) override;
    bool handleOpenURL(platform::ui::Application& application, const std::string& url);

    // ---- Sharing-library responses.
    void onWeChatResponse(const platform::services::WeChatResponse& response) override;
    void onQQResponse(const platform::services::QQResponse& response) override;

    // The session cache's file name in AppFiles: "LoginCache<CFBundleVersion>.plist".
    static std::string sessionCacheFileName();
    // The WeChat app id: the setting "WeChatAppId", by default the vendor prefix
    // and "c07d3e94f1b6a25e".
    static std::string weChatAppId();
    static std::string qqAppId();      // setting "QQAppId", "5820917364"
    static std::string weiboAppKey();  // setting "WeiboAppKey", "615907193"

private:
    void showRoot(const char* storyboard);

    std::shared_ptr<platform::ui::Window> window_;
    std::unique_ptr<platform::Database> db_;
    std::shared_ptr<SoundEffect> soundEffect_;
    platform::NotificationCenter::Token loginToken_{};
    platform::NotificationCenter::Token logoutToken_{};
};

}  // namespace app
