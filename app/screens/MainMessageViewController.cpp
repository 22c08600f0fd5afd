/*
 * Runs the messages tab: a segmented title switches between a latest table and a class table, each
 * with its own pull-to-refresh. The latest table shows allMessageList_, a copy of the paged post
 * list messageList_ into which checking and private-chat entries are merged. Api/PostList pages
 * are merged into messageList_; a refresh then fetches the student checking list, merges it and
 * restarts the chat session, whose notifications add the newest private message and fetch that
 * user's name and avatar. Generation numbers drop replies from loads that were superseded. A menu
 * opens the composer and other screens; a new post goes out as a multipart form, after a chunked
 * video upload when needed, and a draft is kept on failure. Each appearance also checks in with
 * the server, which can offer an upgrade link.
 */
#include "app/screens/MainMessageViewController.h"

#include <algorithm>

#include "app/screens/GuysViewController.h"
#include "chat/ChatSession.h"
#include "chat/Message.h"
#include "chat/screens/ChattingViewController.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "devices/screens/DeviceListViewController.h"
#include "messages/LatestList.h"
#include "messages/MessageRecords.h"
#include "messages/MessageService.h"
#include "messages/PostPaging.h"
#include "messages/PostRecord.h"
#include "messages/PostVideoUpload.h"
#include "messages/screens/CheckViewController.h"
#include "messages/screens/CheckingListViewController.h"
#include "messages/screens/ClassMessageViewController.h"
#include "messages/screens/MessageDetailViewController.h"
#include "messages/screens/MessageListCells.h"
#include "messages/screens/MessageRows.h"
#include "messages/screens/PostDetailsRequest.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/media/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/MyImageView.h"
#include "ui/ProgressHud.h"
#include "ui/PullRefreshControl.h"
#include "ui/ViewCategories.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;
using messages::MessageService;

namespace {

// The name under which remote notifications arrive; together with becoming active, it reloads both
// lists.
constexpr const char* kRemoteNotification = "AppDelegateDidReceiveRemoteNotification";

// Read from the session on each call, so requests carry the credentials of whoever is signed in at
// that moment.
Value credentials() {
    const Value& values = SharedManager::manager().values();
    return Value::dictionary({{"ValidationUsername", Value(stringForKey(values, "ValidationUsername"))},
                              {"ValidationPassword", Value(stringForKey(values, "ValidationPassword"))}});
}

// ASCII lower-casing; the cast to unsigned char keeps bytes above 127 valid input for tolower.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The successor's download page comes from the app's own server: it is opened
// only over https and never with credentials in it. The setting "UpgradeHosts"
// (comma-separated), when set, narrows it to those hosts.
bool redirectAllowed(const std::string& url) {
    const std::string scheme = "https://";
    if (lower(url.substr(0, scheme.size())) != scheme) return false;
    std::string rest = url.substr(scheme.size());
    const auto end = rest.find_first_of("/?#");
    std::string authority = lower(rest.substr(0, end));
    // An empty authority, user info, or whitespace or a backslash in the authority refuses the
    // URL.
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    if (authority.find_first_of(" \t\r\n\\") != std::string::npos) return false;
    std::string host = authority;
    // front() is safe here because the authority was checked non-empty above. A bracketed IPv6
    // host keeps its brackets; otherwise anything from the first colon, the port, is cut.
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos) return false;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty()) return false;
    const std::string allowed = platform::settings::string("UpgradeHosts");
    bool listed = false, any = false;
    std::size_t pos = 0;
    // Splits the setting on commas and trims spaces, so " a.org , B.org" yields a.org and b.org.
    // The loop runs while pos is at most the size, so a trailing empty item is visited and
    // skipped.
    while (pos <= allowed.size()) {
        auto comma = allowed.find(',', pos);
        if (comma == std::string::npos) comma = allowed.size();
        std::string item = allowed.substr(pos, comma - pos);
        // An all-space item becomes empty here: find_first_not_of gives npos and the erase clears
        // it. The second erase then gets npos + 1, which is 0.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty()) {
            any = true;
            listed = listed || lower(item) == host;
        }
        pos = comma + 1;
    }
    // A setting with no non-empty host allows any https host; otherwise the host must equal one of
    // the listed hosts.
    return !any || listed;
}

// With code 5 and message x, the result is the fixed prefix followed by "5 x".
std::string codeText(int code, const std::string& message) { return "错误码：" + std::to_string(code) + " " + message; }

}  // namespace

MainMessageViewController::MainMessageViewController() = default;

MainMessageViewController::~MainMessageViewController() {
    // Stops the chat session this screen started, so it does not outlive the screen.
    if (chatVC_) chatVC_->stopChat();
}

// ---- Set-up.

