/*
 * Fills the shared SMS-code form with the password-reset texts. It also supplies the reset request
 * and the delegate call made once the server accepts it.
 */
#include "app/screens/ResetPasswordViewController.h"

#include "core/CommonHelper.h"
#include "platform/foundation/Callbacks.h"

namespace app {

using platform::Value;

// typeId 2 goes to the base form as given, where registration passes 1.
ResetPasswordViewController::ResetPasswordViewController()
    : SmsCodeFormViewController(Texts{
          .title = "重置密码",
          .typeId = 2,
          .passwordPlaceholder = "新的登录密码(4-20位)",
          .confirmPlaceholder = "确认新的密码",
          .submitTitle = "重置密码",
          .passwordMessage = "请准确输入新的登录密码(4-20位)",
          .confirmMessage = "请准确输入确认新的密码(4-20位)",
          .successMessage = "重置密码成功!",
      }) {}

// The mobile number travels as ValidationUsername, and the one new password fills both NewPassword
// and NewPasswordConfirm. The reply reaches formAccepted through a weak reference.
void ResetPasswordViewController::resetPassword(const std::string& mobile, const std::string& validationCode,
                                                const std::string& newPassword) {
    post("/Api/ResetPasswordByMobile",
         Value::dictionary({{"ValidationUsername", Value(mobile)},
                            {"ValidationCode", Value(validationCode)},
                            {"NewPassword", Value(newPassword)},
                            {"NewPasswordConfirm", Value(newPassword)}}),
         platform::bindWeak(weakSelf<ResetPasswordViewController>(), &ResetPasswordViewController::formAccepted));
}

// Hands the screen and the server's result to the delegate's resetPasswordViewController.
void ResetPasswordViewController::notifyDelegate(const Value& result) {
    CommonHelper::performSelector(delegate, [&](auto& d) { d.resetPasswordViewController(*this, result); });
}

}  // namespace app
