/*
 * Drives one class's post list. viewDidLoad builds the table, the pull-to-refresh control, the HUD
 * and the message service, and subscribes to delete and update notifications; viewWillAppear then
 * refreshes every time the screen shows. loadMessageData sends a page request anchored on the
 * current list and merges the reply under a generation check. Tapping a row marks the post read
 * and fetches its details, which replace the row and open the detail screen. The notification
 * handlers patch messageList_ and reload the table.
 */
#include "messages/screens/ClassMessageViewController.h"

#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "messages/LatestList.h"
#include "messages/MessageService.h"
#include "messages/PostPaging.h"
#include "messages/PostRecord.h"
#include "messages/screens/MessageDetailViewController.h"
#include "messages/screens/MessageListCells.h"
#include "messages/screens/MessageRows.h"
#include "messages/screens/PostDetailsRequest.h"
#include "messages/screens/PostPageRequest.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/NavigationController.h"
#include "ui/ProgressHud.h"
#include "ui/PullRefreshControl.h"
#include "ui/ViewCategories.h"

namespace messages {

using platform::Value;
namespace pui = platform::ui;

ClassMessageViewController::ClassMessageViewController() = default;
ClassMessageViewController::~ClassMessageViewController() = default;

void ClassMessageViewController::viewDidLoad() {
    setAutomaticallyAdjustsScrollViewInsets(false);
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    const auto v = view();
    v->setBackgroundColor(pui::Color::white());
    // The request callbacks below capture only this weak reference, lock it, and return early once
    // the controller is gone.
    std::weak_ptr<ClassMessageViewController> weak = weakSelf<ClassMessageViewController>();

    tableView_ = ::ui::LoadMoreTableView::create({0, 0, v->bounds().size.width, v->bounds().size.height});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    tableView_->setPullDelegate(weak);
    tableView_->registerClass([] { return std::make_shared<MessageTitleTableViewCell>(); },
                              MessageTitleTableViewCell::kIdentifier);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    tableView_->setScrollEnabled(true);
    v->addSubview(tableView_);

    // The control sits 60 points above the content at y -60, so it only shows when the list is
    // pulled down past its top. As a subview of the table, it scrolls with it.
    refreshControl_ = ui::PullRefreshControl::create({0, -60, v->bounds().size.width, 60});
    refreshControl_->addTarget(this, pui::ControlEvent::ValueChanged,
                               platform::bindWeak(weak, [](ClassMessageViewController& s, pui::Control&,
                                                           pui::ControlEvent) { s.refreshMessage(); }));
    tableView_->addSubview(refreshControl_);

    hud_ = ::ui::ProgressHud::initWithView(v, {}, false);
    // messageList_ stays empty until a page arrives, so no row reads messageService_ before this
    // point.
    messageService_ = std::make_unique<MessageService>();

    observers_.observe(MessageDeletedNotification,
                       platform::bindWeak(weak, &ClassMessageViewController::receiveMessageDeleteNotification));
    observers_.observe(MessageUpdateNotification,
                       platform::bindWeak(weak, &ClassMessageViewController::receiveMessageUpdateNotification));
}

// This runs on every appearance, including the first, so the initial load is a refresh.
void ClassMessageViewController::viewWillAppear(bool animated) {
    pui::ViewController::viewWillAppear(animated);
    setTitle(app::stringForKey(userGroup_, "Name"));
    // Coming back from a post fetches the posts newer than the first row.
    refreshMessage();
}

void ClassMessageViewController::loadMessageData(bool refresh) {
    const PageKind kind = refresh ? PageKind::Refresh : PageKind::LoadMore;
    // The anchor is taken from the rows already shown: newer posts for a refresh, older ones for a
    // load-more.
    const PageAnchor anchor = postPageAnchor(messageList_, kind);
    const Value& values = app::SharedManager::manager().values();
    Value params = Value::dictionary({{"ValidationUsername", Value(app::stringForKey(values, "ValidationUsername"))},
                                      {"ValidationPassword", Value(app::stringForKey(values, "ValidationPassword"))},
                                      {"PullCount", Value(kPullCount)}});
    params.set(anchor.field, Value(anchor.id));
    const std::uint64_t group = app::unsignedLongLongForKey(userGroup_, "UserGroupID");
    // A group ID of 0 leaves the field out of the request entirely.
    if (group != 0) params.set("UserGroupID", Value(group));
    // The HUD shows only while the list is empty, so reloading a visible list does not cover it.
    if (messageList_.count() == 0) hud_->showIndeterminate(false);
    // A page is applied only when nothing started since that would make its
    // anchor stale; a refresh supersedes a load-more still under way.
    const std::uint64_t generation = refresh ? ++generation_ : generation_;
    std::weak_ptr<ClassMessageViewController> weak = weakSelf<ClassMessageViewController>();
    requestPostPage(
        app::AppServerBase() + "/Api/PostList", params, kListTimeout,
        [weak, refresh]() -> std::shared_ptr<::ui::ProgressHud> {
            auto s = weak.lock();
            if (!s) return nullptr;
            s->hud_->hideMsg();
            if (refresh)
                s->refreshControl_->endRefreshing();
            else
                s->tableView_->setPullTableIsLoadingMore(false);
            return s->hud_;
        },
        [weak, kind, generation](const Value& ok) {
            auto s = weak.lock();
            if (!s) return;
            if (generation == s->generation_) {
                // Posts already in the list are removed from the page before it is merged in as
                // newer or older rows.
                const Value page = pageWithoutDuplicates(s->messageList_, ok.get("Posts"));
                s->messageList_ = mergePostPage(s->messageList_, page, kind);
            }
            // The table reloads even when the page was dropped.
            s->tableView_->reloadData();
        });
}

std::shared_ptr<pui::TableViewCell> ClassMessageViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                      pui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<MessageTitleTableViewCell>(
        table.dequeueReusableCellWithIdentifier(MessageTitleTableViewCell::kIdentifier, ip));
    if (!cell) cell = std::make_shared<MessageTitleTableViewCell>();
    const Value post = messageList_.at(std::size_t(ip.row));
    // Whether a row shows as read depends partly on messageService_, which didSelectRowAtIndexPath
    // updates.
    showPostRow(*cell, post, entryIsReaded(post, *messageService_), false);
    return cell;
}

