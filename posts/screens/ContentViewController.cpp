/*
 * Drives the page that shows one forum post with its comments. viewDidLoad builds the table, the
 * red bottom bar with its reply button and the pull control, then getPostContent fetches the post
 * with its first comments. getCommentList later fetches newer or older comments, bounded by the
 * ids at the two ends of the shown list. Replies from the server reach the page through forumReply
 * with a weak reference to it, and successful ones flow through showComments and updateOldPost
 * into commentList_, item_ and the board delegate. Row layouts are cached per row in fcList_,
 * which is cleared at each reload and filled again by the height pass.
 */
#include "posts/screens/ContentViewController.h"

#include "chat/ChunkedVideoUpload.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "posts/ForumRecords.h"
#include "posts/ForumRequests.h"
#include "posts/screens/ForumReply.h"
#include "posts/screens/HeadTableViewCell.h"
#include "ui/DrawnButtons.h"
#include "ui/MyImageView.h"
#include "ui/PullRefreshControl.h"
#include "ui/ViewCategories.h"

namespace posts {

namespace pui = platform::ui;
using app::ServerReply;
using platform::Value;

namespace {

// Height of the bottom bar that holds the reply button; the table is shortened by it, and the bar
// and the button are placed inside it.
constexpr double kBottomBar = 44;

}  // namespace

ContentViewController::ContentViewController(Value item, Value catalogItem, app::SharedManager& sm)
    : ViewController(kNibName), sm_(sm), item_(std::move(item)), catalogItem_(std::move(catalogItem)) {
    setTitle("帖子全文");
}

// Read anew at each call, so rights and names follow the session as it stands when a row is drawn
// or a request is built.
Value ContentViewController::session() const { return sm_.values(); }

void ContentViewController::viewDidLoad() {
    auto& root = *view();
    root.setBackgroundColor(pui::Color::white());
    const auto b = root.bounds();
    tableView_ = ::ui::LoadMoreTableView::create({0, 0, b.width(), b.height() - kBottomBar});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setDataSource(weakSelf<ContentViewController>());
    tableView_->setDelegate(weakSelf<ContentViewController>());
    root.addSubview(tableView_);
    // The bar and the button keep a flexible top margin, so they stay at the bottom edge when the
    // view resizes.
    ivBottom_ = pui::ImageView::create({0, b.height() - kBottomBar, b.width(), kBottomBar});
    ivBottom_->setBackgroundColor(pui::Color::rgb255(208, 7, 17));
    ivBottom_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleTopMargin);
    root.addSubview(ivBottom_);
    // The button starts 7 points below the top of the bar and is 30 high, which leaves 7 points
    // below it in the 44-point bar; it is inset 10 points on each side.
    btnReply_ = ::ui::FlatButton::create({10, b.height() - kBottomBar + 7, b.width() - 20, 30});
    btnReply_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleTopMargin);
    btnReply_->addTarget(this, pui::ControlEvent::TouchUpInside,
                         [this](pui::Control&, pui::ControlEvent) { actionReply(); });
    root.addSubview(btnReply_);

    hud_ = ::ui::ProgressHud::initWithView(view(), weakSelf<ContentViewController>(), true);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    ::ui::setSeparatorInsetWithUIEdgeInsets(*tableView_, {0, 10, 0, 0});
    // Starts with no cached layouts; rows are laid out only when the table asks for their heights
    // or cells.
    fcList_.clear();

    const Value s = session();
    // Replying needs all four conditions: the post is not still being sent, the account type has
    // rights, an account name is set, and the catalog's TypeID is not kOpenCatalog.
    btnReply_->setEnabled(!app::boolForKey(item_, "bSendingPost") && ForumSession::accountType(s) != kAccountNoRights &&
                          !ForumSession::accountName(s).empty() &&
                          app::integerForKey(catalogItem_, "TypeID") != kOpenCatalog);

    setEdgesForExtendedLayout(0);
    // The pull control is a subview of the table and follows its scrolling through
    // scrollViewDidScroll1.
    refreshControl_ = ui::PullRefreshControl::create({0, 0, 100, 100});
    refreshControl_->setTintColor(pui::Color::fromWhite(150.0 / 255));
    refreshControl_->addTarget(this, pui::ControlEvent::ValueChanged,
                               [this](pui::Control&, pui::ControlEvent) { refresh(); });
    tableView_->addSubview(refreshControl_);
    btnReply_->setFillColor(pui::Color::white(), pui::ControlState::Normal);
    btnReply_->setStorkeColor(pui::Color::fromWhite(0.8667), pui::ControlState::Normal);
    btnReply_->setTitle("回复", pui::Color::fromWhite(1, 0.5));
    btnReply_->setTitleColor(pui::Color::fromWhite(0.45), pui::ControlState::Normal);

    getPostContent();
}

void ContentViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The table's pull delegate is set only while the page is visible and is cleared again in
    // viewWillDisappear.
    if (tableView_) tableView_->setPullDelegate(weakSelf<ContentViewController>());
}

void ContentViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (tableView_) tableView_->setPullDelegate({});
}

void ContentViewController::showMessage(const std::string& text) { hud_->showMsgThenHide(text); }

void ContentViewController::endAnimations() {
    // Stops both the pull spinner and the load-more state; every path through getCommentList ends
    // here, whatever the outcome.
    refreshControl_->endRefreshing();
    tableView_->setPullTableIsLoadingMore(false);
}

// ---- The post ---------------------------------------------------------------------

void ContentViewController::getPostContent() {
    const Value s = session();
    // A post flagged bSendingPost is shown from the local record with the session's nick name and
    // head picture, and no request is made.
    if (app::boolForKey(item_, "bSendingPost")) {
        item_.set("NickName", Value(ForumSession::nickName(s)));
        item_.set("HeadPath", Value(ForumSession::headPath(s)));
        bInit_ = true;
        tableView_->reloadData();
        return;
    }
    hud_->showIndeterminate();
    auto weak = weakSelf<ContentViewController>();
    app::CommonHelper::getJSON(
        ForumRequests::postContentUrl(s, ForumRecords::idText(item_, "PostID")), ForumRequests::kTimeout,
        forumReply(weak,
                   [](ContentViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                       if (o.kind == ServerReply::Kind::Success) {
                           // The post and its first comments arrive in one reply; a CommentList
                           // that is not an array keeps the list already shown.
                           Value post = app::dictionaryForKey(reply, "PostContent");
                           Value comments = post.get("CommentList");
                           if (comments.isArray()) self.commentList_ = comments;
                           self.updateOldPost(post);
                           self.bInit_ = true;
                           self.hud_->hideMsg();
                           self.tableView_->reloadData();
                       } else if (o.code == 601) {
                           self.hud_->hideMsg();
                           if (auto d = self.delegate_.lock()) d->didPostIsDeletedCallback(self.item_);
                           if (auto nav = self.navigationController()) nav->popViewControllerAnimated(true);
                       } else {
                           self.showMessage(o.message);
                       }
                   }),
        platform::bindWeak(weak, [](ContentViewController& self) { self.showMessage("获取帖子内容失败."); }));
}

void ContentViewController::updateOldPost(const Value& reply) {
    // The board is notified only when mergePost reports a change; the empty Value means "a shown
    // field changed", whereas passing a full post asks the board to delete it.
    if (ForumRecords::mergePost(item_, reply))
        if (auto d = delegate_.lock()) d->updatePostCallback(Value());
}

void ContentViewController::showComments(const Value& reply) {
    // A reply whose comments are not a list leaves the shown ones.
    Value comments = reply.get("CommentList");
    if (comments.isArray()) commentList_ = comments;
    updateOldPost(reply);
    tableView_->reloadData();
}

// ---- Comments -----------------------------------------------------------------------

void ContentViewController::refresh() {
    // Waits 0.2 seconds through a weak binding before refreshing, so nothing runs if the page is
    // gone by then.
    platform::dispatch::after(
        0.2, platform::bindWeak(weakSelf<ContentViewController>(), &ContentViewController::refreshToTable));
}

void ContentViewController::refreshToTable() {
    // When the throttle refuses, the pull spinner is stopped and no request is sent.
    if (!refreshThrottle_.pass()) {
        refreshControl_->endRefreshing();
        return;
    }
    getCommentList(true);
}

void ContentViewController::loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView&) {
    // Deferred to the main queue through a weak binding, so the load starts after the table's
    // callback returns and is skipped if the page is gone.
    platform::dispatch::mainQueue()->async(
        platform::bindWeak(weakSelf<ContentViewController>(), &ContentViewController::loadMoreDataToTable));
}

void ContentViewController::loadMoreDataToTable() { getCommentList(false); }

