/*
 * Registers the "Login" storyboard with InterfaceFiles: its three scenes, the two push segues from
 * the sign-in scene, and its initial scene. Each factory makes a fresh controller. The initial
 * scene instantiates the sign-in scene by its identifier and wraps it in a navigation controller
 * with the bar hidden.
 */
#include "app/screens/LoginStoryboard.h"

#include "app/screens/LoginViewController.h"
#include "app/screens/RegisterViewController.h"
#include "app/screens/ResetPasswordViewController.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"

namespace app {

namespace pui = platform::ui;

void registerLoginStoryboard() {
    constexpr const char* kStoryboard = "Login";
    pui::InterfaceFiles::registerController(kStoryboard, "LoginViewController",
                                            [](pui::Storyboard&) { return std::make_shared<LoginViewController>(); });
    // The register and reset factories serve both the scene and the segue registrations, so a
    // segue builds the same controller as instantiating the scene by identifier. Each returns the
    // base ViewController pointer.
    auto makeRegister = [](pui::Storyboard&) -> std::shared_ptr<pui::ViewController> {
        return std::make_shared<RegisterViewController>();
    };
    auto makeReset = [](pui::Storyboard&) -> std::shared_ptr<pui::ViewController> {
        return std::make_shared<ResetPasswordViewController>();
    };
    pui::InterfaceFiles::registerController(kStoryboard, "RegisterViewController", makeRegister);
    pui::InterfaceFiles::registerController(kStoryboard, "ResetPasswordViewController", makeReset);
    pui::InterfaceFiles::registerSegue(kStoryboard, "RegisterSegue", makeRegister, pui::SegueKind::Push,
                                       "LoginViewController");
    pui::InterfaceFiles::registerSegue(kStoryboard, "ResetPasswordSegue", makeReset, pui::SegueKind::Push,
                                       "LoginViewController");
    // This factory looks up "LoginViewController" by identifier when it runs, so that scene must
    // be registered, as it is above.
    pui::InterfaceFiles::registerStoryboard(kStoryboard, [](pui::Storyboard& storyboard) {
        auto nav = pui::NavigationController::create(
            storyboard.instantiateViewControllerWithIdentifier("LoginViewController"));
        nav->setNavigationBarHidden(true);
        // The navigation controller is returned as the base pointer the storyboard expects for its
        // initial scene.
        return std::static_pointer_cast<pui::ViewController>(nav);
    });
}

}  // namespace app
