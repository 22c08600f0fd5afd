#pragma once
// A room's members from the local tables, without the user: nickname and head
// image per row; picking one offers "发送消息" (send a message), which hands the
// member to the delegate.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Database;
}

namespace chat {

class UserInChattingRoom;

// A subtitle row with a 40-point head image at the left and the texts from x 52.
class UserCell : public platform::ui::TableViewCell {
public:
    explicit UserCell(std::string reuseIdentifier);
    void layoutSubviews() override;
    const char* className() const override { return "UserCell"; }
};

// Every message is optional; the list holds its delegate weakly.
class UserListViewControllerDelegate {
public:
    virtual ~UserListViewControllerDelegate() = default;
    virtual void userSelectedCallback(const std::shared_ptr<UserInChattingRoom>& user) {}
    virtual void userListReturnCallback() {}
};

class UserListViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate,
                               public platform::ui::ActionSheetDelegate {
public:
    static constexpr const char* kSendMessageTitle = "发送消息";
    static constexpr const char* kCancelTitle = "取消";

    explicit UserListViewController(std::string nibName = {});
    ~UserListViewController() override;

    // The room's members but the user (a room id of 0: none); clears the pick.
    void refreshList(std::uint64_t roomID, std::uint64_t userID);
    void actionReturn();

    const std::vector<std::shared_ptr<UserInChattingRoom>>& userList() const { return userList_; }
    std::int64_t selectedIndex() const { return selectedIndex_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    std::shared_ptr<UserListViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UserListViewControllerDelegate> d) { delegate_ = std::move(d); }

    void viewDidLoad() override;
    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, long index) override;
    const char* className() const override { return "UserListViewController"; }

private:
    std::unique_ptr<platform::Database> db_;
    std::vector<std::shared_ptr<UserInChattingRoom>> userList_;
    std::int64_t selectedIndex_ = -1;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::weak_ptr<UserListViewControllerDelegate> delegate_;
};

}  // namespace chat
