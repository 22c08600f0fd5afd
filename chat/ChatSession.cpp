#include "chat/ChatSession.h"

#include <algorithm>
#include <optional>

#include "chat/ChatEntry.h"
#include "chat/ChatPacketHeader.h"
#include "chat/ChatReplies.h"
#include "chat/ChatRequests.h"
#include "chat/ChatTables.h"
#include "chat/ChunkedVideoUpload.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "core/UserService.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"

namespace chat {

using platform::Value;
namespace dispatch = platform::dispatch;

namespace {

std::string loginFailureText(const ChatReplyResult& r) {
    switch (r.result) {
        case 201:
            return "登录认证失败,请退出后重试.";
        case 202:
            return "您已经被禁止进入聊天室.";
        case 203:
            return "您已经在其他地方登录,请退出后重试.";
        default:
            if (!r.alert.empty()) return r.alert + ",请重试.";
            return "登录失败(" + std::to_string(r.result) + "),请重试.";
    }
}

std::string joinFailureText(const ChatReplyResult& r) {
    switch (r.result) {
        case 201:
            return "当前聊天室不存在，可能已经被删除.";
        case 202:
            return "当前聊天室已经被禁用.";
        case 203:
            return "您没有权限进入该聊天室.";
        default:
            if (!r.alert.empty()) return r.alert + ",请重试.";
            return "进入聊天室失败(" + std::to_string(r.result) + "),请重试.";
    }
}

}  // namespace

std::shared_ptr<ChatSession> ChatSession::create(std::shared_ptr<app::SharedManager> sm) {
    auto s = std::make_shared<ChatSession>(std::move(sm));
    s->userService_ = app::UserService::create(s->sm_);
    return s;
}

ChatSession::ChatSession(std::shared_ptr<app::SharedManager> sm)
    : sm_(sm ? std::move(sm) : app::SharedManager::manager().shared_from_this()) {
    liveSessions().push_back(this);
}

ChatSession::~ChatSession() {
    cancelTimers();
    if (restartTimer_) restartTimer_->cancel();
    dropSocket();
    // What was never sent is abandoned with the chat.
    for (const auto& m : messages_) messageEnded(*m);
    for (auto& entry : uploads_) entry.second->cancel();
    // The buffer's files go with it, but for those another session still shows.
    auto& live = liveSessions();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    for (const auto& m : messages_) removeLocalFile(*m);
    // Written before the session goes: nothing else may be left to ask for it
    // before the app ends.
    app::CommonHelper::flushUpdateData(true);
}

std::shared_ptr<net::TidalSocketDelegate> ChatSession::socketDelegate() {
    return std::shared_ptr<net::TidalSocketDelegate>(shared_from_this(), static_cast<net::TidalSocketDelegate*>(this));
}

bool ChatSession::hasTimers() const { return heartbeatTimer_ || sendTimer_; }

bool ChatSession::hasPendingRestart() const { return restartTimer_ && restartTimer_->isValid(); }

// ---- Connection.

void ChatSession::dropSocket() {
    if (!socket_) return;
    // No disconnect message for a close we ask for; late callbacks of this socket
    // are told apart by identity.
    socket_->setDelegate(nullptr);
    socket_->disconnect();
    socket_.reset();
    loggedIn_ = false;
}

void ChatSession::cancelTimers() {
    if (heartbeatTimer_) heartbeatTimer_->cancel();
    if (sendTimer_) sendTimer_->cancel();
    heartbeatTimer_.reset();
    sendTimer_.reset();
}

void ChatSession::startTimers() {
    cancelTimers();
    std::weak_ptr<ChatSession> weak = shared_from_this();
    heartbeatTimer_ =
        std::make_unique<dispatch::Timer>(kHeartbeatInterval, true, platform::bindWeak(weak, &ChatSession::heartbeat));
    sendTimer_ = std::make_unique<dispatch::Timer>(kSendCheckInterval, true,
                                                   platform::bindWeak(weak, &ChatSession::sendMessageCheck));
    heartbeatTimer_->start();
    sendTimer_->start();
}

void ChatSession::scheduleRestart() {
    if (restartTimer_) restartTimer_->cancel();
    restartTimer_ = std::make_unique<dispatch::Timer>(
        kRestartDelay, false, platform::bindWeak(shared_from_this(), [](ChatSession& c) { c.startChat(); }));
    restartTimer_->start();
}

void ChatSession::write(const platform::Bytes& packet, long tag) {
    if (!socket_) return;
    socket_->writeData(std::make_shared<const platform::Bytes>(packet), kChatWriteTimeout, tag);
}

// Packets that arrived together are handled together up to this many bytes.
constexpr std::uint64_t kGatheredPacketsLength = 64 * 1024;

void ChatSession::readHeader(double timeout) {
    // Header and body in one read, with the whole packets behind them: one
    // trip through the socket queue for what has arrived.
    if (socket_)
        socket_->readHeaderAndBody(ChatPacketHeader::kSize, timeout, chatAnnouncedBodyLength, kChatReadTimeout,
                                   ChatTag::kHeaderRead, kGatheredPacketsLength);
}

void ChatSession::startChat(bool join) {
    SF_DCHECK_ON_MAIN_THREAD();
    const Value& values = sm_->values();
    const Value server = app::dictionaryForKey(values, "ChatServer");
    const std::string host = app::stringForKey(server, "Host");
    const auto port = std::uint16_t(app::integerForKey(server, "Port"));
    const std::string token = app::stringForKey(server, "Token", kDefaultChatToken);
    if (port == 0 || host.empty()) {
        showFailure(kNoChatServerText);
        return;
    }
    removeEarlierRunsFiles();
    // A chat started by hand supersedes a restart that is still waiting.
    if (restartTimer_) restartTimer_->cancel();
    restartTimer_.reset();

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
            willWait();
            write(chatLatestPrivateMessagesRequest(), ChatTag::kLatestPrivateMessagesWrite);
        }
        return;
    }

    willWait();
    isChatting_ = true;
    bAutoJoinChatRoom_ = join;
    if (!sameServer) {
        dropSocket();
        hostname_ = host;
        port_ = port;
        code_ = token;
    }
    if (socket_ && !socket_->isDisconnected()) dropSocket();
    cancelTimers();
    isWairtHeartbeatReply_ = false;
    socket_ = net::TidalSocket::create(socketDelegate(), dispatch::mainQueue());
    net::ErrorRef error;
    if (!socket_->connectToHost(hostname_, port_, kConnectTimeout, &error)) {
        socket_.reset();
        isChatting_ = false;
        return;
    }
    userID_ = app::integerForKey(values, "UserID");
    const bool liveRoom = ChatEntry::current(values).crType == ChatEntry::kLiveRoom;
    write(chatLoginRequest(code_, liveRoom ? 0 : userID_), ChatTag::kLoginWrite);
    readHeader(kChatReadTimeout);
}

