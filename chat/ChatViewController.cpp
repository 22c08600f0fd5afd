/*
 * Runs one chat screen's connection to the chat server and keeps its message list and room state.
 * startChat reads host, port and token from the shared manager's values, connects a TidalSocket on
 * the main queue, queues the login and reads a fixed-size header. socketDidReadData then
 * alternates header and body reads, and handleBody passes each body to its reply or push handler.
 * These handlers turn records into Message objects in messageFrameBuffer_, write message ids,
 * member-list version and users through the cached room and user list into ChatTables, and post
 * notifications. A missed heartbeat reply or a disconnect stops the chat and schedules a restart.
 */
#include "chat/ChatViewController.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/core/CommonHelper.h"
#include "app/core/NSDictionaryHelper.h"
#include "app/core/SharedManager.h"
#include "chat/ChatPacketHeader.h"
#include "chat/ChatReplies.h"
#include "chat/ChatRequests.h"
#include "chat/ChatTables.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "ui/ProgressHud.h"

namespace chat {

using platform::Value;
namespace dispatch = platform::dispatch;

namespace {

// Result codes 201 to 203 each get a fixed text. Any other code uses the server's alert plus a
// retry suffix, or, when the alert is empty, a text that names the code: result 500 gives a text
// containing "(500)".
std::string loginFailureText(const ChatReplyResult& r) {
    switch (r.result) {
    case 201: return "登录认证失败,请退出后重试.";
    case 202: return "您已经被禁止进入聊天室.";
    case 203: return "您已经在其他地方登录,请退出后重试.";
    default:
        if (!r.alert.empty()) return r.alert + ",请重试.";
        return "登录失败(" + std::to_string(r.result) + "),请重试.";
    }
}

// Follows the same rules as loginFailureText, with the texts for a failed room join.
std::string joinFailureText(const ChatReplyResult& r) {
    switch (r.result) {
    case 201: return "当前聊天室不存在，可能已经被删除.";
    case 202: return "当前聊天室已经被禁用.";
    case 203: return "您没有权限进入该聊天室.";
    default:
        if (!r.alert.empty()) return r.alert + ",请重试.";
        return "进入聊天室失败(" + std::to_string(r.result) + "),请重试.";
    }
}

// Picture and voice messages hold the path of a file written by messageFromRecord; every other
// type holds text.
bool hasLocalFile(const Message& m) { return m.type() == kPictureMessage || m.type() == kVoiceMessage; }

}  // namespace

// Built in two steps because the delegate needs a shared_ptr to c, which the constructor cannot
// produce. The aliasing constructor makes the delegate share c's ownership while pointing at its
// UserServiceDelegate base.
std::shared_ptr<ChatViewController> ChatViewController::create(std::shared_ptr<app::SharedManager> sm,
                                                                std::string nibName) {
    auto c = std::make_shared<ChatViewController>(std::move(sm), std::move(nibName));
    auto service = app::UserService::create(c->sm_);
    service->setDelegate(std::shared_ptr<app::UserServiceDelegate>(c, static_cast<app::UserServiceDelegate*>(c.get())));
    c->userService_ = std::move(service);
    return c;
}

// A null sm falls back to the global manager. db_ is a handle separate from ChatTables' sessions'
// handle, so each ChatTables call on it first commits any pending session writes.
ChatViewController::ChatViewController(std::shared_ptr<app::SharedManager> sm, std::string nibName)
    : platform::ui::ViewController(std::move(nibName)),
      sm_(sm ? std::move(sm) : app::SharedManager::manager().shared_from_this()),
      db_(app::CommonHelper::database()) {}

// The timers capture weak pointers, so a callback that fires after this point finds nothing to
// lock and does nothing.
ChatViewController::~ChatViewController() {
    cancelTimers();
    if (restartTimer_) restartTimer_->cancel();
    dropSocket();
}

// Works only on an object owned by a shared_ptr, as create makes it.
std::shared_ptr<ChatViewController> ChatViewController::self() {
    return std::static_pointer_cast<ChatViewController>(shared_from_this());
}

// Aliases the controller's ownership, so the socket's delegate pointer keeps the whole controller
// alive.
std::shared_ptr<net::TidalSocketDelegate> ChatViewController::socketDelegate() {
    return std::shared_ptr<net::TidalSocketDelegate>(shared_from_this(), static_cast<net::TidalSocketDelegate*>(this));
}

// The HUD is created on first use, on the controller's view.
const std::shared_ptr<::ui::ProgressHud>& ChatViewController::hud() {
    if (!hud_) hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    return hud_;
}

// Reports whether the timer objects exist, not whether they are still firing.
bool ChatViewController::hasTimers() const { return heartbeatTimer_ || sendTimer_; }

bool ChatViewController::hasPendingRestart() const { return restartTimer_ && restartTimer_->isValid(); }

// CRID is read from the values on every call; getCurrentChatRoom caches only the room looked up
// first.
std::uint64_t ChatViewController::roomKey() const { return app::unsignedIntegerForKey(sm_->values(), "CRID"); }

// ---- Connection.

void ChatViewController::dropSocket() {
    // The delegate is cleared before disconnect, so a disconnect asked for here never reaches
    // socketDidDisconnect and schedules no restart.
    if (!socket_) return;
    // No disconnect message for a close we ask for; late callbacks of this socket
    // are told apart by identity.
    socket_->setDelegate(nullptr);
    socket_->disconnect();
    socket_.reset();
    loggedIn_ = false;
}

void ChatViewController::cancelTimers() {
    if (heartbeatTimer_) heartbeatTimer_->cancel();
    if (sendTimer_) sendTimer_->cancel();
    heartbeatTimer_.reset();
    sendTimer_.reset();
}

// Cancels first, so two pairs of timers never run at once; the lambdas hold weak pointers so the
// timers do not keep the controller alive.
void ChatViewController::startTimers() {
    cancelTimers();
    std::weak_ptr<ChatViewController> weak = self();
    heartbeatTimer_ = std::make_unique<dispatch::Timer>(kHeartbeatInterval, true, [weak] {
        if (auto c = weak.lock()) c->heartbeat();
    });
    sendTimer_ = std::make_unique<dispatch::Timer>(kSendCheckInterval, true, [weak] {
        if (auto c = weak.lock()) c->sendMessageCheck();
    });
    heartbeatTimer_->start();
    sendTimer_->start();
}

// A single-shot timer that replaces any restart already waiting.
void ChatViewController::scheduleRestart() {
    if (restartTimer_) restartTimer_->cancel();
    std::weak_ptr<ChatViewController> weak = self();
    restartTimer_ = std::make_unique<dispatch::Timer>(kRestartDelay, false, [weak] {
        if (auto c = weak.lock()) c->startChat();
    });
    restartTimer_->start();
}

// The packet is copied into a shared buffer for the socket; with no socket the write is silently
// dropped.
void ChatViewController::write(const platform::Bytes& packet, long tag) {
    if (!socket_) return;
    socket_->writeData(std::make_shared<const platform::Bytes>(packet), kChatWriteTimeout, tag);
}

void ChatViewController::readHeader(double timeout) {
    if (socket_) socket_->readDataToLength(ChatPacketHeader::kSize, timeout, ChatTag::kHeaderRead);
}

// Example: with the same host, port and token, a live socket and loggedIn_ still false, only
// bAutoJoinChatRoom_ changes, and the pending login reply acts on it.
void ChatViewController::startChat(bool join) {
    const Value& values = sm_->values();
    const Value server = app::dictionaryForKey(values, "ChatServer");
    const std::string host = app::stringForKey(server, "Host");
    const auto port = std::uint16_t(app::integerForKey(server, "Port"));
    const std::string token = app::stringForKey(server, "Token", kDefaultChatToken);
    // With no server configured only a message is shown, and a restart that is still waiting is
    // kept.
    if (port == 0 || host.empty()) {
        hud()->showMsgThenHide(kNoChatServerText);
        return;
    }
    // A chat started by hand supersedes a restart that is still waiting.
    if (restartTimer_) restartTimer_->cancel();
    restartTimer_.reset();

    // The token takes part in the comparison, so a changed token counts as a new server.
    const bool sameServer = host == hostname_ && port == port_ && token == code_;
    if (isChatting_ && socket_ && sameServer && !socket_->isDisconnected()) {
        // The connection is open or logging in: a second login would put a second
        // read on it and a second pair of timers.
        bAutoJoinChatRoom_ = join;
        if (!loggedIn_) return;  // the login reply acts on the flag
        if (join) {
            if (!hasTimers()) startTimers();
            joinChatRoom();
        } else {
            hud()->showIndeterminate();
            write(chatLatestPrivateMessagesRequest(), ChatTag::kLatestPrivateMessagesWrite);
        }
        return;
    }

    hud()->showIndeterminate();
    isChatting_ = true;
    bAutoJoinChatRoom_ = join;
    // A new endpoint drops the old socket even while it is still connected, then remembers the new
    // host, port and token.
    if (!sameServer) {
        dropSocket();
        hostname_ = host;
        port_ = port;
        code_ = token;
    }
    // Drops a socket that is still connected although the chat is not marked as running, so only
    // one socket is ever live.
    if (socket_ && !socket_->isDisconnected()) dropSocket();
    cancelTimers();
    isWairtHeartbeatReply_ = false;
    socket_ = net::TidalSocket::create(socketDelegate(), dispatch::mainQueue());
    net::ErrorRef error;
    // When the connect fails the chat is marked as stopped and no restart is scheduled.
    if (!socket_->connectToHost(hostname_, port_, kConnectTimeout, &error)) {
        socket_.reset();
        isChatting_ = false;
        return;
    }
    userID_ = app::integerForKey(values, "UserID");
    // A CRType of 2 logs in with user id 0; every other type sends userID_.
    const bool liveRoom = app::integerForKey(values, "CRType") == 2;
    write(chatLoginRequest(code_, liveRoom ? 0 : userID_), ChatTag::kLoginWrite);
    // The first header read is queued behind the login write.
    readHeader(kChatReadTimeout);
}

// The restart timer is cancelled even when no chat is running. Every message still waiting or
// sending is marked failed.
void ChatViewController::stopChat() {
    if (restartTimer_) restartTimer_->cancel();
    restartTimer_.reset();
    if (!isChatting_) return;
    cancelTimers();
    dropSocket();
    if (hud_) hud_->hideMsg();
    setMessageStatusFailedFromWaitingSendOrSending();
    isChatting_ = false;
    isWairtHeartbeatReply_ = false;
    if (isLoadMoring_) endRefresh();
}

// Clearing the endpoint makes the next startChat treat any server as new and open a fresh socket.
void ChatViewController::resetChat() {
    if (isChatting_) stopChat();
    clearMessage();
    currentChatRoom_.reset();
    currentUserList_.clear();
    hostname_.clear();
    port_ = 0;
    code_.clear();
}

void ChatViewController::socketDidConnectToHost(const net::TidalSocketRef&, const std::string&, std::uint16_t) {
    // The login is already queued behind the connect.
}

// Callbacks from a dropped socket are ignored by identity. stopChat clears restartTimer_, so
// scheduleRestart has to run after it.
void ChatViewController::socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef&) {
    if (!sock || sock != socket_ || !isChatting_) return;
    stopChat();
    scheduleRestart();
}

