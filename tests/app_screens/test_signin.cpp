// The sign-in screen against the testbed: what Api/Login carries, what a
// successful sign-in leaves behind (session, cache, remembered account, push
// alias and tags, notification), and that every bad outcome leaves the session
// as it was with the screen's text.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/screens/LoginUserListViewController.h"
#include "app/screens/LoginViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/app_screens/PictureChecks.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using app::LoginViewController;
using platform::Value;
using servertest::NotificationLog;
namespace pui = platform::ui;

// SetUp builds the sign-in screen but does not show it. Tests that need remembered accounts save
// them first, then call showLogin.
class SignInTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        makeScreen();
    }

    // Can be called again to replace nav and login with new instances, as the drop-down height
    // test does for each case.
    void makeScreen() {
        nav = std::dynamic_pointer_cast<pui::NavigationController>(
            pui::Storyboard::storyboardWithName("Login")->instantiateInitialViewController());
        ASSERT_TRUE(nav);
        login = std::dynamic_pointer_cast<LoginViewController>(nav->topViewController());
        ASSERT_TRUE(login);
    }

    void showLogin() { show(nav); }

    // Types into a field as a user would: a tap for the focus, then the keys.
    void typeInto(const std::shared_ptr<pui::TextField>& field, const std::string& text) {
        driver->tap(*field);
        // Clears what the field already held, so typing replaces its text rather than appending to
        // it.
        pui::clearText(*driver);
        pui::typeText(*driver, text);
    }

    void signIn(const std::string& name, const std::string& password) {
        typeInto(login->txtUsername(), name);
        typeInto(login->txtPassword(), password);
        driver->tap(*login->btnLogin());
    }

    // Until the reply has been handled: the busy overlay gave way to a message or went.
    bool waitForLogin(std::size_t n = 1) {
        // True once at least n Login requests have arrived and the HUD is either hidden or showing
        // a message. A showing HUD with an empty label is still busy.
        return waitFor([&] {
            return server().requests("Login").size() >= n &&
                   (!login->hud()->isShowing() || !login->hud()->labelText().empty());
        });
    }

    // Returns an empty string while the HUD is hidden, so a stale label from an earlier message is
    // never read.
    std::string hudText() const { return login->hud()->isShowing() ? login->hud()->labelText() : std::string(); }

    std::shared_ptr<pui::NavigationController> nav;
    std::shared_ptr<LoginViewController> login;
};

TEST_F(SignInTest, FirstScreenShowsTheSignInTitleAndHidesTheBar) {
    showLogin();
    EXPECT_TRUE(driver->findByText("登录"));
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(login->title(), "登录");
    // The remembered-accounts drop-down starts hidden.
    EXPECT_TRUE(login->userListViewController()->view()->isHidden());
    // The list hangs 44 points below the box's top, as wide as the box (its
    // height follows its rows: none remembered yet).
    const auto box = driver->frameInWindow(*login->inputContainerView());
    const auto list = login->userListViewController()->view()->frame();
    // The list's own frame is in its superview's coordinates, while the box is in window
    // coordinates. So only the width is compared across them.
    EXPECT_EQ(list.origin.y, 44);
    EXPECT_EQ(list.size.width, box.size.width);
    EXPECT_EQ(list.size.height, 0);
}

