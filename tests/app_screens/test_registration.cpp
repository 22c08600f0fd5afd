// Registration and password reset by SMS code: the 60-second countdown on the
// clock, the local checks, the requests' fields, and the hand-back of the new
// account to the sign-in screen.

#include <gtest/gtest.h>

#include <set>

#include "app/screens/LoginViewController.h"
#include "app/screens/RegisterViewController.h"
#include "app/screens/ResetPasswordViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "tests/app_screens/PictureChecks.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"
#include "ui/DrawnButtons.h"
#include "ui/InsetsTextField.h"
#include "ui/ProgressHud.h"

namespace {

using app::LoginViewController;
using app::RegisterViewController;
using app::ResetPasswordViewController;
using app::SmsCodeFormViewController;
using platform::Value;
using servertest::NotificationLog;
namespace pui = platform::ui;

// Fixture that starts at the Login storyboard's initial navigation controller, whose top is the
// sign-in screen. The registration and reset forms are reached by tapping their link texts.
class SmsCodeTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        nav = std::dynamic_pointer_cast<pui::NavigationController>(
            pui::Storyboard::storyboardWithName("Login")->instantiateInitialViewController());
        // An ASSERT here only leaves SetUp; the test body still runs with nav null.
        ASSERT_TRUE(nav);
        login = std::dynamic_pointer_cast<LoginViewController>(nav->topViewController());
        show(nav);
    }

    template <class T>
    std::shared_ptr<T> open(const char* linkTitle) {
        auto link = driver->findByText(linkTitle);
        EXPECT_TRUE(link) << linkTitle;
        if (!link) return nullptr;
        driver->tap(*link);
        driver->advance(pui::NavigationController::kTransitionDuration + 0.1);
        return std::dynamic_pointer_cast<T>(nav->topViewController());
    }

    std::string hudText(const SmsCodeFormViewController& form) const {
        return form.hud()->isShowing() ? form.hud()->labelText() : std::string();
    }
    // Until the reply of the n-th request to the endpoint has been handled.
    bool waitForReply(const SmsCodeFormViewController& form, const char* endpoint, std::size_t n = 1) {
        return waitFor([&] {
            return server().requests(endpoint).size() >= n &&
                   (!form.hud()->isShowing() || !form.hud()->labelText().empty());
        });
    }
    // Advances the clock in small steps, so work scheduled along the way (a fade's
    // end, then a pop) runs in its turn.
    void advanceInSteps(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) driver->advance(0.05);
    }
    // Empty while the countdown label is hidden, that is, when no countdown is running.
    std::string countdown(const SmsCodeFormViewController& form) const {
        return form.lblGetValidationCode()->isHidden() ? std::string() : form.lblGetValidationCode()->text();
    }

    std::shared_ptr<pui::NavigationController> nav;
    std::shared_ptr<LoginViewController> login;
};

// From the registration form back to signing in with the new account.
TEST_F(SmsCodeTest, RegistrationHandsTheNewAccountBackToTheSignInScreen) {
    auto reg = open<RegisterViewController>("注册新用户");
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->title(), "注册");
    // The registration form shows the navigation bar; the sign-in screen hides it again (checked
    // below).
    EXPECT_FALSE(nav->isNavigationBarHidden());

    const std::string mobile = "13900000009";
    driver->tap(*reg->txtMobile());
    pui::typeText(*driver, mobile);
    driver->tap(*reg->btnGetValidationCode());
    // The countdown starts at the tap, before any reply, and disables the code button.
    EXPECT_EQ(countdown(*reg), "60秒后可重新获取");
    EXPECT_FALSE(reg->btnGetValidationCode()->isEnabled());
    ASSERT_TRUE(waitForReply(*reg, "GetMobileValidationCode"));
    const auto codeRequest = server().requests("GetMobileValidationCode")[0];
    EXPECT_EQ(codeRequest.method, "POST");
    EXPECT_EQ(codeRequest.field("Mobile"), mobile);
    // TypeID 1 marks a registration code; the reset form sends 2.
    EXPECT_EQ(codeRequest.field("TypeID"), "1");
    EXPECT_EQ(hudText(*reg), "");  // 200 shows nothing

    // Uses the code the test server issued for this mobile.
    reg->txtValidationCode()->setText(server().lastValidationCode(mobile));
    reg->txtPassword()->setText("新密码&1");
    reg->txtPasswordConfirm()->setText("新密码&1");
    driver->tap(*reg->btnRegister());
    ASSERT_TRUE(waitFor([&] { return hudText(*reg) == "注册成功!"; })) << hudText(*reg);
    const auto r = server().requests("Register")[0];
    EXPECT_EQ(r.field("Mobile"), mobile);
    EXPECT_EQ(r.field("Password"), "新密码&1");
    EXPECT_EQ(r.field("PasswordConfirm"), "新密码&1");

    // The message stays its second, then the form closes.
    driver->advance(0.9);
    // 0.9 s is still inside the message's second, so the form is still on top.
    EXPECT_EQ(nav->topViewController(), reg);
    // The remaining 0.1 s, the HUD fade and the pop, in small steps.
    advanceInSteps(0.1 + ::ui::ProgressHud::kFadeDuration + pui::NavigationController::kTransitionDuration + 0.1);
    EXPECT_EQ(nav->topViewController(), login);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // The sign-in screen receives the new mobile and password, and the password is remembered for
    // that mobile.
    EXPECT_EQ(login->txtUsername()->text(), mobile);
    EXPECT_EQ(login->txtPassword()->text(), "新密码&1");
    EXPECT_EQ(app::CommonHelper::rememberedPassword(mobile), "新密码&1");

    // The new account signs in.
    NotificationLog signedIn(app::LoginViewControllerLoginNotification);
    driver->tap(*login->btnLogin());
    ASSERT_TRUE(waitFor([&] { return signedIn.objects().size() == 1; }));
}