// The flag is set when a heartbeat is sent and cleared when the reply header arrives. If it is
// still set one interval later, the chat stops and a restart is scheduled, in that order for the
// same reason as in socketDidDisconnect.
void ChatViewController::heartbeat() {
    if (!isChatting_) return;
    if (isWairtHeartbeatReply_) {
        stopChat();
        scheduleRestart();
        return;
    }
    write(chatHeartbeatRequest(), ChatTag::kHeartbeatWrite);
    isWairtHeartbeatReply_ = true;
}

// Reads alternate: a header read, then a body read of header->bodyLength bytes, tagged by the
// body's command.
void ChatViewController::socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) {
    if (!sock || sock != socket_ || !isChatting_) return;
    if (tag == ChatTag::kHeaderRead) {
        const auto header = ChatPacketHeader::fromBytes(data.span());
        const ChatHeaderCheck check = header ? header->check() : ChatHeaderCheck::badMagic;
        if (chatHeaderStopsChat(check)) {
            stopChat();
            return;
        }
        // A heartbeat reply is recognised from its header alone, before any body is read.
        if (header->command == ChatCommand::kHeartbeatReply) isWairtHeartbeatReply_ = false;
        if (check == ChatHeaderCheck::noBody) {
            readHeader(-1);
            return;
        }
        // Remembered for the body read, because the body's tag does not carry the command.
        pendingCommand_ = header->command;
        // Commands with no handler still have their body read, under kIgnoredBodyRead, so the next
        // read starts on a header.
        socket_->readDataToLength(header->bodyLength, kChatReadTimeout,
                                  chatBodyReadTag(header->command).value_or(kIgnoredBodyRead));
        return;
    }
    const std::uint32_t command = pendingCommand_;
    pendingCommand_ = 0;
    // The private-messages reply gets no next header read, because its handler calls stopChat.
    handleBody(command, data.span());
    // The handler may have stopped the chat (or a new connection may have begun).
    if (command != ChatCommand::kLatestPrivateMessagesReply && isChatting_ && socket_ == sock) readHeader(-1);
}

