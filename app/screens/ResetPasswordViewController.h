/*
 * A thin subclass of the SMS-code form. sendForm, given a mobile number, a code and a password,
 * routes to resetPassword, and notifyDelegate passes the accepted result to the weak delegate.
 */
#pragma once
// Password reset: a new password for the account of a mobile number, confirmed
// by an SMS code.

#include <memory>

#include "app/screens/SmsCodeFormViewController.h"

namespace app {

class ResetPasswordViewController;

// Its one callback has an empty default, so a delegate overrides it only when it wants the result.
class ResetPasswordViewControllerDelegate {
public:
    virtual ~ResetPasswordViewControllerDelegate() = default;
    // result: {Mobile, Password} with the new password.
    virtual void resetPasswordViewController(ResetPasswordViewController&, const platform::Value& result) {}
};

class ResetPasswordViewController : public SmsCodeFormViewController {
public:
    ResetPasswordViewController();

    // Held weakly, so the screen does not keep its delegate alive.
    std::weak_ptr<ResetPasswordViewControllerDelegate> delegate;

    // The base form's password, confirmation and submit controls under this screen's own names.
    const std::shared_ptr<::ui::InsetsTextField>& txtNewPassword() const { return passwordField(); }
    const std::shared_ptr<::ui::InsetsTextField>& txtNewPasswordConfirm() const { return confirmField(); }
    const std::shared_ptr<::ui::RoundedButton>& btnReset() const { return submitButton(); }

    // Forwards to the base form's actionSubmit.
    void actionReset() { actionSubmit(); }
    void resetPassword(const std::string& mobile, const std::string& validationCode, const std::string& newPassword);

    const char* className() const override { return "ResetPasswordViewController"; }

protected:
    // The base form's send step, forwarded unchanged to resetPassword.
    void sendForm(const std::string& mobile, const std::string& code, const std::string& password) override {
        resetPassword(mobile, code, password);
    }
    void notifyDelegate(const platform::Value& result) override;
};

}  // namespace app
