// Start-up and the application delegate: launch order, the database table, the
// first screen from the session cache, root swaps on sign-in and sign-out,
// pushes, share responses and URLs handed back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/screens/LoginViewController.h"
#include "app/screens/SideslipViewController.h"
#include "app/screens/SoundEffect.h"
#include "core/FileManagerUtils.h"
#include "core/ServerReply.h"
#include "core/UserService.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBarButton.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "tests/app_screens/PictureChecks.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"

namespace ps = platform::services;
namespace pui = platform::ui;
using platform::Value;

namespace {

// Runs a shell command and returns all it wrote to standard output, read in 256-byte chunks. If
// popen fails the result is empty, so a comparison against it fails instead of crashing.
std::string runTool(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A small signed-in session with a username, user id, profile and an empty group list. Written to
// the cache, it makes a launch choose the drawer.
Value demoSession() {
    return Value::dictionary({
        {"ValidationUsername", "parent"},
        {"UserID", 1003},
        {"Profile", Value::dictionary({{"UserID", 1003}, {"DisplayName", "小明妈妈"}})},
        {"UserGroups", Value::array()},
    });
}

class StartupTest : public ScreensFixture {
protected:
    // Writes the session cache of the current bundle version, as sign-in would.
    void writeCache(const Value& session) {
        // A deep changeable copy is written through the manager, and the manager is then emptied.
        // The launch that follows can therefore only get the session by reading the cache file
        // back.
        app::SharedManager::manager().setValues(session.deepMutableCopy());
        ASSERT_TRUE(app::SharedManager::manager().writeSessionCache());
        app::SharedManager::manager().setValues(Value::dictionary());
    }
    // Sign-in counts as shown only when the sign-in text is on screen and the root is not the
    // drawer; both conditions are required.
    bool onLogin() const {
        return driver->findByText("登录") != nullptr &&
               !std::dynamic_pointer_cast<app::SideslipViewController>(window->rootViewController());
    }
    bool onDrawer() const {
        return std::dynamic_pointer_cast<app::SideslipViewController>(window->rootViewController()) != nullptr;
    }
};

TEST_F(StartupTest, FirstStartShowsSignInAndCreatesTheReadFlagTable) {
    // The fixture's clock is read before launch, so the difference afterwards shows that launch
    // advanced it by at least kLaunchPause.
    const double before = clock->uptime();
    launchApp();
    // The 3 s pause passed on the clock.
    EXPECT_GE(clock->uptime() - before, app::AppDelegate::kLaunchPause);
    EXPECT_TRUE(onLogin()) << driver->dump();
    EXPECT_TRUE(window->isKeyWindow());
    // With no cache, the shared values after launch are an empty dictionary that can still be
    // changed.
    EXPECT_EQ(app::SharedManager::manager().values().count(), 0u);
    EXPECT_TRUE(app::SharedManager::manager().values().isChangeable());

    // The table is read with the sqlite3 command-line tool from the documents folder. The expected
    // text must match the stored CREATE statement exactly, spacing and trailing newline included.
    const std::string db = platform::sandbox::join(platform::sandbox::documents(), "CoreDatabase.db");
    EXPECT_EQ(runTool("sqlite3 '" + db + "' '.schema MessageReadFlag'"),
              "CREATE TABLE MessageReadFlag(TypeID integer , MessageID integer);\n");

    // Sharing and push registration with the app's ids.
    EXPECT_EQ(ps::QQService::shared().appId(), "5820917364");
    EXPECT_EQ(ps::WeChatService::shared().appId(), "wxc07d3e94f1b6a25e");
    EXPECT_EQ(ps::WeiboService::shared().appKey(), "615907193");
    EXPECT_TRUE(ps::WeiboService::shared().debugMode());
    auto& application = pui::Application::shared();
    EXPECT_TRUE(application.isRegisteredForRemoteNotifications());
    EXPECT_EQ(application.userNotificationTypes(), 7u);
    EXPECT_FALSE(application.isStatusBarHidden());
    // The delegate loads its push sound during launch; a nonzero id shows the bundle file was
    // found.
    ASSERT_TRUE(delegate->soundEffect());
    EXPECT_NE(delegate->soundEffect()->soundID(), 0u);  // pushmsg.caf loaded

    // Bar looks.
    auto& nav = pui::NavigationBar::appearance();
    // The global bar appearance is set at launch: an opaque black navigation bar, its tint
    // colours, and tab titles red when selected and grey otherwise.
    EXPECT_EQ(nav.translucent, false);
    EXPECT_EQ(nav.barStyle, pui::BarStyle::Black);
    EXPECT_EQ(nav.barTintColor, pui::Color::rgb255(48, 47, 52));
    EXPECT_EQ(nav.tintColor, pui::Color::fromWhite(223.0 / 255.0));
    EXPECT_EQ(pui::TabBarItem::appearance().selectedTitleTextAttributes->foregroundColor,
              pui::Color::rgb255(208, 7, 17));
    EXPECT_EQ(pui::TabBarItem::appearance().normalTitleTextAttributes->foregroundColor,
              pui::Color::rgb255(152, 152, 152));
}

TEST_F(StartupTest, LaunchStepsRunInOrder) {
    // A stand-in sign-in storyboard sees the world as it is when the root is made.
    struct Seen {
        double pause = -1;
        // Each field starts at the opposite of its expected result, so a factory that never runs
        // fails every check.
        bool table = false, shareRegistered = true, pushRegistered = true;
    };
    auto seen = std::make_shared<Seen>();
    const double start = clock->uptime();
    // Registering the Login storyboard factory makes the test's closure run at the moment launch
    // builds the sign-in root, so it records the state of the world at that point.
    pui::InterfaceFiles::registerStoryboard("Login", [seen, start, this](pui::Storyboard&) {
        seen->pause = clock->uptime() - start;
        platform::Database db(platform::sandbox::join(platform::sandbox::documents(), "CoreDatabase.db"));
        seen->table = db.open() && db.tableExists("MessageReadFlag");
        seen->shareRegistered = ps::QQService::shared().hasOAuth() || ps::WeChatService::shared().isRegistered();
        seen->pushRegistered = pui::Application::shared().isRegisteredForRemoteNotifications();
        return std::make_shared<pui::ViewController>();
    });
    launchApp();
    // When the root was built, the pause had passed and the table existed, but neither sharing nor
    // push registration had happened yet. QQ OAuth is present once launch returns, so registration
    // runs after the root is made.
    EXPECT_GE(seen->pause, app::AppDelegate::kLaunchPause);
    EXPECT_TRUE(seen->table);
    EXPECT_FALSE(seen->shareRegistered);
    EXPECT_FALSE(seen->pushRegistered);
    EXPECT_TRUE(ps::QQService::shared().hasOAuth());
}

TEST_F(StartupTest, TheSessionCacheChoosesTheDrawer) {
    writeCache(demoSession());
    launchApp();
    EXPECT_TRUE(onDrawer());
    const Value& values = app::SharedManager::manager().values();
    // The drawer, the username and the nested profile all come back from the cache file alone.
    EXPECT_EQ(values.get("ValidationUsername").string(), "parent");
    EXPECT_EQ(values.get("Profile").get("DisplayName").string(), "小明妈妈");
    // Restored changeable at every level.
    EXPECT_TRUE(values.isChangeable());
    EXPECT_TRUE(values.get("Profile").isChangeable());
    EXPECT_TRUE(values.get("UserGroups").isChangeable());
}

TEST_F(StartupTest, ASignedInUserFindsTheDrawerAfterARestart) {
    launchApp();
    auto fields = driver->findAllOfType<pui::TextField>();
    ASSERT_GE(fields.size(), 2u) << driver->dump();
    // The first two text fields take the username and then the password.
    driver->tap(*fields[0]);
    pui::typeText(*driver, "parent");
    driver->tap(*fields[1]);
    pui::typeText(*driver, "123456");
    std::shared_ptr<pui::Button> signIn;
    // Several views can carry the sign-in text; the loop keeps the last one that is a Button.
    for (auto& v : driver->findAllByText("登录"))
        if (auto b = std::dynamic_pointer_cast<pui::Button>(v)) signIn = b;
    ASSERT_TRUE(signIn);
    driver->tap(*signIn);
    ASSERT_TRUE(waitFor([&] { return onDrawer(); })) << driver->dump();
    // Exactly one Login request is sent, and the drawer opens with three tab buttons.
    EXPECT_EQ(server().requests("Login").size(), 1u);
    EXPECT_EQ(driver->findAllOfType<pui::TabBarButton>().size(), 3u);

    // The process ends; the next one starts from the cache alone.
    pui::Application::shared().setDelegate(nullptr);
    delegate.reset();
    app::SharedManager::manager().setValues(Value::dictionary());
    pui::Application::shared().reset();
    server().clearRequests();
    launchApp();
    EXPECT_TRUE(onDrawer());
    EXPECT_EQ(app::SharedManager::manager().values().get("ValidationUsername").string(), "parent");
    EXPECT_TRUE(server().requests("Login").empty());
}

TEST_F(StartupTest, TheFirstFrameAfterARestartShowsTheTabBarInTheAppsColours) {
    // A member of a class: the message tab is selected from the start.
    Value session = demoSession();
    // One group with role 1 makes the message tab, index 0, the one selected at start.
    session.set("UserGroups", Value::array({Value::dictionary({{"UserGroupID", 11}, {"UserGroupRoleID", 1}})}));
    // Signed in for real: a session without its password is answered 10000 by the
    // message tab's first request, which signs out before any later frame.
    session.set("ValidationPassword", "123456");
    writeCache(session);
    launchApp();
    ASSERT_TRUE(onDrawer());
    // The frame is captured right after launch, before any later settling, so the checks apply to
    // the first picture shown.
    const auto frame = picture::frameOf(*window);
    const auto buttons = driver->findAllOfType<pui::TabBarButton>();
    ASSERT_EQ(buttons.size(), 3u);
    const auto red = pui::Color::rgb255(208, 7, 17), grey = pui::Color::rgb255(152, 152, 152);
    const auto systemBlue = pui::Color::rgb255(0, 122, 255);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(i);
        const auto title = driver->frameInWindow(*buttons[i]->titleLabel());
        const auto icon = driver->frameInWindow(*buttons[i]->imageView());
        // Button 0 is selected and must draw in red; the others draw in grey. None may show system
        // blue, and unselected icons must contain no red.
        const auto& on = i == 0 ? red : grey;
        EXPECT_GT(picture::countNear(frame, title, on), 10) << "the title in its state's colour";
        EXPECT_EQ(picture::countNear(frame, title, systemBlue), 0);
        EXPECT_GT(picture::countNear(frame, icon, on), 40) << "the tab's own picture for its state";
        if (i != 0) {
            EXPECT_EQ(picture::countNear(frame, icon, red), 0);
        }
    }
    // The restored session is a whole one: the tab's first requests are answered
    // as the signed-in user's, and the drawer stays.
    ASSERT_TRUE(waitFor([&] { return !server().requests().empty(); }));
    // Every request the tab sends is answered with a code other than 10000, so the restored
    // session is not signed out.
    for (const auto& r : server().requests()) EXPECT_NE(r.resultCode, 10000) << r.endpoint;
    EXPECT_TRUE(onDrawer());
}

// With BundleVersion set to 99, launch looks for another version's cache. The file written for the
// current version is neither read nor deleted.
TEST_F(StartupTest, AnotherVersionsCacheIsIgnoredAndKept) {
    writeCache(demoSession());
    const std::string oldCache = app::SharedManager::sessionCachePath();
    platform::settings::set("BundleVersion", "99");
    launchApp();
    EXPECT_TRUE(onLogin());
    EXPECT_EQ(app::SharedManager::manager().values().count(), 0u);
    EXPECT_TRUE(std::filesystem::exists(oldCache));
}

TEST_F(StartupTest, AnUnreadableCacheCountsAsAbsent) {
    // The three contents are an empty file, text that is not a property list, and a property list
    // whose root is an array. Each leaves an empty dictionary and shows sign-in. The delegate is
    // dropped at the end of each pass so the next launch starts fresh.
    for (const char* content : {"", "not a property list", "<?xml version=\"1.0\"?><plist><array/></plist>"}) {
        std::ofstream(app::SharedManager::sessionCachePath(), std::ios::trunc) << content;
        launchApp();
        EXPECT_TRUE(onLogin()) << "cache: " << content;
        EXPECT_TRUE(app::SharedManager::manager().values().isDictionary());
        EXPECT_EQ(app::SharedManager::manager().values().count(), 0u);
        pui::Application::shared().setDelegate(nullptr);
        delegate.reset();
    }
}

TEST_F(StartupTest, SignInAndSignOutSwapTheRoot) {
    launchApp();
    ASSERT_TRUE(onLogin());
    // Signed in as sign-in leaves it: the message tab asks the server at once, and a
    // session the server refuses would be signed out again.
    Value session = demoSession();
    session.set("ValidationPassword", "123456");
    app::SharedManager::manager().setValues(session.deepMutableCopy());
    auto& center = platform::NotificationCenter::defaultCenter();
    // The login notification replaces the root with a drawer. Posting it again builds a new drawer
    // rather than keeping the first one.
    center.post(app::LoginViewControllerLoginNotification);
    driver->settle();
    EXPECT_TRUE(onDrawer());
    auto firstDrawer = window->rootViewController();
    center.post(app::LoginViewControllerLoginNotification);
    driver->settle();
    EXPECT_NE(window->rootViewController(), firstDrawer);  // a fresh tree each time
    EXPECT_TRUE(onDrawer());
}

// Only an object equal to the integer 1, signed or unsigned, raises the password alert. An absent
// object, 0, 2 and the text "1" sign out silently. Every case empties the values, removes the
// cache and shows sign-in.
TEST_F(StartupTest, SignOutAlertOnlyForObjectOne) {
    struct Case {
        const char* name;
        Value object;
        bool alert;
    } cases[] = {
        {"one", Value(1), true},   {"unsigned one", Value(1u), true}, {"none", Value(), false},
        {"zero", Value(0), false}, {"two", Value(2), false},          {"text", Value("1"), false},
    };
    for (const auto& c : cases) {
        writeCache(demoSession());
        launchApp();
        ASSERT_TRUE(onDrawer()) << c.name;
        // Tags and an alias are set first, so the alert branch can show that a forced sign-out
        // clears them.
        ps::PushService::shared().setTagsAndAlias({"Platform", "G1"}, "ID1003");
        // This copy's count later drops to 0, which shows it shares the manager's dictionary
        // instead of holding a snapshot of it.
        const Value session = app::SharedManager::manager().values();

        platform::NotificationCenter::defaultCenter().post(app::LoginViewControllerLogoutNotification, c.object);
        driver->settle();

        auto alert = pui::AlertView::visibleAlert();
        EXPECT_EQ(alert != nullptr, c.alert) << c.name;
        if (alert) {
            EXPECT_EQ(alert->title(), "安全提示");
            EXPECT_EQ(alert->message(), "您的密码已经被修改，请重新登录.");
            EXPECT_EQ(alert->numberOfButtons(), 1);
            EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
            // A forced sign-out leaves no push address behind.
            EXPECT_TRUE(ps::PushService::shared().alias().empty());
            EXPECT_TRUE(ps::PushService::shared().tags().empty());
            // Dismissing the alert and advancing the clock one second lets the sign-in root take
            // over.
            alert->dismissWithClickedButtonIndex(0, false);
            driver->advance(1);
        }
        // The same dictionary, emptied; the cache is gone; sign-in shows.
        EXPECT_TRUE(app::SharedManager::manager().values().isIdentical(session)) << c.name;
        EXPECT_EQ(session.count(), 0u) << c.name;
        EXPECT_FALSE(app::FileManagerUtils::fileExistsAtAppFiles(app::AppDelegate::sessionCacheFileName())) << c.name;
        EXPECT_TRUE(onLogin()) << c.name;

        pui::Application::shared().setDelegate(nullptr);
        delegate.reset();
    }
}

TEST_F(StartupTest, TwoSignOutsInARowLeaveAFreshSignIn) {
    launchApp();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Two sign-outs are posted with no settle between them. The second still builds a new sign-in
    // root, and with no object no alert appears.
    center.post(app::LoginViewControllerLogoutNotification);
    auto first = window->rootViewController();
    center.post(app::LoginViewControllerLogoutNotification);
    driver->settle();
    EXPECT_NE(window->rootViewController(), first);
    EXPECT_TRUE(onLogin());
    EXPECT_EQ(pui::AlertView::visibleAlert(), nullptr);
}

TEST_F(StartupTest, AnyEndpointAnswering10000SignsOut) {
    writeCache(demoSession());
    launchApp();
    ASSERT_TRUE(onDrawer());
    // The "*" key makes every endpoint answer 10000. A request from a new UserService, not tied to
    // any screen, is enough to bring up the sign-out alert.
    server().forceResultCode("*", 10000);
    auto service = app::UserService::create();
    service->getUserInfoListWithUserIDList(Value::array({Value(1001)}));
    ASSERT_TRUE(waitFor([] { return pui::AlertView::visibleAlert() != nullptr; }));
    EXPECT_EQ(pui::AlertView::visibleAlert()->title(), "安全提示");
    pui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
    driver->advance(1);
    EXPECT_TRUE(onLogin());
    EXPECT_EQ(app::SharedManager::manager().values().count(), 0u);
}

TEST_F(StartupTest, PushesInTheForegroundAndTheBackground) {
    launchApp();
    auto& application = pui::Application::shared();
    servertest::NotificationLog posted(app::AppDelegateDidReceiveRemoteNotification);
    const Value push =
        Value::dictionary({{"aps", Value::dictionary({{"alert", "新的班级通知"}, {"badge", 1}})}, {"Type", 3}});

    // In the foreground, a push becomes a local notification whose body is the aps alert text and
    // whose action is "Read Message", and the push sound plays.
    delegate->didReceiveRemoteNotification(application, push);
    ASSERT_EQ(application.presentedLocalNotifications().size(), 1u);
    EXPECT_EQ(application.presentedLocalNotifications()[0].alertBody, "新的班级通知");
    EXPECT_EQ(application.presentedLocalNotifications()[0].alertAction, "Read Message");
    EXPECT_EQ(ps::playedSystemSounds(), (std::vector<ps::SystemSoundID>{delegate->soundEffect()->soundID()}));

    // No alert text: an empty body.
    delegate->didReceiveRemoteNotification(application, Value::dictionary({{"Type", 1}}));
    ASSERT_EQ(application.presentedLocalNotifications().size(), 2u);
    EXPECT_EQ(application.presentedLocalNotifications()[1].alertBody, "");

    // In the background, a push adds no local notification. Only two sounds were played across the
    // three pushes.
    application.enterBackground();
    delegate->didReceiveRemoteNotification(application, push);
    EXPECT_EQ(application.presentedLocalNotifications().size(), 2u);
    EXPECT_EQ(ps::playedSystemSounds().size(), 2u);

    // Every push is forwarded and posted with its user info.
    EXPECT_EQ(ps::PushService::shared().handledNotifications().size(), 3u);
    ASSERT_EQ(posted.objects().size(), 3u);
    EXPECT_TRUE(posted.objects()[0].isIdentical(push));
    EXPECT_TRUE(posted.objects()[2].isIdentical(push));
}

TEST_F(StartupTest, BadgeAndLocalNotifications) {
    auto& application = pui::Application::shared();
    application.setApplicationIconBadgeNumber(5);
    // Launching with a remote notification in the options clears the badge from 5 to 0. Becoming
    // active again clears both the badge and any scheduled local notifications.
    launchApp(Value::dictionary(
        {{app::kLaunchOptionsRemoteNotificationKey, Value::dictionary({{"aps", Value::dictionary()}})}}));
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);

