// The account list and its password and nickname changes against the testbed:
// the session, its cache, the keychain store and the remembered account follow a
// password change; a nickname change reaches the server as typed and is
// announced; each screen's own failure rules.

#include <gtest/gtest.h>

#include "app/screens/LoginViewController.h"
#include "app/screens/NicknameViewController.h"
#include "app/screens/PasswordViewController.h"
#include "app/screens/UserSettingsTableViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/ControllerDriver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"
#include "ui/InsetsTextField.h"
#include "ui/ProgressHud.h"

namespace {

using app::NicknameViewController;
using app::PasswordViewController;
using platform::Value;
using servertest::NotificationLog;
namespace pui = platform::ui;

// Fixture for the account list, signed in as user 1001 with password 123456. It opens the list
// inside a navigation controller and adds a ControllerDriver, which finishes transitions and taps
// back and bar buttons for the tests.
class AccountChangeTest : public ScreensFixture {
protected:
    // The base SetUp runs first. The session values are then set before the list is built, so the
    // list and the screens it opens read the signed-in user, for example the nickname field
    // pre-filled from Profile's DisplayName.
    void SetUp() override {
        ScreensFixture::SetUp();
        // Signed in as the demo teacher.
        app::SharedManager::manager().setValues(Value::dictionary(
            {{"UserID", Value(1001)},
             {"ValidationUsername", Value("teacher")},
             {"ValidationPassword", Value("123456")},
             {"Profile", Value::dictionary({{"UserID", Value(1001)}, {"DisplayName", Value("王老师")}})}}));
        list = std::make_shared<app::UserSettingsTableViewController>();
        nav = pui::NavigationController::create(list);
        show(nav);
        // Built only after show(nav), on the same driver that the tests use to tap and advance the
        // clock.
        controllers = std::make_unique<pui::ControllerDriver>(*driver);
    }
    void TearDown() override {
        // Released before the base TearDown, because it was built from *driver.
        controllers.reset();
        ScreensFixture::TearDown();
    }

    template <class T>
    std::shared_ptr<T> open(const char* row) {
        auto cell = pui::findCellByText(*driver, *list->tableView(), row);
        EXPECT_TRUE(cell) << row;
        if (!cell) return nullptr;
        driver->tap(*cell);
        controllers->finishTransitions();
        return std::dynamic_pointer_cast<T>(nav->topViewController());
    }
    // Gives an empty string while the HUD is hidden, so comparing with "" means no message is
    // showing.
    std::string hudText(const ::ui::ProgressHud& hud) const { return hud.isShowing() ? hud.labelText() : ""; }
    // Advances in 0.05 s steps rather than all at once, so work scheduled along the way (a
    // message's end, then a pop) runs in its turn. For example, 0.4 s gives about eight steps.
    void advanceInSteps(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) driver->advance(0.05);
    }
    // A reference into the shared manager's live values, so later reads see changes made by the
    // screens.
    const Value& session() const { return app::SharedManager::manager().values(); }

    std::shared_ptr<app::UserSettingsTableViewController> list;
    std::shared_ptr<pui::NavigationController> nav;
    std::unique_ptr<pui::ControllerDriver> controllers;
};

// The list is titled for the account and has rows for both screens. The nickname screen starts
// with the current DisplayName and focuses its field.
TEST_F(AccountChangeTest, TheAccountListOffersBothChanges) {
    EXPECT_EQ(list->title(), "我的账户");
    auto nick = open<NicknameViewController>("改昵称");
    ASSERT_TRUE(nick);
    EXPECT_EQ(nick->title(), "改昵称");
    EXPECT_EQ(nick->textFiled()->text(), "王老师");
    EXPECT_TRUE(nick->textFiled()->isFirstResponder());  // the keyboard opens at once
    controllers->tapBackButton();
    auto pass = open<PasswordViewController>("改密码");
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->title(), "改密码");
    // Accepts the prompt either as visible text or only as the field's placeholder.
    EXPECT_TRUE(driver->findByText("当前登录密码") || pass->curPassword()->placeholder() == "当前登录密码");
}

