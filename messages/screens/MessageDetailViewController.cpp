/*
 * Runs the detail screen of one post. Row 0 is the head cell, row 1 the post and each later row
 * one review from reviews_, paged in on appearance, on a pull and on load-more. The screen is
 * delegate to both cell kinds and to the composer. It turns taps into like and favourite toggles,
 * a delete confirmed through one reused action sheet, or a pushed composer. The composer's result
 * returns through sendPostCallback to add or edit a review or edit the post, uploading a new video
 * first.
 */
#include "messages/screens/MessageDetailViewController.h"

#include <functional>

#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "messages/PostPaging.h"
#include "messages/PostRecord.h"
#include "messages/PostVideoUpload.h"
#include "messages/screens/PostPageRequest.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/http/Http.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/MyImageView.h"
#include "ui/PraiseDetailViewController.h"
#include "ui/ProgressHud.h"
#include "ui/PullRefreshControl.h"
#include "ui/Share3rdPartViewController.h"
#include "ui/ViewCategories.h"

namespace messages {

using platform::Value;
namespace pui = platform::ui;

namespace {

// Like and favourite requests take the HTTP client's usual time-out.
constexpr double kDefaultTimeout = 60;

// Failure text for the hud: the server's code, then its message.
std::string codeText(int code, const std::string& message) { return "错误码：" + std::to_string(code) + " " + message; }

void postUpdate(const Value& post) {
    platform::NotificationCenter::defaultCenter().post(MessageUpdateNotification, post);
}

// The server removed one of the post's reviews.
void countReviewRemoved(const Value& post) {
    // Lowered by one but never below 0, so a count already at 0 stays 0; the notification lets
    // other lists that hold the record redraw.
    post.set("ReviewCount", Value(std::max<std::int64_t>(0, app::integerForKey(post, "ReviewCount") - 1)));
    postUpdate(post);
}

// What every composer form starts with: the sign-in and the composed text.
struct ComposedText {
    // Read once when the composer's result arrives and captured by value into both the form
    // builder and the reply handler, so the text written back is the text that was sent.
    std::string user, password, title, content;

