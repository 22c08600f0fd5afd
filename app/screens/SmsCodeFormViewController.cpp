/*
 * Builds the shared form of mobile number, SMS code, password and confirmation, and drives it from
 * two button actions. The code button checks the number, then getValidationCode stamps the request
 * time and starts a repeating timer. Each tick of that timer (enableGetValidationCode) relabels
 * the disabled button from lastGetValidationCode_ until invalidateTimer enables it again. The
 * submit button checks every field in order and hands the values to the subclass's sendForm; post
 * and formAccepted are the helpers for sending and for the success path. formAccepted sets
 * isSuccess_ so that the next hudWasHidden hands the mobile number and password to notifyDelegate
 * and pops the screen.
 */
#include "app/screens/SmsCodeFormViewController.h"

#include <cmath>

#include "app/screens/RequestTimeouts.h"
#include "core/AppServer.h"
#include "core/HttpRequestManager.h"
#include "core/NSStringValidatorRules.h"
#include "core/ServerReply.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/DrawnButtons.h"
#include "ui/InsetsTextField.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {

// Messages the HUD shows when a check fails; the password messages come from Texts instead,
// because they differ between the two screens.
constexpr const char* kMobileMessage = "请准确输入您的手机号码";
constexpr const char* kCodeMessage = "请输入手机短信验证码";
constexpr const char* kMismatchMessage = "两次输入的密码不一致";

// Fill of both buttons in their normal state; makeButton uses a darker red for Highlighted.
const pui::Color kButtonRed = pui::Color::rgb255(208, 7, 17);
// The waiting code button: dark text on a light grey, readable at 12 points.
const pui::Color kCountdownFill = pui::Color::rgb255(222, 222, 226);
const pui::Color kCountdownText = pui::Color::rgb255(96, 96, 102);

// Every field gets the same look; only placeholder, secure entry and return key vary.
// Autocapitalisation and autocorrection are off, so numbers, codes and passwords reach text()
// exactly as typed.
std::shared_ptr<::ui::InsetsTextField> makeField(pui::Rect frame, const std::string& placeholder, bool secure,
                                                 pui::ReturnKeyType returnKey) {
    auto f = ::ui::InsetsTextField::create(frame);
    f->setPlaceholder(placeholder);
    f->setFont(pui::Font::systemFont(15));
    f->setBorderStyle(pui::TextBorderStyle::RoundedRect);
    f->setBackgroundColor(pui::Color::white());
    f->setClearButtonMode(pui::TextFieldViewMode::WhileEditing);
    f->setSecureTextEntry(secure);
    f->setReturnKeyType(returnKey);
    f->setAutocapitalizationType(pui::TextAutocapitalizationType::None);
    f->setAutocorrectionType(pui::TextAutocorrectionType::No);
    return f;
}

// Red buttons with a grey Disabled state; the code button replaces its disabled title and fill
// afterwards.
std::shared_ptr<::ui::RoundedButton> makeButton(pui::Rect frame, const std::string& title) {
    auto b = ::ui::RoundedButton::create(frame);
    b->setTitle(title);
    b->setTitleColor(pui::Color::white());
    b->setTitleColor(pui::Color::fromWhite(0.9), pui::ControlState::Disabled);
    b->setFillColor(kButtonRed, pui::ControlState::Normal);
    b->setFillColor(pui::Color::rgb255(160, 5, 13), pui::ControlState::Highlighted);
    b->setFillColor(pui::Color::fromWhite(0.75), pui::ControlState::Disabled);
    b->setFont(pui::Font::boldSystemFont(16));
    return b;
}

// Counts UTF-16 units, not bytes, and both bounds are inclusive. For example, two Chinese
// characters are 6 bytes in UTF-8 but length 2 here, so they fail a minimum of 4.
bool lengthBetween(const std::string& text, std::size_t min, std::size_t max) {
    const std::size_t n = platform::text::utf16Length(text);
    return n >= min && n <= max;
}

}  // namespace

