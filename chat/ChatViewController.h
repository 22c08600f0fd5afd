#pragma once
// The chat screen's client side: one connection to the chat server named by the
// session, the login, the join of the current chat (private chat or broadcast
// room) or the fetch of the latest private messages, the heartbeat, the send
// queue with local sequence numbers and statuses, received messages and room
// events, the bounded message buffer and the room's rows in the local tables.
//
// Exactly one read is outstanding on the connection. Each connection gets a
// socket of its own: callbacks of an earlier connection that were already on
// their way are recognised by the socket and dropped. The heartbeat, the send
// check and the delayed restart run on dispatch timers, so a manual clock
// drives them in tests.
//
// Main thread only. Create with create() (the object lives in a shared_ptr).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/UserService.h"
#include "chat/ChatRecords.h"
#include "chat/ChattingRoom.h"
#include "chat/Message.h"
#include "chat/MessageFrame.h"
#include "chat/User.h"
#include "net/TidalSocket.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Database;
namespace dispatch {
class Timer;
}
}  // namespace platform

namespace app {
class SharedManager;
}

namespace ui {
class ProgressHud;
}

namespace chat {

class ChatViewController;

// Every message is optional; the client holds its delegate weakly.
class ChatViewControllerDelegate {
public:
    virtual ~ChatViewControllerDelegate() = default;
    // The unchanged body of a records-by-time reply.
    virtual void getRecordsByTimeCallback(ChatViewController& sender, const platform::Bytes& body) {}
};

class ChatViewController : public platform::ui::ViewController,
                           public net::TidalSocketDelegate,
                           public app::UserServiceDelegate {
public:
    static constexpr double kConnectTimeout = 10;
    static constexpr double kHeartbeatInterval = 10;
    static constexpr double kSendCheckInterval = 0.1;
    static constexpr double kRestartDelay = 5;
    static constexpr std::size_t kMaxBufferedMessages = 120;
    // Read tag of the room events whose bodies are read and ignored.
    static constexpr long kIgnoredBodyRead = 2099;

    // Notifications (default centre, sender: the posting client).
    static constexpr const char* kUpdatePrivateMsgList = "UpdatePrivateMsgList";  // {"PrivateMsgList": [info]}
    static constexpr const char* kUpdatePrivateMsg = "UpdatePrivateMsg";          // {"PrivateMsg": info}
    static constexpr const char* kHiddenUpdate = "HiddenUpdate";                  // {}

    static constexpr const char* kNoChatServerText = "聊天室无对应聊天服务器";

    // sm: the session holder; null takes the process's shared one.
    static std::shared_ptr<ChatViewController> create(std::shared_ptr<app::SharedManager> sm = nullptr,
                                                      std::string nibName = "ChatView");
    ChatViewController(std::shared_ptr<app::SharedManager> sm, std::string nibName);
    ~ChatViewController() override;

    // ---- Operations.
    // Connects and logs in; join YES joins the room after the login, NO fetches
    // the latest private messages and closes. On a connection that is already
    // open (or logging in) to the same server it only rejoins or asks for the
    // list: no second login, no second read, no second pair of timers.
    void startChat(bool join);
    void startChat() { startChat(bAutoJoinChatRoom_); }
    // Timers, connection, statuses 1 and 2 become 3. Also cancels a pending
    // restart, so a stopped chat never reconnects by itself.
    void stopChat();
    void resetChat();
    void joinChatRoom();
    // The room of that id in the session's SchoolChattingRoom list, if any.
    void joinChatRoom(std::uint64_t roomID);
    void joinChattingRoom(const platform::Value& room);
    void loadMore();
    void getMessageList();
    void getRecordsByTime(const std::string& beginTime, const std::string& endTime);
    void sendMessage(const std::shared_ptr<Message>& message);
    void addMessage(const std::shared_ptr<Message>& message) { addMessage(message, false); }
    void addMessage(const std::shared_ptr<Message>& message, bool isLoadMore);
    void clearMessage();
    std::shared_ptr<ChattingRoom> getCurrentChatRoom();
    std::shared_ptr<User> getUser(std::uint64_t userID);
    void heartbeat();
    void sendMessageCheck();
    void setMessageStatusWithSeq(std::int64_t seq, std::uint64_t messageID, int status);
    void setMessageStatusFailedFromWaitingSendOrSending();

    // The room's ids and version, in memory and in its row.
    void setChattingRoomInfoForLastMessageID(std::uint64_t lastMessageID);
    void setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID);
    void setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID, std::uint64_t lastMessageID);
    void setChattingRoomInfoForUserListVersion(std::uint64_t userListVersion);
    void addOrEditUser(std::uint64_t userID, std::uint64_t userType, std::uint64_t headID, const std::string& nickName,
                       bool isManager);
    void editUserHead(std::uint64_t userListVersion, std::uint64_t userID, std::uint64_t headID);
    void editUserNickName(std::uint64_t userListVersion, std::uint64_t userID, const std::string& nickName);

    // The records screen's own handling of a records-by-time body: read like an
    // older-messages reply, kept like join messages.
    void getRecordsByTimeCallback(const platform::Bytes& body);

    // ---- What the client asks of its screen; the screen side overrides.
    virtual void refreshList(bool scrollToBottom, bool animated) {}
    // Ends the pull-to-load control; clears isLoadMoring.
    virtual void endRefresh() { isLoadMoring_ = false; }

    // ---- State.
    const std::shared_ptr<app::SharedManager>& sm() const { return sm_; }
    const std::shared_ptr<net::TidalSocket>& socket() const { return socket_; }
    const std::string& hostname() const { return hostname_; }
    std::uint16_t port() const { return port_; }
    const std::string& code() const { return code_; }
    std::int64_t userID() const { return userID_; }
    bool isChatting() const { return isChatting_; }
    bool isWairtHeartbeatReply() const { return isWairtHeartbeatReply_; }
    bool bAutoJoinChatRoom() const { return bAutoJoinChatRoom_; }
    // Logged in on the open connection.
    bool isLoggedIn() const { return loggedIn_; }
    bool hasTimers() const;
    bool hasPendingRestart() const;
    std::int64_t currentSeq() const { return currentSeq_; }
    // The sequence number of the next own message (currentSeq raised first).
    std::int64_t nextSeq() { return ++currentSeq_; }
    const std::vector<std::shared_ptr<MessageFrame>>& messageFrameBuffer() const { return messageFrameBuffer_; }
    const std::vector<std::shared_ptr<User>>& currentUserList() const { return currentUserList_; }
    bool isLoadMoring() const { return isLoadMoring_; }
    void setIsLoadMoring(bool v) { isLoadMoring_ = v; }
    std::shared_ptr<ChatViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ChatViewControllerDelegate> d) { delegate_ = std::move(d); }
    // The screen's overlay (made on first use, on the view).
    const std::shared_ptr<::ui::ProgressHud>& hud();
    // Null: no user information is asked for.
    void setUserService(std::shared_ptr<app::UserService> service) { userService_ = std::move(service); }
    const std::shared_ptr<app::UserService>& userService() const { return userService_; }

    // A message as the notifications carry it, and back: MessageID, UserID,
    // CRType, TargetID, UserData, Type, Content, Data, TimeString, From, Status,
    // Seq, Name, HeadID.
    static platform::Value messageInfo(const Message& message);
    static std::shared_ptr<Message> messageFromInfo(const platform::Value& info);

    // ---- TidalSocketDelegate.
    void socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string& host, std::uint16_t port) override;
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    void socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) override;