    explicit ComposedText(const Value& outItem) {
        const Value& values = app::SharedManager::manager().values();
        user = app::stringForKey(values, "ValidationUsername");
        password = app::stringForKey(values, "ValidationPassword");
        title = app::stringForKey(outItem, "Title");
        content = app::stringForKey(outItem, "Content");
    }
    void addTo(platform::http::MultipartBody& form) const {
        form.addField("ValidationUsername", user);
        form.addField("ValidationPassword", password);
        form.addField("Title", title);
        form.addField("Content", content);
    }
};

// A composer's send the server did not take: the draft is kept and the hud
// (null when the screen is gone) says why; a sign-out keeps nothing for the
// next account and only hides it.
bool composedSendRefused(const app::ServerReply::Outcome& outcome, const std::function<void()>& keep,
                         ::ui::ProgressHud* hud) {
    // Only Success lets the caller go on; every other kind returns true.
    if (outcome.kind == app::ServerReply::Kind::Success) return false;
    // Only an explicit Failure keeps the draft; any other kind that is not Success drops it.
    if (outcome.kind == app::ServerReply::Kind::Failure) keep();
    if (!hud) return true;
    // The hud shows the failure's code and message; for other kinds it only hides.
    if (outcome.kind == app::ServerReply::Kind::Failure)
        hud->showMsgThenHide1(codeText(outcome.code, outcome.message));
    else
        hud->hideMsg();
    return true;
}

}  // namespace

MessageDetailViewController::MessageDetailViewController() = default;
MessageDetailViewController::~MessageDetailViewController() = default;

std::uint64_t MessageDetailViewController::me() const {
    // The signed-in user's ID, read from the shared values on each call, so a change of account
    // shows at once.
    return app::unsignedIntegerForKey(app::SharedManager::manager().values(), "UserID");
}

Value MessageDetailViewController::credentials() const {
    // A new dictionary on each call, so callers can add their own fields without touching shared
    // state.
    const Value& values = app::SharedManager::manager().values();
    return Value::dictionary({{"ValidationUsername", Value(app::stringForKey(values, "ValidationUsername"))},
                              {"ValidationPassword", Value(app::stringForKey(values, "ValidationPassword"))}});
}

void MessageDetailViewController::viewDidLoad() {
    setTitle("消息全文");
    setAutomaticallyAdjustsScrollViewInsets(false);
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    const auto v = view();
    v->setBackgroundColor(pui::Color::white());
    // The table, the refresh control and every reply handler hold the screen weakly; none of them
    // keeps it alive.
    std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();

    tableView_ = ::ui::LoadMoreTableView::create({0, 0, v->bounds().size.width, v->bounds().size.height});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    tableView_->setPullDelegate(weak);
    tableView_->setEstimatedRowHeight(100);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    tableView_->setScrollEnabled(true);
    // Both cell classes are registered by identifier; cellForRowAtIndexPath still builds one
    // itself when dequeuing gives nothing of the expected type.
    tableView_->registerClass([] { return std::make_shared<MessageDetailCell>(); }, MessageDetailCell::kIdentifier);
    tableView_->registerClass([] { return std::make_shared<MessageDetailHeadCell>(); },
                              MessageDetailHeadCell::kIdentifier);
    v->addSubview(tableView_);

    // Placed 60 points above the table's content, so it shows only while the table is pulled down.
    refreshControl_ = ui::PullRefreshControl::create({0, -60, v->bounds().size.width, 60});
    refreshControl_->addTarget(this, pui::ControlEvent::ValueChanged,
                               platform::bindWeak(weak, [](MessageDetailViewController& s, pui::Control&,
                                                           pui::ControlEvent) { s.refreshMessageReviewList(); }));
    tableView_->addSubview(refreshControl_);

    hud_ = ::ui::ProgressHud::initWithView(v, {}, false);
}

void MessageDetailViewController::viewWillAppear(bool animated) {
    pui::ViewController::viewWillAppear(animated);
    // Redraws rows whose records may have been changed in place while another screen was on top.
    if (tableView_) tableView_->reloadData();
}

void MessageDetailViewController::viewDidAppear(bool animated) {
    pui::ViewController::viewDidAppear(animated);
    if (tableView_) tableView_->reloadData();
    // Every appearance, a return from the composer included, also asks for the newest reviews.
    refreshMessageReviewList();
}

// ---- Reviews.

void MessageDetailViewController::loadMessageReviewList(bool refresh) {
    const PageKind kind = refresh ? PageKind::Refresh : PageKind::LoadMore;
    // The anchor gives the request field and the review ID to page from, taken from the reviews
    // already held and the kind of page.
    const PageAnchor anchor = reviewPageAnchor(reviews_, kind);
    Value params = credentials();
    params.set("ParentID", Value(postID(message_)));
    params.set("PullCount", Value(kPullCount));
    params.set(anchor.field, Value(anchor.id));
    std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();
    // The first callback ends whichever spinner this mode started and returns the hud, or null
    // once the screen is gone.
    requestPostPage(
        app::AppServerBase() + "/Api/PostReviewList", params, kReviewTimeout,
        [weak, refresh]() -> std::shared_ptr<::ui::ProgressHud> {
            auto s = weak.lock();
            if (!s) return nullptr;
            if (refresh) {
                if (s->refreshControl_) s->refreshControl_->endRefreshing();
            } else if (s->tableView_) {
                s->tableView_->setPullTableIsLoadingMore(false);
            }
            return s->hud_;
        },
        [weak, kind](const Value& ok) {
            auto s = weak.lock();
            if (!s) return;
            const Value received = ok.get("Posts");
            // A reply without a list of reviews changes nothing.
            if (!received.isArray()) return;
            // A refresh and a load-more of an empty list ask for the same
            // page (the screen's return refreshes while a new review's
            // load-more runs): a review already shown is not shown twice.
            Value page = Value::array();
            // Holding reviews 5 and 4, a refresh that returns 6 and 5 keeps only 6, which
            // mergePostPage then places according to the kind.
            for (std::size_t i = 0; i < received.count(); ++i)
                if (!indexOfPost(s->reviews_, postID(received.at(i)))) page.append(received.at(i));
            if (page.count() == 0) return;
            s->reviews_ = mergePostPage(s->reviews_, page, kind);
            s->tableView_->reloadData();
        });
}

// ---- Table.

int MessageDetailViewController::numberOfRowsInSection(pui::TableView&, int) { return int(reviews_.count()) + 2; }

std::optional<double> MessageDetailViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    // Row 0 is sized from the post's title and row 1 from the post as a body cell; row n comes
    // from reviews_[n - 2], so row 4 is the third review.
    if (ip.row == 0) return MessageDetailHeadCell::cellHeightForItem(message_);
    const Value record = ip.row == 1 ? message_ : reviews_.at(std::size_t(ip.row - 2));
    return MessageDetailCell::cellHeightForMessage(record);
}