SmsCodeFormViewController::SmsCodeFormViewController(Texts texts) : texts_(std::move(texts)) { setTitle(texts_.title); }

SmsCodeFormViewController::~SmsCodeFormViewController() = default;

unsigned SmsCodeFormViewController::supportedInterfaceOrientations() const {
    return pui::InterfaceOrientationMaskPortrait | pui::InterfaceOrientationMaskPortraitUpsideDown;
}

void SmsCodeFormViewController::viewDidLoad() {
    const auto& v = view();
    v->setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    setEdgesForExtendedLayout(pui::RectEdgeNone);

    auto delegateSelf = weakSelf<SmsCodeFormViewController>();
    txtMobile_ = makeField({20, 20, 280, 40}, "手机号码", false, pui::ReturnKeyType::Next);
    txtMobile_->setKeyboardType(pui::KeyboardType::NumberPad);
    // Narrower than the other fields (170), leaving x 200 to 300 on the same row for the code
    // button.
    txtValidationCode_ = makeField({20, 70, 170, 40}, "短信验证码", false, pui::ReturnKeyType::Next);
    txtPassword_ = makeField({20, 120, 280, 40}, texts_.passwordPlaceholder, true, pui::ReturnKeyType::Next);
    txtPasswordConfirm_ = makeField({20, 170, 280, 40}, texts_.confirmPlaceholder, true, pui::ReturnKeyType::Done);
    // Pointers to the members, so each field gets the delegate and is added in top-to-bottom
    // order.
    for (auto* f : {&txtMobile_, &txtValidationCode_, &txtPassword_, &txtPasswordConfirm_}) {
        (*f)->setDelegate(delegateSelf);
        v->addSubview(*f);
    }

    btnGetValidationCode_ = makeButton({200, 70, 100, 40}, "获取验证码");
    btnGetValidationCode_->setFont(pui::Font::systemFont(14));
    // Disabled only while the countdown runs: the countdown label is its only text then.
    btnGetValidationCode_->setTitle(std::string(), pui::ControlState::Disabled);
    btnGetValidationCode_->setFillColor(kCountdownFill, pui::ControlState::Disabled);
    btnGetValidationCode_->addTarget(
        this, pui::ControlEvent::TouchUpInside,
        platform::bindWeak(delegateSelf, &SmsCodeFormViewController::actionGetValidationCode));
    v->addSubview(btnGetValidationCode_);

    // Over the disabled button while the countdown runs.
    lblGetValidationCode_ = pui::Label::create({200, 70, 100, 40});
    lblGetValidationCode_->setFont(pui::Font::systemFont(12));
    lblGetValidationCode_->setTextColor(kCountdownText);
    lblGetValidationCode_->setTextAlignment(pui::TextAlignment::Center);
    lblGetValidationCode_->setHidden(true);
    // Touches pass through the label rather than stopping on it.
    lblGetValidationCode_->setUserInteractionEnabled(false);
    v->addSubview(lblGetValidationCode_);

    btnSubmit_ = makeButton({20, 230, 280, 44}, texts_.submitTitle);
    btnSubmit_->addTarget(this, pui::ControlEvent::TouchUpInside,
                          platform::bindWeak(delegateSelf, &SmsCodeFormViewController::actionSubmit));
    v->addSubview(btnSubmit_);

    // The controller is passed as the HUD's delegate, so it receives hudWasHidden, which finishes
    // a successful submission.
    hud_ = ::ui::ProgressHud::initWithView(v, weakSelf<SmsCodeFormViewController>(), false);
}

void SmsCodeFormViewController::viewWillAppear(bool animated) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void SmsCodeFormViewController::touchesBegan(const pui::TouchSet&, const pui::Event&) {
    if (auto v = viewIfLoaded()) v->endEditing(true);
}