// A refused code request still leaves the countdown running until it ends on the clock.
TEST_F(SmsCodeTest, TheCountdownRunsFromSixtyOnTheClockWhateverTheServerSays) {
    auto reset = open<ResetPasswordViewController>("忘记密码?");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->title(), "重置密码");
    // Not a registered mobile: the server refuses, the countdown runs on.
    reset->txtMobile()->setText("13900000001");
    driver->tap(*reset->btnGetValidationCode());
    ASSERT_TRUE(waitForReply(*reset, "GetMobileValidationCode"));
    EXPECT_EQ(server().requests("GetMobileValidationCode")[0].field("TypeID"), "2");
    EXPECT_EQ(hudText(*reset), "该手机号码未注册");

    // Collects each distinct countdown text in the order it appears.
    std::vector<std::string> shown{countdown(*reset)};
    for (int tick = 1; tick <= 120; ++tick) {
        driver->advance(SmsCodeFormViewController::kTickInterval);
        if (countdown(*reset) != shown.back()) shown.push_back(countdown(*reset));
        // The button becomes enabled again only on the 120th tick.
        EXPECT_EQ(reset->btnGetValidationCode()->isEnabled(), tick == 120) << tick;
    }
    // 61 texts: the 60 countdown values, from 60 down to 1, then the hidden label's empty string.
    // For example, shown[0] says 60 and shown[59] says 1.
    ASSERT_EQ(shown.size(), 61u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(shown[std::size_t(i)], std::to_string(60 - i) + "秒后可重新获取");
    EXPECT_EQ(shown.back(), "");  // hidden at 60 s
    EXPECT_FALSE(reset->isCountdownRunning());

    // A second request after the countdown starts a new one from 60.
    driver->tap(*reset->btnGetValidationCode());
    // A new countdown starts again at 60 right after the tap.
    EXPECT_EQ(countdown(*reset), "60秒后可重新获取");
    ASSERT_TRUE(waitForReply(*reset, "GetMobileValidationCode", 2));
}

