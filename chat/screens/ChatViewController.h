#pragma once
// The chat screen. Its client side (connection, login, join, heartbeat, send
// queue, pushes, the buffer and the local tables) is the ChatSession it owns and
// listens to; the operations and state below forward to it. The screen keeps
// the overlay and one MessageFrame per buffered message, rebuilt when the
// session's buffer changes.
//
// Main thread only. Create with create() (the object lives in a shared_ptr).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/UserService.h"
#include "chat/ChatSession.h"
#include "chat/screens/MessageFrame.h"
#include "platform/ui/ViewController.h"

namespace app {
class SharedManager;
}

namespace ui {
class ProgressHud;
}

namespace chat {

class ChatViewController;

// Every message is optional; the screen holds its delegate weakly.
class ChatViewControllerDelegate {
public:
    virtual ~ChatViewControllerDelegate() = default;
    // The unchanged body of a records-by-time reply.
    virtual void getRecordsByTimeCallback(ChatViewController& sender, const platform::Bytes& body) {}
};

class ChatViewController : public platform::ui::ViewController,
                           public ChatSessionListener,
                           public app::UserServiceDelegate {
public:
    static constexpr double kConnectTimeout = ChatSession::kConnectTimeout;
    static constexpr double kHeartbeatInterval = ChatSession::kHeartbeatInterval;
    static constexpr double kSendCheckInterval = ChatSession::kSendCheckInterval;
    static constexpr double kRestartDelay = ChatSession::kRestartDelay;
    static constexpr std::size_t kMaxBufferedMessages = ChatSession::kMaxBufferedMessages;
    static constexpr long kIgnoredBodyRead = ChatSession::kIgnoredBodyRead;

    // Notifications (default centre, sender: the posting screen).
    static constexpr const char* kUpdatePrivateMsgList = ChatSession::kUpdatePrivateMsgList;
    static constexpr const char* kUpdatePrivateMsg = ChatSession::kUpdatePrivateMsg;
    static constexpr const char* kHiddenUpdate = ChatSession::kHiddenUpdate;

    static constexpr const char* kNoChatServerText = ChatSession::kNoChatServerText;

    // sm: the session holder; null takes the process's shared one.
    static std::shared_ptr<ChatViewController> create(std::shared_ptr<app::SharedManager> sm = nullptr,
                                                      std::string nibName = "ChatView");
    ChatViewController(std::shared_ptr<app::SharedManager> sm, std::string nibName);
    ~ChatViewController() override;

    // The client this screen shows.
    const std::shared_ptr<ChatSession>& session() const { return session_; }

    // ---- Operations (the session's).
    void startChat(bool join) { session_->startChat(join); }
    void startChat() { session_->startChat(); }
    void stopChat() { session_->stopChat(); }
    void resetChat() { session_->resetChat(); }
    void joinChatRoom() { session_->joinChatRoom(); }
    void joinChatRoom(std::uint64_t roomID) { session_->joinChatRoom(roomID); }
    void joinChattingRoom(const platform::Value& room) { session_->joinChattingRoom(room); }
    void loadMore() { session_->loadMore(); }
    void getMessageList() { session_->getMessageList(); }
    void getRecordsByTime(const std::string& beginTime, const std::string& endTime) {
        session_->getRecordsByTime(beginTime, endTime);
    }
    void sendMessage(const std::shared_ptr<Message>& message) { session_->sendMessage(message); }
    void addMessage(const std::shared_ptr<Message>& message) { session_->addMessage(message); }
    void addMessage(const std::shared_ptr<Message>& message, bool isLoadMore) {
        session_->addMessage(message, isLoadMore);
    }
    void clearMessage() { session_->clearMessage(); }
    std::shared_ptr<ChattingRoom> getCurrentChatRoom() { return session_->getCurrentChatRoom(); }
    std::shared_ptr<User> getUser(std::uint64_t userID) { return session_->getUser(userID); }
    void heartbeat() { session_->heartbeat(); }
    void sendMessageCheck() { session_->sendMessageCheck(); }
    void setMessageStatusWithSeq(std::int64_t seq, std::uint64_t messageID, int status) {
        session_->setMessageStatusWithSeq(seq, messageID, status);
    }
    void setMessageStatusFailedFromWaitingSendOrSending() { session_->setMessageStatusFailedFromWaitingSendOrSending(); }

    void setChattingRoomInfoForLastMessageID(std::uint64_t id) { session_->setChattingRoomInfoForLastMessageID(id); }
    void setChattingRoomInfoForFirstMessageID(std::uint64_t id) { session_->setChattingRoomInfoForFirstMessageID(id); }
    void setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID, std::uint64_t lastMessageID) {
        session_->setChattingRoomInfoForFirstMessageID(firstMessageID, lastMessageID);
    }
    void setChattingRoomInfoForUserListVersion(std::uint64_t v) { session_->setChattingRoomInfoForUserListVersion(v); }
    void addOrEditUser(std::uint64_t userID, std::uint64_t userType, std::uint64_t headID, const std::string& nickName,
                       bool isManager) {
        session_->addOrEditUser(userID, userType, headID, nickName, isManager);
    }
    void editUserHead(std::uint64_t userListVersion, std::uint64_t userID, std::uint64_t headID) {
        session_->editUserHead(userListVersion, userID, headID);
    }
    void editUserNickName(std::uint64_t userListVersion, std::uint64_t userID, const std::string& nickName) {
        session_->editUserNickName(userListVersion, userID, nickName);
    }