void ChatViewController::handleBody(std::uint32_t command, std::span<const std::uint8_t> body) {
    switch (command) {
    case ChatCommand::kLoginReply: handleLoginReply(body); break;
    case ChatCommand::kJoinReply: handleJoinReply(body, false); break;
    case ChatCommand::kPublicJoinReply: handleJoinReply(body, true); break;
    case ChatCommand::kSendReply: handleSendReply(body); break;
    case ChatCommand::kOlderMessagesReply: handleOlderMessagesReply(body); break;
    case ChatCommand::kLatestPrivateMessagesReply: handlePrivateMsgReply(body); break;
    case ChatCommand::kRecordsByTimeReply:
        // The records-by-time body is copied and handed to the delegate rather than handled here.
        if (auto d = delegate_.lock()) d->getRecordsByTimeCallback(*this, platform::Bytes(body.begin(), body.end()));
        break;
    case ChatCommand::kMessagePush: handleMessagePush(body); break;
    case ChatCommand::kHeadImageChanged: handleHeadImagePush(body); break;
    case ChatCommand::kNickNameChanged: handleNickNamePush(body); break;
    default: break;  // heartbeat body, notices and room events: read and dropped
    }
}

// ---- Replies.

void ChatViewController::handleLoginReply(std::span<const std::uint8_t> body) {
    // A body that does not parse stops the chat with no message. A failed login stops it, shows
    // the text and posts an empty kUpdatePrivateMsgList.
    const auto reply = parseLoginReply(body);
    if (!reply) {
        stopChat();
        return;
    }
    if (reply->succeeded()) {
        loggedIn_ = true;
        hud()->hideMsg();
        // Only the room path starts timers: the private-list path ends with stopChat once its
        // reply arrives.
        if (bAutoJoinChatRoom_) {
            startTimers();
            joinChatRoom();
        } else {
            write(chatLatestPrivateMessagesRequest(), ChatTag::kLatestPrivateMessagesWrite);
        }
        return;
    }
    stopChat();
    showFailure(loginFailureText(*reply));
    post(kUpdatePrivateMsgList, {});
}