// Checks both forms. The server log spans the whole test, so the request count carries over from
// the first form to the second.
TEST_F(SmsCodeTest, TheWaitingCodeButtonShowsOnlyTheCountdown) {
    std::size_t requests = 0;
    for (const char* link : {"注册新用户", "忘记密码?"}) {
        SCOPED_TRACE(link);
        auto form = open<SmsCodeFormViewController>(link);
        ASSERT_TRUE(form);
        form->txtMobile()->setText("13900000001");
        auto button = form->btnGetValidationCode();
        driver->tap(*button);
        // After the increment the first form waits for request 1 and the second for request 2.
        ASSERT_TRUE(waitForReply(*form, "GetMobileValidationCode", ++requests));
        driver->advance(3);  // the server's message has gone

        // One text on the waiting button: the countdown, not its own title under it.
        const auto place = driver->frameInWindow(*button);
        // (A button and its title label both tell the title.)
        std::set<std::string> texts;
        // Gathers the text of every visible view whose frame overlaps the code button.
        for (const auto& v : driver->allVisibleViews()) {
            const auto text = driver->textOf(*v);
            if (text && !text->empty() && driver->frameInWindow(*v).intersects(place)) texts.insert(*text);
        }
        ASSERT_FALSE(countdown(*form).empty());

        // Exactly one text, the countdown's.
        EXPECT_EQ(texts, (std::set<std::string>{countdown(*form)}));
        auto frame = picture::frameOf(*window);
        // More than 30 pixels near the countdown's grey (tolerance 30) and none near white
        // (tolerance 10) inside the button's frame.
        EXPECT_GT(picture::countNear(frame, place, pui::Color::rgb255(96, 96, 102), 30), 30) << "the countdown's ink";
        EXPECT_EQ(picture::countNear(frame, place, pui::Color::white(), 10), 0) << "no white title under it";

        // The countdown over, the title is back alone.
        driver->advance(60);
        // Once the countdown is over, only the button's own title is left.
        texts.clear();
        for (const auto& v : driver->allVisibleViews()) {
            const auto text = driver->textOf(*v);
            if (text && !text->empty() && driver->frameInWindow(*v).intersects(place)) texts.insert(*text);
        }
        EXPECT_EQ(texts, (std::set<std::string>{"获取验证码"}));
        frame = picture::frameOf(*window);
        EXPECT_GT(picture::countNear(frame, place, pui::Color::white(), 10), 30);

        // Pops without animation and settles, so the next link is found on the sign-in screen.
        nav->popViewControllerAnimated(false);
        driver->settle();
    }
}

TEST_F(SmsCodeTest, ATimedOutCodeRequestShowsTheOperationTextAndKeepsCounting) {
    // A shrunken timeout scale together with a 2 s server delay makes the code request time out.
    platform::settings::set("RequestTimeoutScale", 0.05);
    server().forceDelay("GetMobileValidationCode", 2);
    auto reg = open<RegisterViewController>("注册新用户");
    ASSERT_TRUE(reg);
    reg->txtMobile()->setText("13900000007");
    driver->tap(*reg->btnGetValidationCode());
    ASSERT_TRUE(waitFor([&] { return hudText(*reg) == "操作超时.请再试。"; })) << hudText(*reg);
    // The timeout does not stop the countdown, and the button stays disabled.
    EXPECT_TRUE(reg->isCountdownRunning());
    EXPECT_FALSE(reg->btnGetValidationCode()->isEnabled());
}

struct FormCase {
    const char* mobile;
    const char* code;
    const char* password;
    const char* confirm;
    const char* message;  // nullptr: the request goes out
};

TEST_F(SmsCodeTest, LocalChecksOfTheRegistrationForm) {
    const std::string twenty(20, 'p'), twentyOne(21, 'p');
    // The mobile must be 11 digits starting with 1, so 10 digits and a leading 2 are both refused.
    // The code must have 1 to 10 characters of any kind, and passwords 4 to 20. The two cases with
    // nullptr pass every local check and reach the server, which refuses the unknown code.
    const FormCase cases[] = {
        {"1390000000", "1", "abcd", "abcd", "请准确输入您的手机号码"},
        {"23900000000", "1", "abcd", "abcd", "请准确输入您的手机号码"},
        {"13900000008", "", "abcd", "abcd", "请输入手机短信验证码"},
        {"13900000008", "12345678901", "abcd", "abcd", "请输入手机短信验证码"},
        {"13900000008", "1", "abc", "abc", "请准确输入登录密码(4-20位)"},
        {"13900000008", "1", twentyOne.c_str(), twentyOne.c_str(), "请准确输入登录密码(4-20位)"},
        {"13900000008", "1", "abcd", "abc", "请准确输入确认密码(4-20位)"},
        {"13900000008", "1", "abcd", "abce", "两次输入的密码不一致"},
        {"13900000008", "中!x", "abcd", "abcd", nullptr},
        {"13900000008", "1234567890", twenty.c_str(), twenty.c_str(), nullptr},
    };
    auto reg = open<RegisterViewController>("注册新用户");
    ASSERT_TRUE(reg);
    // Counts the requests that should have gone out, so each case can check that refusals sent
    // none.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mobile) + " " + c.code + " " + c.password + " " + c.confirm);
        reg->txtMobile()->setText(c.mobile);
        reg->txtValidationCode()->setText(c.code);
        reg->txtPassword()->setText(c.password);
        reg->txtPasswordConfirm()->setText(c.confirm);
        driver->tap(*reg->btnRegister());
        if (c.message) {
            EXPECT_EQ(hudText(*reg), c.message);
        } else {
            ++sent;
            ASSERT_TRUE(waitForReply(*reg, "Register", sent));
            EXPECT_EQ(hudText(*reg), "验证码错误或已过期");  // the server's refusal, form kept
            // A server refusal leaves the form's fields as they were.
            EXPECT_EQ(reg->txtPassword()->text(), c.password);
        }
        // Lets the previous message end on the clock before the next case.
        driver->advance(2.5);
        EXPECT_EQ(server().requests("Register").size(), sent);
    }
    // An empty mobile only takes the focus, for either button.
    reg->txtMobile()->setText("");
    driver->tap(*reg->btnRegister());
    // An empty mobile only takes the focus, with no message.
    EXPECT_TRUE(reg->txtMobile()->isFirstResponder());
    EXPECT_EQ(hudText(*reg), "");
    // The focus is dropped first, so the next check shows that the code button also takes it.
    reg->txtMobile()->resignFirstResponder();
    driver->tap(*reg->btnGetValidationCode());
    EXPECT_TRUE(reg->txtMobile()->isFirstResponder());
    // With no mobile, no countdown starts and no code is requested.
    EXPECT_FALSE(reg->isCountdownRunning());
    EXPECT_TRUE(server().requests("GetMobileValidationCode").empty());
}

