#pragma once
// The chat client without a screen: one connection to the chat server named by
// the session, the login, the join of the current chat (private chat or
// broadcast room) or the fetch of the latest private messages, the heartbeat,
// the send queue with local sequence numbers and statuses, received messages
// and room events, the bounded message buffer, the room's rows in the local
// tables and the notifications that tell the rest of the app about private
// messages. A screen observes it through ChatSessionListener; the message tab
// runs one with no listener at all.
//
// Exactly one read is outstanding on the connection. Each connection gets a
// socket of its own: callbacks of an earlier connection that were already on
// their way are recognised by the socket and dropped. The heartbeat, the send
// check and the delayed restart run on dispatch timers, so a manual clock
// drives them in tests.
//
// Main queue only, with no locking: the public operations are called there,
// the socket delivers its messages on the main queue and the timers run on the
// main run loop. Those three are the only ways in (see "Entry points" below).
// Create with create() (the object lives in a shared_ptr).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chat/ChatRecords.h"
#include "chat/ChatSessionListener.h"
#include "chat/ChattingRoom.h"
#include "chat/Message.h"
#include "chat/User.h"
#include "net/TidalSocketDelegate.h"
#include "platform/foundation/Value.h"

namespace platform::dispatch {
class Timer;
}

namespace app {
class SharedManager;
class UserService;
}  // namespace app

namespace chat {

class ChunkedVideoUpload;

class ChatSession : public net::TidalSocketDelegate, public std::enable_shared_from_this<ChatSession> {
public:
    static constexpr double kConnectTimeout = 10;
    static constexpr double kHeartbeatInterval = 10;
    static constexpr double kSendCheckInterval = 0.1;
    static constexpr double kRestartDelay = 5;
    static constexpr std::size_t kMaxBufferedMessages = 120;
    // Read tag of the room events whose bodies are read and ignored.
    static constexpr long kIgnoredBodyRead = 2099;

    // Notifications (default centre, sender: notificationSender()).
    static constexpr const char* kUpdatePrivateMsgList = "UpdatePrivateMsgList";  // {"PrivateMsgList": [info]}
    static constexpr const char* kUpdatePrivateMsg = "UpdatePrivateMsg";          // {"PrivateMsg": info}
    static constexpr const char* kHiddenUpdate = "HiddenUpdate";                  // {}

    static constexpr const char* kNoChatServerText = "聊天室无对应聊天服务器";

    // sm: the session holder; null takes the process's shared one. The session
    // asks a user service of its own (no delegate) for the senders it meets.
    static std::shared_ptr<ChatSession> create(std::shared_ptr<app::SharedManager> sm = nullptr);
    explicit ChatSession(std::shared_ptr<app::SharedManager> sm);
    ~ChatSession() override;

    // ---- Entry points: operations.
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
    // Older messages; their reply is read only while isLoadMoring() is set.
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
    // A records-by-time body read like an older-messages reply and kept like
    // join messages (the records screen's own handling).
    void handleRecordsByTime(const platform::Bytes& body);
    // Uploads the video of an own type-3 message (status 2) with its cover and
    // hands the message to the send queue (status 1) once the server holds both;
    // a refused or failed upload marks it failed. A chat stop meanwhile marks it
    // failed but leaves the upload running: a completed upload still hands it to
    // the send queue. videoLength is the file's size.
    void initVideoUpload(const std::string& videoPath, const platform::Bytes& imageData,
                         const std::shared_ptr<Message>& msg, std::uint64_t videoLength);

    // ---- Entry points: what the user gave. Each makes an own message of it
    // (the next seq, the user's id and name, the time now, status 1), puts it in
    // the buffer and hands it to the send queue: a stopped chat is started
    // first, a running one sends it at once. Each answers the message, or null
    // when nothing could be made of what was given.
    std::shared_ptr<Message> sendText(const std::string& text);
    // A picture as JPEG bytes, kept for the message in a "Chat-" file of its own
    // (none when the disk cannot keep it: the message still goes).
    std::shared_ptr<Message> sendPicture(const platform::Bytes& jpeg);
    // A recorded voice file and its length; the message carries the length in
    // milliseconds and the file's bytes.
    std::shared_ptr<Message> sendVoice(const std::string& path, double seconds);
    struct OwnVideo {
        std::string path;
        std::uint64_t size = 0;
        std::string videoInfo;      // the eight-field description, the file's path last
        platform::Bytes thumbnail;  // the cover, JPEG
        // The file was made for this message alone: it goes once the message is
        // sent, fails for good or leaves the buffer unsent.
        bool temporary = false;
    };
    // A video goes up to the application server first (status 2), then to the chat.
    std::shared_ptr<Message> sendVideo(const OwnVideo& video);
    // The user's name on own messages: NickName, else Guardian, else BabyName.
    std::string ownName() const;

    // The room's ids and version, in memory and in its row.
    void setChattingRoomInfoForLastMessageID(std::uint64_t lastMessageID);
    void setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID);
    void setChattingRoomInfoForFirstMessageID(std::uint64_t firstMessageID, std::uint64_t lastMessageID);
    void setChattingRoomInfoForUserListVersion(std::uint64_t userListVersion);
    void addOrEditUser(std::uint64_t userID, std::uint64_t userType, std::uint64_t headID, const std::string& nickName,
                       bool isManager);
    void editUserHead(std::uint64_t userListVersion, std::uint64_t userID, std::uint64_t headID);
    void editUserNickName(std::uint64_t userListVersion, std::uint64_t userID, const std::string& nickName);

