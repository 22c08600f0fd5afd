/*
 * Declares one object as the password screen's table data source, table delegate and text-field
 * delegate, so it builds the three rows, sizes them and moves focus between the fields. The
 * fields, HUD and table stay null until viewDidLoad creates them, and cellForRowAtIndexPath
 * dereferences the fields, so viewDidLoad must run first. savePassword and dismissKeyBoard are the
 * targets of the Save button and the tap recognizer.
 */
#pragma once
// "改密码": the current password, then the new one twice; on success the
// session, its cache and the keychain store hold the new password, and so does
// the remembered account of the same name.

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {
class InsetsTextField;
class ProgressHud;
}  // namespace ui

namespace app {

class SharedManager;

class PasswordViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate,
                               public platform::ui::TextFieldDelegate {
public:
    // Seconds, passed through requestTimeout, which scales the value by the RequestTimeoutScale
    // setting.
    static constexpr double kRequestTimeout = 5;
    // The height returned for every row.
    static constexpr double kRowHeight = 44;

    PasswordViewController();
    ~PasswordViewController() override;

    const std::shared_ptr<::ui::InsetsTextField>& curPassword() const { return curPassword_; }
    const std::shared_ptr<::ui::InsetsTextField>& newPassword() const { return newPassword_; }
    const std::shared_ptr<::ui::InsetsTextField>& newPasswordConfirm() const { return newPasswordConfirm_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    void savePassword();
    void dismissKeyBoard();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::ui::StatusBarStyle::LightContent;
    }

    // Three rows in every section: current, new and confirmation.
    int numberOfRowsInSection(platform::ui::TableView&, int section) override { return 3; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    bool textFieldShouldReturn(platform::ui::TextField& field) override;

    const char* className() const override { return "PasswordViewController"; }

private:
    // Called from the server reply with the password that was sent.
    void passwordChanged(const std::string& password);

    std::shared_ptr<::ui::InsetsTextField> curPassword_;
    std::shared_ptr<::ui::InsetsTextField> newPassword_;
    std::shared_ptr<::ui::InsetsTextField> newPasswordConfirm_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    // Bound at construction to the shared manager and never reseated.
    SharedManager& sm_;
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace app
