/*
 * A thin subclass of the SMS-code form. sendForm, given a mobile number, a code and a password,
 * routes to userRegister, and notifyDelegate passes the accepted result to the weak delegate.
 */
#pragma once
// Registration: a new account from a mobile number, an SMS code and a password.

#include <memory>

#include "app/screens/SmsCodeFormViewController.h"

namespace app {

class RegisterViewController;

// Its one callback has an empty default, so a delegate overrides it only when it wants the result.
class RegisterViewControllerDelegate {
public:
    virtual ~RegisterViewControllerDelegate() = default;
    // result: {Mobile, Password} of the new account.
    virtual void registerViewController(RegisterViewController&, const platform::Value& result) {}
};

class RegisterViewController : public SmsCodeFormViewController {
public:
    RegisterViewController();

    // Held weakly, so the screen does not keep its delegate alive.
    std::weak_ptr<RegisterViewControllerDelegate> delegate;

    // The base form's password, confirmation and submit controls under this screen's own names.
    const std::shared_ptr<::ui::InsetsTextField>& txtPassword() const { return passwordField(); }
    const std::shared_ptr<::ui::InsetsTextField>& txtPasswordConfirm() const { return confirmField(); }
    const std::shared_ptr<::ui::RoundedButton>& btnRegister() const { return submitButton(); }

    // Forwards to the base form's actionSubmit.
    void actionRegister() { actionSubmit(); }
    void userRegister(const std::string& mobile, const std::string& validationCode, const std::string& password);

    const char* className() const override { return "RegisterViewController"; }

protected:
    // The base form's send step, forwarded unchanged to userRegister.
    void sendForm(const std::string& mobile, const std::string& code, const std::string& password) override {
        userRegister(mobile, code, password);
    }
    void notifyDelegate(const platform::Value& result) override;
};

}  // namespace app