void ChatSession::stopChat() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (restartTimer_) restartTimer_->cancel();
    restartTimer_.reset();
    if (!isChatting_) return;
    cancelTimers();
    dropSocket();
    didStopWaiting(true);
    setMessageStatusFailedFromWaitingSendOrSending();
    isChatting_ = false;
    isWairtHeartbeatReply_ = false;
    if (isLoadMoring_) endRefresh();
    // The newest ids seen so far go to disk now, not with the next burst.
    app::CommonHelper::flushUpdateData(false);
}

void ChatSession::resetChat() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (isChatting_) stopChat();
    clearMessage();
    currentChatRoom_.reset();
    currentUserList_.clear();
    hostname_.clear();
    port_ = 0;
    code_.clear();
}

void ChatSession::socketDidConnectToHost(const net::TidalSocketRef&, const std::string&, std::uint16_t) {
    SF_DCHECK_ON_MAIN_THREAD();
    // The login is already queued behind the connect.
}

void ChatSession::socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef&) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!sock || sock != socket_ || !isChatting_) return;
    stopChat();
    scheduleRestart();
}

void ChatSession::heartbeat() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!isChatting_) return;
    if (isWairtHeartbeatReply_) {
        stopChat();
        scheduleRestart();
        return;
    }
    write(chatHeartbeatRequest(), ChatTag::kHeartbeatWrite);
    isWairtHeartbeatReply_ = true;
}