TEST_F(SmsCodeTest, ResetSetsTheNewPasswordAndTheSignInScreenUsesIt) {
    auto reset = open<ResetPasswordViewController>("忘记密码?");
    ASSERT_TRUE(reset);
    const std::string mobile = "13800000004";
    reset->txtMobile()->setText(mobile);
    driver->tap(*reset->btnGetValidationCode());
    ASSERT_TRUE(waitForReply(*reset, "GetMobileValidationCode"));
    reset->txtValidationCode()->setText(server().lastValidationCode(mobile));
    reset->txtNewPassword()->setText("654321");
    reset->txtNewPasswordConfirm()->setText("654321");
    // The reset request uses the mobile as ValidationUsername.
    driver->tap(*reset->btnReset());
    ASSERT_TRUE(waitFor([&] { return hudText(*reset) == "重置密码成功!"; })) << hudText(*reset);
    const auto r = server().requests("ResetPasswordByMobile")[0];
    EXPECT_EQ(r.field("ValidationUsername"), mobile);
    EXPECT_EQ(r.field("NewPassword"), "654321");
    EXPECT_EQ(r.field("NewPasswordConfirm"), "654321");
    // The success message stays for 1 s, then it fades and the form pops, in small steps.
    advanceInSteps(1 + ::ui::ProgressHud::kFadeDuration + pui::NavigationController::kTransitionDuration + 0.2);
    ASSERT_EQ(nav->topViewController(), login);
    EXPECT_EQ(login->txtUsername()->text(), mobile);
    EXPECT_EQ(login->txtPassword()->text(), "654321");
    NotificationLog signedIn(app::LoginViewControllerLoginNotification);
    // Signing in with the reset password shows the server took the new password.
    driver->tap(*login->btnLogin());
    ASSERT_TRUE(waitFor([&] { return signedIn.objects().size() == 1; }));
}

TEST_F(SmsCodeTest, SignInNoLongerValidDuringRegistrationSignsOut) {
    // Forces 10000 with no message on the registration request.
    server().forceResultCode("Register", 10000);
    NotificationLog signedOut(app::LoginViewControllerLogoutNotification);
    auto reg = open<RegisterViewController>("注册新用户");
    ASSERT_TRUE(reg);
    reg->txtMobile()->setText("13900000006");
    reg->txtValidationCode()->setText("123456");
    reg->txtPassword()->setText("abcd");
    reg->txtPasswordConfirm()->setText("abcd");
    driver->tap(*reg->btnRegister());
    ASSERT_TRUE(waitFor([&] { return signedOut.objects().size() == 1; }));
    // As on the password screen, the sign-out object is 1, and the form does not count as a
    // success.
    EXPECT_EQ(signedOut.objects()[0].int64Value(), 1);
    EXPECT_FALSE(reg->isSuccess());
}

}  // namespace