    // The ends of a video's upload (initVideoUpload). Every chunk stored: the
    // video's address goes into the content's eighth field and the message,
    // sending or marked failed by a stop meanwhile, waits for the send queue.
    // Nothing can succeed any more: a message still sending fails.
    void addVideoMessageToSeq(const std::shared_ptr<Message>& msg, const std::string& videoUrl);
    void checkFailedUploadAll(const std::shared_ptr<Message>& msg);
    // Videos of the buffer still on their way to the application server.
    std::size_t uploadsInFlight() const { return uploads_.size(); }

    // ---- Entry points: socket messages (main queue).
    void socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string& host, std::uint16_t port) override;
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    void socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) override;

    // ---- Who is told.
    std::shared_ptr<ChatSessionListener> listener() const { return listener_.lock(); }
    void setListener(std::weak_ptr<ChatSessionListener> l) { listener_ = std::move(l); }
    // The sender of the notifications, for observers that filter by it: the
    // session itself unless an owner (the chat screen) posts in its own name.
    const void* notificationSender() const { return notificationSender_ ? notificationSender_ : this; }
    void setNotificationSender(const void* sender) { notificationSender_ = sender; }
    // Null: no user information is asked for.
    void setUserService(std::shared_ptr<app::UserService> service) { userService_ = std::move(service); }
    const std::shared_ptr<app::UserService>& userService() const { return userService_; }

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
    // The buffer, oldest first, at most kMaxBufferedMessages.
    const std::vector<std::shared_ptr<Message>>& messages() const { return messages_; }
    // Changes whenever a message enters or leaves the buffer, so that a screen
    // can keep rows of its own per message and rebuild them only then.
    std::uint64_t messagesVersion() const { return messagesVersion_; }
    const std::vector<std::shared_ptr<User>>& currentUserList() const { return currentUserList_; }
    bool isLoadMoring() const { return isLoadMoring_; }
    void setIsLoadMoring(bool v) { isLoadMoring_ = v; }

    // A message as the notifications carry it, and back: MessageID, UserID,
    // CRType, TargetID, UserData, Type, Content, Data, TimeString, From, Status,
    // Seq, Name, HeadID.
    static platform::Value messageInfo(const Message& message);
    static std::shared_ptr<Message> messageFromInfo(const platform::Value& info);

private:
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
    // Written with the burst of replies it came in (see CommonHelper).
    void saveNewestMessageID(std::uint64_t messageID);
    // A join empties the buffer but for own messages still on their way (waiting
    // to be sent, or a video still uploading): the user's words are not dropped.
    void clearMessageForJoin();
    // Puts the message at the index (clamped) and keeps the buffer's bound;
    // answers where the message ended up.
    std::size_t placeMessage(const std::shared_ptr<Message>& message, std::size_t index);
    std::shared_ptr<Message> ownMessage(int type);
    void queueOwnMessage(const std::shared_ptr<Message>& message);
    bool isUploading(const Message& message) const;
    // A record as a Message (local file for pictures and voice, named by the
    // room, the session's own unless given, and the message id); its sender's
    // id joins the set for the user service.
    std::shared_ptr<Message> messageFromRecord(const ChatMessageRecord& record, std::vector<std::uint64_t>& senders);
    std::shared_ptr<Message> messageFromRecord(const ChatMessageRecord& record, std::uint64_t roomType,
                                               std::uint64_t roomID, std::vector<std::uint64_t>& senders);
    void askUserInfo(const std::vector<std::uint64_t>& senders);
    // Deletes the message's local file unless a buffer still holds it: a
    // received file is shared by every reading of its message, in any session
    // (and any app on the sandbox). Call once the message has left this buffer.
    void removeLocalFile(const Message& message);
    // At a start: what earlier runs left in AppFiles (looked at once a process).
    void removeEarlierRunsFiles();
    // Every session alive (main thread), for whether a file is still shown.
    static std::vector<const ChatSession*>& liveSessions();
    static bool isFileInUse(const std::string& path);
    // The message is sent, has failed for good or leaves the buffer unsent: its
    // upload stops and the file made for it alone goes.
    void messageEnded(Message& message);
    std::shared_ptr<ChunkedVideoUpload> takeUpload(const Message& message);
    void post(const char* name, platform::Value userInfo);
    std::uint64_t roomKey() const;

    // What the listener is asked, when there is one.
    void willWait();
    void didStopWaiting(bool animated);
    void showFailure(const std::string& text);
    void refreshList(bool scrollToBottom, bool animated);
    void endRefresh();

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
    std::vector<std::shared_ptr<Message>> messages_;
    std::uint64_t messagesVersion_ = 0;
    // While a push is handled, the buffer's new first id waits to go into the
    // room's row with the new last id, in one statement.
    bool deferFirstMessageID_ = false;
    std::optional<std::uint64_t> deferredFirstMessageID_;
    std::shared_ptr<ChattingRoom> currentChatRoom_;
    std::vector<std::shared_ptr<User>> currentUserList_;
    std::shared_ptr<app::UserService> userService_;
    std::vector<std::pair<const Message*, std::shared_ptr<ChunkedVideoUpload>>> uploads_;
    std::weak_ptr<ChatSessionListener> listener_;
    const void* notificationSender_ = nullptr;
};

}  // namespace chat