TEST_F(AccountChangeTest, PasswordChangeUpdatesSessionCacheKeychainAndRememberedAccount) {
    auto login = std::make_shared<app::LoginViewController>();
    // Two remembered accounts, so the test can show that only the signed-in one ("teacher") gets
    // the new password.
    login->saveUserInfo("parent", "123456");
    login->saveUserInfo("teacher", "123456");
    auto pass = open<PasswordViewController>("改密码");
    ASSERT_TRUE(pass);
    // The new password mixes a space, '&', '#' and non-ASCII text, so any loss in encoding shows
    // up in the request fields or the stored copies.
    const std::string fresh = "n&w 中文#1";
    driver->tap(*pass->curPassword());
    // The current password is typed through the driver and the other two fields are set directly.
    pui::typeText(*driver, "123456");
    pass->newPassword()->setText(fresh);
    pass->newPasswordConfirm()->setText(fresh);
    ASSERT_TRUE(controllers->tapBarButton("保存"));
    ASSERT_TRUE(waitFor([&] { return hudText(*pass->hud()) == "修改成功"; })) << hudText(*pass->hud());

    // The first ChangePassword request is a GET. It carries the session's validation credentials
    // next to the new password and its confirmation.
    const auto r = server().requests("ChangePassword").at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.field("ValidationUsername"), "teacher");
    EXPECT_EQ(r.field("ValidationPassword"), "123456");
    EXPECT_EQ(r.field("NewPassword"), fresh);
    EXPECT_EQ(r.field("NewPasswordConfirm"), fresh);

    // After success the new password is in four places: the session, the keychain entry under
    // kPasswordService for the username, the remembered password for "teacher", and the unchanged
    // one for "parent".
    EXPECT_EQ(app::stringForKey(session(), "ValidationPassword"), fresh);
    EXPECT_EQ(platform::keychain::secret(app::SharedManager::kPasswordService, "teacher"), fresh);
    EXPECT_EQ(app::CommonHelper::rememberedPassword("teacher"), fresh);
    EXPECT_EQ(app::CommonHelper::rememberedPassword("parent"), "123456");
    // The cache file keeps no password; a restart takes it back from the keychain.
    EXPECT_FALSE(platform::plist::readFile(app::SharedManager::sessionCachePath()).get("ValidationPassword"));
    // A separately created manager restores from the cache file and must still end up with the new
    // password.
    auto restarted = app::SharedManager::create();
    ASSERT_TRUE(restarted->restoreSessionCache());
    EXPECT_EQ(app::stringForKey(restarted->values(), "ValidationPassword"), fresh);

    // After success the password screen pops itself, so the clock is moved past one transition.
    advanceInSteps(pui::NavigationController::kTransitionDuration + 0.1);
    EXPECT_EQ(nav->topViewController(), list);

    // The next request carries the new password and the server accepts it.
    auto nick = open<NicknameViewController>("改昵称");
    ASSERT_TRUE(nick);
    // The nickname request signs with the session's password, so the success message proves the
    // server accepts the new one.
    nick->textFiled()->setText("新名字");
    ASSERT_TRUE(controllers->tapBarButton("保存"));
    ASSERT_TRUE(waitFor([&] { return server().requests("ChangeDisplayName").size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return hudText(*nick->hud()) == "修改成功"; })) << hudText(*nick->hud());
    EXPECT_EQ(server().requests("ChangeDisplayName")[0].field("ValidationPassword"), fresh);
}

// One locally refused input. It holds the three field texts, the expected HUD message, and the
// index of the field that must take the focus.
struct PasswordCase {
    const char* current;
    const char* fresh;
    const char* confirm;
    const char* message;
    int focused;  // 0 current, 1 new, 2 confirmation
};

