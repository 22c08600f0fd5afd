/*
 * Shows one table row per private-chat partner, with showList_ as the rows. getPrivateMagList
 * starts a ChatSession client with a spinner and a give-up timer, and the session answers through
 * notifications. didUpdatePrivateMsgList then rebuilds the rows, sorts other messages into the
 * shared values and asks the UserService for names and heads, which come back in
 * userServiceDidGetUserInfoList. Single messages update a row in didUpdatePrivateMsg,
 * UpdateMainViewForPriMsg and checkMsgUpdate keep the shared LastPrivateMsg summary and the rows'
 * update flags, and a tap opens the chat with that partner and marks the message read.
 */
#include "messages/screens/MessagesView.h"

#include <algorithm>
#include <set>

#include "chat/ChatEntry.h"
#include "chat/ChatSession.h"
#include "chat/Message.h"
#include "chat/screens/ChattingViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "messages/MessageRecords.h"
#include "messages/MessageService.h"
#include "messages/screens/PrivateMsgTableViewCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/NavigationController.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace messages {

using platform::Value;
namespace pui = platform::ui;

std::shared_ptr<MessagesView> MessagesView::create(platform::Rect frame, std::shared_ptr<app::SharedManager> sm) {
    // init() runs after construction rather than inside the constructor, since it hands weakSelf()
    // to the table, the user service and the observers.
    auto view = std::make_shared<MessagesView>(frame, std::move(sm));
    view->init();
    return view;
}

MessagesView::MessagesView(platform::Rect frame, std::shared_ptr<app::SharedManager> sm)
    : pui::View(frame), sm_(std::move(sm)) {}

MessagesView::~MessagesView() {
    // A running chat client is stopped together with the view.
    if (chattingVC_) chattingVC_->stopChat();
}

void MessagesView::init() {
    auto weak = weakSelf<MessagesView>();
    tableView_ = pui::TableView::create(bounds(), pui::TableViewStyle::Plain);
    // The table gets the view as its data source and delegate through the weak reference.
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    // Cells are made by this factory under PrivateMsgTableViewCell::kIdentifier, the identifier
    // cellForRowAtIndexPath dequeues.
    tableView_->registerClass([] { return std::make_shared<PrivateMsgTableViewCell>(); },
                              PrivateMsgTableViewCell::kIdentifier);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    addSubview(tableView_);
    userService_ = app::UserService::create(sm_);
    userService_->setDelegate(weak);
    messageService_ = std::make_unique<MessageService>();
    hud_ = ::ui::ProgressHud::initWithView(self<pui::View>(), {}, true);
    // Each observer is bound with bindWeak to the weak self, and observers_ holds the
    // registrations for the view's lifetime.
    observers_.observe(chat::ChatSession::kUpdatePrivateMsg,
                       platform::bindWeak(weak, &MessagesView::didUpdatePrivateMsg));
    observers_.observe(chat::ChatSession::kUpdatePrivateMsgList,
                       platform::bindWeak(weak, &MessagesView::didUpdatePrivateMsgList));
    observers_.observe("UpdateUserInfoList", platform::bindWeak(weak, &MessagesView::didUpdateUserInfoList));
    observers_.observe(chat::ChatSession::kHiddenUpdate, platform::bindWeak(weak, &MessagesView::updateHidden));
}

void MessagesView::setFrame(const platform::Rect& frame, const std::shared_ptr<pui::NavigationController>& navigation) {
    pui::View::setFrame(frame);
    // The navigation controller is kept weakly; didSelectRowAtIndexPath pushes the chat screen
    // onto it only while it still exists.
    navigation_ = navigation;
    tableView_->setFrame(bounds());
}

void MessagesView::setHiddenAndFetch(bool hidden) {
    setHidden(hidden);
    // bInit_ turns true only when a list arrives, so showing the view fetches again after a failed
    // or abandoned fetch but not after a successful one.
    if (!hidden && !bInit_) getPrivateMagList();
}

void MessagesView::getPrivateMagList() {
    // Any earlier client is stopped before its replacement is made, so only one session is running
    // when the spinner waits.
    if (chattingVC_) chattingVC_->stopChat();
    chattingVC_ = chat::ChatSession::create(sm_);
    hud_->showIndeterminate();
    // After kGiveUpSeconds (20) the timer calls giveUp through a weak binding; a list that arrives
    // first resets the timer.
    giveUpTimer_ = std::make_unique<platform::dispatch::Timer>(
        kGiveUpSeconds, false, platform::bindWeak(weakSelf<MessagesView>(), &MessagesView::giveUp));
    giveUpTimer_->start();
    chattingVC_->startChat(false);
}

void MessagesView::giveUp() {
    // Drops the timer, stops the client and hides the spinner, leaving bInit_ false so the next
    // showing fetches anew.
    giveUpTimer_.reset();
    if (chattingVC_) chattingVC_->stopChat();
    hud_->hideMsg();
}

