#pragma once
// What registration and password reset share: a mobile number, an SMS code asked
// for with a 60-second countdown before the next one, a password typed twice,
// one request, and on success the mobile number and password handed back to the
// sign-in screen before the form closes. The two screens differ only in texts,
// the code's TypeID and the request they send.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "ui/ProgressHud.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class Label;
}
namespace ui {
class InsetsTextField;
class RoundedButton;
}  // namespace ui

namespace app {

class SmsCodeFormViewController : public platform::ui::ViewController,
                                  public platform::ui::TextFieldDelegate,
                                  public ::ui::ProgressHudDelegate {
public:
    static constexpr double kCountdownSeconds = 60;
    static constexpr double kTickInterval = 0.5;
    static constexpr double kRequestTimeout = 8;
    static constexpr int kMaxCodeLength = 10;
    static constexpr int kMinPasswordLength = 4;
    static constexpr int kMaxPasswordLength = 20;

    struct Texts {
        std::string title;
        int typeId = 0;
        std::string passwordPlaceholder, confirmPlaceholder, submitTitle;
        std::string passwordMessage, confirmMessage, successMessage;
    };

    ~SmsCodeFormViewController() override;

    const std::shared_ptr<::ui::InsetsTextField>& txtMobile() const { return txtMobile_; }
    const std::shared_ptr<::ui::InsetsTextField>& txtValidationCode() const { return txtValidationCode_; }
    const std::shared_ptr<::ui::RoundedButton>& btnGetValidationCode() const { return btnGetValidationCode_; }
    const std::shared_ptr<platform::ui::Label>& lblGetValidationCode() const { return lblGetValidationCode_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::optional<platform::Date>& lastGetValidationCode() const { return lastGetValidationCode_; }
    bool isCountdownRunning() const { return enableGetValidationCodeTimer_ != nullptr; }
    bool isSuccess() const { return isSuccess_; }

    // The code button's action.
    void actionGetValidationCode();
    // Starts the countdown when none runs and asks the server to send a code.
    void getValidationCode(const std::string& mobile);
    // One countdown tick.
    void enableGetValidationCode();
    void invalidateTimer();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override;
    platform::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return platform::ui::InterfaceOrientation::Portrait;
    }

    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void hudWasHidden(::ui::ProgressHud& hud) override;

protected:
    explicit SmsCodeFormViewController(Texts texts);

    // The submit button's action: the checks, then sendForm.
    void actionSubmit();
    virtual void sendForm(const std::string& mobile, const std::string& code, const std::string& password) = 0;
    // The delegate message with {Mobile, Password}.
    virtual void notifyDelegate(const platform::Value& result) = 0;
    // POSTs the fields to the path under AppServerBase with the spinner shown;
    // a 200 reply runs onSuccess.
    void post(const std::string& path, const platform::Value& fields, std::function<void()> onSuccess);
    // The reply of the registration or reset: success message, then closing.
    void formAccepted();

    const std::shared_ptr<::ui::InsetsTextField>& passwordField() const { return txtPassword_; }
    const std::shared_ptr<::ui::InsetsTextField>& confirmField() const { return txtPasswordConfirm_; }
    const std::shared_ptr<::ui::RoundedButton>& submitButton() const { return btnSubmit_; }

private:
    void showCountdown(int seconds);

    Texts texts_;
    std::shared_ptr<::ui::InsetsTextField> txtMobile_;
    std::shared_ptr<::ui::InsetsTextField> txtValidationCode_;
    std::shared_ptr<::ui::RoundedButton> btnGetValidationCode_;
    std::shared_ptr<platform::ui::Label> lblGetValidationCode_;
    std::shared_ptr<::ui::InsetsTextField> txtPassword_;
    std::shared_ptr<::ui::InsetsTextField> txtPasswordConfirm_;
    std::shared_ptr<::ui::RoundedButton> btnSubmit_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::optional<platform::Date> lastGetValidationCode_;
    std::unique_ptr<platform::dispatch::Timer> enableGetValidationCodeTimer_;
    bool isSuccess_ = false;
};

}  // namespace app