// Reconnects when there is no live socket and waits when not yet logged in. Otherwise it empties
// the message list and asks for the room with the stored room id and last message id, both 0 when
// the room has no row.
void ChatViewController::joinChatRoom() {
    if (!socket_ || socket_->isDisconnected()) {
        startChat(bAutoJoinChatRoom_);
        return;
    }
    if (!loggedIn_) {
        // The join follows the login reply.
        bAutoJoinChatRoom_ = true;
        return;
    }
    hud()->showIndeterminate();
    clearMessage();
    const auto room = getCurrentChatRoom();
    const Value& values = sm_->values();
    const std::int64_t crType = app::integerForKey(values, "CRType");
    const std::int64_t roomID = room ? std::int64_t(room->chattingRoomID()) : 0;
    const std::int64_t lastID = room ? std::int64_t(room->lastMessageID()) : 0;
    const std::int32_t userData = chatUserDataField(values);
    // CRType 2 joins as public and carries userID_; other types carry the stored member-list
    // version instead.
    if (crType == 2) {
        write(chatJoinPublicRoomRequest(roomID, lastID, userID_, userData), ChatTag::kJoinPublicWrite);
    } else {
        const std::int64_t version = room ? std::int64_t(room->userListVersion()) : 0;
        write(chatJoinRoomRequest(crType, roomID, version, lastID, userData), ChatTag::kJoinWrite);
    }
}

// The room found is only tested for being a dictionary; the join that follows uses the room given
// by roomKey(), not roomID.
void ChatViewController::joinChatRoom(std::uint64_t roomID) {
    Value found;
    const Value rooms = app::arrayForKey(sm_->values(), "SchoolChattingRoom");
    for (std::size_t i = 0; i < rooms.count(); ++i) {
        const Value room = rooms.at(i);
        if (app::unsignedIntegerForKey(room, "ChattingRoomID") == roomID) {
            found = room;
            break;
        }
    }
    joinChattingRoom(found);
}

void ChatViewController::joinChattingRoom(const Value& room) {
    if (room.isDictionary()) joinChatRoom();
}

// For a public join, members and version are not stored; only the messages are processed.
void ChatViewController::handleJoinReply(std::span<const std::uint8_t> body, bool isPublic) {
    const auto reply = isPublic ? parsePublicJoinReply(body) : parseJoinReply(body);
    if (!reply) {
        stopChat();
        return;
    }
    hud()->hide(false);
    if (!reply->head.succeeded()) {
        stopChat();
        showFailure(joinFailureText(reply->head));
        return;
    }
    if (!isPublic) {
        // 32-bit reply fields are cut to 32 bits and then widened with no sign, so a field of -1
        // becomes 4294967295 rather than 2^64-1.
        setChattingRoomInfoForUserListVersion(std::uint64_t(std::uint32_t(reply->userListVersion)));
        for (const auto& u : reply->users)
            addOrEditUser(std::uint64_t(std::uint32_t(u.userID)), std::uint64_t(std::uint32_t(u.userType)),
                          std::uint64_t(std::uint32_t(u.headID)), u.nick, u.isManager);
    }
    handleJoinMessages(reply->messages);
}

