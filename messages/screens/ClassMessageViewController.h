#pragma once
// One class's posts, newest first, 20 a page: pull down for newer posts, pull
// up for older ones, a tap marks a post read and opens its newest version in
// the post detail. Edits and deletions made on the detail come back through
// "MessageUpdateNotification" and "MessageDeletedNotification".
//
// Overlapping loads are told apart by a generation count: a refresh started
// while another load runs supersedes it, and the older reply only ends its
// control. Rows are never shown twice (pages are de-duplicated by PostID).

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/LoadMoreTableView.h"

namespace ui {
class PullRefreshControl;
}
namespace ui {
class ProgressHud;
}

namespace messages {

class MessageService;

class ClassMessageViewController : public platform::ui::ViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate,
                                   public ::ui::LoadMoreTableViewDelegate {
public:
    static constexpr int kPullCount = 20;
    static constexpr double kListTimeout = 8;

    ClassMessageViewController();
    ~ClassMessageViewController() override;

    void setUserGroup(platform::Value group) { userGroup_ = std::move(group); }
    const platform::Value& userGroup() const { return userGroup_; }
    const platform::Value& messageList() const { return messageList_; }
    const std::shared_ptr<::ui::LoadMoreTableView>& messageTableView() const { return tableView_; }
    const std::shared_ptr<ui::PullRefreshControl>& refreshControl() const { return refreshControl_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    bool isGetMessageDetails() const { return isGetMessageDetails_; }

    void refreshMessage() { loadMessageData(true); }
    void loadMoreMessage() { loadMessageData(false); }
    void loadMessageData(bool refresh);
    void getMessageDetailsAtIndex(std::size_t index, const platform::Value& item);
    void receiveMessageDeleteNotification(const platform::Notification& n);
    void receiveMessageUpdateNotification(const platform::Notification& n);

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(messageList_.count()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;
    void loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView& table) override { loadMoreMessage(); }
    void scrollViewDidScroll1(platform::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    const char* className() const override { return "ClassMessageViewController"; }

private:
    platform::Value userGroup_;
    platform::Value messageList_ = platform::Value::array();
    std::shared_ptr<::ui::LoadMoreTableView> tableView_;
    std::shared_ptr<ui::PullRefreshControl> refreshControl_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::unique_ptr<MessageService> messageService_;
    bool isGetMessageDetails_ = false;
    std::uint64_t generation_ = 0;
    platform::ObserverSet observers_;
};

}  // namespace messages
