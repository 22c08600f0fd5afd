#pragma once
// The sign-in screen, first screen of the storyboard "Login" (its navigation bar
// hidden). A name (user name or mobile number) and a password, typed or picked
// from the remembered accounts, go to Api/Login; on success the session is
// filled and cached, the account remembered, the push service given the user's
// alias and tags, and LoginViewControllerLoginNotification posted, on which the
// application delegate shows the side drawer. Registration and password reset
// open through the segues "RegisterSegue" and "ResetPasswordSegue".

#include <memory>
#include <set>
#include <string>

#include "app/screens/LoginUserListViewController.h"
#include "app/screens/RegisterViewController.h"
#include "app/screens/ResetPasswordViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
class ImageView;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace app {

// Posted with no object after a successful sign-in.
inline constexpr const char* LoginViewControllerLoginNotification = "LoginViewControllerLoginNotification";

class LoginViewController : public platform::ui::ViewController,
                            public platform::ui::TextFieldDelegate,
                            public LoginUserListViewControllerDelegate,
                            public RegisterViewControllerDelegate,
                            public ResetPasswordViewControllerDelegate {
public:
    static constexpr double kRequestTimeout = 8;
    static constexpr double kUserListTop = 44;
    static constexpr double kUserListHeight = 140;
    // The captions' column at the box's left.
    static constexpr double kCaptionWidth = 40;

    LoginViewController();
    ~LoginViewController() override;

    const std::shared_ptr<platform::ui::View>& inputContainerView() const { return inputContainerView_; }
    const std::shared_ptr<platform::ui::ImageView>& inputBG() const { return inputBG_; }
    const std::shared_ptr<platform::ui::TextField>& txtUsername() const { return txtUsername_; }
    const std::shared_ptr<platform::ui::TextField>& txtPassword() const { return txtPassword_; }
    const std::shared_ptr<platform::ui::Button>& btnUserList() const { return btnUserList_; }
    const std::shared_ptr<platform::ui::Button>& btnLogin() const { return btnLogin_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<LoginUserListViewController>& userListViewController() const {
        return userListViewController_;
    }

    // ---- Actions.
    void actionLogin();
    void actionList();
    void actionRegister();
    void actionResetPassword();

    // Sends Api/Login with the name and password.
    void usreLogin(const std::string& username, const std::string& password);
    // Puts the account first in the remembered list (its password into the
    // keychain store) and answers the new list.
    platform::Value saveUserInfo(const std::string& username, const std::string& password);
    // Fetches the contacts tree, then signs in. Offered; no screen starts it.
    void getContacts(const std::string& username, const std::string& password);
    // The push service's answer to the tags and alias: nothing to do.
    void tagsAliasCallback(int resultCode, const std::set<std::string>& tags, const std::string& alias) {}

    // The Client field of Api/Login.
    static std::string clientText();

    // ---- Screen life.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void updateViewConstraints();
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, const std::any& sender) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override;
    platform::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return platform::ui::InterfaceOrientation::Portrait;
    }

    // ---- Delegates.
    bool textFieldShouldBeginEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void loginUserListViewController(LoginUserListViewController& list, const platform::Value& record) override;
    void registerViewController(RegisterViewController& controller, const platform::Value& result) override;
    void resetPasswordViewController(ResetPasswordViewController& controller, const platform::Value& result) override;

    const char* className() const override { return "LoginViewController"; }

private:
    void loginSucceeded(const platform::Value& reply, const std::string& username, const std::string& password);
    void setUserListHidden(bool hidden);

    std::shared_ptr<platform::ui::View> inputContainerView_;
    std::shared_ptr<platform::ui::ImageView> inputBG_;
    std::shared_ptr<platform::ui::TextField> txtUsername_;
    std::shared_ptr<platform::ui::TextField> txtPassword_;
    std::shared_ptr<platform::ui::Button> btnUserList_;
    std::shared_ptr<platform::ui::Button> btnLogin_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<LoginUserListViewController> userListViewController_;
};

}  // namespace app