std::shared_ptr<pui::TableViewCell> MessageDetailViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                       pui::IndexPath ip) {
    std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();
    if (ip.row == 0) {
        auto cell = std::dynamic_pointer_cast<MessageDetailHeadCell>(
            table.dequeueReusableCellWithIdentifier(MessageDetailHeadCell::kIdentifier, ip));
        // Fallback for when dequeuing gives no cell of this class.
        if (!cell) cell = std::make_shared<MessageDetailHeadCell>();
        cell->setDelegate(weak);
        // isDetails true, so the head row shows the record's real counters.
        cell->setItem(message_, true);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<MessageDetailCell>(
        table.dequeueReusableCellWithIdentifier(MessageDetailCell::kIdentifier, ip));
    if (!cell) cell = std::make_shared<MessageDetailCell>();
    const Value record = ip.row == 1 ? message_ : reviews_.at(std::size_t(ip.row - 2));
    // The floor is the row number: the post is floor 1 and the first review floor 2.
    cell->setMessage(record, std::uint64_t(ip.row));
    const std::uint64_t author = app::unsignedIntegerForKey(postUser(record), "UserID");
    const std::uint64_t postAuthor = app::unsignedIntegerForKey(postUser(message_), "UserID");
    // Edit shows only to the record's author; delete also shows to the post's author. With me as
    // 7, a review by 9 on a post by 7 hides edit and shows delete.
    cell->hideEditButton(me() != author);
    cell->hideDeleteButton(me() != author && me() != postAuthor);
    cell->setDelegate(weak);
    return cell;
}

void MessageDetailViewController::loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView&) {
    loadMoreMessageReviewList();
}