// The front record's id is stored as the first message id and the back record's as the last. The
// last id is also saved under a name built from CRType, CRID and UserData.
void ChatViewController::handleJoinMessages(const std::vector<ChatMessageRecord>& records) {
    if (records.empty()) return;
    std::vector<std::uint64_t> senders;
    for (const auto& r : records) addMessage(messageFromRecord(r, senders));
    const auto first = std::uint64_t(std::uint32_t(records.front().messageID));
    const auto last = std::uint64_t(std::uint32_t(records.back().messageID));
    setChattingRoomInfoForFirstMessageID(first, last);
    const Value& values = sm_->values();
    app::CommonHelper::updateDataWithName(
        values.get("UserID"),
        platform::stringWithFormat("MaxMsgID%@_%@_%@", {values.get("CRType"), values.get("CRID"), values.get("UserData")}),
        Value(last));
    post(kHiddenUpdate, Value::dictionary());
    askUserInfo(senders);
    refreshList(true, false);
}

// The reply finds the sent message by seq. A failed send is marked failed before the chat is
// stopped.
void ChatViewController::handleSendReply(std::span<const std::uint8_t> body) {
    const auto reply = parseSendReply(body);
    if (!reply) {
        stopChat();
        return;
    }
    const bool ok = reply->head.succeeded();
    const auto messageID = std::uint64_t(std::uint32_t(reply->messageID));
    setMessageStatusWithSeq(reply->seq, messageID, ok ? Message::kSent : Message::kFailed);
    refreshList(false, false);
    if (!ok) {
        stopChat();
        return;
    }
    // The last id only grows, and the first id is set only while it is still 0.
    if (auto room = getCurrentChatRoom()) {
        if (room->lastMessageID() < messageID) setChattingRoomInfoForLastMessageID(messageID);
        if (room->firstMessageID() == 0) setChattingRoomInfoForFirstMessageID(messageID);
    }
}

// Each record is inserted at the front of the buffer, so the reply's last record ends up on top,
// and its id becomes the room's first message id.
void ChatViewController::handleOlderMessagesReply(std::span<const std::uint8_t> body) {
    if (!isLoadMoring_) return;  // nobody is waiting for it
    const auto reply = parseMessageListReply(body);
    if (!reply) {
        stopChat();
        return;
    }
    if (!reply->messages.empty()) {
        std::vector<std::uint64_t> senders;
        for (const auto& r : reply->messages) addMessage(messageFromRecord(r, senders), true);
        setChattingRoomInfoForFirstMessageID(std::uint64_t(std::uint32_t(reply->messages.back().messageID)));
        askUserInfo(senders);
        refreshList(false, false);
    }
    endRefresh();
}

// Marks a load-more as running, hands any parsed records to handleJoinMessages, and ends the
// refresh whether or not the body parsed.
void ChatViewController::getRecordsByTimeCallback(const platform::Bytes& body) {
    if (hud_) hud_->hide(false);
    isLoadMoring_ = true;
    if (const auto reply = parseMessageListReply(body)) handleJoinMessages(reply->messages);
    endRefresh();
}

// The chat is stopped before the reply is even parsed, so this connection serves only this one
// list.
void ChatViewController::handlePrivateMsgReply(std::span<const std::uint8_t> body) {
    stopChat();
    const auto reply = parsePrivateMsgReply(body);
    if (!reply || !reply->head.succeeded()) {
        if (reply && !reply->head.alert.empty()) showFailure(reply->head.alert + ",请重试.");
        // A waiting list gives up, as it does on a failed login.
        post(kUpdatePrivateMsgList, {});
        return;
    }
    std::vector<std::uint64_t> senders;
    Value list = Value::array();
    for (const auto& item : reply->items) {
        auto m = messageFromRecord(item.message, senders);
        m->setCRType(std::uint64_t(std::uint32_t(item.CRType)));
        m->setTargetID(std::uint64_t(std::uint32_t(item.targetID)));
        list.append(messageInfo(*m));
    }
    askUserInfo(senders);
    post(kUpdatePrivateMsgList, Value::dictionary({{"PrivateMsgList", list}}));
}

// Example: with crType 1 and target 42, a push from senders 42, 7 and 42 posts all three. It shows
// the two from 42, deletes the file of the one from 7, and stores the third record's id as the
// last message id.
void ChatViewController::handleMessagePush(std::span<const std::uint8_t> body) {
    const auto records = parseMessagePush(body);
    if (!records) {
        stopChat();
        return;
    }
    const Value& values = sm_->values();
    const auto crType = app::unsignedIntegerForKey(values, "CRType");
    const auto crid = app::unsignedIntegerForKey(values, "CRID");
    std::vector<std::uint64_t> senders;
    std::optional<std::uint64_t> lastShown;
    for (const auto& r : *records) {
        auto m = messageFromRecord(r, senders);
        m->setCRType(crType);
        m->setTargetID(crid);
        post(kUpdatePrivateMsg, Value::dictionary({{"PrivateMsg", messageInfo(*m)}}));
        // A private chat shows only what its partner sends; the rest of the
        // push is still looked at.
        if (crType == 1 && m->targetID() != m->userID()) {
            removeLocalFile(*m);
            continue;
        }
        addMessage(m);
        lastShown = m->messageID();
    }
    // When nothing was shown, no room id is stored and no user info is asked for, even for skipped
    // senders.
    if (!lastShown) return;
    setChattingRoomInfoForLastMessageID(*lastShown);
    askUserInfo(senders);
    refreshList(true, false);
}