void ContentViewController::scrollViewDidScroll1(pui::ScrollView& scrollView) {
    // The pull control follows the table's scrolling.
    refreshControl_->scrollViewDidScroll(scrollView);
}

void ContentViewController::getCommentList(bool newer) {
    // A post still being sent has no comments to page, so only the spinners are stopped.
    if (app::boolForKey(item_, "bSendingPost")) {
        endAnimations();
        return;
    }
    std::string boundKey, bound;
    // The bound comes from the first comment for newer ones and from the last for older ones: with
    // CommentIDs 90, 85, 80 shown, a refresh sends MaxCommentID 90 and paging sends MinCommentID
    // 80. An empty list sends neither key.
    if (commentList_.count() > 0) {
        boundKey = newer ? "MaxCommentID" : "MinCommentID";
        bound = ForumRecords::idText(commentList_.at(newer ? 0 : commentList_.count() - 1), "CommentID");
    }
    hud_->showIndeterminate();
    auto weak = weakSelf<ContentViewController>();
    app::CommonHelper::getJSON(
        ForumRequests::commentListUrl(ForumRecords::idText(item_, "PostID"),
                                      app::stringForKey(item_, "ReplyCounts", "0"), boundKey, bound),
        ForumRequests::kTimeout,
        forumReply(weak,
                   [](ContentViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                       if (o.kind == ServerReply::Kind::Success) {
                           self.showComments(reply);
                           self.hud_->hideMsg();
                       } else {
                           self.showMessage(forumCodeText(o));
                       }
                       self.endAnimations();
                   }),
        platform::bindWeak(weak, [](ContentViewController& self) {
            self.showMessage("获取评论列表失败.");
            self.endAnimations();
        }));
}

// ---- Rows ---------------------------------------------------------------------------

int ContentViewController::numberOfRowsInSection(pui::TableView&, int) {
    // Each reload drops the cached layouts, so rows are laid out again from the current item_ and
    // commentList_.
    fcList_.clear();
    if (!bInit_) return 0;
    // Row 0 is the head, row 1 is the post, and rows 2 upwards are the comments: 3 comments give 5
    // rows.
    return int(commentList_.count()) + 2;
}

std::shared_ptr<FramContent> ContentViewController::layoutRow(int row) {
    std::shared_ptr<FramContent> fc;
    // The row index doubles as the floor number; for example, row 4 lays out commentList_ index 2
    // as floor 4. Rows outside the list get no layout.
    if (row == 1)
        fc = FramContent::postHeight(item_, 1);
    else if (row >= 2 && std::size_t(row - 2) < commentList_.count())
        fc = FramContent::commentHeight(commentList_.at(std::size_t(row - 2)), row);
    if (fc) fcList_[row] = fc;
    return fc;
}

const std::shared_ptr<FramContent>& ContentViewController::framContentAt(int row) const {
    // A static empty pointer lets the function return a reference even when no layout is cached
    // for the row.
    static const std::shared_ptr<FramContent> none;
    auto it = fcList_.find(row);
    return it == fcList_.end() ? none : it->second;
}

std::optional<double> ContentViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    // The head row's height depends on the title, the catalog name and the reply count.
    if (ip.row == 0)
        return HeadTableViewCell::height(app::stringForKey(item_, "PostTitle"),
                                         app::stringForKey(catalogItem_, "CatalogName"),
                                         app::integerForKey(item_, "ReplyCounts"));
    auto fc = layoutRow(ip.row);
    // A row with no layout gets height 0.
    return fc ? fc->framHeight : 0;
}