void MessageDetailViewController::scrollViewDidScroll1(pui::ScrollView& scrollView) {
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

void MessageDetailViewController::scrollViewDidEndDragging(pui::ScrollView& scrollView, bool) {
    // The end of a drag is passed to the refresh control the same way a scroll is.
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

// ---- Likes and favourites.

void MessageDetailViewController::praiseMessage(MessageDetailHeadCell&, const Value&) { toggle(true); }
void MessageDetailViewController::favoriteMessage(MessageDetailHeadCell&, const Value&) { toggle(false); }

void MessageDetailViewController::toggle(bool praise) {
    hud_->showIndeterminate();
    // The current flag picks the endpoint: a liked post calls PostRemovePraise and an unliked one
    // PostAddPraise; favourites work the same way.
    const bool was = app::boolForKey(message_, praise ? "IsPraise" : "IsFavorite");
    const std::string endpoint =
        praise ? (was ? "PostRemovePraise" : "PostAddPraise") : (was ? "PostRemoveFavorite" : "PostAddFavorite");
    Value params = credentials();
    params.set("PostID", Value(postID(message_)));
    std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();
    // The record the request was about, even if the screen goes meanwhile:
    // lists that hold it show the change.
    const Value post = message_;
    // Sent to the API base, whereas the review list is requested from the plain server base.
    app::HttpRequestManager().GET(
        app::AppServerAPIBase() + "/" + endpoint, params, kDefaultTimeout,
        [weak, post, praise, was](const Value& reply) {
            auto s = weak.lock();
            if (s) s->hud_->hideMsg();
            const auto outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::Success) {
                // The flag is read again: a second tap answered first has flipped it already.
                if (app::boolForKey(post, praise ? "IsPraise" : "IsFavorite") == was) {
                    if (praise)
                        applyPraiseToggled(post);
                    else
                        applyFavoriteToggled(post);
                }
                // Notified on every success, even when the flag was not flipped here, so other
                // lists redraw with the record's current state.
                postUpdate(post);
                if (s) s->tableView_->reloadData();
            } else if (outcome.kind == app::ServerReply::Kind::Failure && s) {
                s->hud_->showMsgThenHide1(codeText(outcome.code, outcome.message));
            }
        },
        [weak](const app::RequestError&) {
            // A network error shows a retry message, and only while the screen exists.
            if (auto s = weak.lock()) s->hud_->showMsgThenHide1("操作失败, 请重试.");
        });
}

void MessageDetailViewController::shareMessage(MessageDetailHeadCell&, const Value&) {
    auto share = ::ui::Share3rdPartViewController::create();
    // Share type 0 with the post record; the push happens only inside a navigation controller.
    share->setShare3rdPartType(0);
    share->setItem(message_);
    share->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(share, true);
}

void MessageDetailViewController::reportMessage(MessageDetailHeadCell&, const Value&) {
    auto likers = ::ui::PraiseDetailViewController::create();
    likers->setItem(message_);
    // The head cell's report button opens the likers list for this post, with type 0.
    likers->setType(0);
    if (auto nav = navigationController()) nav->pushViewController(likers, true);
}

// ---- Edit, reply, delete.

void MessageDetailViewController::openComposer(std::uint64_t type, const Value& record) {
    auto composer = ReplyViewController::initWithType(type, record);
    // If no composer can be built for this type and record, nothing opens.
    if (!composer) return;
    composer->setDelegate(weakSelf<MessageDetailViewController>());
    composer->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(composer, true);
}

void MessageDetailViewController::editMessage(MessageDetailCell&, const Value& record) {
    // The post itself, compared by identity, is edited as a post; any other record is edited as a
    // review.
    openComposer(record.isIdentical(message_) ? ReplyViewController::EditPost : ReplyViewController::EditComment,
                 record);
}

void MessageDetailViewController::reviewMessage(MessageDetailCell&, const Value& record) {
    // Replying to the post makes a comment; replying from a review row makes a reply.
    openComposer(record.isIdentical(message_) ? ReplyViewController::Comment : ReplyViewController::Reply, record);
}

void MessageDetailViewController::deleteMessage(MessageDetailCell&, const Value& record) {
    // The sheet is built once and reused. sheetTag_ holds which record the next confirmation
    // deletes, and each showing overwrites it.
    if (!sheet_) {
        sheet_ = pui::ActionSheet::create(std::nullopt, {}, "取消", "确认删除");
        std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();
        sheet_->onClickedButton = [weak](pui::ActionSheet&, long index) {
            if (auto s = weak.lock()) s->clickedDeleteButton(index);
        };
    }
    sheetTag_ = postID(record);
    sheet_->showInView(view());
}

void MessageDetailViewController::clickedDeleteButton(long index) {
    // Only button index 0 continues; any other index returns without a request.
    if (index != 0) return;
    const std::uint64_t id = sheetTag_;
    // The record is the post when its ID equals the post's ID; otherwise it is one of the reviews.
    const bool isPost = id == postID(message_);
    hud_->showIndeterminate();
    Value params = credentials();
    params.set("PostID", Value(id));
    std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();
    const Value post = message_;
    // The query values go escaped one by one: a password with "&" or "#" stays whole.
    app::CommonHelper::getJSON(
        app::AppServerAPIBase() + (isPost ? "/PostRemove" : "/PostReviewRemove"), kDeleteTimeout, params,
        [weak, post, id, isPost](const Value& reply) {
            auto s = weak.lock();
            const auto outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::Success) {
                if (isPost) {
                    // Lists learn of the deletion even if this screen has already gone.
                    platform::NotificationCenter::defaultCenter().post(MessageDeletedNotification, post);
                    if (s) {
                        s->hud_->hideMsg(false);
                        auto nav = s->navigationController();
                        // The success message goes on a new hud over the navigation controller's
                        // view, so it stays visible after this screen is popped.
                        if (nav) ::ui::ProgressHud::initWithView(nav->view(), {}, false)->showMsgThenHide1("删除成功.");
                        if (nav) nav->popToRootViewControllerAnimated(true);
                    }
                } else if (s) {
                    s->reviewDeleted(id);
                } else {
                    // The screen is gone but the post still lost a review.
                    countReviewRemoved(post);
                }
                return;
            }
            if (!s) return;
            // Unlike the composer sends, a refused delete shows only the server's message, without
            // the code.
            if (outcome.kind == app::ServerReply::Kind::Failure)
                s->hud_->showMsgThenHide1(outcome.message);
            else
                s->hud_->hideMsg();
        },
        [weak](const app::RequestError&) {
            if (auto s = weak.lock()) s->hud_->showMsgThenHide1("删除失败.");
        });
}

void MessageDetailViewController::reviewDeleted(std::uint64_t id) {
    // Found by its id: a refresh may have moved it since the sheet was shown.
    if (auto index = indexOfPost(reviews_, id)) {
        // The list may have come unchangeable; it is ours to replace.
        Value rest = reviews_.mutableCopy();
        // Removes the entry at its current index. The table row is index + 2 because of the head
        // and post rows, so review 0 is row 2.
        auto& items = rest.arrayRef()->mutableItems();
        items.erase(items.begin() + std::ptrdiff_t(*index));
        reviews_ = rest;
        tableView_->beginUpdates();
        tableView_->deleteRowsAtIndexPaths({pui::IndexPath{0, int(*index) + 2}}, pui::TableViewRowAnimation::None);
        tableView_->endUpdates();
    }
    // The server deleted it either way; a review no longer in the list was
    // still counted by the post.
    countReviewRemoved(message_);
    tableView_->reloadData();
    hud_->showMsgThenHide1("删除成功.");
}