void ChatViewController::handleHeadImagePush(std::span<const std::uint8_t> body) {
    const auto push = parseHeadImagePush(body);
    if (!push) {
        stopChat();
        return;
    }
    editUserHead(std::uint64_t(std::uint32_t(push->userListVersion)), std::uint64_t(std::uint32_t(push->userID)),
                 std::uint64_t(std::uint32_t(push->headID)));
    refreshList(false, false);
}

void ChatViewController::handleNickNamePush(std::span<const std::uint8_t> body) {
    const auto push = parseNickNamePush(body);
    if (!push) {
        stopChat();
        return;
    }
    editUserNickName(std::uint64_t(std::uint32_t(push->userListVersion)), std::uint64_t(std::uint32_t(push->userID)),
                     push->nick);
    refreshList(false, false);
}

// ---- Requests.

void ChatViewController::loadMore() {
    // firstID is read before any restart. When the connect fails, socket_ is null and the write is
    // dropped.
    const auto room = getCurrentChatRoom();
    const std::int64_t firstID = room ? std::int64_t(room->firstMessageID()) : 0;
    if (!isChatting_) startChat(bAutoJoinChatRoom_);
    write(chatOlderMessagesRequest(firstID, chatUserDataField(sm_->values())), ChatTag::kOlderMessagesWrite);
}

void ChatViewController::getMessageList() {
    if (!isChatting_) startChat(bAutoJoinChatRoom_);
    write(chatLatestPrivateMessagesRequest(), ChatTag::kLatestPrivateMessagesWrite);
}

void ChatViewController::getRecordsByTime(const std::string& beginTime, const std::string& endTime) {
    if (!isChatting_) startChat(bAutoJoinChatRoom_);
    write(chatRecordsByTimeRequest(beginTime, endTime), ChatTag::kRecordsByTimeWrite);
}

// A message that fails a guard keeps its status, so a waiting message is tried again on the next
// check.
void ChatViewController::sendMessage(const std::shared_ptr<Message>& message) {
    if (!message || !isChatting_ || !socket_ || !chatMessageFitsSendLimit(*message)) return;
    message->setStatus(Message::kSending);
    write(chatSendMessageRequest(*message), ChatTag::kSendWrite);
}

// Waiting messages are sent again on every tick; while a failed message is held, the list redraws
// on every tick.
void ChatViewController::sendMessageCheck() {
    if (!isChatting_) return;
    bool failedHeld = false;
    // A copy: a send may not change the buffer, but a redraw is the screen's.
    const auto frames = messageFrameBuffer_;
    for (const auto& f : frames) {
        const auto& m = f->message();
        if (!m) continue;
        if (m->status() == Message::kWaiting)
            sendMessage(m);
        else if (m->status() == Message::kFailed)
            failedHeld = true;
    }
    if (failedHeld) refreshList(false, false);
}

// Acts only on the first own message (from 0) with this seq, and does nothing when the status is
// already the same. It stamps room and user data from the values and posts the update.
void ChatViewController::setMessageStatusWithSeq(std::int64_t seq, std::uint64_t messageID, int status) {
    for (const auto& f : messageFrameBuffer_) {
        const auto& m = f->message();
        if (!m || m->from() != 0 || m->seq() != seq) continue;
        if (m->status() == status) return;
        f->setStatus(status);
        if (status == Message::kSent) m->setMessageID(messageID);
        const Value& values = sm_->values();
        m->setCRType(app::unsignedIntegerForKey(values, "CRType"));
        m->setTargetID(app::unsignedIntegerForKey(values, "CRID"));
        m->setUserData(app::unsignedIntegerForKey(values, "UserData"));
        post(kUpdatePrivateMsg, Value::dictionary({{"PrivateMsg", messageInfo(*m)}}));
        return;
    }
}

void ChatViewController::setMessageStatusFailedFromWaitingSendOrSending() {
    for (const auto& f : messageFrameBuffer_) {
        const auto& m = f->message();
        if (m && (m->status() == Message::kWaiting || m->status() == Message::kSending)) f->setStatus(Message::kFailed);
    }
    refreshList(false, false);
}

// ---- Messages.

