#pragma once
// One contact of the contacts tree: avatar and names, nickname and child's name,
// and for anybody but the signed-in user a "发消息" row that opens a private
// chat with the contact.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ProgressHud;
}

namespace app {

class SharedManager;

class UserInfoViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
public:
    UserInfoViewController(std::string nibName, platform::Value user, SharedManager& sm);
    // The record looked up in the contacts tree by its user id.
    static std::shared_ptr<UserInfoViewController> createWithUserID(std::string nibName, std::int64_t userID,
                                                                    SharedManager& sm);
    ~UserInfoViewController() override;

    const platform::Value& user() const { return user_; }
    bool isMyself() const { return isMyself_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    // Calls the record's Mobile.
    void actionPhone();

    void loadView() override;
    void viewDidLoad() override;

    int numberOfSectionsInTableView(platform::ui::TableView&) override { return isMyself_ ? 1 : 2; }
    int numberOfRowsInSection(platform::ui::TableView&, int section) override { return section == 0 ? 3 : 1; }
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

    // A titled value row of the identifier.
    std::shared_ptr<platform::ui::TableViewCell> createCell(platform::ui::TableView& table,
                                                            const std::string& identifier, const std::string& text,
                                                            const std::string& content,
                                                            platform::ui::TextAlignment textAlignment, bool bAddBtn);

    const char* className() const override { return "UserInfoViewController"; }

private:
    void openPrivateChat();

    platform::Value user_;
    SharedManager& sm_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    bool isMyself_ = false;
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace app