// The order of checks shows in the cases. The current password's length comes first, then its
// match with the session password, then the new password's length, the confirmation's length, and
// last the match between the two. A mismatch sends the focus back to the new-password field.
TEST_F(AccountChangeTest, PasswordChecksRefuseLocallyAndFocusTheField) {
    // 21 characters is one over the limit; 20 is exactly the limit.
    const std::string t21(21, 'x'), t20(20, 'x');
    const PasswordCase cases[] = {
        {"123", "abcd", "abcd", "请输入当前登录密码.(4-20位)", 0},
        {"1234567", "abcd", "abcd", "当前密码错误，请重新输入", 0},
        {"123456", "abc", "abc", "请输入新的登录密码.(4-20位)", 1},
        {"123456", t21.c_str(), t21.c_str(), "请输入新的登录密码.(4-20位)", 1},
        {"123456", "abcd", "abc", "请输入确认新的密码.(4-20位)", 2},
        {"123456", "abcd", "abce", "两次输入的密码不一致.", 1},
    };
    auto pass = open<PasswordViewController>("改密码");
    ASSERT_TRUE(pass);
    // Indexed by PasswordCase::focused.
    const std::shared_ptr<::ui::InsetsTextField> fields[] = {pass->curPassword(), pass->newPassword(),
                                                             pass->newPasswordConfirm()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        pass->curPassword()->setText(c.current);
        pass->newPassword()->setText(c.fresh);
        pass->newPasswordConfirm()->setText(c.confirm);
        ASSERT_TRUE(controllers->tapBarButton("保存"));
        EXPECT_EQ(hudText(*pass->hud()), c.message);
        EXPECT_TRUE(fields[c.focused]->isFirstResponder());
        // Only the wrong-current-password case clears the current field.
        if (std::string(c.message) == "当前密码错误，请重新输入") {
            EXPECT_EQ(pass->curPassword()->text(), "");
        }
        driver->advance(1.5);
    }
    // Runs queued main-thread work first, so a request a case might have dispatched would already
    // be in the server log.
    platform::dispatch::drainMain();
    EXPECT_TRUE(server().requests("ChangePassword").empty());
    // Lengths 4 and 20 pass the checks.
    pass->curPassword()->setText("123456");
    pass->newPassword()->setText(t20);
    pass->newPasswordConfirm()->setText(t20);
    ASSERT_TRUE(controllers->tapBarButton("保存"));
    ASSERT_TRUE(waitFor([&] { return server().requests("ChangePassword").size() == 1; }));
}

// None of these replies changes the session password. A 500 shows the server's Message, a
// connection to a closed port shows the generic failure text, and 10000 posts the sign-out
// notification.
TEST_F(AccountChangeTest, PasswordRepliesOtherThanSuccessKeepTheSession) {
    auto pass = open<PasswordViewController>("改密码");
    ASSERT_TRUE(pass);
    // Refills all three fields before each save.
    auto fill = [&] {
        pass->curPassword()->setText("123456");
        pass->newPassword()->setText("abcd");
        pass->newPasswordConfirm()->setText("abcd");
    };
    // A refusal shows its Message.
    server().forceResultCode("ChangePassword", 500, "服务器忙");
    fill();
    controllers->tapBarButton("保存");
    ASSERT_TRUE(waitFor([&] { return hudText(*pass->hud()) == "服务器忙"; }));
    // Any transport failure shows the one text.
    platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(servertest::closedPort()));
    // The server address now points to a closed port, so the request fails in transport.
    fill();
    controllers->tapBarButton("保存");
    ASSERT_TRUE(waitFor([&] { return hudText(*pass->hud()) == "修改失败"; }));
    EXPECT_EQ(app::stringForKey(session(), "ValidationPassword"), "123456");
    // 10000 signs out here.
    platform::settings::set("AppServer", serverAddress());
    // The real address comes back before 10000 is forced, so that code really reaches the screen.
    server().forceResultCode("ChangePassword", 10000, "登录信息已失效");
    // The log is created before the tap so it catches the notification.
    NotificationLog signedOut(app::LoginViewControllerLogoutNotification);
    fill();
    controllers->tapBarButton("保存");
    ASSERT_TRUE(waitFor([&] { return signedOut.objects().size() == 1; }));
    // The sign-out notification's object is the number 1.
    EXPECT_EQ(signedOut.objects()[0].int64Value(), 1);
}