void MessagesView::didUpdatePrivateMsgList(const platform::Notification& n) {
    const Value list = n.userInfo.get("PrivateMsgList");
    // Anything but an array is a failed fetch; it ends the wait only when there is no sender, no
    // current session, or the sender is the current session, so a failure from an older, replaced
    // session leaves the current wait running.
    if (!list.isArray()) {
        // A failed fetch: nothing more comes for this one.
        if (n.sender == nullptr || !chattingVC_ || n.sender == chattingVC_->notificationSender()) {
            giveUpTimer_.reset();
            hud_->hideMsg();
        }
        return;
    }
    bInit_ = true;
    giveUpTimer_.reset();
    hud_->hideMsg();
    // The rows are rebuilt from scratch on every list.
    showList_.clear();
    Value others = Value::array(), withUserData = Value::array(), ids = Value::array();
    std::set<std::uint64_t> seen;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const Value info = list.at(i);
        auto message = chat::ChatSession::messageFromInfo(info);
        // CRType 1 messages become rows through replaceMaxMsgIDItem, and those with a nonzero
        // userData are also kept for ProjectPriList; every other message goes to projectMsgList.
        if (message->CRType() == 1) {
            replaceMaxMsgIDItem(showList_, message);
            if (message->userData() != 0) withUserData.append(info);
        } else {
            others.append(info);
        }
        // Target ids are collected once each, for all messages whatever their CRType; for example,
        // targets 7, 7 and 9 give ids [7, 9].
        if (seen.insert(message->targetID()).second) ids.append(Value(message->targetID()));
    }
    // The summary and the update marks follow the rebuilt rows; names and heads arrive later
    // through the user service.
    UpdateMainViewForPriMsg();
    checkMsgUpdate();
    const Value& values = app::SharedManager::manager().values();
    values.set("projectMsgList", others);
    values.set("ProjectPriList", withUserData);
    userService_->getUserInfoListWithUserIDList(ids);
}

void MessagesView::didUpdatePrivateMsg(const platform::Notification& n) {
    const Value info = n.userInfo.get("PrivateMsg");
    // Notifications without a dictionary under PrivateMsg are ignored.
    if (!info.isDictionary()) return;
    auto message = chat::ChatSession::messageFromInfo(info);
    if (message->CRType() == 1) {
        // Name and head are taken from the partner's existing row before updateMaxMessage puts the
        // message into showList_.
        const bool known = takePartnerFromItsRow(*message);
        updateMaxMessage(showList_, message);
        tableView_->reloadData();
        UpdateMainViewForPriMsg();
        // Only a partner without a known name is looked up, by the id that privatePartnerID
        // derives for the signed-in user.
        if (!known)
            userService_->getUserInfoListWithUserIDList(
                Value::array({Value(privatePartnerID(*message, signedInUserID()))}));
        return;
    }
    const Value& values = app::SharedManager::manager().values();
    Value others = values.get("projectMsgList");
    // A missing or unchangeable projectMsgList is replaced by a mutable copy or a new empty array,
    // so updateMaxMessage can edit it in place.
    if (!others.isArray() || !others.isChangeable()) {
        others = others.isArray() ? others.mutableCopy() : Value::array();
        values.set("projectMsgList", others);
    }
    updateMaxMessage(others, info);
}

// A row stands for its partner, whoever wrote its message: an own message
// carries the user's own name, a pushed one no head. The row it replaces knows
// the partner; false when only the user records can tell.
bool MessagesView::takePartnerFromItsRow(chat::Message& message) {
    // Rows are matched to the message by targetID.
    const auto row = std::find_if(showList_.begin(), showList_.end(),
                                  [&](const auto& r) { return r->targetID() == message.targetID(); });
    if (row == showList_.end()) {
        if (writtenBySignedInUser(message, signedInUserID())) message.setName({});
        message.setHeadURL({});
        return false;
    }
    message.setName((*row)->name());
    message.setHeadURL((*row)->headURL());
    // When a row exists, the result says whether that row's name is nonempty.
    return !message.name().empty();
}

// Names and heads live in the rows, so a fresh user list needs only a redraw.
void MessagesView::didUpdateUserInfoList(const platform::Notification&) { tableView_->reloadData(); }

void MessagesView::updateHidden(const platform::Notification& n) {
    const Value& values = app::SharedManager::manager().values();
    const chat::ChatEntry entry = chat::ChatEntry::current(values);
    // Marks are rechecked only for a dictionary userInfo, and only while the current chat entry is
    // a private chat whose userData is 0 or unset.
    if (n.userInfo.isDictionary() && entry.crType == chat::ChatEntry::kPrivateChat && entry.userData.value_or(0) == 0)
        checkMsgUpdate();
}