TEST_F(SignInTest, DemoAccountSignsInWithTheExactClientFieldsAndFillsTheSession) {
    // The token is seeded before sign-in so the Client field carries it, and so the test can show
    // that sign-in keeps keys it does not replace.
    app::SharedManager::manager().values().set("DeviceToken", "0a1b2c");
    NotificationLog signedIn(app::LoginViewControllerLoginNotification);
    showLogin();
    signIn("teacher", "123456");
    // The sign-in notification posting once marks the end of a successful sign-in.
    ASSERT_TRUE(waitFor([&] { return signedIn.objects().size() == 1; }));

    const auto requests = server().requests("Login");
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.field("ValidationUsername"), "teacher");
    EXPECT_EQ(r.field("ValidationPassword"), "123456");
    EXPECT_EQ(r.field("Client"),
              "iOS;" + app::CommonHelper::appName() + ";" + app::CommonHelper::appVersion() + ";0a1b2c;1;2");
    EXPECT_EQ(r.field("UUID"), "uuid");
    // A normal sign-in posts with no object.
    EXPECT_TRUE(signedIn.objects()[0].isAbsent());

    const Value& session = app::SharedManager::manager().values();
    EXPECT_EQ(app::integerForKey(session, "UserID"), 1001);
    EXPECT_EQ(app::stringForKey(session, "ValidationUsername"), "teacher");
    EXPECT_EQ(app::stringForKey(session, "ValidationPassword"), "123456");
    EXPECT_EQ(app::stringForKey(session, "DeviceToken"), "0a1b2c");  // other keys stay
    EXPECT_TRUE(session.get("Profile").isDictionary());
    EXPECT_EQ(app::stringForKey(session.get("ChatServer"), "Host"), "127.0.0.1");
    // Groups 11 (role 2) and 90 (role 1): only the first is managed.
    const Value manage = session.get("ManageUserGroups");
    // Of the two groups, only the first qualifies, so the managed list holds exactly one entry.
    ASSERT_EQ(manage.count(), 1u);
    EXPECT_EQ(app::integerForKey(manage.at(0), "UserGroupID"), 11);

    auto& push = platform::services::PushService::shared();
    EXPECT_EQ(push.alias(), "ID1001");
    // Besides Platform, the tags include a G entry for each group, 11 and 90, plus the R entries.
    EXPECT_EQ(push.tags(), (std::set<std::string>{"Platform", "G11", "G90", "R5001", "R5002"}));

    // The cache holds the session but not the password, which the keychain keeps.
    const Value cached = platform::plist::readFile(app::SharedManager::sessionCachePath());
    ASSERT_TRUE(cached.isDictionary());
    EXPECT_EQ(app::integerForKey(cached, "UserID"), 1001);
    // The password key must be absent from the cache, not merely empty.
    EXPECT_FALSE(cached.get("ValidationPassword"));
    EXPECT_EQ(platform::keychain::secret(app::SharedManager::kPasswordService, "teacher"), "123456");

    // Remembered: first in the list, its password only in the keychain store.
    const Value list = platform::UserDefaults::standard().objectForKey("LoginUserList");
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(app::stringForKey(list.at(0), "Username"), "teacher");
    EXPECT_EQ(app::stringForKey(list.at(0), "Password"), "");
    EXPECT_EQ(app::CommonHelper::rememberedPassword("teacher"), "123456");
    // Searching the raw defaults file shows the password text appears nowhere in it, not just
    // outside the Password field.
    std::ifstream prefs(platform::UserDefaults::standard().path());
    std::stringstream text;
    text << prefs.rdbuf();
    EXPECT_EQ(text.str().find("123456"), std::string::npos);
}

TEST_F(SignInTest, WithoutAPushTokenTheClientFieldCarriesTheNullWord) {
    showLogin();
    // No token is seeded in this test, so the token slot of the Client field carries "(null)".
    signIn("parent", "123456");
    ASSERT_TRUE(waitForLogin());
    EXPECT_EQ(server().requests("Login")[0].field("Client"),
              "iOS;" + app::CommonHelper::appName() + ";" + app::CommonHelper::appVersion() + ";(null);1;2");
}

TEST_F(SignInTest, PasswordsWithAmpersandOrChineseArriveIntact) {
    showLogin();
    for (const std::string password : {"a&b=c", "密码&1+2%", "p w#?"}) {
        server().clearRequests();
        login->txtUsername()->setText("teacher");
        // Setting the text directly avoids keyboard input, so each password must reach the server
        // exactly as set.
        login->txtPassword()->setText(password);
        driver->tap(*login->btnLogin());
        ASSERT_TRUE(waitForLogin()) << password;
        EXPECT_EQ(server().requests("Login")[0].field("ValidationPassword"), password);
        // Three seconds let the previous attempt's HUD message go before the next attempt.
        driver->advance(3);
    }
}

// Each case gives a trace label, a setup run on the server before the tap, the HUD text it must
// show, and a password. The password defaults to the valid one, so only the wrong-credentials case
// differs.
struct BadCase {
    const char* name;
    std::function<void(testbed::AppServer&)> arrange;
    std::string text;
    const char* password = "123456";
};