std::shared_ptr<Message> ChatViewController::messageFromRecord(const ChatMessageRecord& r,
                                                               std::vector<std::uint64_t>& senders) {
    auto m = std::make_shared<Message>();
    const auto sender = std::uint64_t(std::uint32_t(r.userID));
    m->setMessageID(std::uint64_t(std::uint32_t(r.messageID)));
    m->setUserData(std::uint64_t(std::uint32_t(r.userData)));
    m->setUserID(sender);
    if (auto u = getUser(sender)) m->setName(u->nickName());
    m->setType(r.type);
    m->setStatus(Message::kSent);
    m->setTimeString(r.time);
    m->setFrom(std::int64_t(sender) != userID_ ? 1 : 0);
    switch (r.type) {
    case kPictureMessage:
        if (r.carriesPicture()) {
            // Named by us, never by the peer.
            const std::string path = app::CommonHelper::getAppFilesPath("Chat-" + app::CommonHelper::stringWithUUID());
            const std::string_view bytes(reinterpret_cast<const char*>(r.content.data()), r.content.size());
            if (platform::sandbox::writeFileAtomically(path, bytes)) m->setContent(path);
        }
        break;
    case kVoiceMessage: {
        m->setData(r.voiceDurationData());
        const platform::Bytes file = r.voiceFile();
        const std::string path =
            app::CommonHelper::getAppFilesPath("Chat-" + app::CommonHelper::stringWithUUID() + ".spx");
        const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
        if (platform::sandbox::writeFileAtomically(path, bytes)) m->setContent(path);
        break;
    }
    default: m->setContent(r.contentText()); break;
    }
    senders.push_back(sender);
    return m;
}

// std::set removes duplicate ids and sorts them before a single request.
void ChatViewController::askUserInfo(const std::vector<std::uint64_t>& senders) {
    if (!userService_ || senders.empty()) return;
    const std::set<std::uint64_t> unique(senders.begin(), senders.end());
    Value ids = Value::array();
    for (auto id : unique) ids.append(Value(id));
    userService_->getUserInfoListWithUserIDList(ids);
}

// The folder is the parent of a file path built for a placeholder name. After normalising, a path
// is deleted only when its parent is that exact folder, so "/a/Files/../Other/x" (parent /a/Other)
// is refused.
void ChatViewController::removeLocalFile(const Message& m) {
    if (!hasLocalFile(m) || m.content().empty()) return;
    // Only files of our own folder: a content path is never a licence to delete
    // elsewhere.
    const std::filesystem::path folder =
        std::filesystem::path(app::CommonHelper::getAppFilesPath("x")).parent_path().lexically_normal();
    const std::filesystem::path path = std::filesystem::path(m.content()).lexically_normal();
    if (path.parent_path() != folder) return;
    app::CommonHelper::removeFileAtPath(path.string());
}

// When the buffer goes over kMaxBufferedMessages, the front entry is removed with its file, and
// the new front's id becomes the room's first message id (0 when that entry has no message).
void ChatViewController::addMessage(const std::shared_ptr<Message>& message, bool isLoadMore) {
    if (!message) return;
    auto frame = std::make_shared<MessageFrame>();
    frame->setMessage(message);
    if (isLoadMore)
        messageFrameBuffer_.insert(messageFrameBuffer_.begin(), std::move(frame));
    else
        messageFrameBuffer_.push_back(std::move(frame));
    if (messageFrameBuffer_.size() > kMaxBufferedMessages) {
        const auto oldest = messageFrameBuffer_.front();
        messageFrameBuffer_.erase(messageFrameBuffer_.begin());
        if (oldest->message()) removeLocalFile(*oldest->message());
        const auto& first = messageFrameBuffer_.front()->message();
        setChattingRoomInfoForFirstMessageID(first ? first->messageID() : 0);
    }
}

// Besides emptying the buffer and deleting its files, this sets both of the room row's message ids
// to 0.
void ChatViewController::clearMessage() {
    for (const auto& f : messageFrameBuffer_)
        if (f->message()) removeLocalFile(*f->message());
    messageFrameBuffer_.clear();
    refreshList(false, false);
    setChattingRoomInfoForFirstMessageID(0, 0);
}

// ---- Room and members.

std::shared_ptr<ChattingRoom> ChatViewController::getCurrentChatRoom() {
    // Only a found room is cached; while the room has no row, each call queries the table again.
    if (!currentChatRoom_) currentChatRoom_ = ChatTables::getChattingRoom(*db_, roomKey());
    return currentChatRoom_;
}

// Searches the cache linearly, then falls back to the table; a miss is not cached, so it is
// queried again next time.
std::shared_ptr<User> ChatViewController::getUser(std::uint64_t userID) {
    for (const auto& u : currentUserList_)
        if (u->userID() == userID) return u;
    auto u = ChatTables::getUser(*db_, userID);
    if (u) currentUserList_.push_back(u);
    return u;
}

// Writes the cached room, when there is one, and the table row, so a later join sends the new ids.
void ChatViewController::setChattingRoomInfoForLastMessageID(std::uint64_t lastMessageID) {
    if (auto room = getCurrentChatRoom()) room->setLastMessageID(lastMessageID);
    ChatTables::setLastMessageID(*db_, roomKey(), lastMessageID);
}