private:
    std::shared_ptr<ChatViewController> self();
    std::shared_ptr<net::TidalSocketDelegate> socketDelegate();
    void dropSocket();
    void cancelTimers();
    void startTimers();
    void scheduleRestart();
    void write(const platform::Bytes& packet, long tag);
    void readHeader(double timeout);
    void handleBody(std::uint32_t command, std::span<const std::uint8_t> body);
    void handleLoginReply(std::span<const std::uint8_t> body);
    void handleJoinReply(std::span<const std::uint8_t> body, bool isPublic);
    void handleSendReply(std::span<const std::uint8_t> body);
    void handleOlderMessagesReply(std::span<const std::uint8_t> body);
    void handlePrivateMsgReply(std::span<const std::uint8_t> body);
    void handleMessagePush(std::span<const std::uint8_t> body);
    void handleHeadImagePush(std::span<const std::uint8_t> body);
    void handleNickNamePush(std::span<const std::uint8_t> body);
    void handleJoinMessages(const std::vector<ChatMessageRecord>& records);
    // A record as a Message (local file for pictures and voice); its sender's
    // id joins the set for the user service.
    std::shared_ptr<Message> messageFromRecord(const ChatMessageRecord& record, std::vector<std::uint64_t>& senders);
    void askUserInfo(const std::vector<std::uint64_t>& senders);
    void removeLocalFile(const Message& message);
    void showFailure(const std::string& text);
    void post(const char* name, platform::Value userInfo);
    std::uint64_t roomKey() const;

    std::shared_ptr<app::SharedManager> sm_;
    std::shared_ptr<net::TidalSocket> socket_;
    std::string hostname_;
    std::uint16_t port_ = 0;
    std::string code_;
    std::int64_t userID_ = 0;
    bool isChatting_ = false;
    bool isWairtHeartbeatReply_ = false;
    bool loggedIn_ = false;
    bool bAutoJoinChatRoom_ = true;
    bool isLoadMoring_ = false;
    std::int64_t currentSeq_ = 0;
    std::uint32_t pendingCommand_ = 0;  // the command whose body is being read
    std::unique_ptr<platform::dispatch::Timer> heartbeatTimer_;
    std::unique_ptr<platform::dispatch::Timer> sendTimer_;
    std::unique_ptr<platform::dispatch::Timer> restartTimer_;
    std::vector<std::shared_ptr<MessageFrame>> messageFrameBuffer_;
    std::shared_ptr<ChattingRoom> currentChatRoom_;
    std::vector<std::shared_ptr<User>> currentUserList_;
    std::unique_ptr<platform::Database> db_;
    std::shared_ptr<app::UserService> userService_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::weak_ptr<ChatViewControllerDelegate> delegate_;
};

}  // namespace chat