TEST_F(SignInTest, EveryBadOutcomeShowsItsTextAndLeavesTheSessionAlone) {
    // The common prefix that the error code is appended to, e.g. "-1004" for a refused connection.
    const std::string failed = "很抱歉，登录失败。\n错误码：";
    // These two bodies each carry a 200 result but lack ChatServer and Profile respectively.
    // Either gap fails with -1017.
    const std::string profileOnly = R"({"ResultCode":200,"Profile":{"UserID":1001},"UserGroups":[],"RosterIDs":[]})";
    const std::string chatOnly = R"({"ResultCode":200,"ChatServer":{"Host":"h","Port":1,"Token":"t"}})";
    const BadCase cases[] = {
        {"wrong credentials", [](testbed::AppServer&) {}, "用户名或密码错误", "nope"},
        {"non-JSON reply", [](testbed::AppServer& s) { s.forceBody("Login", "<html>oops</html>"); }, failed + "-1016"},
        {"JSON type, broken body", [](testbed::AppServer& s) { s.forceBody("Login", "{not json", "application/json"); },
         failed + "3840"},
        {"refused connection",
         [](testbed::AppServer&) {
             platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(servertest::closedPort()));
         },
         failed + "-1004"},
        {"time-out",
         [](testbed::AppServer& s) {
             platform::settings::set("RequestTimeoutScale", 0.05);  // 8 s become 0.4 s
             // The three-second delay is far beyond the 0.4-second scaled time-out, so the request
             // times out.
             s.forceDelay("Login", 3);
         },
         "登录超时.请再试。"},
        {"200 without ChatServer",
         [&](testbed::AppServer& s) { s.forceBody("Login", profileOnly, "application/json"); }, failed + "-1017"},
        {"200 without Profile", [&](testbed::AppServer& s) { s.forceBody("Login", chatOnly, "application/json"); },
         failed + "-1017"},
        {"other result code", [](testbed::AppServer& s) { s.forceResultCode("Login", 500, "服务器忙"); }, "服务器忙"},
    };
    showLogin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value before = Value::dictionary({{"DeviceToken", Value("beef")}, {"UserID", Value(7)}});
        // The session is reset from a deep copy, so the comparison at the end uses the untouched
        // original.
        app::SharedManager::manager().setValues(before.deepMutableCopy());
        // The address and time-out scale are restored for every case, because the refused and
        // time-out cases change them.
        platform::settings::set("AppServer", serverAddress());
        platform::settings::unset("RequestTimeoutScale");
        server().clearScripts();
        c.arrange(server());
        NotificationLog signedIn(app::LoginViewControllerLoginNotification);
        NotificationLog signedOut(app::LoginViewControllerLogoutNotification);

        login->txtUsername()->setText("teacher");
        login->txtPassword()->setText(c.password);
        driver->tap(*login->btnLogin());
        // On failure, the message prints what the HUD actually showed.
        ASSERT_TRUE(waitFor([&] { return hudText() == c.text; })) << "shown: " << hudText();
        EXPECT_TRUE(driver->findByText(c.text));

        // The session equals its state before the attempt: no key was added, changed or removed.
        EXPECT_EQ(app::SharedManager::manager().values(), before);
        EXPECT_TRUE(signedIn.objects().empty());
        EXPECT_TRUE(signedOut.objects().empty());
        // No bad outcome may touch the push tags or alias, not even to clear them.
        EXPECT_EQ(platform::services::PushService::shared().tagsAliasCalls(), 0);
        EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("LoginUserList"));
        EXPECT_FALSE(app::CommonHelper::fileExistsAtPath(app::SharedManager::sessionCachePath()));
        // The message goes after its 2 s.
        driver->advance(2.5);
        EXPECT_FALSE(login->hud()->isShowing());
    }
}

TEST_F(SignInTest, SignInNoLongerValidPostsTheSignOutWithOne) {
    // A 10000 result on sign-in is treated as invalid login information rather than a plain
    // failure.
    server().forceResultCode("Login", 10000, "登录信息已失效");
    NotificationLog signedOut(app::LoginViewControllerLogoutNotification);
    showLogin();
    signIn("teacher", "123456");
    ASSERT_TRUE(waitFor([&] { return signedOut.objects().size() == 1; }));
    // The sign-out notification carries 1 here, unlike the absent object of a chosen sign-out.
    EXPECT_EQ(signedOut.objects()[0].int64Value(), 1);
    EXPECT_FALSE(app::SharedManager::manager().values().get("UserID"));
}