bool SmsCodeFormViewController::textFieldShouldReturn(pui::TextField& field) {
    // Done, or the confirmation field, closes the keyboard; otherwise focus moves down the form.
    // From the mobile field, focus skips the code field and goes straight to the password.
    if (field.returnKeyType() == pui::ReturnKeyType::Done || &field == txtPasswordConfirm_.get()) {
        field.resignFirstResponder();
    } else if (&field == txtMobile_.get()) {
        txtPassword_->becomeFirstResponder();
    } else if (&field == txtValidationCode_.get()) {
        txtPassword_->becomeFirstResponder();
    } else if (&field == txtPassword_.get()) {
        txtPasswordConfirm_->becomeFirstResponder();
    }
    return true;
}

// An empty number only focuses the mobile field, with no message; a malformed number shows
// kMobileMessage after editing has ended.
void SmsCodeFormViewController::actionGetValidationCode() {
    const std::string mobile = txtMobile_->text();
    if (mobile.empty()) {
        txtMobile_->becomeFirstResponder();
        return;
    }
    view()->endEditing(true);
    if (!checkIfMobile(mobile)) {
        hud_->showMsgThenHide2(kMobileMessage);
        return;
    }
    getValidationCode(mobile);
}

void SmsCodeFormViewController::showCountdown(int seconds) {
    lblGetValidationCode_->setText(platform::stringWithFormat("%d秒后可重新获取", {seconds}));
}

void SmsCodeFormViewController::getValidationCode(const std::string& mobile) {
    const platform::Date now = platform::Clock::wallNow();
    // The stamp is renewed only when none exists or a full countdown has passed, so a repeat
    // inside the window keeps the original start. For example, a first call at t=100 stamps 100, a
    // call at t=130 keeps 100, and a call at t=165 restamps 165.
    if (!lastGetValidationCode_ || now.seconds - lastGetValidationCode_->seconds >= kCountdownSeconds)
        lastGetValidationCode_ = now;

    // Only one timer runs at a time; a call while it runs only posts the request again. The label
    // is filled at once instead of waiting for the first tick: a fresh stamp gives 60 - 0 = 60.
    if (!enableGetValidationCodeTimer_) {
        btnGetValidationCode_->setEnabled(false);
        const double elapsed = std::floor(now.seconds - lastGetValidationCode_->seconds);
        showCountdown(int(kCountdownSeconds - elapsed));
        lblGetValidationCode_->setHidden(false);
        // Repeats every kTickInterval (0.5 s), so the shown number lags the real remaining time by
        // at most about half a second.
        enableGetValidationCodeTimer_ = std::make_unique<platform::dispatch::Timer>(
            kTickInterval, true,
            platform::bindWeak(weakSelf<SmsCodeFormViewController>(),
                               &SmsCodeFormViewController::enableGetValidationCode));
        enableGetValidationCodeTimer_->start();
    }

    // Posted with no onSuccess: a success reply only hides the spinner, and a failure shows its
    // message. The countdown keeps running in either case.
    post("/Api/GetMobileValidationCode",
         Value::dictionary({{"Mobile", Value(mobile)}, {"TypeID", Value(texts_.typeId)}}), nullptr);
}

// Each tick recomputes the remaining time from the stamp instead of counting ticks, so late ticks
// do not make the countdown drift. With no stamp, since equals kCountdownSeconds and the countdown
// ends at once. For example, 59.7 s floors to 59 and shows 1; 60.2 s floors to 60 and calls
// invalidateTimer.
void SmsCodeFormViewController::enableGetValidationCode() {
    const double since = lastGetValidationCode_ ? platform::Clock::wallNow().seconds - lastGetValidationCode_->seconds
                                                : kCountdownSeconds;
    const int elapsed = int(std::floor(since));
    if (elapsed >= int(kCountdownSeconds)) {
        invalidateTimer();
        return;
    }
    showCountdown(int(kCountdownSeconds) - elapsed);
}