void ChatSession::socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!sock || sock != socket_ || !isChatting_) return;
    if (tag != ChatTag::kHeaderRead) {
        const std::uint32_t command = pendingCommand_;
        pendingCommand_ = 0;
        {
            // Whatever one reply or push changes in the tables is one commit.
            ChatTables::Batch batch;
            handleBody(command, data.span());
        }
        // The handler may have stopped the chat (or a new connection may have begun).
        if (command != ChatCommand::kLatestPrivateMessagesReply && isChatting_ && socket_ == sock) readHeader(-1);
        return;
    }
    // One packet, or several whole ones back to back that had all arrived:
    // whatever they change in the tables is one commit, made before anything
    // else runs.
    ChatTables::Batch batch;
    std::span<const std::uint8_t> rest = data.span();
    do {
        const ChatArrivedPacket packet = takeArrivedChatPacket(rest);
        using Kind = ChatArrivedPacket::Kind;
        if (packet.kind == Kind::stop) {
            stopChat();
            return;
        }
        const std::uint32_t command = packet.header.command;
        if (command == ChatCommand::kHeartbeatReply) isWairtHeartbeatReply_ = false;
        if (packet.kind == Kind::noBody) continue;
        if (packet.kind == Kind::bodyUnread) {
            // The body was not read with its header: read it on its own.
            pendingCommand_ = command;
            socket_->readDataToLength(packet.header.bodyLength, kChatReadTimeout,
                                      chatBodyReadTag(command).value_or(kIgnoredBodyRead));
            return;
        }
        if (packet.kind == Kind::cutShort) {
            stopChat();  // the stream is out of step
            return;
        }
        handleBody(command, packet.body);
        // The handler may have stopped the chat (or a new connection may have
        // begun): what came after it is dropped with the old connection.
        if (command == ChatCommand::kLatestPrivateMessagesReply || !isChatting_ || socket_ != sock) return;
    } while (!rest.empty());
    readHeader(-1);
}

void ChatSession::handleBody(std::uint32_t command, std::span<const std::uint8_t> body) {
    switch (command) {
        case ChatCommand::kLoginReply:
            handleLoginReply(body);
            break;
        case ChatCommand::kJoinReply:
            handleJoinReply(body, false);
            break;
        case ChatCommand::kPublicJoinReply:
            handleJoinReply(body, true);
            break;
        case ChatCommand::kSendReply:
            handleSendReply(body);
            break;
        case ChatCommand::kOlderMessagesReply:
            handleOlderMessagesReply(body);
            break;
        case ChatCommand::kLatestPrivateMessagesReply:
            handlePrivateMsgReply(body);
            break;
        case ChatCommand::kRecordsByTimeReply:
            if (auto l = listener_.lock())
                l->chatSessionRecordsByTime(*this, platform::Bytes(body.begin(), body.end()));
            break;
        case ChatCommand::kMessagePush:
            handleMessagePush(body);
            break;
        case ChatCommand::kHeadImageChanged:
            handleHeadImagePush(body);
            break;
        case ChatCommand::kNickNameChanged:
            handleNickNamePush(body);
            break;
        default:
            break;  // heartbeat body, notices and room events: read and dropped
    }
}

// ---- Replies.

void ChatSession::handleLoginReply(std::span<const std::uint8_t> body) {
    const auto reply = parseLoginReply(body);
    if (!reply) {
        stopChat();
        return;
    }
    if (reply->succeeded()) {
        loggedIn_ = true;
        didStopWaiting(true);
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

void ChatSession::joinChatRoom() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!socket_ || socket_->isDisconnected()) {
        startChat(bAutoJoinChatRoom_);
        return;
    }
    if (!loggedIn_) {
        // The join follows the login reply.
        bAutoJoinChatRoom_ = true;
        return;
    }
    willWait();
    clearMessageForJoin();
    const auto room = getCurrentChatRoom();
    const Value& values = sm_->values();
    const std::int64_t crType = ChatEntry::current(values).crType;
    const std::int64_t roomID = room ? std::int64_t(room->chattingRoomID()) : 0;
    const std::int64_t lastID = room ? std::int64_t(room->lastMessageID()) : 0;
    const std::int32_t userData = ChatEntry::userDataField(values);
    if (crType == ChatEntry::kLiveRoom) {
        write(chatJoinPublicRoomRequest(roomID, lastID, userID_, userData), ChatTag::kJoinPublicWrite);
    } else {
        const std::int64_t version = room ? std::int64_t(room->userListVersion()) : 0;
        write(chatJoinRoomRequest(crType, roomID, version, lastID, userData), ChatTag::kJoinWrite);
    }
}