void MainMessageViewController::viewDidLoad() {
    RootTabBarViewController::viewDidLoad();
    setTitle("消息");
    setAutomaticallyAdjustsScrollViewInsets(false);
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    const auto v = view();
    v->setBackgroundColor(pui::Color::white());
    auto weak = weakSelf<MainMessageViewController>();
    const platform::Rect bounds = v->bounds();

    // Both tables fill the view and lie on top of each other. Only the table of the selected
    // segment is shown; the class table starts hidden.
    messageTableView_ = ::ui::LoadMoreTableView::create(bounds);
    messageTableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    messageTableView_->setDataSource(weak);
    messageTableView_->setDelegate(weak);
    messageTableView_->setPullDelegate(weak);
    messageTableView_->registerClass([] { return std::make_shared<messages::MessageTitleTableViewCell>(); },
                                     messages::MessageTitleTableViewCell::kIdentifier);
    ::ui::setExtraCellLineHidden(*messageTableView_, true);
    messageTableView_->setScrollEnabled(true);
    v->addSubview(messageTableView_);

    classTableView_ = pui::TableView::create(bounds, pui::TableViewStyle::Plain);
    classTableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    classTableView_->setDataSource(weak);
    classTableView_->setDelegate(weak);
    classTableView_->registerClass([] { return std::make_shared<messages::ClassTableViewCell>(); },
                                   messages::ClassTableViewCell::kIdentifier);
    ::ui::setExtraCellLineHidden(*classTableView_, true);
    classTableView_->setScrollEnabled(true);
    classTableView_->setHidden(true);
    v->addSubview(classTableView_);

    // Each refresh control sits 60 points above its table's content and is revealed by pulling
    // down; its value change refreshes only its own list.
    messageRefresh_ = ui::PullRefreshControl::create({0, -60, bounds.size.width, 60});
    messageRefresh_->addTarget(this, pui::ControlEvent::ValueChanged,
                               platform::bindWeak(weak, [](MainMessageViewController& s, pui::Control&,
                                                           pui::ControlEvent) { s.refreshMessage(); }));
    messageTableView_->addSubview(messageRefresh_);
    classRefresh_ = ui::PullRefreshControl::create({0, -60, bounds.size.width, 60});
    classRefresh_->addTarget(this, pui::ControlEvent::ValueChanged,
                             platform::bindWeak(weak, [](MainMessageViewController& s, pui::Control&,
                                                         pui::ControlEvent) { s.refreshClass(); }));
    classTableView_->addSubview(classRefresh_);

    // Segment 0 is the latest list, segment 1 the class list.
    segmentedControl_ = pui::SegmentedControl::create({" 最新 ", " 班级 "});
    segmentedControl_->sizeToFit();
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->addTarget(this, pui::ControlEvent::ValueChanged,
                                 platform::bindWeak(weak, [](MainMessageViewController& s, pui::Control&,
                                                             pui::ControlEvent) { s.segmentedControlValueChanged(); }));
    navigationItem().setTitleView(segmentedControl_);

    auto menuButton = pui::BarButtonItem::withImage(
        platform::media::Image::named("Menu.png"), pui::BarButtonItemStyle::Plain,
        platform::bindWeak(weak, [](MainMessageViewController& s, pui::BarButtonItem&) { s.actionMenu(); }));
    // A zero-width fixed space is placed ahead of the menu item.
    navigationItem().setRightBarButtonItems({pui::BarButtonItem::fixedSpace(0), menuButton});

    // Built hidden over the whole view and used for spinners and short messages.
    hud_ = ::ui::ProgressHud::initWithView(v, {}, false);
    messageService_ = std::make_unique<MessageService>();
    userService_ = UserService::create();
    userService_->setDelegate(weak);

    // The observers are bound weakly, so a notification that arrives after the screen is gone does
    // nothing.
    observers_.observe(messages::MessageDeletedNotification,
                       platform::bindWeak(weak, &MainMessageViewController::receiveMessageDeleteNotification));
    observers_.observe(messages::MessageUpdateNotification,
                       platform::bindWeak(weak, &MainMessageViewController::receiveMessageUpdateNotification));
    observers_.observe(chat::ChatSession::kUpdatePrivateMsgList,
                       platform::bindWeak(weak, &MainMessageViewController::receiveChattingMessageListNotification));
    // A remote notification or a return to the foreground reloads both lists, whichever segment is
    // shown.
    auto refreshBoth =
        platform::bindWeak(weak, [](MainMessageViewController& s, const platform::Notification&) { s.reloadAll(); });
    observers_.observe(kRemoteNotification, refreshBoth);
    observers_.observe(pui::kApplicationDidBecomeActiveNotification, refreshBoth);
}