TEST_F(AccountChangeTest, NicknameArrivesAsTypedAndIsAnnounced) {
    // Listens before the save so it catches the announcement.
    NotificationLog changed(app::NicknameViewControllerNotification);
    // The user records cached so far, one's own among them under the old name.
    app::SharedManager::manager().setUserInfoList(
        Value::array({Value::dictionary({{"UserID", Value(1001)}, {"DisplayName", Value("王老师")}}),
                      Value::dictionary({{"UserID", Value(1003)}, {"DisplayName", Value("张妈妈")}})}));
    // The record for 1001 is cached under the old name, next to 1003's record.
    auto nick = open<NicknameViewController>("改昵称");
    ASSERT_TRUE(nick);
    // '&', '=', a space, '#' and non-ASCII text must reach the server field, the notification, the
    // session and the cache file unchanged.
    const std::string name = "A&B=中 #1";
    // Clears the pre-filled current name before typing.
    pui::clearText(*driver);
    pui::typeText(*driver, name);
    ASSERT_TRUE(controllers->tapBarButton("保存"));
    ASSERT_TRUE(waitFor([&] { return changed.objects().size() == 1; }));
    EXPECT_EQ(changed.objects()[0].string(), name);
    EXPECT_EQ(server().requests("ChangeDisplayName")[0].field("NewDisplayName"), name);
    EXPECT_EQ(app::stringForKey(session().get("Profile"), "DisplayName"), name);
    EXPECT_EQ(app::stringForKey(platform::plist::readFile(app::SharedManager::sessionCachePath()).get("Profile"),
                                "DisplayName"),
              name);
    EXPECT_EQ(hudText(*nick->hud()), "修改成功");
    // One's own record goes, so that the next lookup asks the server again.
    const Value cached = app::SharedManager::manager().userInfoList();
    // Only 1003's record is left in the list.
    ASSERT_EQ(cached.count(), 1u);
    EXPECT_EQ(app::unsignedIntegerForKey(cached.at(0), "UserID"), 1003u);
    advanceInSteps(pui::NavigationController::kTransitionDuration + 0.1);
    EXPECT_EQ(nav->topViewController(), list);
}

// Locally refused names, then a 10000 reply that does not sign out, then a transport failure.
TEST_F(AccountChangeTest, NicknameRulesOfItsOwn) {
    NotificationLog signedOut(app::LoginViewControllerLogoutNotification);
    auto nick = open<NicknameViewController>("改昵称");
    ASSERT_TRUE(nick);
    // An empty name and an 11-character name are both refused before any request. The line at 249
    // shows that ten characters pass.
    for (const std::string& bad : {std::string(), std::string("一二三四五六七八九十壹")}) {
        nick->textFiled()->setText(bad);
        controllers->tapBarButton("保存");
        EXPECT_EQ(hudText(*nick->hud()), "请准确输入昵称(1-10位)") << bad;
        driver->advance(1.5);
    }
    EXPECT_TRUE(server().requests("ChangeDisplayName").empty());

    // 10000 is one more refusal here: its Message, still signed in.
    server().forceResultCode("ChangeDisplayName", 10000, "登录信息已失效");
    nick->textFiled()->setText("一二三四五六七八九十");
    controllers->tapBarButton("保存");
    ASSERT_TRUE(waitFor([&] { return hudText(*nick->hud()) == "登录信息已失效"; })) << hudText(*nick->hud());
    // Unlike the password screen, no sign-out, and the session's Profile keeps the old name.
    EXPECT_TRUE(signedOut.objects().empty());
    EXPECT_EQ(app::stringForKey(session().get("Profile"), "DisplayName"), "王老师");
    driver->advance(1.5);

    // A transport failure: the one text, and the field takes the focus again.
    nick->textFiled()->resignFirstResponder();
    // The field gave up the focus above, so the later focus check shows the screen takes it back.
    // A shrunken timeout scale together with a 2 s server delay ends the request as a transport
    // failure.
    platform::settings::set("RequestTimeoutScale", 0.02);
    server().forceDelay("ChangeDisplayName", 2);
    controllers->tapBarButton("保存");
    ASSERT_TRUE(waitFor([&] { return hudText(*nick->hud()) == "修改失败"; })) << hudText(*nick->hud());
    EXPECT_TRUE(nick->textFiled()->isFirstResponder());
    // After a failure the screen stays open.
    EXPECT_EQ(nav->topViewController(), nick);
}

}  // namespace
