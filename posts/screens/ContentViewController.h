#pragma once
// "帖子全文": one forum post with its comments. The board opens it for a row and
// is its delegate. It fetches the full post with its first comments, shows a
// head row, the post as floor 1 and the comments as floors 2 upwards, refreshes
// and pages the comments, deletes comments, asks the board to delete the post,
// and handles what a composer hands back (a new comment, an edited comment or
// post). Whatever the server says about the post is merged into the board's own
// record, and the board is told when a field its row shows has changed.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "posts/screens/ContentTableViewCell.h"
#include "posts/screens/RefreshThrottle.h"
#include "ui/LoadMoreTableView.h"
#include "ui/ProgressHud.h"

namespace app {
class SharedManager;
}
namespace ui {
class PullRefreshControl;
}
namespace ui {
class FlatButton;
}

namespace posts {

// Every message is optional; the page holds its delegate weakly.
class ContentViewControllerDelegate {
public:
    virtual ~ContentViewControllerDelegate() = default;
    // Absent: a field the board's row shows has changed. A post: delete it (the
    // user has confirmed).
    virtual void updatePostCallback(const platform::Value& post) {}
    // The server says the post no longer exists.
    virtual void didPostIsDeletedCallback(const platform::Value& post) {}
};

class ContentViewController : public platform::ui::ViewController,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate,
                              public ::ui::LoadMoreTableViewDelegate,
                              public ContentTableViewCellDelegate,
                              public platform::ui::ActionSheetDelegate,
                              public ::ui::ProgressHudDelegate {
public:
    static constexpr const char* kNibName = "ContentViewController";
    static constexpr double kRefreshThrottle = 30;

    ContentViewController(platform::Value item, platform::Value catalogItem, app::SharedManager& sm);
    static std::shared_ptr<ContentViewController> initWithNibName(platform::Value item, platform::Value catalogItem,
                                                                  app::SharedManager& sm) {
        return std::make_shared<ContentViewController>(std::move(item), std::move(catalogItem), sm);
    }

    std::shared_ptr<ContentViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ContentViewControllerDelegate> d) { delegate_ = std::move(d); }

    void getPostContent();
    // YES newer comments, NO older.
    void getCommentList(bool newer);
    // Merges a reply's post fields; tells the board when its row changed.
    void updateOldPost(const platform::Value& reply);
    void refresh();
    void refreshToTable();
    void loadMoreDataToTable();

    // What a composer hands back: Type 3 a comment (CommentID when replying to
    // one), else an edit of the post (PostID) or of a comment (CommentID), with
    // MyItem the record edited; pictures as JPEG bytes.
    void sendPostCallback(const platform::Value& outItem, const std::vector<std::string>& imageList);
    void sendComment(const platform::Value& outItem, const std::vector<std::string>& imageList);
    void editPost(const platform::Value& outItem, const std::vector<std::string>& imageList,
                  std::optional<std::string> videoInfo);

    // Row callbacks.
    void deletePostCallback(const std::shared_ptr<FramContent>& fc) override;
    void actionReply();

    const platform::Value& item() const { return item_; }
    const platform::Value& commentList() const { return commentList_; }
    bool isInit() const { return bInit_; }
    const std::shared_ptr<::ui::LoadMoreTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<::ui::FlatButton>& btnReply() const { return btnReply_; }
    const std::shared_ptr<ui::PullRefreshControl>& refreshControl() const { return refreshControl_; }
    const std::shared_ptr<FramContent>& framContentAt(int row) const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;
    void loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView& table) override;
    void scrollViewDidScroll1(platform::ui::ScrollView& scrollView) override;
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, long index) override;
    const char* className() const override { return "ContentViewController"; }

private:
    platform::Value session() const;
    std::shared_ptr<FramContent> layoutRow(int row);
    void endAnimations();
    // The comments a reply carries, its post fields, and the redraw.
    void showComments(const platform::Value& reply);
    void showMessage(const std::string& text);
    void uploadVideoThenEdit(const platform::Value& outItem);

    app::SharedManager& sm_;
    platform::Value item_, catalogItem_;
    platform::Value commentList_ = platform::Value::array();
    std::map<int, std::shared_ptr<FramContent>> fcList_;
    bool bInit_ = false;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<ui::PullRefreshControl> refreshControl_;
    RefreshThrottle refreshThrottle_{kRefreshThrottle};
    std::shared_ptr<platform::ui::ActionSheet> sheet_;
    std::shared_ptr<FramContent> pendingDelete_;
    std::shared_ptr<::ui::LoadMoreTableView> tableView_;
    std::shared_ptr<::ui::FlatButton> btnReply_;
    std::shared_ptr<platform::ui::ImageView> ivBottom_;
    std::weak_ptr<ContentViewControllerDelegate> delegate_;
};

}  // namespace posts