void MessageDetailViewController::backDeleted() {
    platform::NotificationCenter::defaultCenter().post(MessageDeletedNotification, message_);
    // Pops back only when there is a navigation controller; the notification goes out either way.
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

// ---- Composer results.

void MessageDetailViewController::sendPostCallback(Value outItem, const PostImageList& imageList,
                                                   const std::shared_ptr<::ui::MyImageView>& video) {
    // The type decides the route: Comment and Reply add a review, EditComment edits one, and any
    // other type edits the post.
    const auto type = app::unsignedIntegerForKey(outItem, "Type");
    // Whose draft a failure leaves, whoever is signed in when it arrives.
    const std::uint64_t author = me();
    if (type == ReplyViewController::Comment || type == ReplyViewController::Reply) {
        reviewAddorEdit(outItem, imageList, false, author);
        return;
    }
    if (type == ReplyViewController::EditComment) {
        reviewAddorEdit(outItem, imageList, true, author);
        return;
    }
    // Without a video no VideoInfo field is sent, and a successful edit clears the post's
    // VideoInfo.
    if (!video) {
        editPost(outItem, imageList, std::nullopt, nullptr, author);
        return;
    }
    // A video already on the server is sent by its info. A new one is uploaded first, and the edit
    // follows when the upload completes.
    const bool onServer = !ReplyViewController::videoNeedsUpload(*video);
    const std::string info = video->videoInfo();
    if (onServer)
        editPost(outItem, imageList, info, video, author);
    else
        initVideoUpload(video, outItem, author);
}

void MessageDetailViewController::reviewAddorEdit(const Value& outItem, const PostImageList& imageList, bool isEdit,
                                                  std::uint64_t author) {
    hud_->showIndeterminate();
    const ComposedText text(outItem);
    const Value record = outItem.get("Message");
    // An edit targets the review's own ID; a new review names the post as its parent.
    const std::uint64_t target = isEdit ? postID(record) : postID(message_);
    std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();
    const Value post = message_;
    // Keeps the draft for this send, without a video; it runs after a refused send or a network
    // error.
    auto keep = [author, outItem, imageList] { ReplyViewController::keepDraft(author, outItem, imageList, nullptr); };
    app::CommonHelper::postData(
        app::AppServerAPIBase() + (isEdit ? "/PostReviewEdit" : "/PostReviewAdd"), Value::dictionary(), kPostTimeout,
        [=](platform::http::MultipartBody& form) {
            text.addTo(form);
            form.addField(isEdit ? "PostID" : "ParentID", std::to_string(target));
            // Each picture goes as its own part under the same field name.
            for (const auto& jpeg : imageList)
                form.addData("comment", "comment.jpg", "image/jpg", std::string(jpeg.begin(), jpeg.end()));
        },
        [weak, post, record, text, isEdit, keep](const Value& reply) {
            auto s = weak.lock();
            if (composedSendRefused(app::ServerReply::handle(reply), keep, s ? s->hud_.get() : nullptr)) return;
            // On success an edit writes the sent title and text into the review record; a new
            // review raises the post's ReviewCount by 1.
            if (isEdit) {
                record.set("Title", Value(text.title));
                record.set("Content", Value(text.content));
            } else {
                post.set("ReviewCount", Value(app::integerForKey(post, "ReviewCount") + 1));
            }
            postUpdate(post);
            if (!s) return;
            s->hud_->showMsgThenHide1(isEdit ? "编辑成功" : "回帖成功.");
            // A load-more is requested so the list picks up the new review; loadMessageReviewList
            // filters out any review already shown.
            s->loadMoreMessageReviewList();
            s->tableView_->reloadData();
        },
        [weak, keep](const app::RequestError&) {
            keep();
            if (auto s = weak.lock()) s->hud_->showMsgThenHide1("回帖失败,请重试.");
        });
}

void MessageDetailViewController::editPost(const Value& outItem, const PostImageList& imageList,
                                           const std::optional<std::string>& videoInfo,
                                           const std::shared_ptr<::ui::MyImageView>& video, std::uint64_t author) {
    hud_->showIndeterminate();
    const ComposedText text(outItem);
    const std::string groups = app::stringForKey(outItem, "UserGroupIDs");
    const std::string removed = app::stringForKey(outItem, "RemovedImageIDs");
    // The post record comes from the composer's output, not from message_.
    const Value post = outItem.get("Message");
    const std::uint64_t id = postID(post);
    std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();
    auto keep = [author, outItem, imageList, video] {
        ReplyViewController::keepDraft(author, outItem, imageList, video);
    };
    app::CommonHelper::postData(
        app::AppServerAPIBase() + "/PostEdit", Value::dictionary(), kPostTimeout,
        [=](platform::http::MultipartBody& form) {
            text.addTo(form);
            form.addField("PostID", std::to_string(id));
            form.addField("UserGroupIDs", groups);
            // Removed picture IDs are sent only when there are some.
            if (!removed.empty()) form.addField("RemovedImageIDs", removed);
            if (videoInfo) form.addField("VideoInfo", *videoInfo);
            for (const auto& jpeg : imageList)
                form.addData("post", "post.jpg", "image/jpg", std::string(jpeg.begin(), jpeg.end()));
        },
        [weak, post, videoInfo, text, keep](const Value& reply) {
            auto s = weak.lock();
            if (composedSendRefused(app::ServerReply::handle(reply), keep, s ? s->hud_.get() : nullptr)) return;
            // When the reply carries the server's copy of the post, that copy is applied to the
            // record.
            const Value edited = reply.get("Post");
            if (edited.isDictionary()) {
                applyEditedPost(post, edited);
            } else {
                // Stored, but the reply did not say how: keep what was sent
                // rather than wipe the record.
                post.set("Title", Value(text.title));
                post.set("Content", Value(text.content));
            }
            // VideoInfo always ends up as what was sent, empty when the edit carried no video.
            post.set("VideoInfo", Value(videoInfo.value_or("")));
            postUpdate(post);
            if (!s) return;
            s->hud_->showMsgThenHide1("编辑成功.");
            s->tableView_->reloadData();
        },
        [weak, keep](const app::RequestError&) {
            keep();
            if (auto s = weak.lock()) s->hud_->showMsgThenHide1("编辑失败,请重试.");
        });
}

void MessageDetailViewController::initVideoUpload(const std::shared_ptr<::ui::MyImageView>& video, const Value& outItem,
                                                  std::uint64_t author) {
    hud_->showIndeterminate();
    // Upload settings for an edited post, built from the signed-in values; the video length is
    // clamped to at least 0.
    auto options = postUploadOptions(PostUploadUse::EditedPost, app::SharedManager::manager().values());
    options.videoPath = video->videoUrl();
    options.expectedLength = std::uint64_t(std::max<std::int64_t>(0, video->videoSize()));
    // The local cover image is read from the sandbox into the options.
    platform::sandbox::readFile(video->thumbUrl(), options.thumbnail);
    auto upload = chat::ChunkedVideoUpload::create(std::move(options));
    std::weak_ptr<MessageDetailViewController> weak = weakSelf<MessageDetailViewController>();
    // Init replaces the draft's cover with the server's image URL.
    upload->onInit = [video](const std::string& imageUrl) { video->setThumbUrl(imageUrl); };
    // On completion the video points at its server URL and the post edit follows with an empty
    // picture list. If the screen has gone, the draft is kept instead of sent.
    upload->onComplete = [weak, video, outItem, author](const std::string&, const std::string& videoUrl) {
        video->setVideoUrl(videoUrl);
        const std::string info = video->videoInfo();
        if (auto s = weak.lock())
            s->editPost(outItem, {}, info, video, author);
        else
            ReplyViewController::keepDraft(author, outItem, {}, video);
    };
    // A failed upload gives the draft back its own cover: the server's, from
    // Init, names nothing a retry could send.
    upload->onFailure = [weak, video, outItem, author, cover = video->thumbUrl()](
                            chat::ChunkedVideoUpload::Failure failure, const std::string& text) {
        // Restores the cover captured before the upload started.
        video->setThumbUrl(cover);
        // A sign-out drops the draft; any other failure keeps it for the same author.
        if (failure != chat::ChunkedVideoUpload::Failure::SignedOut)
            ReplyViewController::keepDraft(author, outItem, {}, video);
        auto s = weak.lock();
        if (!s) return;
        // An empty failure text only hides the hud.
        if (text.empty())
            s->hud_->hideMsg();
        else
            s->hud_->showMsgThenHide1(text);
    };
    upload->start();
}

}  // namespace messages
