#pragma once
// The storyboard "Login": its initial scene is a navigation controller (bar
// hidden) whose root is the sign-in screen; the scenes "LoginViewController",
// "RegisterViewController" and "ResetPasswordViewController"; the sign-in
// screen's push segues "RegisterSegue" and "ResetPasswordSegue".

namespace app {

void registerLoginStoryboard();

}  // namespace app
