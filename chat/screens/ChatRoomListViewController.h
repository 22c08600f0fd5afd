#pragma once
// The class list ("班级列表"): one row per room dictionary, showing the value of
// a chosen key; a pick goes to the delegate and the list leaves its navigation
// controller.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace chat {

// Every message is optional; the list holds its delegate weakly.
class ChatRoomListViewControllerDelegate {
public:
    virtual ~ChatRoomListViewControllerDelegate() = default;
    virtual void chatRoomSelectedCallback(const platform::Value& room) {}
    virtual void chatRoomReturnCallback() {}
};

class ChatRoomListViewController : public platform::ui::ViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kTitle = "班级列表";

    ChatRoomListViewController(std::string nibName = {}, platform::Value items = platform::Value::array(),
                               std::string nameKey = {});
    ~ChatRoomListViewController() override;

    const platform::Value& items() const { return items_; }
    const std::string& nameKey() const { return nameKey_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    std::shared_ptr<ChatRoomListViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ChatRoomListViewControllerDelegate> d) { delegate_ = std::move(d); }

    void refreshList();

    void viewDidLoad() override;
    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;
    const char* className() const override { return "ChatRoomListViewController"; }

private:
    platform::Value items_;
    std::string nameKey_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::weak_ptr<ChatRoomListViewControllerDelegate> delegate_;
};

}  // namespace chat