TEST_F(SignInTest, LocalChecksStopBeforeTheServer) {
    showLogin();
    // No name: the name field takes the focus.
    login->txtPassword()->setText("123456");
    driver->tap(*login->btnLogin());
    // An empty name stops the attempt and moves the focus to the name field.
    EXPECT_TRUE(login->txtUsername()->isFirstResponder());
    // A name of the wrong form.
    login->txtUsername()->setText("1234");
    driver->tap(*login->btnLogin());
    EXPECT_EQ(hudText(), "您输入的手机号码或用户名格式不正确.");
    // Lets the format message go before the next step, so the HUD cannot hide a later change.
    driver->advance(2.5);
    // No password: the password field takes the focus.
    login->txtUsername()->setText("teacher");
    login->txtPassword()->setText("");
    driver->tap(*login->btnLogin());
    EXPECT_TRUE(login->txtPassword()->isFirstResponder());
    // Draining the main queue ensures any request a check let through would have been sent before
    // the count is read.
    platform::dispatch::drainMain();
    EXPECT_TRUE(server().requests("Login").empty());
}

TEST_F(SignInTest, RememberingMovesTheAccountFirstAndKeepsTheOthersInOrder) {
    showLogin();
    // After these saves the list is B, c, b, a, newest first.
    for (const char* name : {"a", "b", "c", "B"}) login->saveUserInfo(name, std::string("pw-") + name);
    // Saving "b" again moves it to the front and keeps the rest in order: b, B, c, a. Names are
    // compared case by case, so b and B are separate accounts.
    const Value list = login->saveUserInfo("b", "new");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.count(); ++i) names.push_back(app::stringForKey(list.at(i), "Username"));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "B", "c", "a"}));
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey("LoginUserList").count(), 4u);
    // Saving again replaces b's password and leaves B's alone.
    EXPECT_EQ(app::CommonHelper::rememberedPassword("b"), "new");
    EXPECT_EQ(app::CommonHelper::rememberedPassword("B"), "pw-B");
}