std::optional<double> ClassMessageViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath) {
    return MessageTitleTableViewCell::kHeight;
}

void ClassMessageViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    table.deselectRowAtIndexPath(ip, false);
    const Value post = messageList_.at(std::size_t(ip.row));
    // A row that is not a dictionary has no post to open, so the tap does nothing beyond
    // deselecting.
    if (!post.isDictionary()) return;
    post.set("IsReaded", Value(true));
    // The post is marked read both in its record and in messageService_ before the reload, so the
    // row redraws as read.
    messageService_->setMessageIsReaded(MessageService::Post, postID(post));
    tableView_->reloadData();
    getMessageDetailsAtIndex(std::size_t(ip.row), post);
}

void ClassMessageViewController::getMessageDetailsAtIndex(std::size_t index, const Value& item) {
    // Only one details request runs at a time. Taps made in the meantime are ignored until the
    // reply clears the flag, which every outcome does.
    if (isGetMessageDetails_) return;
    isGetMessageDetails_ = true;
    hud_->showIndeterminate();
    const std::uint64_t id = postID(item);
    std::weak_ptr<ClassMessageViewController> weak = weakSelf<ClassMessageViewController>();
    requestPostDetails(id, [weak, index, id](const PostDetailsOutcome& out) {
        auto s = weak.lock();
        if (!s) return;
        s->isGetMessageDetails_ = false;
        s->hud_->hideMsg();
        switch (out.kind) {
            case PostDetailsOutcome::Kind::Found: {
                // The list may have changed while waiting, so the row is replaced only if the same
                // index still holds this post; the detail screen opens either way.
                if (postID(s->messageList_.at(index)) == id) {
                    s->messageList_.arrayRef()->mutableItems()[index] = out.post;
                    s->tableView_->reloadData();
                }
                auto detail = std::make_shared<MessageDetailViewController>();
                detail->setMessage(out.post);
                detail->setHidesBottomBarWhenPushed(true);
                // Without a navigation controller, nothing is pushed.
                if (auto nav = s->navigationController()) nav->pushViewController(detail, true);
                break;
            }
            case PostDetailsOutcome::Kind::Gone:
                s->hud_->showMsgThenHide1(out.message);
                // Only the first row with this ID is removed, and the table reloads only if a row
                // was actually found.
                if (removeFirstPost(s->messageList_, id)) s->tableView_->reloadData();
                break;
            case PostDetailsOutcome::Kind::Failed:
                s->hud_->showMsgThenHide1(out.message);
                break;
            // A signed-out reply shows no message here.
            case PostDetailsOutcome::Kind::SignedOut:
                break;
            case PostDetailsOutcome::Kind::TransportFailed:
                // A transport failure shows the fixed failure text instead of a server message.
                s->hud_->showMsgThenHide1(kPostDetailsFailedText);
                break;
        }
    });
}

void ClassMessageViewController::receiveMessageDeleteNotification(const platform::Notification& n) {
    if (messageList_.count() == 0) return;
    // The deleted post's ID comes from the notification's object.
    if (removeFirstPost(messageList_, postID(n.object))) tableView_->reloadData();
}

void ClassMessageViewController::receiveMessageUpdateNotification(const platform::Notification& n) {
    if (messageList_.count() == 0) return;
    // findPost returns a non-dictionary when no row has this ID, in which case the notification is
    // ignored.
    const Value post = findPost(messageList_, postID(n.object));
    if (!post.isDictionary()) return;
    // The found record is changed in place, and the reload then shows the edit.
    applyUpdateNotification(post, n.object);
    tableView_->reloadData();
}

void ClassMessageViewController::scrollViewDidScroll1(pui::ScrollView& scrollView) {
    // Both scrolling and the end of a drag pass the scroll view to the refresh control, which is
    // null until viewDidLoad runs.
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

void ClassMessageViewController::scrollViewDidEndDragging(pui::ScrollView& scrollView, bool) {
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

}  // namespace messages