void MainMessageViewController::viewDidAppear(bool animated) {
    RootTabBarViewController::viewDidAppear(animated);
    // On every appearance: the check-in, a refresh of the shown segment, and the once-only avatar
    // reminder.
    checkIn();
    switchDisplay();
    remindAvatar();
}

void MainMessageViewController::reloadAll() {
    refreshMessage();
    refreshClass();
}

// ---- Segments.

void MainMessageViewController::segmentedControlValueChanged() {
    // Shows the chosen table, hides the other, and reloads the chosen list.
    const bool classes = segmentedControl_->selectedSegmentIndex() == 1;
    classTableView_->setHidden(!classes);
    messageTableView_->setHidden(classes);
    switchDisplay();
}

void MainMessageViewController::switchDisplay() {
    // Closes the menu before refreshing.
    hideMenu();
    if (segmentedControl_->selectedSegmentIndex() == 0)
        refreshMessage();
    else
        refreshClass();
}

// ---- The latest list.

void MainMessageViewController::loadMessage(bool refresh) {
    // A nonzero loadingGeneration_ means a list load is under way; the new request is dropped and
    // only its own spinner is stopped.
    if (loadingGeneration_ != 0) {
        if (refresh)
            messageRefresh_->endRefreshing();
        else
            messageTableView_->setPullTableIsLoadingMore(false);
        return;
    }
    const auto kind = refresh ? messages::PageKind::Refresh : messages::PageKind::LoadMore;
    // The anchor names the field and the post ID that the page is counted from, for a refresh or a
    // load-more as kind says; kPullCount posts are asked for.
    const auto anchor = messages::postPageAnchor(messageList_, kind);
    Value params = credentials();
    params.set("PullCount", Value(kPullCount));
    params.set(anchor.field, Value(anchor.id));
    // The full-screen spinner shows only while the list is empty; otherwise the pull spinners are
    // enough.
    if (messageList_.count() == 0) hud_->showIndeterminate(false);
    // Each load takes the next number: generation_ 4 becomes 5, and loadingGeneration_ becomes 5.
    // If the list is emptied meanwhile and a new load takes 6, the reply to 5 finds 6 and is
    // dropped.
    const std::uint64_t generation = loadingGeneration_ = ++generation_;
    auto weak = weakSelf<MainMessageViewController>();
    auto stop = [refresh](MainMessageViewController& s) {
        s.hud_->hideMsg(false);
        if (refresh)
            s.messageRefresh_->endRefreshing();
        else
            s.messageTableView_->setPullTableIsLoadingMore(false);
    };
    HttpRequestManager().POST(
        AppServerBase() + "/Api/PostList", params, kListTimeout,
        [weak, stop, kind, refresh, generation](const Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            // The spinners stop for every reply, superseded or not.
            stop(*s);
            // Superseded: the list was emptied and asked for again meanwhile.
            if (generation != s->loadingGeneration_) return;
            ServerReply::handle(
                reply,
                [&](const Value& ok) {
                    // Posts already in the list are removed from the page before merging. The
                    // shown copy is replaced only when the page adds something.
                    const Value page = messages::pageWithoutDuplicates(s->messageList_, ok.get("Posts"));
                    s->messageList_ = messages::mergePostPage(s->messageList_, page, kind);
                    if (page.count() > 0) s->allMessageList_ = s->messageList_.mutableCopy();
                    // A refresh goes on to fetch the checking list, tagged with this load's
                    // number.
                    if (refresh) s->loadStudentCheckingList(generation);
                },
                [&](const std::string& message) { s->hud_->showMsgThenHide2(message); });
            s->messageTableView_->reloadData();
            // Cleared after a success or a server failure, which lets the next load start.
            s->loadingGeneration_ = 0;
        },
        [weak, stop, generation](const RequestError& error) {
            auto s = weak.lock();
            if (!s) return;
            stop(*s);
            // A superseded error leaves the newer load's state untouched.
            if (generation != s->loadingGeneration_) return;
            s->loadingGeneration_ = 0;
            s->hud_->showMsgThenHide2(ServerReply::transportFailureText(ServerReply::Operation::RequestData, error));
            s->messageTableView_->reloadData();
        });
}

void MainMessageViewController::loadStudentCheckingList(std::uint64_t generation) {
    auto weak = weakSelf<MainMessageViewController>();
    HttpRequestManager().POST(
        AppServerBase() + "/Api/GetStudentCheckingList", credentials(), kListTimeout,
        [weak, generation](const Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            // Merged only while no later list load has taken a number; a failed reply keeps the
            // previous checking list.
            const auto outcome = ServerReply::handle(reply);
            // Merged only into the list it was asked for.
            if (outcome.kind != ServerReply::Kind::Success || generation != s->generation_) return;
            const Value list = reply.get("StudentCheckings");
            // An answer that is not an array is stored as an empty list, and it is also written to
            // the session under StudentCheckings.
            s->checkingList_ = list.isArray() ? list : Value::array();
            SharedManager::manager().values().set("StudentCheckings", s->checkingList_);
            s->updateChecking();
        },
        [weak](const RequestError&) {
            // A failed fetch only redraws the table.
            if (auto s = weak.lock()) s->messageTableView_->reloadData();
        });
}