    application.resignActive();
    application.setApplicationIconBadgeNumber(3);
    application.scheduleLocalNotification({"later", "", "", {}});
    application.becomeActive();
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(application.scheduledLocalNotifications().empty());
}

TEST_F(StartupTest, LaunchWithoutAPushKeepsTheBadge) {
    pui::Application::shared().setApplicationIconBadgeNumber(5);
    launchApp();
    // Without the remote-notification launch key, the badge set before launch stays at 5.
    EXPECT_EQ(pui::Application::shared().applicationIconBadgeNumber(), 5);
}

TEST_F(StartupTest, DeviceTokenBecomesLowerCaseHex) {
    launchApp();
    // Each byte becomes two lowercase hex digits with leading zeros kept, and the zero byte does
    // not end the text: 0a, BC, 00, ff gives "0abc00ff". The push service receives the raw bytes.
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(pui::Application::shared(), {0x0a, 0xBC, 0x00, 0xff});
    EXPECT_EQ(app::SharedManager::manager().values().get("DeviceToken").string(), "0abc00ff");
    EXPECT_EQ(ps::PushService::shared().deviceToken(), (platform::Bytes{0x0a, 0xBC, 0x00, 0xff}));
}

TEST_F(StartupTest, ShareResponsesPostOnlyOnSuccess) {
    launchApp();
    servertest::NotificationLog shared(app::AppDelegateDidShare3rdPartNotification);
    // With the delegate set, WeChat responses reach the app delegate.
    ps::WeChatService::shared().setDelegate(delegate);
    // WeChat error -2 and QQ results "1" and "" post nothing. Only WeChat 0 and QQ "0" post, and
    // the posted object is absent.
    ps::WeChatService::shared().deliverResponse({-2, "", 0});
    ps::QQService::shared().deliverResponse({"1", "", 0});
    ps::QQService::shared().deliverResponse({"", "", 0});
    EXPECT_EQ(shared.objects().size(), 0u);
    ps::WeChatService::shared().deliverResponse({0, "", 0});
    ps::QQService::shared().deliverResponse({"0", "", 0});
    ASSERT_EQ(shared.objects().size(), 2u);
    EXPECT_TRUE(shared.objects()[0].isAbsent());
}