    // The records screen's own handling of a records-by-time body: read like an
    // older-messages reply, kept like join messages.
    void getRecordsByTimeCallback(const platform::Bytes& body);

    // ---- What the session asks of its screen; the screen side overrides.
    virtual void refreshList(bool scrollToBottom, bool animated) {}
    // Ends the pull-to-load control; clears isLoadMoring.
    virtual void endRefresh() { session_->setIsLoadMoring(false); }

    // ---- State (the session's, but for the frames and the overlay).
    const std::shared_ptr<app::SharedManager>& sm() const { return session_->sm(); }
    const std::shared_ptr<net::TidalSocket>& socket() const { return session_->socket(); }
    const std::string& hostname() const { return session_->hostname(); }
    std::uint16_t port() const { return session_->port(); }
    const std::string& code() const { return session_->code(); }
    std::int64_t userID() const { return session_->userID(); }
    bool isChatting() const { return session_->isChatting(); }
    bool isWairtHeartbeatReply() const { return session_->isWairtHeartbeatReply(); }
    bool bAutoJoinChatRoom() const { return session_->bAutoJoinChatRoom(); }
    bool isLoggedIn() const { return session_->isLoggedIn(); }
    bool hasTimers() const { return session_->hasTimers(); }
    bool hasPendingRestart() const { return session_->hasPendingRestart(); }
    std::int64_t currentSeq() const { return session_->currentSeq(); }
    std::int64_t nextSeq() { return session_->nextSeq(); }
    // One frame per buffered message, in the buffer's order; a message keeps its
    // frame (and the frame its layout) while it stays in the buffer.
    const std::vector<std::shared_ptr<MessageFrame>>& messageFrameBuffer() const;
    const std::vector<std::shared_ptr<User>>& currentUserList() const { return session_->currentUserList(); }
    bool isLoadMoring() const { return session_->isLoadMoring(); }
    void setIsLoadMoring(bool v) { session_->setIsLoadMoring(v); }
    std::shared_ptr<ChatViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ChatViewControllerDelegate> d) { delegate_ = std::move(d); }
    // The screen's overlay (made on first use, on the view).
    const std::shared_ptr<::ui::ProgressHud>& hud();
    // Null: no user information is asked for.
    void setUserService(std::shared_ptr<app::UserService> service) { session_->setUserService(std::move(service)); }
    const std::shared_ptr<app::UserService>& userService() const { return session_->userService(); }

    static platform::Value messageInfo(const Message& message) { return ChatSession::messageInfo(message); }
    static std::shared_ptr<Message> messageFromInfo(const platform::Value& info) {
        return ChatSession::messageFromInfo(info);
    }

    // ---- ChatSessionListener.
    void chatSessionWillWait(ChatSession& session) override;
    void chatSessionDidStopWaiting(ChatSession& session, bool animated) override;
    void chatSessionShowFailure(ChatSession& session, const std::string& text) override;
    void chatSessionRefreshList(ChatSession& session, bool scrollToBottom, bool animated) override;
    void chatSessionEndRefresh(ChatSession& session) override;
    void chatSessionRecordsByTime(ChatSession& session, const platform::Bytes& body) override;

private:
    std::shared_ptr<ChatSession> session_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::weak_ptr<ChatViewControllerDelegate> delegate_;
    // The frames and the buffer version they were built for.
    mutable std::vector<std::shared_ptr<MessageFrame>> messageFrameBuffer_;
    mutable std::uint64_t framesVersion_ = 0;
};

}  // namespace chat