void MainMessageViewController::updateChecking() {
    // The table is redrawn only when a checking entry was found and changed; the chat session is
    // restarted either way.
    const auto merge = messages::mergeCheckings(allMessageList_, checkingList_);
    loadPrivateMessage(merge.found && merge.changed);
}

void MainMessageViewController::loadPrivateMessage(bool reload) {
    if (reload) messageTableView_->reloadData();
    // Any running session is stopped before the new one starts, so only one runs at a time.
    if (chatVC_) chatVC_->stopChat();
    chatVC_ = chat::ChatSession::create();
    chatVC_->startChat(false);
}

void MainMessageViewController::receiveChattingMessageListNotification(const platform::Notification& n) {
    const Value list = n.userInfo.get("PrivateMsgList");
    // Only the first item, taken as the newest, is merged. An empty or missing list, or a table
    // not yet made, is ignored.
    if (!list.isArray() || list.count() == 0 || !messageTableView_) return;
    const auto newest = chat::ChatSession::messageFromInfo(list.at(0));
    const Value entry = messages::mergePrivateMessage(allMessageList_, *newest, messages::signedInUserID());
    // Not a dictionary when nothing was merged; then there is no redraw and no user lookup.
    if (!entry.isDictionary()) return;
    messageTableView_->reloadData();
    // Asks for the shown user's name and avatar; the answer arrives in
    // userServiceDidGetUserInfoList.
    userService_->getUserInfoListWithUserIDList(Value::array({entry.get("DisplayUserID")}));
}

void MainMessageViewController::userServiceDidGetUserInfoList(UserService&, const Value& users, const Value&) {
    if (users.count() == 0) return;
    // Every private entry whose DisplayUserID equals a returned UserID takes that user's display
    // name and avatar URL; other entries are left as they are.
    for (std::size_t i = 0; i < allMessageList_.count(); ++i) {
        const Value entry = allMessageList_.at(i);
        if (!messages::isPrivateMsgEntry(entry)) continue;
        for (std::size_t u = 0; u < users.count(); ++u) {
            const Value user = users.at(u);
            if (unsignedLongLongForKey(user, "UserID") != unsignedLongLongForKey(entry, "DisplayUserID")) continue;
            entry.set("DisplayName", Value(stringForKey(user, "DisplayName")));
            entry.set("HeadURL", Value(stringForKey(user, "HeadURL")));
        }
    }
    messageTableView_->reloadData();
}

// ---- Opening entries.

void MainMessageViewController::getMessageDetailsAtIndex(std::size_t index, const Value& item) {
    // One detail request at a time; taps while one runs are ignored until its answer clears the
    // flag.
    if (isGetMessageDetails_) return;
    isGetMessageDetails_ = true;
    hud_->showIndeterminate(false);
    const std::uint64_t id = messages::postID(item);
    auto weak = weakSelf<MainMessageViewController>();
    messages::requestPostDetails(id, [weak, index, id](const messages::PostDetailsOutcome& out) {
        auto s = weak.lock();
        if (!s) return;
        s->isGetMessageDetails_ = false;
        s->hud_->hideMsg(false);
        using Kind = messages::PostDetailsOutcome::Kind;
        switch (out.kind) {
            case Kind::Found: {
                // The row at index is overwritten only if it still holds the same post, because
                // the list can change while the request runs, for example when a refresh shifts
                // the rows. The detail screen opens either way.
                const Value shown = s->allMessageList_.at(index);
                if (shown.isDictionary() && !messages::isCheckingMessage(shown) &&
                    !messages::isPrivateMsgEntry(shown) && messages::postID(shown) == id) {
                    s->allMessageList_.arrayRef()->mutableItems()[index] = out.post;
                    // The paged list's copy of the post is replaced as well.
                    messages::replaceFirstPost(s->messageList_, out.post);
                    s->messageTableView_->reloadData();
                }
                auto detail = std::make_shared<messages::MessageDetailViewController>();
                detail->setMessage(out.post);
                detail->setHidesBottomBarWhenPushed(true);
                if (auto nav = s->navigationController()) nav->pushViewController(detail, true);
                break;
            }
            // A post the server reports as gone is removed from both lists after its message is
            // shown.
            case Kind::Gone:
                s->hud_->showMsgThenHide(out.message);
                messages::removeFirstPost(s->messageList_, id);
                messages::removeFirstPost(s->allMessageList_, id);
                s->messageTableView_->reloadData();
                break;
            case Kind::Failed:
                s->hud_->showMsgThenHide(out.message);
                break;
            // A sign-out shows nothing here.
            case Kind::SignedOut:
                break;
            case Kind::TransportFailed:
                // A transport failure shows the shared details-failed text rather than a server
                // message.
                s->hud_->showMsgThenHide(messages::kPostDetailsFailedText);
                break;
        }
    });
}