std::shared_ptr<pui::TableViewCell> ContentViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                 pui::IndexPath ip) {
    if (ip.row == 0) {
        auto cell =
            std::dynamic_pointer_cast<HeadTableViewCell>(::ui::getCellWithNibName(table, HeadTableViewCell::kNibName));
        HeadTableViewCell::height(app::stringForKey(item_, "PostTitle"), app::stringForKey(catalogItem_, "CatalogName"),
                                  app::integerForKey(item_, "ReplyCounts"));
        cell->initCell();
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<ContentTableViewCell>(
        ::ui::getCellWithNibName(table, ContentTableViewCell::kNibName));
    cell->setDelegate(weakSelf<ContentViewController>());
    auto fc = framContentAt(ip.row);
    // The cell normally reuses the layout made in the height pass and lays out the row only when
    // that pass has not cached one.
    if (!fc) fc = layoutRow(ip.row);
    if (fc)
        cell->InitWithFramContent(fc, session(), catalogItem_,
                                  std::static_pointer_cast<pui::ViewController>(shared_from_this()));
    return cell;
}

// ---- Deleting -----------------------------------------------------------------------

void ContentViewController::deletePostCallback(const std::shared_ptr<FramContent>& fc) {
    if (!fc) return;
    // Holds the row until the sheet is answered; a later delete request replaces it.
    pendingDelete_ = fc;
    // The sheet is created once and reused, and its tag records the floor being deleted.
    if (!sheet_) sheet_ = pui::ActionSheet::create(std::nullopt, weakSelf<ContentViewController>(), "取消", "确认删除");
    sheet_->setTag(int(fc->floor));
    sheet_->showInView(view());
}

void ContentViewController::actionReply() {
    // Replies to the post only once floor 1 has been laid out.
    if (auto fc = framContentAt(1)) replyPostCallback(fc);
}

void ContentViewController::clickedButtonAtIndex(pui::ActionSheet& sheet, long index) {
    // A cancel, or an answer with no pending row, does nothing.
    if (index != sheet.destructiveButtonIndex() || !pendingDelete_) return;
    // Moving the row out clears pendingDelete_, so the same confirmation cannot delete it twice.
    auto fc = std::move(pendingDelete_);
    // Floor 1 is the post itself: the board is asked to delete it with the full record, and this
    // page closes.
    if (fc->floor == 1) {
        if (auto d = delegate_.lock()) d->updatePostCallback(item_);
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    // By the comment's own id: a refresh since the sheet opened may have moved it.
    const std::string commentID = ForumRecords::idText(Value::dictionary({{"ID", fc->contentID}}), "ID");
    hud_->showIndeterminate();
    auto weak = weakSelf<ContentViewController>();
    app::CommonHelper::getJSON(
        ForumRequests::deleteCommentUrl(session(), commentID), ForumRequests::kTimeout,
        forumReply(weak,
                   [](ContentViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                       if (o.kind == ServerReply::Kind::Success) {
                           // A successful delete reply carries the updated comment list, which
                           // replaces the shown one.
                           self.showComments(reply);
                           self.showMessage("删除成功.");
                       } else {
                           self.showMessage(o.message);
                       }
                   }),
        platform::bindWeak(weak, [](ContentViewController& self) { self.showMessage("删除失败."); }));
}

// ---- What a composer hands back -----------------------------------------------------

void ContentViewController::sendPostCallback(const Value& outItem, const std::vector<std::string>& imageList) {
    // Type 3 is a new comment; any other type is an edit of the post or of a comment.
    if (app::integerForKey(outItem, "Type") == 3) {
        sendComment(outItem, imageList);
        return;
    }
    Value video = outItem.get("VideoInfo");
    // A local video must be uploaded first, and the edit is sent once its addresses are known.
    if (!app::stringForKey(outItem, "VideoPath").empty()) {
        uploadVideoThenEdit(outItem);
        return;
    }
    // VideoInfo is passed on only when it is a string.
    editPost(outItem, imageList, video.isString() ? std::optional<std::string>(video.string()) : std::nullopt);
}

namespace {

app::FormDataBlock pictures(std::vector<std::string> images, const char* name, const char* file) {
    // Every picture becomes its own part under the same field name and file name, marked
    // image/jpg.
    return [images = std::move(images), name, file](platform::http::MultipartBody& body) {
        for (const auto& jpeg : images) body.addData(name, file, "image/jpg", jpeg);
    };
}

}  // namespace

void ContentViewController::sendComment(const Value& outItem, const std::vector<std::string>& imageList) {
    Value params = ForumRequests::credentialFields(session());
    params.set("PostID", Value(ForumRecords::idText(item_, "PostID")));
    params.set("CommentContent", Value(app::stringForKey(outItem, "Content")));
    // A CommentID in the composer's output makes the new comment a reply to that comment.
    if (!app::stringForKey(outItem, "CommentID").empty())
        params.set("ParentCommentID", Value(app::stringForKey(outItem, "CommentID")));
    hud_->showIndeterminate();
    auto weak = weakSelf<ContentViewController>();
    app::CommonHelper::postData(
        ForumRequests::sendUrl("SendComment"), params, pictures(imageList, "comment", "comment.jpg"),
        forumReply(weak,
                   [](ContentViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                       if (o.kind != ServerReply::Kind::Success) {
                           self.showMessage(forumCodeText(o));
                           return;
                       }
                       self.showMessage("回帖成功.");
                       self.showComments(reply);
                       // Scrolls to the last comment row: with 3 comments, last is 4. When the
                       // list is empty, last is 1 and nothing scrolls.
                       const int last = int(self.commentList_.count()) + 1;
                       if (last >= 2)
                           self.tableView_->scrollToRowAtIndexPath({0, last}, pui::TableViewScrollPosition::Top, false);
                   }),
        platform::bindWeak(weak, [](ContentViewController& self) { self.showMessage("回帖失败,请重试."); }));
}

void ContentViewController::editPost(const Value& outItem, const std::vector<std::string>& imageList,
                                     std::optional<std::string> videoInfo) {
    Value params = ForumRequests::credentialFields(session());
    // A non-empty PostID marks an edit of the post; otherwise the edit is of the comment named by
    // CommentID.
    const bool post = !app::stringForKey(outItem, "PostID").empty();
    if (post) {
        params.set("PostTitle", Value(app::stringForKey(outItem, "Title")));
        params.set("PostContent", Value(app::stringForKey(outItem, "Content")));
        params.set("PostID", Value(app::stringForKey(outItem, "PostID")));
    } else {
        params.set("CommentID", Value(app::stringForKey(outItem, "CommentID")));
        params.set("CommentContent", Value(app::stringForKey(outItem, "Content")));
    }
    const std::string removed = app::stringForKey(outItem, "RemovedImageIDs");
    if (!removed.empty()) params.set("RemoveImageIndexIDs", Value(removed));
    if (videoInfo) params.set("VideoInfo", Value(*videoInfo));
    hud_->showIndeterminate();
    auto weak = weakSelf<ContentViewController>();
    // The record that was edited; on success it receives the server's new content and image list.
    const Value edited = outItem.get("MyItem");
    app::CommonHelper::postData(
        ForumRequests::sendUrl(post ? "UpdatePost" : "UpdateComment"), params, pictures(imageList, "post", "post.jpg"),
        forumReply(
            weak,
            [post, edited, videoInfo](ContentViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                if (o.kind != ServerReply::Kind::Success) {
                    self.showMessage(forumCodeText(o));
                    return;
                }
                self.showMessage("编辑成功.");
                if (post) {
                    Value ins = app::dictionaryForKey(reply, "PostIns");
                    if (edited.isDictionary()) {
                        edited.set("PostContent", ins.get("PostContent"));
                        edited.set("ImageList", ins.get("ImageList"));
                    }
                    // The merged post carries the video info that was sent, or an empty string
                    // when none was sent.
                    ins.set("VideoInfo", Value(videoInfo.value_or(std::string())));
                    self.updateOldPost(ins);
                } else if (edited.isDictionary()) {
                    Value ins = app::dictionaryForKey(reply, "CommentIns");
                    edited.set("CommentContent", ins.get("CommentContent"));
                    edited.set("ImageList", ins.get("ImageList"));
                }
                self.tableView_->reloadData();
            }),
        platform::bindWeak(weak, [](ContentViewController& self) { self.showMessage("编辑失败,请重试."); }));
}

void ContentViewController::uploadVideoThenEdit(const Value& outItem) {
    auto upload = chat::ChunkedVideoUpload::create(ForumRequests::videoUploadOptions(session(), outItem));
    auto weak = weakSelf<ContentViewController>();
    const std::string info = app::stringForKey(outItem, "VideoInfo");
    hud_->showIndeterminate();
    // On completion, the edit is sent without pictures and with the video info rebuilt around the
    // uploaded image and video addresses.
    upload->onComplete = [weak, outItem, info](const std::string& imageUrl, const std::string& videoUrl) {
        if (auto self = weak.lock())
            self->editPost(outItem, {}, chat::ChunkedVideoUpload::videoInfoWithAddresses(info, imageUrl, videoUrl));
    };
    // A failure with empty text shows no message.
    upload->onFailure = [weak](chat::ChunkedVideoUpload::Failure, const std::string& text) {
        if (auto self = weak.lock(); self && !text.empty()) self->showMessage(text);
    };
    upload->start();
}

}  // namespace posts