TEST_F(StartupTest, UrlsGoBackToTheLibraryOfTheirScheme) {
    launchApp();
    auto& application = pui::Application::shared();
    servertest::NotificationLog shared(app::AppDelegateDidShare3rdPartNotification);
    struct Case {
        const char* url;
        int qq, wechat, weibo, posts;
    } cases[] = {
        {"wxc07d3e94f1b6a25e://platformId=wechat?errCode=0", 0, 1, 0, 1},
        {"wxc07d3e94f1b6a25e://platformId=wechat?errCode=-2", 0, 1, 0, 0},
        {"QQ15AF42674://response_from_qq?result=0", 1, 0, 0, 1},
        {"tencent5820917364://qzapp/mqzone/0", 1, 0, 0, 0},
        {"wb615907193://response", 0, 0, 1, 0},
        {"evil://wxc07d3e94f1b6a25e?errCode=0", 0, 0, 0, 0},
        {"http://example.invalid/?result=0", 0, 0, 0, 0},
    };
    // Each URL is routed by its scheme to at most one library. Posts happen only for responses
    // carrying a success result. A known id that appears outside the scheme, or a web URL, is
    // claimed by no library and posts nothing.
    for (const auto& c : cases) {
        // The counts are taken before each URL, so each case checks only the change it caused.
        const auto qq = ps::QQService::shared().handledURLs().size();
        const auto wx = ps::WeChatService::shared().handledURLs().size();
        const auto wb = ps::WeiboService::shared().handledURLs().size();
        const auto posts = shared.objects().size();
        // Always answered yes, whoever claims it.
        EXPECT_TRUE(application.handleOpenURL(c.url, "com.example.source")) << c.url;
        EXPECT_EQ(ps::QQService::shared().handledURLs().size() - qq, std::size_t(c.qq)) << c.url;
        EXPECT_EQ(ps::WeChatService::shared().handledURLs().size() - wx, std::size_t(c.wechat)) << c.url;
        EXPECT_EQ(ps::WeiboService::shared().handledURLs().size() - wb, std::size_t(c.weibo)) << c.url;
        EXPECT_EQ(shared.objects().size() - posts, std::size_t(c.posts)) << c.url;
    }
}

}  // namespace