void MainMessageViewController::showClassMessageList(std::size_t row) {
    const Value group = classList_.at(row);
    // A row that is not a dictionary opens nothing.
    if (!group.isDictionary()) return;
    auto page = std::make_shared<messages::ClassMessageViewController>();
    page->setUserGroup(group);
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// ---- The class segment.

void MainMessageViewController::refreshClass() {
    // The spinner shows only when the latest list is empty, as in loadMessage.
    if (messageList_.count() == 0) hud_->showIndeterminate(false);
    auto weak = weakSelf<MainMessageViewController>();
    HttpRequestManager().POST(
        AppServerBase() + "/Api/UserGroupListWithLastPost", credentials(), kListTimeout,
        [weak](const Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            s->hud_->hideMsg(false);
            s->classRefresh_->endRefreshing();
            const auto outcome = ServerReply::handle(reply);
            // A failed reply, or a UserGroups that is not an array, keeps the previous class list.
            if (outcome.kind != ServerReply::Kind::Success) return;
            const Value groups = reply.get("UserGroups");
            if (!groups.isArray()) return;
            // The groups are marked by markMaxPostCount before they replace the list.
            messages::markMaxPostCount(groups);
            s->classList_ = groups;
            s->classTableView_->reloadData();
        },
        [weak](const RequestError& error) {
            auto s = weak.lock();
            if (!s) return;
            s->hud_->hideMsg(false);
            s->classRefresh_->endRefreshing();
            s->hud_->showMsgThenHide2(ServerReply::transportFailureText(ServerReply::Operation::RequestData, error));
        });
}

// ---- Tables.

int MainMessageViewController::numberOfRowsInSection(pui::TableView& table, int) {
    // Any table other than the latest one is counted as the class table.
    return int(&table == messageTableView_.get() ? allMessageList_.count() : classList_.count());
}

std::optional<double> MainMessageViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath) {
    // Both tables use the same row height.
    return messages::MessageTitleTableViewCell::kHeight;
}

std::shared_ptr<pui::TableViewCell> MainMessageViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                     pui::IndexPath ip) {
    if (&table == messageTableView_.get()) {
        auto cell = std::dynamic_pointer_cast<messages::MessageTitleTableViewCell>(
            table.dequeueReusableCellWithIdentifier(messages::MessageTitleTableViewCell::kIdentifier, ip));
        // When the queue gives no cell, or a cell of the wrong type, a new one is made.
        if (!cell) cell = std::make_shared<messages::MessageTitleTableViewCell>();
        messages::showLatestRow(*cell, allMessageList_.at(std::size_t(ip.row)), *messageService_);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<messages::ClassTableViewCell>(
        table.dequeueReusableCellWithIdentifier(messages::ClassTableViewCell::kIdentifier, ip));
    if (!cell) cell = std::make_shared<messages::ClassTableViewCell>();
    messages::showClassRow(*cell, classList_.at(std::size_t(ip.row)), *messageService_);
    return cell;
}

void MainMessageViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    // Any tap first closes the menu and clears the selection.
    hideMenu();
    table.deselectRowAtIndexPath(ip, false);
    if (&table != messageTableView_.get()) {
        showClassMessageList(std::size_t(ip.row));
        return;
    }
    const Value entry = allMessageList_.at(std::size_t(ip.row));
    if (!entry.isDictionary()) return;
    auto nav = navigationController();
    // A private-message entry stops the running chat with a broadcast before the contacts screen
    // opens.
    if (messages::isPrivateMsgEntry(entry)) {
        platform::NotificationCenter::defaultCenter().post(chat::StopChatNotification, Value(), {}, this);
        auto guys = std::make_shared<GuysViewController>();
        guys->setHidesBottomBarWhenPushed(true);
        if (nav) nav->pushViewController(guys, true);
        return;
    }
    // A checking entry is marked read locally and in the message service by its UserCheckID, then
    // the stored checking list opens.
    if (messages::isCheckingMessage(entry)) {
        entry.set("IsReaded", Value(true));
        messageService_->setMessageIsReaded(MessageService::Notice, unsignedLongLongForKey(entry, "UserCheckID"));
        messageTableView_->reloadData();
        auto list = std::make_shared<messages::CheckingListViewController>();
        list->setCheckingList(checkingList_);
        list->setHidesBottomBarWhenPushed(true);
        if (nav) nav->pushViewController(list, true);
        return;
    }
    // Any other entry is a post: it is marked read by post ID, then its details are fetched before
    // the detail screen opens.
    entry.set("IsReaded", Value(true));
    messageService_->setMessageIsReaded(MessageService::Post, messages::postID(entry));
    messageTableView_->reloadData();
    getMessageDetailsAtIndex(std::size_t(ip.row), entry);
}