void ChatSession::joinChatRoom(std::uint64_t roomID) {
    SF_DCHECK_ON_MAIN_THREAD();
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

void ChatSession::joinChattingRoom(const Value& room) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (room.isDictionary()) joinChatRoom();
}

void ChatSession::handleJoinReply(std::span<const std::uint8_t> body, bool isPublic) {
    const auto reply = isPublic ? parsePublicJoinReply(body) : parseJoinReply(body);
    if (!reply) {
        stopChat();
        return;
    }
    didStopWaiting(false);
    if (!reply->head.succeeded()) {
        stopChat();
        showFailure(joinFailureText(reply->head));
        return;
    }
    if (!isPublic) {
        setChattingRoomInfoForUserListVersion(std::uint64_t(std::uint32_t(reply->userListVersion)));
        for (const auto& u : reply->users) {
            const auto id = std::uint64_t(std::uint32_t(u.userID));
            // Renamed while this device was not in the room: the name pushed then
            // never came, and the user records cached since are as stale.
            if (auto known = getUser(id); known && known->nickName() != u.nick)
                app::UserService::forgetUserInfo(*sm_, id);
            addOrEditUser(id, std::uint64_t(std::uint32_t(u.userType)), std::uint64_t(std::uint32_t(u.headID)), u.nick,
                          u.isManager);
        }
    }
    handleJoinMessages(reply->messages);
}

void ChatSession::handleJoinMessages(const std::vector<ChatMessageRecord>& records) {
    if (records.empty()) return;
    std::vector<std::uint64_t> senders;
    // The room's messages go before own ones still on their way.
    auto at = std::find_if(messages_.begin(), messages_.end(),
                           [](const auto& m) { return m->seq() != 0 && m->messageID() == 0; });
    std::size_t index = std::size_t(at - messages_.begin());
    for (const auto& r : records) index = placeMessage(messageFromRecord(r, senders), index) + 1;
    const auto first = std::uint64_t(std::uint32_t(records.front().messageID));
    const auto last = std::uint64_t(std::uint32_t(records.back().messageID));
    setChattingRoomInfoForFirstMessageID(first, last);
    saveNewestMessageID(last);
    post(kHiddenUpdate, Value::dictionary());
    askUserInfo(senders);
    refreshList(true, false);
}

// The newest id of the room the user has seen, where the message tab looks
// for it to tell what is new.
void ChatSession::saveNewestMessageID(std::uint64_t messageID) {
    const Value& values = sm_->values();
    const Value name = values.get("UserID");
    const std::string key = ChatEntry::newestMessageKey(values);
    // It never goes back: an older message handled after a newer one (a late
    // push, a search by time) leaves the newer id.
    if (messageID <= ChatEntry::newestMessageID(app::CommonHelper::updateDataWithName(name, key, Value()))) return;
    app::CommonHelper::updateDataLaterWithName(name, key, Value(messageID));
}

void ChatSession::handleSendReply(std::span<const std::uint8_t> body) {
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
    if (auto room = getCurrentChatRoom()) {
        if (room->lastMessageID() < messageID) setChattingRoomInfoForLastMessageID(messageID);
        if (room->firstMessageID() == 0) setChattingRoomInfoForFirstMessageID(messageID);
    }
}