TEST_F(SignInTest, TheDropDownFillsTheFieldsAndForgetsAnAccountBySwipe) {
    login->saveUserInfo("parent", "123456");
    // Saved last, teacher is first in the list, so showing the screen fills its name and password.
    login->saveUserInfo("teacher", "654321");
    showLogin();
    // Shown again: the first remembered account fills the fields.
    EXPECT_EQ(login->txtUsername()->text(), "teacher");
    EXPECT_EQ(login->txtPassword()->text(), "654321");

    driver->tap(*login->btnUserList());
    auto listView = login->userListViewController()->view();
    ASSERT_FALSE(listView->isHidden());
    auto table = login->userListViewController()->userListTableView();
    auto cell = pui::findCellByText(*driver, *table, "parent");
    ASSERT_TRUE(cell);
    driver->tap(*cell);
    EXPECT_EQ(login->txtUsername()->text(), "parent");
    EXPECT_EQ(login->txtPassword()->text(), "123456");
    // Choosing a row fills both fields and hides the list.
    EXPECT_TRUE(listView->isHidden());

    driver->tap(*login->btnUserList());
    // Row 1 holds parent, since teacher is first. Forgetting it removes its keychain password as
    // well as its entry.
    auto remove = pui::swipeToDelete(*driver, *table, pui::IndexPath::forRow(1, 0));
    ASSERT_TRUE(remove);
    driver->tap(*remove);
    driver->advance(0.5);
    const Value stored = platform::UserDefaults::standard().objectForKey("LoginUserList");
    ASSERT_EQ(stored.count(), 1u);
    EXPECT_EQ(app::stringForKey(stored.at(0), "Username"), "teacher");
    EXPECT_EQ(app::CommonHelper::rememberedPassword("parent"), "");

    // The last one goes too: an empty stored list, and the fields stay as they were.
    remove = pui::swipeToDelete(*driver, *table, pui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(remove);
    driver->tap(*remove);
    driver->advance(0.5);
    const Value empty = platform::UserDefaults::standard().objectForKey("LoginUserList");
    EXPECT_TRUE(empty.isArray());
    EXPECT_EQ(empty.count(), 0u);
    // Appearing again with an empty list leaves the fields as they were rather than blanking them.
    login->viewWillAppear(false);
    EXPECT_EQ(login->txtUsername()->text(), "parent");
    EXPECT_EQ(login->txtPassword()->text(), "123456");
}

TEST_F(SignInTest, TheDropDownIsAsHighAsItsRowsAndLiesCleanlyOverTheScreen) {
    struct Case {
        int accounts;
        double height;  // 44 a row, never more than its 140-point place
    };
    // The height is 44 points a row: 1 row gives 44, 3 give 132, and 5 would give 220 but stop at
    // 140.
    const Case cases[] = {{1, 44}, {3, 132}, {5, 140}};
    const auto white = pui::Color::white(), red = pui::Color::rgb255(208, 7, 17);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accounts);
        // The list is cleared so each case remembers exactly its own number of accounts.
        platform::UserDefaults::standard().removeObject("LoginUserList");
        for (int i = 0; i < c.accounts; ++i) login->saveUserInfo("user" + std::to_string(i), "123456");
        // A fresh screen, as a new start shows it.
        makeScreen();
        showLogin();
        driver->tap(*login->btnUserList());
        auto listView = login->userListViewController()->view();
        ASSERT_FALSE(listView->isHidden());
        const auto list = driver->frameInWindow(*listView);
        EXPECT_EQ(list.height(), c.height);

        // The links below lie beyond the list's lowest reach: never cut through.
        for (const char* link : {"注册新用户", "忘记密码?"}) {
            auto v = driver->findByText(link);
            ASSERT_TRUE(v) << link;
            // Each link's top must be at or below the list's bottom edge.
            EXPECT_GE(driver->frameInWindow(*v).minY(), list.maxY()) << link;
        }

        const auto frame = picture::frameOf(*window);
        // No empty box hangs under the rows.
        EXPECT_EQ(picture::countNear(frame, {list.minX() + 4, list.maxY() + 2, list.width() - 8, 6}, white, 3), 0);
        // The rows cover what lies under them (the sign-in button, for longer lists).
        EXPECT_EQ(picture::countNear(frame, list.insetBy(4, 4), red), 0);
        // Each row shows its icon.
        auto table = login->userListViewController()->userListTableView();
        auto cell = pui::findCellByText(*driver, *table, "user0");
        ASSERT_TRUE(cell);
        ASSERT_FALSE(cell->imageView()->image().isNull());
        // More than 20 pixels near the icon's grey prove it is drawn, not just set.
        EXPECT_GT(
            picture::countNear(frame, driver->frameInWindow(*cell->imageView()), pui::Color::rgb255(150, 150, 156), 12),
            20);
    }
}

}  // namespace

namespace {

TEST_F(SignInTest, ReturnMovesFromTheNameToThePasswordAndThenCloses) {
    showLogin();
    driver->tap(*login->txtUsername());
    // Return in the name field moves the focus to the password field.
    ASSERT_TRUE(pui::pressReturn(*driver));
    EXPECT_TRUE(login->txtPassword()->isFirstResponder());
    // A second Return closes the keyboard without sending a sign-in, as the request check
    // confirms.
    ASSERT_TRUE(pui::pressReturn(*driver));
    EXPECT_FALSE(login->txtPassword()->isFirstResponder());
    EXPECT_TRUE(server().requests("Login").empty());
}

TEST_F(SignInTest, ContactsFetchStoresTheTreeThenSignsIn) {
    NotificationLog signedIn(app::LoginViewControllerLoginNotification);
    showLogin();
    // getContacts first asks for the contacts with these credentials, then signs in. One
    // GetContacts request, one Login request and the notification must all appear.
    login->getContacts("teacher", "123456");
    ASSERT_TRUE(waitFor([&] { return signedIn.objects().size() == 1; }));
    const auto contacts = server().requests("GetContacts");
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].field("ValidationUsername"), "teacher");
    // The fetched contact tree is stored in the session under Contacts, with at least one entry.
    EXPECT_GT(app::SharedManager::manager().values().get("Contacts").count(), 0u);
    EXPECT_EQ(server().requests("Login").size(), 1u);
}

}  // namespace