void MainMessageViewController::scrollViewDidScroll1(pui::ScrollView& scrollView) {
    // Each table's scrolling drives only its own refresh control.
    if (&scrollView == messageTableView_.get())
        messageRefresh_->scrollViewDidScroll(scrollView);
    else if (&scrollView == classTableView_.get())
        classRefresh_->scrollViewDidScroll(scrollView);
}

void MainMessageViewController::scrollViewDidEndDragging(pui::ScrollView& scrollView, bool) {
    // The end of a drag is passed on the same way, so the control also sees the release.
    scrollViewDidScroll1(scrollView);
}

// ---- Notifications.

void MainMessageViewController::receiveMessageDeleteNotification(const platform::Notification& n) {
    // Nothing to do before the first page arrives; the table is redrawn only when either list lost
    // the post.
    if (messageList_.count() == 0) return;
    const std::uint64_t id = messages::postID(n.object);
    const bool a = messages::removeFirstPost(messageList_, id);
    const bool b = messages::removeFirstPost(allMessageList_, id);
    if (a || b) messageTableView_->reloadData();
}

void MainMessageViewController::receiveMessageUpdateNotification(const platform::Notification& n) {
    if (messageList_.count() == 0) return;
    // The update is applied to the paged list's copy of the post; the table is redrawn even when
    // the post is not found.
    const Value post = messages::findPost(messageList_, messages::postID(n.object));
    if (post.isDictionary()) messages::applyUpdateNotification(post, n.object);
    messageTableView_->reloadData();
}

void MainMessageViewController::recevieHeadDidChangeNotification(const platform::Notification& n) {
    RootTabBarViewController::recevieHeadDidChangeNotification(n);
    // Counted even when the view is not loaded; nothing else happens in that case.
    ++reloads_;
    if (!isViewLoaded()) return;
    // Loaded again from an empty list; a load still under way is superseded.
    messageList_ = Value::array();
    // Clearing loadingGeneration_ lifts the in-flight guard, so the load from reloadAll starts at
    // once, and the older reply is dropped when it arrives.
    loadingGeneration_ = 0;
    reloadAll();
}

void MainMessageViewController::recevieNicknameViewControllerNotification(const platform::Notification& n) {
    RootTabBarViewController::recevieNicknameViewControllerNotification(n);
    ++reloads_;
    if (!isViewLoaded()) return;
    // The same reset as for a new avatar.
    messageList_ = Value::array();
    loadingGeneration_ = 0;
    reloadAll();
}

// ---- The menu.

void MainMessageViewController::actionMenu() {
    // Built on first use and then kept. The options are read from the session's Permissions only
    // once, so later changes to them do not reach this menu.
    if (!menu_) {
        // Rights are read from the session; a right it does not hold hides its row.
        const std::uint64_t options =
            messages::menuOptionsForPermissions(SharedManager::manager().values().get("Permissions"));
        menu_ = messages::MainMenuViewController::initWithOptions(options);
        menu_->setDelegate(weakSelf<MainMessageViewController>());
        const auto b = view()->bounds();
        // Aligned 9 points from the right edge and 1 point above the top, and as high as its
        // options need.
        menu_->view()->setFrame({b.size.width - 9 - kMenuWidth, -1, kMenuWidth, messages::menuHeight(options)});
        menu_->view()->setHidden(true);
        view()->addSubview(menu_->view());
    }
    // Each tap toggles the menu; when shown, it is brought above both tables.
    menu_->view()->setHidden(!menu_->view()->isHidden());
    if (!menu_->view()->isHidden()) view()->bringSubviewToFront(menu_->view().get());
}

void MainMessageViewController::hideMenu() {
    if (menu_) menu_->view()->setHidden(true);
}