// Cancels and frees the timer, then enables the button and hides the label. The null checks allow
// a call before viewDidLoad has made them, and a call with no timer still resets both.
void SmsCodeFormViewController::invalidateTimer() {
    if (enableGetValidationCodeTimer_) {
        enableGetValidationCodeTimer_->cancel();
        enableGetValidationCodeTimer_.reset();
    }
    if (btnGetValidationCode_) btnGetValidationCode_->setEnabled(true);
    if (lblGetValidationCode_) lblGetValidationCode_->setHidden(true);
}

// An empty number only focuses the field. The checks then run in field order, and only the first
// failure is shown: the code must be 1 to 10 units and each password 4 to 20. Equality comes last,
// so a too-short confirmation reports confirmMessage rather than the mismatch.
void SmsCodeFormViewController::actionSubmit() {
    const std::string mobile = txtMobile_->text();
    if (mobile.empty()) {
        txtMobile_->becomeFirstResponder();
        return;
    }
    view()->endEditing(true);
    const std::string code = txtValidationCode_->text();
    const std::string password = txtPassword_->text();
    const std::string confirm = txtPasswordConfirm_->text();
    const char* problem = nullptr;
    if (!checkIfMobile(mobile))
        problem = kMobileMessage;
    else if (!lengthBetween(code, 1, kMaxCodeLength))
        problem = kCodeMessage;
    else if (!lengthBetween(password, kMinPasswordLength, kMaxPasswordLength))
        problem = texts_.passwordMessage.c_str();
    else if (!lengthBetween(confirm, kMinPasswordLength, kMaxPasswordLength))
        problem = texts_.confirmMessage.c_str();
    else if (password != confirm)
        problem = kMismatchMessage;
    if (problem) {
        hud_->showMsgThenHide2(problem);
        return;
    }
    sendForm(mobile, code, password);
}

// Shows the spinner, then sends the fields to AppServerBase() plus path with the kRequestTimeout
// budget. Both outcomes hide the spinner first. A reply is split by ServerReply::handle into
// success, which runs onSuccess if set, and failure, whose message is shown. A transport error
// shows the failure text for Operation::Operate.
void SmsCodeFormViewController::post(const std::string& path, const Value& fields, std::function<void()> onSuccess) {
    hud_->showIndeterminate(false);
    // The reply holds the screen, as a form waiting for its answer should stay.
    auto screen = self<SmsCodeFormViewController>();
    HttpRequestManager().POST(
        AppServerBase() + path, fields, requestTimeout(kRequestTimeout),
        [screen, onSuccess = std::move(onSuccess)](const Value& reply) {
            screen->hud_->hide(false);
            ServerReply::handle(
                reply,
                [&](const Value&) {
                    if (onSuccess) onSuccess();
                },
                [&](const std::string& message) { screen->hud_->showMsgThenHide2(message); });
        },
        [screen](const RequestError& error) {
            screen->hud_->hide(false);
            screen->hud_->showMsgThenHide2(ServerReply::transportFailureText(ServerReply::Operation::Operate, error));
        });
}

// Only marks success and shows the message; the hand-back and the pop wait for hudWasHidden.
void SmsCodeFormViewController::formAccepted() {
    isSuccess_ = true;
    hud_->showMsgThenHide1(texts_.successMessage);
}

// Every hide of this HUD arrives here; unless isSuccess_ is set, as after an error message,
// nothing happens.
void SmsCodeFormViewController::hudWasHidden(::ui::ProgressHud&) {
    if (!isSuccess_) return;
    isSuccess_ = false;  // one hand-back per success
    // The fields are read at this moment, so the delegate gets their current texts.
    notifyDelegate(
        Value::dictionary({{"Mobile", Value(txtMobile_->text())}, {"Password", Value(txtPassword_->text())}}));
    // The pop comes after the delegate already has the values.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace app
