/*
 * Fills the shared SMS-code form with the registration texts. It also supplies the request the
 * form sends and the delegate call made once the server accepts it.
 */
#include "app/screens/RegisterViewController.h"

#include "core/CommonHelper.h"
#include "platform/foundation/Callbacks.h"

namespace app {

using platform::Value;

// typeId 1 goes to the base form as given. The other fields are placeholders, the button title and
// the messages the form shows.
RegisterViewController::RegisterViewController()
    : SmsCodeFormViewController(Texts{
          .title = "注册",
          .typeId = 1,
          .passwordPlaceholder = "登录密码(4-20位)",
          .confirmPlaceholder = "确认密码",
          .submitTitle = "注册",
          .passwordMessage = "请准确输入登录密码(4-20位)",
          .confirmMessage = "请准确输入确认密码(4-20位)",
          .successMessage = "注册成功!",
      }) {}

// The one password fills both Password and PasswordConfirm, so the server always sees them as
// equal. The accepted reply reaches formAccepted through a weak reference to the screen.
void RegisterViewController::userRegister(const std::string& mobile, const std::string& validationCode,
                                          const std::string& password) {
    post("/Api/Register",
         Value::dictionary({{"Mobile", Value(mobile)},
                            {"ValidationCode", Value(validationCode)},
                            {"Password", Value(password)},
                            {"PasswordConfirm", Value(password)}}),
         platform::bindWeak(weakSelf<RegisterViewController>(), &RegisterViewController::formAccepted));
}

// Hands the screen and the server's result to the delegate's registerViewController.
void RegisterViewController::notifyDelegate(const Value& result) {
    CommonHelper::performSelector(delegate, [&](auto& d) { d.registerViewController(*this, result); });
}

}  // namespace app