void MainMessageViewController::mainMenuViewController(messages::MainMenuViewController&, std::uint64_t options) {
    std::shared_ptr<pui::ViewController> next;
    // Only the first chosen option counts, tested in the order post, contacts, checking, cameras;
    // an option outside these opens nothing.
    if (options & messages::MenuPost) {
        auto composer = messages::ReplyViewController::initWithType(messages::ReplyViewController::NewPost, Value());
        // The composer reports back to this screen; when it cannot be made, nothing is pushed.
        if (composer) composer->setDelegate(weakSelf<MainMessageViewController>());
        next = composer;
    } else if (options & messages::MenuContacts) {
        next = std::make_shared<GuysViewController>();
    } else if (options & messages::MenuChecking) {
        next = std::make_shared<messages::CheckViewController>();
    } else if (options & messages::MenuCameras) {
        next = devices::DeviceListViewController::create();
    }
    if (next) {
        next->setHidesBottomBarWhenPushed(true);
        if (auto nav = navigationController()) nav->pushViewController(next, true);
    }
    // The menu closes whatever was chosen.
    hideMenu();
}

// ---- Sending a new post.

void MainMessageViewController::sendPostCallback(Value outItem, const messages::PostImageList& imageList,
                                                 const std::shared_ptr<::ui::MyImageView>& video) {
    // Whose draft a failure leaves, whoever is signed in when it arrives.
    const std::uint64_t author = unsignedIntegerForKey(SharedManager::manager().values(), "UserID");
    // A post with a video sends no images; without a video, the images go as they are.
    if (video) {
        // Writes the thumbnail file when the video has none yet.
        const std::string info = video->videoInfo();
        // A draft's video whose upload finished before its post failed.
        if (!messages::ReplyViewController::videoNeedsUpload(*video))
            doSendPost(outItem, {}, info, video, author);
        else
            initVideoUpload(video, outItem, author);
        return;
    }
    doSendPost(outItem, imageList, std::nullopt, nullptr, author);
}

void MainMessageViewController::doSendPost(const Value& outItem, const messages::PostImageList& imageList,
                                           const std::optional<std::string>& videoInfo,
                                           const std::shared_ptr<::ui::MyImageView>& video, std::uint64_t author) {
    hud_->showIndeterminate();
    // The credentials and the draft's fields are read now and copied into the form builder, so
    // later changes to the session or the draft do not alter this send.
    const Value& values = SharedManager::manager().values();
    const std::string user = stringForKey(values, "ValidationUsername");
    const std::string password = stringForKey(values, "ValidationPassword");
    const std::string title = stringForKey(outItem, "Title");
    const std::string content = stringForKey(outItem, "Content");
    const std::string groups = stringForKey(outItem, "UserGroupIDs");
    auto weak = weakSelf<MainMessageViewController>();
    // The composer has gone: a failed send keeps what the user wrote for the
    // next new post.
    auto keep = [author, outItem, imageList, video] {
        messages::ReplyViewController::keepDraft(author, outItem, imageList, video);
    };
    CommonHelper::postData(
        AppServerAPIBase() + "/PostAdd", Value::dictionary(),
        [=](platform::http::MultipartBody& form) {
            form.addField("ValidationUsername", user);
            form.addField("ValidationPassword", password);
            form.addField("Title", title);
            form.addField("Content", content);
            form.addField("UserGroupIDs", groups);
            if (videoInfo) form.addField("VideoInfo", *videoInfo);
            // Each JPEG becomes one file part named post.
            for (const auto& jpeg : imageList)
                form.addData("post", "post.jpg", "image/jpg", std::string(jpeg.begin(), jpeg.end()));
        },
        [weak, keep](const Value& reply) {
            auto s = weak.lock();
            // A server failure keeps the draft even when the screen is gone, because keep holds no
            // reference to the screen.
            const auto outcome = ServerReply::handle(reply);
            if (outcome.kind != ServerReply::Kind::Success) {
                // Nothing is kept across a sign-out.
                if (outcome.kind == ServerReply::Kind::Failure) keep();
                if (!s) return;
                // A server failure shows its code and message; other outcomes that are not a
                // success only hide the spinner.
                if (outcome.kind == ServerReply::Kind::Failure)
                    s->hud_->showMsgThenHide1(codeText(outcome.code, outcome.message));
                else
                    s->hud_->hideMsg();
                return;
            }
            if (!s) return;
            s->hud_->showMsgThenHide1("发帖成功.");
            // A successful post reloads both lists so that it shows up.
            s->reloadAll();
        },
        [weak, keep](const RequestError&) {
            // A transport failure keeps the draft before any check on the screen.
            keep();
            if (auto s = weak.lock()) s->hud_->showMsgThenHide1("发帖失败,请重试.");
        });
}