void ChatViewController::setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID) {
    if (auto room = getCurrentChatRoom()) room->setFirstMessageID(firstMessageID);
    ChatTables::setFirstMessageID(*db_, roomKey(), firstMessageID);
}

void ChatViewController::setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID,
                                                              std::uint64_t lastMessageID) {
    if (auto room = getCurrentChatRoom()) {
        room->setFirstMessageID(firstMessageID);
        room->setLastMessageID(lastMessageID);
    }
    ChatTables::setFirstAndLastMessageID(*db_, roomKey(), firstMessageID, lastMessageID);
}

// The write is skipped only when a cached room already holds this version; with no room row, the
// UPDATE always runs and changes nothing.
void ChatViewController::setChattingRoomInfoForUserListVersion(std::uint64_t userListVersion) {
    auto room = getCurrentChatRoom();
    if (room && room->userListVersion() == userListVersion) return;
    if (room) room->setUserListVersion(userListVersion);
    ChatTables::setUserListVersion(*db_, roomKey(), userListVersion);
}

void ChatViewController::addOrEditUser(std::uint64_t userID, std::uint64_t userType, std::uint64_t headID,
                                       const std::string& nickName, bool isManager) {
    ChatTables::addOrEditUser(*db_, roomKey(), userID, userType, headID, nickName, isManager);
    // The cache follows the table, or names would stay stale until a restart.
    for (const auto& u : currentUserList_)
        if (u->userID() == userID) {
            u->setUserType(userType);
            u->setHeadID(headID);
            u->setNickName(nickName);
        }
}

// The new head id reaches the table, the cached users and every buffered message from this user.
void ChatViewController::editUserHead(std::uint64_t userListVersion, std::uint64_t userID, std::uint64_t headID) {
    ChatTables::editUserHead(*db_, roomKey(), userListVersion, userID, headID);
    for (const auto& u : currentUserList_)
        if (u->userID() == userID) u->setHeadID(headID);
    for (const auto& f : messageFrameBuffer_)
        if (f->message() && f->message()->userID() == userID) f->message()->setHeadID(headID);
}

void ChatViewController::editUserNickName(std::uint64_t userListVersion, std::uint64_t userID,
                                          const std::string& nickName) {
    ChatTables::editUserNickName(*db_, roomKey(), userListVersion, userID, nickName);
    for (const auto& u : currentUserList_)
        if (u->userID() == userID) u->setNickName(nickName);
    for (const auto& f : messageFrameBuffer_)
        if (f->message() && f->message()->userID() == userID) f->message()->setName(nickName);
}

// ---- Screen and notifications.

void ChatViewController::showFailure(const std::string& text) { hud()->showMsgThenHide(text); }

// Posted with the controller as sender, to the default notification center.
void ChatViewController::post(const char* name, Value userInfo) {
    platform::NotificationCenter::defaultCenter().post(name, {}, std::move(userInfo), this);
}

// Its keys match messageFromInfo's, so a Message goes through a notification and back unchanged.
Value ChatViewController::messageInfo(const Message& m) {
    return Value::dictionary({
        {"MessageID", Value(m.messageID())},
        {"UserID", Value(m.userID())},
        {"CRType", Value(m.CRType())},
        {"TargetID", Value(m.targetID())},
        {"UserData", Value(m.userData())},
        {"Type", Value(m.type())},
        {"Content", Value(m.content())},
        {"Data", Value(m.data())},
        {"TimeString", Value(m.timeString())},
        {"From", Value(m.from())},
        {"Status", Value(m.status())},
        {"Seq", Value(static_cast<long long>(m.seq()))},
        {"Name", Value(m.name())},
        {"HeadID", Value(m.headID())},
    });
}

std::shared_ptr<Message> ChatViewController::messageFromInfo(const Value& info) {
    auto m = std::make_shared<Message>();
    m->setMessageID(app::unsignedIntegerForKey(info, "MessageID"));
    m->setUserID(app::unsignedIntegerForKey(info, "UserID"));
    m->setCRType(app::unsignedIntegerForKey(info, "CRType"));
    m->setTargetID(app::unsignedIntegerForKey(info, "TargetID"));
    m->setUserData(app::unsignedIntegerForKey(info, "UserData"));
    m->setType(app::intForKey(info, "Type"));
    m->setContent(app::stringForKey(info, "Content"));
    m->setData(info.get("Data").data());
    m->setTimeString(app::stringForKey(info, "TimeString"));
    m->setFrom(app::intForKey(info, "From"));
    m->setStatus(app::intForKey(info, "Status"));
    m->setSeq(app::integerForKey(info, "Seq"));
    m->setName(app::stringForKey(info, "Name"));
    m->setHeadID(app::unsignedIntegerForKey(info, "HeadID"));
    return m;
}

}  // namespace chat