void MessagesView::UpdateMainViewForPriMsg() {
    // With no rows, the earlier LastPrivateMsg stays as it is.
    if (showList_.empty()) return;
    // The front row is taken as the newest conversation.
    const auto& first = *showList_.front();
    const Value& values = app::SharedManager::manager().values();
    Value last = values.get("LastPrivateMsg");
    // An immutable stored summary is copied before it is edited, and a missing one is started
    // empty.
    if (!last.isDictionary() || !last.isChangeable())
        last = last.isDictionary() ? last.mutableCopy() : Value::dictionary();
    last.set("UserID", Value(first.targetID()));
    last.set("TimeString", Value(first.timeString()));
    last.set("Content", Value(lastPrivateMsgContent(first)));
    values.set("LastPrivateMsg", last);
    // The summary is stored in the shared values and also saved under the account name through
    // CommonHelper::updateDataWithName.
    app::CommonHelper::updateDataWithName(values.get("AccountName"), "LastPrivateMsg", last);
}

void MessagesView::checkMsgUpdate() {
    const Value& values = app::SharedManager::manager().values();
    bool any = false;
    for (const auto& row : showList_) {
        // A row is marked when its messageID is above the newest one its private chat has shown,
        // for example 120 against 118; this loop sets marks but never clears them.
        if (row->messageID() > newestShownInPrivateChat(row->targetID())) {
            row->setBUpdate(true);
            any = true;
        }
    }
    tableView_->reloadData();
    Value last = values.get("LastPrivateMsg");
    // bHasUpdate is written only into a changeable LastPrivateMsg dictionary, and it reflects only
    // the rows this pass found newer.
    if (last.isDictionary() && last.isChangeable()) last.set("bHasUpdate", Value(any));
}

std::shared_ptr<pui::TableViewCell> MessagesView::cellForRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<PrivateMsgTableViewCell>(
        table.dequeueReusableCellWithIdentifier(PrivateMsgTableViewCell::kIdentifier, ip));
    // A new cell is made when the dequeue gives nothing of this class.
    if (!cell) cell = std::make_shared<PrivateMsgTableViewCell>();
    auto& message = *showList_[std::size_t(ip.row)];
    cell->setParams(message);
    // The visible mark: a received message neither opened here nor shown in
    // its chat.
    const bool unread = !writtenBySignedInUser(message, signedInUserID()) &&
                        !receivedPrivateMessageIsReaded(*messageService_, message.messageID(), message.targetID());
    // This overrides the bUpdate mark that setParams just set, so the visible dot follows the read
    // records.
    cell->updateIV()->setHidden(!unread);
    return cell;
}

std::optional<double> MessagesView::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath) {
    // Every row has the cell's fixed height.
    return PrivateMsgTableViewCell::kHeight;
}

void MessagesView::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    table.deselectRowAtIndexPath(ip, false);
    // An index outside the rows is ignored once the row is deselected.
    if (ip.row < 0 || std::size_t(ip.row) >= showList_.size()) return;
    auto message = showList_[std::size_t(ip.row)];
    chat::ChatEntry entry;
    entry.crType = chat::ChatEntry::kPrivateChat;
    entry.crid = message->targetID();
    if (!message->name().empty()) entry.crName = message->name();
    entry.userData = 0;
    // The entry is opened in the shared values before the chat screen is created, so
    // ChatEntry::current names this partner from then on.
    chat::ChatEntry::open(app::SharedManager::manager().values(), entry);
    if (auto nav = navigation_.lock())
        nav->pushViewController(chat::ChattingViewController::create(chat::ChattingViewController::kNibName, sm_),
                                true);
    // Only a received message is marked read and has its update mark cleared; an own message needs
    // neither.
    if (!writtenBySignedInUser(*message, signedInUserID())) {
        messageService_->setMessageIsReaded(MessageService::PrivateMessage, message->messageID());
        message->setBUpdate(false);
    }
    tableView_->reloadData();
}

void MessagesView::userServiceDidGetUserInfoList(app::UserService&, const Value& users, const Value&) {
    // An empty answer changes nothing.
    if (users.count() == 0) return;
    // A request answers only the ids the cache lacked: the cached ones are
    // looked up here too, so that no row stays nameless.
    std::vector<Value> known;
    const Value cached = app::SharedManager::manager().userInfoList();
    // Cached users come first and fresh ones after, and every match is applied in order, so a
    // fresh record wins over a cached one with the same UserID.
    for (std::size_t i = 0; i < cached.count(); ++i) known.push_back(cached.at(i));
    for (std::size_t i = 0; i < users.count(); ++i) known.push_back(users.at(i));
    const std::uint64_t me = signedInUserID();
    for (const auto& row : showList_) {
        // Each row is matched by its partner id as the signed-in user sees it.
        const std::uint64_t partner = privatePartnerID(*row, me);
        for (const Value& user : known) {
            if (app::unsignedLongLongForKey(user, "UserID") != partner) continue;
            row->setName(app::stringForKey(user, "DisplayName"));
            row->setHeadURL(app::stringForKey(user, "HeadURL"));
        }
    }
    tableView_->reloadData();
}

}  // namespace messages
