#pragma once
// The drop-down list of remembered accounts under the sign-in screen's name
// field. The list lives in the user defaults under "LoginUserList", most recent
// first, one record {Username, Password} per name; the password field of a
// record is always empty there: the passwords are kept in the keychain store
// (CommonHelper::kRememberedPasswordService, account = the name).

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class ImageView;
}

namespace app {

class LoginUserListViewController;

class LoginUserListViewControllerDelegate {
public:
    virtual ~LoginUserListViewControllerDelegate() = default;
    // record: {Username, Password} with the password from the keychain store.
    virtual void loginUserListViewController(LoginUserListViewController&, const platform::Value& record) {}
};

class LoginUserListViewController : public platform::ui::ViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kUserListKey = "LoginUserList";
    static constexpr double kRowHeight = 44;

    std::weak_ptr<LoginUserListViewControllerDelegate> delegate;

    const std::shared_ptr<platform::ui::ImageView>& userListViewBG() const { return userListViewBG_; }
    const std::shared_ptr<platform::ui::TableView>& userListTableView() const { return userListTableView_; }

    // The loaded list (a changeable copy of the stored one), loaded on first use.
    const platform::Value& userList();
    void setUserList(platform::Value list) { userList_ = std::move(list); }
    // Drops the loaded list and reloads the table from the user defaults.
    void reload();
    // Stores the loaded list, synchronizes and drops it.
    void save();
    // The height that shows every row, at most maxHeight.
    double fittingHeight(double maxHeight);

    // The record with its password filled in from the keychain store.
    static platform::Value recordWithPassword(const platform::Value& record);

    void loadView() override;
    void viewDidLoad() override;

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView&,
                                                                       platform::ui::IndexPath ip) override;
    bool canEditRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override { return true; }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle,
                            platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;

    const char* className() const override { return "LoginUserListViewController"; }

private:
    std::shared_ptr<platform::ui::ImageView> userListViewBG_;
    std::shared_ptr<platform::ui::TableView> userListTableView_;
    platform::Value userList_;
};

}  // namespace app
