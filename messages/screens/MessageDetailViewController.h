#pragma once
// "消息全文": one class post in full. Row 0 is the head (title, counters, share,
// like, favourite, likers), row 1 the post as floor 1, each further row a
// review as floor 2, 3... paged oldest first. Likes and favourites change the
// shown record in place (the lists that opened it hold the same record);
// edits, comments, replies and deletions go through the composer and the
// server and are announced with "MessageUpdateNotification" and
// "MessageDeletedNotification" (object: the post).
//
// Replies that arrive after the screen has gone touch nothing (the requests
// hold it weakly); a review is always found by its PostID, never by an old
// position.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "messages/screens/MessageDetailCells.h"
#include "messages/screens/ReplyViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/LoadMoreTableView.h"

namespace ui {
class PullRefreshControl;
}

namespace ui {
class MyImageView;
class ProgressHud;
}  // namespace ui

namespace messages {

inline constexpr const char* MessageUpdateNotification = "MessageUpdateNotification";
inline constexpr const char* MessageDeletedNotification = "MessageDeletedNotification";

class MessageDetailViewController : public platform::ui::ViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public ::ui::LoadMoreTableViewDelegate,
                                    public MessageDetailHeadCellDelegate,
                                    public MessageDetailCellDelegate,
                                    public ReplyViewControllerDelegate {
public:
    static constexpr int kPullCount = 20;
    static constexpr double kReviewTimeout = 8;
    static constexpr double kDeleteTimeout = 10;
    static constexpr double kPostTimeout = 60;

    MessageDetailViewController();
    ~MessageDetailViewController() override;

    void setMessage(platform::Value message) { message_ = std::move(message); }
    const platform::Value& message() const { return message_; }
    const platform::Value& messageReviewList() const { return reviews_; }
    const std::shared_ptr<::ui::LoadMoreTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::ActionSheet>& sheet() const { return sheet_; }

    void refreshMessageReviewList() { loadMessageReviewList(true); }
    void loadMoreMessageReviewList() { loadMessageReviewList(false); }
    void loadMessageReviewList(bool refresh);
    // Pops to the navigation root after announcing the deletion.
    void backDeleted();

    // ---- Cells.
    void shareMessage(MessageDetailHeadCell&, const platform::Value& item) override;
    void praiseMessage(MessageDetailHeadCell&, const platform::Value& item) override;
    void favoriteMessage(MessageDetailHeadCell&, const platform::Value& item) override;
    void reportMessage(MessageDetailHeadCell&, const platform::Value& item) override;
    void deleteMessage(MessageDetailCell&, const platform::Value& message) override;
    void editMessage(MessageDetailCell&, const platform::Value& message) override;
    void reviewMessage(MessageDetailCell&, const platform::Value& message) override;

    // ---- Composer.
    void sendPostCallback(platform::Value outItem, const PostImageList& imageList,
                          const std::shared_ptr<::ui::MyImageView>& video) override;
    // The delete confirmation: only the destructive button (0) goes on.
    void clickedDeleteButton(long index);

    // ---- Table.
    int numberOfRowsInSection(platform::ui::TableView&, int) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;
    void loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView& table) override;
    void scrollViewDidScroll1(platform::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(platform::ui::ScrollView& scrollView, bool willDecelerate) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    const char* className() const override { return "MessageDetailViewController"; }

private:
    void toggle(bool praise);
    // A failed send keeps what the user wrote as the composer's draft of its
    // author, the account that sent it.
    void reviewAddorEdit(const platform::Value& outItem, const PostImageList& imageList, bool isEdit,
                         std::uint64_t author);
    void editPost(const platform::Value& outItem, const PostImageList& imageList,
                  const std::optional<std::string>& videoInfo, const std::shared_ptr<::ui::MyImageView>& video,
                  std::uint64_t author);
    void initVideoUpload(const std::shared_ptr<::ui::MyImageView>& video, const platform::Value& outItem,
                         std::uint64_t author);
    void openComposer(std::uint64_t type, const platform::Value& record);
    void reviewDeleted(std::uint64_t id);
    std::uint64_t me() const;
    platform::Value credentials() const;

    platform::Value message_;
    platform::Value reviews_ = platform::Value::array();
    std::shared_ptr<::ui::LoadMoreTableView> tableView_;
    std::shared_ptr<ui::PullRefreshControl> refreshControl_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<platform::ui::ActionSheet> sheet_;
    std::uint64_t sheetTag_ = 0;
};

}  // namespace messages
