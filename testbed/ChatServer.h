#pragma once
// The school platform's chat server on loopback: one TCP connection per client,
// 12-byte little-endian headers {magic, command, body length}, login with the
// chat token handed out at sign-in, private chats and broadcast rooms, history,
// pushes to the members online, the private-message list, records by time and
// the full-size picture. Messages live in memory, and with a database also
// there, so that a restart keeps rooms, members, messages and their ids. Tests
// link it and script it in-process.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed {

namespace chatwire {
inline constexpr std::uint32_t kMagic = 0x87654321u;
inline constexpr std::uint32_t kMaxBody = 0x100000u;

// Requests.
inline constexpr std::uint32_t kLogin = 0x1000E000u;
inline constexpr std::uint32_t kHeartbeat = 0x10000004u;
inline constexpr std::uint32_t kJoin = 0x1000E001u;
inline constexpr std::uint32_t kJoinPublic = 0x1000000Au;
inline constexpr std::uint32_t kOlder = 0x1000E002u;
inline constexpr std::uint32_t kSend = 0x1000E005u;
inline constexpr std::uint32_t kPrivateList = 0x1000E017u;
inline constexpr std::uint32_t kRecordsByTime = 0x10000016u;
inline constexpr std::uint32_t kPicture = 0x10000003u;

// Replies and pushes.
inline constexpr std::uint32_t kLoginReply = 0x2000E000u;
inline constexpr std::uint32_t kHeartbeatReply = 0x20000004u;
inline constexpr std::uint32_t kJoinReply = 0x2000E001u;
inline constexpr std::uint32_t kJoinPublicReply = 0x2000000Au;
inline constexpr std::uint32_t kOlderReply = 0x2000E002u;
inline constexpr std::uint32_t kSendReply = 0x2000E005u;
inline constexpr std::uint32_t kPrivateListReply = 0x2000E017u;
inline constexpr std::uint32_t kRecordsByTimeReply = 0x20000016u;
inline constexpr std::uint32_t kPictureReply = 0x20000003u;
inline constexpr std::uint32_t kMessagePush = 0x2000E006u;
inline constexpr std::uint32_t kNickNameChanged = 0x20000011u;
}  // namespace chatwire

class ChatServer {
public:
    // One member of a room as the join reply lists it.
    struct Member {
        std::int64_t userId = 0;
        std::int32_t userType = 0;
        std::int32_t headId = 0;
        std::string nick;
        bool manager = false;
    };

    struct Options {
        // The user a chat token belongs to; nullopt refuses the login.
        std::function<std::optional<std::int64_t>(std::string_view token)> tokenUser;
        // Who a user id is; nullopt for an unknown user. Default: any id above 0,
        // named "用户<id>".
        std::function<std::optional<Member>(std::int64_t userId)> member;
        // The time text of a new message ("yyyy-MM-dd HH:mm:ss"). Default: local clock.
        std::function<std::string()> now;
        // Messages in a join reply when the client holds none.
        int joinHistory = 20;
        // A SQLite file that keeps rooms and messages across restarts (read at
        // start); "" keeps them in memory only.
        std::string database;
        bool log = false;  // one line per request on stderr
    };

    // A stored message.
    struct StoredMessage {
        std::int64_t id = 0;
        std::string time;
        std::int64_t sender = 0;
        std::uint8_t type = 0;  // 0 text, 1 picture, 2 voice, 3 video
        std::string content;
        std::int32_t userData = -1;
    };

    explicit ChatServer(Options options);
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    // Serves on 127.0.0.1:port (0 picks a free port). Answers the port or -1
    // (also when the database cannot be read).
    int start(int port = 0);
    void stop();
    int port() const;

    // ---- Content, for tests and demo data. Added messages are pushed to the
    // connections joined to their chat, like sent ones.
    // Stores a message in the private chat of two users; answers its id (0 when
    // it could not be kept).
    std::int64_t addPrivateMessage(std::int64_t from, std::int64_t to, std::uint8_t type, std::string content,
                                   std::string time = {});
    // Stores a message in a room (broadcast rooms: CRType 2).
    std::int64_t addRoomMessage(std::int32_t crType, std::int64_t roomId, std::int64_t from, std::uint8_t type,
                                std::string content, std::string time = {});
    std::vector<StoredMessage> privateMessages(std::int64_t a, std::int64_t b) const;
    std::vector<StoredMessage> roomMessages(std::int32_t crType, std::int64_t roomId) const;
    // A user changed their nickname (on the application server): every room
    // they are a member of raises its member-list version, and each connection
    // joined to one of those rooms is pushed the new name with that version.
    void memberRenamed(std::int64_t userId, const std::string& nick);

    // ---- Scripting.
    // The next `times` requests of a command are answered with this result and
    // alert and nothing else is done (<= 0: until cleared).
    void forceResult(std::uint32_t requestCommand, std::int32_t result, std::string alert = {}, int times = 1);
    // While off, heartbeats are read and left unanswered.
    void setAnswerHeartbeats(bool answer);
    // Closes every connection logged in as the user (0: every connection).
    void dropConnections(std::int64_t userId = 0);
    enum class Malformed {
        BadMagic,        // a header with the wrong magic
        Oversized,       // a header announcing 0x100001 body bytes
        TopBitLength,    // a length with the top bit set
        EmptyBody,       // a message push with no body
        UnknownCommand,  // a command no client knows, with a short body
        RecordPastEnd,   // a message push whose record runs past its body
    };
    // Sends a broken packet to every connection logged in as the user.
    void sendMalformed(std::int64_t userId, Malformed kind);
    // Sends bytes as they are to every connection logged in as the user.
    void sendRaw(std::int64_t userId, std::string bytes);
    // Bad input for clients, the same bytes for the same seed: random bytes
    // (half of them behind a valid magic), or a packet the client knows (a push
    // or a reply) with one to four bytes changed and sometimes cut short.
    enum class Fuzz { Random, Mutated };
    static std::string fuzzedPacket(Fuzz kind, std::uint32_t seed);
    void clearScripts();

    // ---- What happened.
    // Commands of the requests received, in order (heartbeats included).
    std::vector<std::uint32_t> receivedCommands() const;
    void clearReceived();
    // Login and join requests received, in order, with their bodies.
    struct Request {
        std::uint32_t command = 0;
        std::string body;
    };
    std::vector<Request> receivedRequests() const;
    // Open connections (logged in or not).
    int connectionCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