void ChatSession::handleOlderMessagesReply(std::span<const std::uint8_t> body) {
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

void ChatSession::handleRecordsByTime(const platform::Bytes& body) {
    isLoadMoring_ = true;
    if (const auto reply = parseMessageListReply(body)) handleJoinMessages(reply->messages);
    endRefresh();
}

void ChatSession::handlePrivateMsgReply(std::span<const std::uint8_t> body) {
    stopChat();
    const auto reply = parsePrivateMsgReply(body);
    if (!reply || !reply->head.succeeded()) {
        if (reply && !reply->head.alert.empty()) showFailure(reply->head.alert + ",请重试.");
        // A waiting list gives up, as it does on a failed login.
        post(kUpdatePrivateMsgList, {});
        return;
    }
    std::vector<std::uint64_t> senders;
    std::vector<std::shared_ptr<Message>> listed;
    Value list = Value::array();
    for (const auto& item : reply->items) {
        const auto crType = std::uint64_t(std::uint32_t(item.CRType));
        const auto targetID = std::uint64_t(std::uint32_t(item.targetID));
        auto m = messageFromRecord(item.message, crType, targetID, senders);
        m->setCRType(crType);
        m->setTargetID(targetID);
        list.append(messageInfo(*m));
        listed.push_back(m);
    }
    askUserInfo(senders);
    post(kUpdatePrivateMsgList, Value::dictionary({{"PrivateMsgList", list}}));
    // The list names no file once it has been told: a chat showing the same
    // message keeps its file.
    for (const auto& m : listed) removeLocalFile(*m);
}

void ChatSession::handleMessagePush(std::span<const std::uint8_t> body) {
    const auto records = parseMessagePush(body);
    if (!records) {
        stopChat();
        return;
    }
    const ChatEntry entry = ChatEntry::current(sm_->values());
    const auto crType = std::uint64_t(entry.crType);
    const auto crid = entry.crid;
    std::vector<std::uint64_t> senders;
    // A private chat shows only what its partner sends; the rest of the push
    // is still told to the lists.
    const auto shownHere = [crType](const Message& m) { return crType != 1 || m.targetID() == m.userID(); };
    std::vector<std::shared_ptr<Message>> pushed;
    std::optional<std::uint64_t> lastShown, newestShown;
    for (const auto& r : *records) {
        auto m = messageFromRecord(r, senders);
        m->setCRType(crType);
        m->setTargetID(crid);
        if (shownHere(*m)) {
            lastShown = m->messageID();
            newestShown = std::max(newestShown.value_or(0), m->messageID());
        }
        pushed.push_back(std::move(m));
    }
    // Seen in the open chat: saved before the lists hear of it, as they draw
    // its mark against this value when told.
    if (newestShown) saveNewestMessageID(*newestShown);
    deferFirstMessageID_ = true;
    deferredFirstMessageID_.reset();
    for (const auto& m : pushed) {
        post(kUpdatePrivateMsg, Value::dictionary({{"PrivateMsg", messageInfo(*m)}}));
        if (!shownHere(*m)) {
            removeLocalFile(*m);
            continue;
        }
        addMessage(m);
    }
    deferFirstMessageID_ = false;
    if (!lastShown) return;
    if (deferredFirstMessageID_)
        setChattingRoomInfoForFirstMessageID(*deferredFirstMessageID_, *lastShown);
    else
        setChattingRoomInfoForLastMessageID(*lastShown);
    deferredFirstMessageID_.reset();
    askUserInfo(senders);
    refreshList(true, false);
}

void ChatSession::handleHeadImagePush(std::span<const std::uint8_t> body) {
    const auto push = parseHeadImagePush(body);
    if (!push) {
        stopChat();
        return;
    }
    editUserHead(std::uint64_t(std::uint32_t(push->userListVersion)), std::uint64_t(std::uint32_t(push->userID)),
                 std::uint64_t(std::uint32_t(push->headID)));
    refreshList(false, false);
}

void ChatSession::handleNickNamePush(std::span<const std::uint8_t> body) {
    const auto push = parseNickNamePush(body);
    if (!push) {
        stopChat();
        return;
    }
    const auto id = std::uint64_t(std::uint32_t(push->userID));
    editUserNickName(std::uint64_t(std::uint32_t(push->userListVersion)), id, push->nick);
    // The user records cached for the app still carry the old name: the next
    // answer about this user would put it back on their messages.
    app::UserService::forgetUserInfo(*sm_, id);
    refreshList(false, false);
}

// ---- Requests.

void ChatSession::loadMore() {
    SF_DCHECK_ON_MAIN_THREAD();
    const auto room = getCurrentChatRoom();
    const std::int64_t firstID = room ? std::int64_t(room->firstMessageID()) : 0;
    if (!isChatting_) startChat(bAutoJoinChatRoom_);
    write(chatOlderMessagesRequest(firstID, ChatEntry::userDataField(sm_->values())), ChatTag::kOlderMessagesWrite);
}

void ChatSession::getMessageList() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!isChatting_) startChat(bAutoJoinChatRoom_);
    write(chatLatestPrivateMessagesRequest(), ChatTag::kLatestPrivateMessagesWrite);
}