void MainMessageViewController::initVideoUpload(const std::shared_ptr<::ui::MyImageView>& video, const Value& outItem,
                                                std::uint64_t author) {
    hud_->showIndeterminate();
    // postUploadOptions fills in the request for a new post from the session; the video's path,
    // size and thumbnail are added here.
    auto options = messages::postUploadOptions(messages::PostUploadUse::NewPost, SharedManager::manager().values());
    options.videoPath = video->videoUrl();
    // A negative video size counts as 0, so -1 gives an expected length of 0.
    options.expectedLength = std::uint64_t(std::max<std::int64_t>(0, video->videoSize()));
    platform::sandbox::readFile(video->thumbUrl(), options.thumbnail);
    auto upload = chat::ChunkedVideoUpload::create(std::move(options));
    auto weak = weakSelf<MainMessageViewController>();
    // The server's thumbnail URL replaces the local one once the upload is set up.
    upload->onInit = [video](const std::string& imageUrl) { video->setThumbUrl(imageUrl); };
    upload->onComplete = [weak, video, outItem, author](const std::string&, const std::string& videoUrl) {
        video->setVideoUrl(videoUrl);
        const std::string info = video->videoInfo();
        // With the screen gone, the post cannot be sent, so the uploaded video is kept as a draft
        // instead.
        if (auto s = weak.lock())
            s->doSendPost(outItem, {}, info, video, author);
        else
            messages::ReplyViewController::keepDraft(author, outItem, {}, video);
    };
    // A failed upload gives the draft back its own cover: the server's, from
    // Init, names nothing a retry could send.
    upload->onFailure = [weak, video, outItem, author, cover = video->thumbUrl()](
                            chat::ChunkedVideoUpload::Failure failure, const std::string& text) {
        video->setThumbUrl(cover);
        // A sign-out keeps no draft; every other failure keeps one.
        if (failure != chat::ChunkedVideoUpload::Failure::SignedOut)
            messages::ReplyViewController::keepDraft(author, outItem, {}, video);
        auto s = weak.lock();
        if (!s) return;
        // An empty failure text only hides the spinner.
        if (text.empty())
            s->hud_->hideMsg();
        else
            s->hud_->showMsgThenHide1(text);
    };
    upload->start();
}

// ---- Check-in and avatar reminder.

void MainMessageViewController::checkIn() {
    const Value& values = SharedManager::manager().values();
    // Authenticated by the profile's token, not by the name and password.
    Value params = Value::dictionary({{"ValidationToken", Value(stringForKey(values.get("Profile"), "Token"))}});
    const std::string successor = platform::settings::string("SuccessorBundleIdentifier", "com.mirelka.school");
    // A Client string and a UUID are sent only when the app name differs from the successor
    // identifier setting. That Client joins the platform word, bundle identifier, version, device
    // token, 1 and 2 with semicolons.
    if (CommonHelper::appName() != successor) {
        params.set("Client", Value("iOS;" + platform::bundle::identifier() + ";" + platform::bundle::version() + ";" +
                                   stringForKey(values, "DeviceToken") + ";1;2"));
        params.set("UUID", Value(CommonHelper::udid()));
    }
    auto weak = weakSelf<MainMessageViewController>();
    HttpRequestManager().POST(
        AppServerBase() + "/Api/GetNewest", params, kCheckInTimeout,
        [weak](const Value& reply) {
            auto s = weak.lock();
            // Any answer but 302 is ignored; 10000 included (no sign-out here).
            if (!s || !reply.isDictionary() || integerForKey(reply, "ResultCode") != 302) return;
            // The URL is stored even when an alert is already up, so its button opens the newest
            // link; only one upgrade alert shows at a time.
            s->redirectURL_ = stringForKey(reply, "RedirectURL");
            if (s->upgradeAlert_ && s->upgradeAlert_->isVisible()) return;
            s->upgradeAlert_ = pui::AlertView::create("", kUpgradeMessage, s->weakSelf<MainMessageViewController>(),
                                                      std::nullopt, {kUpgradeButton});
            s->upgradeAlert_->show();
        },
        [](const RequestError&) {});
}

void MainMessageViewController::clickedButtonAtIndex(pui::AlertView& alert, long) {
    // Any button of the upgrade alert opens the link; other alerts are ignored.
    if (&alert == upgradeAlert_.get()) openRedirectURL();
}

void MainMessageViewController::openRedirectURL() {
    // The link opens only when redirectAllowed accepts it; otherwise the tap does nothing.
    if (redirectAllowed(redirectURL_)) pui::Application::shared().openURL(redirectURL_);
}

void MainMessageViewController::remindAvatar() {
    // Asks only once per screen: the flag is set after the first call whether or not the profile
    // lacked an avatar.
    if (!isAlertChangeHead_ && stringForKey(SharedManager::manager().values().get("Profile"), "HeadURL").empty()) {
        auto alert = pui::AlertView::create("提示", "请更新您的头像", {}, std::nullopt, {"确定"});
        alert->show();
    }
    isAlertChangeHead_ = true;
}

}  // namespace app