void ChatSession::getRecordsByTime(const std::string& beginTime, const std::string& endTime) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!isChatting_) startChat(bAutoJoinChatRoom_);
    write(chatRecordsByTimeRequest(beginTime, endTime), ChatTag::kRecordsByTimeWrite);
}

void ChatSession::sendMessage(const std::shared_ptr<Message>& message) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!message || !isChatting_ || !socket_ || !chatMessageFitsSendLimit(*message)) return;
    message->setStatus(Message::kSending);
    write(chatSendMessageRequest(*message), ChatTag::kSendWrite);
}

void ChatSession::sendMessageCheck() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!isChatting_) return;
    bool failedHeld = false;
    // A copy: a send may not change the buffer, but a redraw is the screen's.
    const auto messages = messages_;
    for (const auto& m : messages) {
        if (m->status() == Message::kWaiting)
            sendMessage(m);
        else if (m->status() == Message::kFailed)
            failedHeld = true;
    }
    if (failedHeld) refreshList(false, false);
}

void ChatSession::setMessageStatusWithSeq(std::int64_t seq, std::uint64_t messageID, int status) {
    for (const auto& m : messages_) {
        // Only own messages carry a seq; their `from` says nothing in a live room,
        // where every message is shown as received.
        if (m->seq() == 0 || m->seq() != seq) continue;
        if (m->status() == status) return;
        m->setStatus(status);
        if (status == Message::kSent) m->setMessageID(messageID);
        if (status == Message::kSent || status == Message::kFailed) messageEnded(*m);
        const ChatEntry entry = ChatEntry::current(sm_->values());
        m->setCRType(std::uint64_t(entry.crType));
        m->setTargetID(entry.crid);
        m->setUserData(std::uint64_t(entry.userData.value_or(0)));
        // The user has seen what they sent: the message tab must not mark it new.
        if (status == Message::kSent) saveNewestMessageID(messageID);
        post(kUpdatePrivateMsg, Value::dictionary({{"PrivateMsg", messageInfo(*m)}}));
        return;
    }
}

void ChatSession::setMessageStatusFailedFromWaitingSendOrSending() {
    for (const auto& m : messages_)
        if (m->status() == Message::kWaiting || m->status() == Message::kSending) {
            m->setStatus(Message::kFailed);
            // A video still going up keeps its upload and its file: once the
            // server holds it, the send queue takes it after all.
            if (!isUploading(*m)) messageEnded(*m);
        }
    refreshList(false, false);
}

// ---- Listener and notifications.

void ChatSession::willWait() {
    if (auto l = listener_.lock()) l->chatSessionWillWait(*this);
}

void ChatSession::didStopWaiting(bool animated) {
    if (auto l = listener_.lock()) l->chatSessionDidStopWaiting(*this, animated);
}

void ChatSession::showFailure(const std::string& text) {
    if (auto l = listener_.lock()) l->chatSessionShowFailure(*this, text);
}

void ChatSession::refreshList(bool scrollToBottom, bool animated) {
    if (auto l = listener_.lock()) l->chatSessionRefreshList(*this, scrollToBottom, animated);
}

void ChatSession::endRefresh() {
    if (auto l = listener_.lock()) l->chatSessionEndRefresh(*this);
    isLoadMoring_ = false;
}

void ChatSession::post(const char* name, Value userInfo) {
    platform::NotificationCenter::defaultCenter().post(name, {}, std::move(userInfo), notificationSender());
}

}  // namespace chat
