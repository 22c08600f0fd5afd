/*
 * A TCP chat server for tests. Each packet is a 12-byte little-endian header (magic, command, body
 * length) followed by the body. serve reads packets for each connection and handle parses one
 * request and writes its reply. Impl keeps rooms, messages, connections and scripted results under
 * mutex m. publish stores a message, keeps it in the database when options.database is set, and
 * pushes it to the other connections joined to its room, with the publishing lock keeping pushes
 * in id order. start must open the database before listening, since openDatabase loads the rooms,
 * members and messages kept before. The public test hooks script failures, send malformed or
 * fuzzed bytes, and report what was received.
 */
#include "testbed/ChatServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <utility>

#include "platform/foundation/Database.h"
#include "testbed/LocalTime.h"
#include "testbed/Tables.h"
#include "testbed/TcpServer.h"

namespace testbed {

using namespace chatwire;
using platform::Value;

namespace {

// The login reply's fixed result for a token that is not (or no longer) honoured.
constexpr std::int32_t kAuthenticationFailed = 201;

// ---- Packing: little-endian, as on the wire.
class Packer {
public:
    // Keeps the low 32 bits: -1 goes out as ff ff ff ff.
    Packer& i32(std::int64_t v) {
        const auto u = std::uint32_t(v);
        for (int i = 0; i < 4; ++i) b_.push_back(char((u >> (8 * i)) & 0xff));
        return *this;
    }
    Packer& u8(std::uint8_t v) {
        b_.push_back(char(v));
        return *this;
    }
    Packer& raw(std::string_view s) {
        b_.append(s);
        return *this;
    }
    Packer& str32(std::string_view s) { return i32(std::int64_t(s.size())).raw(s); }
    const std::string& bytes() const { return b_; }
    std::size_t size() const { return b_.size(); }

private:
    std::string b_;
};

// Header fields in order: magic, command, body length, then the body.
std::string packet(std::uint32_t command, std::string_view body) {
    Packer p;
    p.i32(kMagic).i32(command).i32(std::int64_t(body.size())).raw(body);
    return p.bytes();
}

// ---- Reading a request body; every read is checked against the end.
class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool i32(std::int32_t* out) {
        // pos_ never passes the end, so the subtraction cannot wrap.
        if (b_.size() - pos_ < 4) return false;
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(b_[pos_ + i])) << (8 * i);
        pos_ += 4;
        *out = std::int32_t(u);
        return true;
    }
    bool u8(std::uint8_t* out) {
        if (pos_ >= b_.size()) return false;
        *out = std::uint8_t(b_[pos_++]);
        return true;
    }
    // An i32 count and that many bytes; a negative count is refused.
    bool counted(std::string* out) {
        std::int32_t n = 0;
        // The count is compared with the bytes left before anything is copied, so a claimed length
        // past the end fails the read.
        if (!i32(&n) || n < 0 || std::size_t(n) > b_.size() - pos_) return false;
        out->assign(b_.substr(pos_, std::size_t(n)));
        pos_ += std::size_t(n);
        return true;
    }
    std::string_view rest() const { return b_.substr(pos_); }

private:
    std::string_view b_;
    std::size_t pos_ = 0;
};

// Reads a little-endian u32 from the first 4 bytes at p.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// "yyyy-MM-dd HH:mm:ss" or "yyyyMMddHHmmss" as the digits "yyyyMMddHHmmss";
// "" for anything else.
std::string timeDigits(std::string_view t) {
    // Only digits and the separators - space : / are allowed, and exactly 14 digits must remain. A
    // time that is too short, or that contains a letter, gives "".
    std::string d;
    for (char c : t) {
        if (c >= '0' && c <= '9')
            d.push_back(c);
        else if (c != '-' && c != ' ' && c != ':' && c != '/')
            return {};
    }
    return d.size() == 14 ? d : std::string();
}

// A room's key: private chats by the pair of users, other rooms by type and id.
struct RoomKey {
    std::int32_t crType = 0;
    std::int64_t a = 0, b = 0;
    // The tuple ordering lets RoomKey key the rooms map.
    bool operator<(const RoomKey& o) const { return std::tie(crType, a, b) < std::tie(o.crType, o.a, o.b); }
    bool operator==(const RoomKey& o) const { return crType == o.crType && a == o.a && b == o.b; }
};

// Order-free: users 7 and 3 both give {1, 3, 7}. crType 1 marks private chats, while other rooms
// use {type, id, 0}.
RoomKey privateKey(std::int64_t x, std::int64_t y) { return {1, std::min(x, y), std::max(x, y)}; }

struct Room {
    // Raised when a member is added or a member is renamed. Joins report it, and the rename push
    // carries it.
    std::int32_t userListVersion = 1;
    std::set<std::int64_t> members;
    bool kept = false;                                // its row and members are in the database
    std::vector<ChatServer::StoredMessage> messages;  // oldest first, ids rising
};

// times counts how many requests the result still answers. A value of 0 or less is never used up.
struct ForcedResult {
    std::int32_t result = 0;
    std::string alert;
    int times = 1;
};

// A chat client's connection; the socket is the TCP server's.
struct Connection {
    // Holds the TCP connection alive while pushes from other threads may still write to fd.
    std::shared_ptr<TcpServer::Connection> link;
    int fd = -1;
    std::mutex writeMutex;
    // Guarded by the server's lock.
    std::int64_t userId = 0;  // 0 until logged in
    std::string token;
    bool joined = false;
    RoomKey room;
    std::int32_t userData = -1;

    explicit Connection(TcpServer::Connection& c) : link(c.shared_from_this()), fd(c.fd) {}
    // Whole packets go out under the write lock so pushes never split a reply.
    bool write(std::string_view bytes) {
        std::lock_guard lock(writeMutex);
        return TcpServer::sendAll(fd, bytes);
    }
    void close() { link->hangUp(); }
};

// Chat clients idle between messages as long as they like: only a hang-up
// (the server's stop included) ends the wait.
bool readAll(int fd, void* out, std::size_t n) {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// The start of every reply body: an i32 result, then the alert with its length.
std::string replyResult(std::int32_t result, std::string_view alert) {
    Packer p;
    p.i32(result).str32(alert);
    return p.bytes();
}

// Record: a time forced to 19 bytes (space-padded or cut), then sender, id, a one-byte type, the
// counted content and userData, which is 36 + content bytes. withLength adds a 4-byte length that
// counts itself, giving the 40 + content bytes that recordSize assumes.
void packRecord(Packer& p, const ChatServer::StoredMessage& m, bool withLength) {
    Packer r;
    std::string time = m.time;
    time.resize(19, ' ');
    r.raw(time).i32(m.sender).i32(m.id).u8(m.type).str32(m.content).i32(m.userData);
    if (withLength) p.i32(std::int64_t(r.size()) + 4);
    p.raw(r.bytes());
}

// Bytes of a record with its length field.
std::size_t recordSize(const ChatServer::StoredMessage& m) { return 40 + m.content.size(); }

// Clients refuse bodies over kMaxBody, so a list keeps only the records that fit
// after `used` bytes and its count; `fromBack` keeps the last ones.
void fitList(std::vector<ChatServer::StoredMessage>& list, std::size_t used, bool fromBack) {
    // Starts from the bytes already packed plus 4 for the count. The loop stops at the first
    // record that would pass kMaxBody, so one large record drops every record after it, and with
    // fromBack every record before it. For example, after a 200 reply with an empty alert, used is
    // 8 and total starts at 12.
    std::size_t total = used + 4, n = 0;
    const std::size_t size = list.size();
    for (; n < size; ++n) {
        const auto& m = fromBack ? list[size - 1 - n] : list[n];
        if (total + recordSize(m) > kMaxBody) break;
        total += recordSize(m);
    }
    if (fromBack)
        list.erase(list.begin(), list.end() - std::ptrdiff_t(n));
    else
        list.resize(n);
}

// A counted list of records: as many as fit after what `p` holds already.
void packList(Packer& p, std::vector<ChatServer::StoredMessage> list, bool fromBack) {
    // The list is taken by value because fitList trims it.
    fitList(list, p.size(), fromBack);
    p.i32(std::int64_t(list.size()));
    for (const auto& msg : list) packRecord(p, msg, true);
}

// The largest content a message may have so that its push and its picture
// reply stay within kMaxBody.
constexpr std::size_t kMaxContent = kMaxBody - 64;

// 0 marks a command this protocol does not serve, and handle closes the connection on it.
std::uint32_t replyFor(std::uint32_t request) {
    switch (request) {
        case kLogin:
            return kLoginReply;
        case kHeartbeat:
            return kHeartbeatReply;
        case kJoin:
            return kJoinReply;
        case kJoinPublic:
            return kJoinPublicReply;
        case kOlder:
            return kOlderReply;
        case kSend:
            return kSendReply;
        case kPrivateList:
            return kPrivateListReply;
        case kRecordsByTime:
            return kRecordsByTimeReply;
        case kPicture:
            return kPictureReply;
        default:
            return 0;
    }
}

// A refusal of a request (or a scripted result): what the client reads from the
// reply even when the request failed.
std::string failureReply(std::uint32_t command, std::int32_t result, std::string_view alert, std::string_view body) {
    // A send failure still returns message id 0 with the client's seq, read from the body, or 0 if
    // the body is short. Older and by-time failures return an empty count. Other requests get only
    // the result and alert.
    Packer p;
    p.raw(replyResult(result, alert));
    if (command == kSend) {
        // The client finds its message by the seq, so it goes back even on failure.
        Reader r(body);
        std::int32_t seq = 0;
        r.i32(&seq);
        p.i32(0).i32(seq);
    } else if (command == kOlder || command == kRecordsByTime) {
        p.i32(0);
    }
    return packet(replyFor(command), p.bytes());
}

}  // namespace

struct ChatServer::Impl {
    Options options;

    mutable std::mutex m;
    // Held across storing and pushing so that two publishers cannot push out of id order. m is
    // only ever taken inside it.
    std::mutex publishing;  // taken before m, never under it
    std::vector<std::shared_ptr<Connection>> connections;
    std::map<RoomKey, Room> rooms;
    std::int64_t nextMessageId = 1;
    // One queue per request command, answered front first.
    std::map<std::uint32_t, std::deque<ForcedResult>> forced;
    // Atomic because handle reads it without m.
    std::atomic<bool> answerHeartbeats{true};
    // Every command in arrival order, including ones handle then rejects, since it is recorded
    // before handling.
    std::vector<std::uint32_t> received;
    std::vector<Request> requests;  // bodies of logins and joins only
    // Last, so it stops before the state its connections use goes.
    TcpServer tcp{[this](TcpServer::Connection& c) { serve(c); }};

    // options.now, when set, replaces the local clock for message times.
    std::string now() const { return options.now ? options.now() : localNow(); }

    std::optional<Member> member(std::int64_t id) const {
        // Without options.member, any positive id is accepted, with a nick made of a fixed prefix
        // and the id.
        if (options.member) return options.member(id);
        if (id <= 0) return std::nullopt;
        return Member{id, 0, 0, "用户" + std::to_string(id), false};
    }

    // Under m. Kept in the database first, when there is one: a message is
    // acknowledged only once a restart would still have it. nullopt when it
    // could not be kept.
    std::optional<StoredMessage> store(const RoomKey& key, std::int64_t from, std::uint8_t type, std::string content,
                                       std::string time, std::int32_t userData) {
        // The id is taken but only advanced after success, so a failed write leaves the next
        // message the same id. rooms[key] creates the room even then.
        StoredMessage msg;
        msg.id = nextMessageId;
        msg.time = time.empty() ? now() : std::move(time);
        msg.sender = from;
        msg.type = type;
        msg.content = std::move(content);
        msg.userData = userData;
        Room& room = rooms[key];
        // A room is written on its first kept message when no join wrote it yet, and a failed room
        // write is retried on the next message.
        if (db && !((room.kept || keepRoom(key, room)) &&
                    db->executeUpdate(
                        "INSERT INTO chat_messages(MessageID, CRType, A, B, Time, Sender, Type, "
                        "Content, UserData) VALUES(?,?,?,?,?,?,?,?,?)",
                        {Value(msg.id), Value(key.crType), Value(key.a), Value(key.b), Value(msg.time),
                         Value(msg.sender), Value(std::int64_t(msg.type)),
                         Value(platform::Bytes(msg.content.begin(), msg.content.end())), Value(msg.userData)}))) {
            logFailure("a message");
            return std::nullopt;
        }
        ++nextMessageId;
        room.messages.push_back(msg);
        return msg;
    }

    // ---- The database (options.database): rooms, members and messages.
    std::unique_ptr<platform::Database> db;

    // Reads db, so callers use it only when a database is open.
    void logFailure(const char* what) const {
        std::fprintf(stderr, "testbed: chat: %s could not be kept: %s\n", what, db->lastErrorMessage().c_str());
    }

    // Under m: a room's list version and members.
    bool keepRoomRow(const RoomKey& key, const Room& room) {
        // Without a database there is nothing to write, and the room counts as kept. The room row
        // is replaced, which updates its version. Member rows are only ever added.
        if (!db) return true;
        if (!db->executeUpdate("INSERT OR REPLACE INTO chat_rooms(CRType, A, B, UserListVersion) VALUES(?,?,?,?)",
                               {Value(key.crType), Value(key.a), Value(key.b), Value(room.userListVersion)}))
            return false;
        for (auto member : room.members)
            if (!db->executeUpdate("INSERT OR IGNORE INTO chat_members(CRType, A, B, UserID) VALUES(?,?,?,?)",
                                   {Value(key.crType), Value(key.a), Value(key.b), Value(member)}))
                return false;
        return true;
    }

    bool keepRoom(const RoomKey& key, Room& room) {
        // kept records the outcome, so store retries after a failure.
        room.kept = keepRoomRow(key, room);
        return room.kept;
    }

    bool openDatabase() {
        // No database name means messages live in memory only.
        if (db || options.database.empty()) return true;
        std::string why;
        auto opened = tables::open(options.database, &why);
        if (!opened || !tables::ensure(*opened, "chat_messages", R"sql(
                CREATE TABLE chat_rooms(
                    CRType INTEGER NOT NULL, A INTEGER NOT NULL, B INTEGER NOT NULL,
                    UserListVersion INTEGER NOT NULL,
                    PRIMARY KEY(CRType, A, B));
                CREATE TABLE chat_members(
                    CRType INTEGER NOT NULL, A INTEGER NOT NULL, B INTEGER NOT NULL, UserID INTEGER NOT NULL,
                    PRIMARY KEY(CRType, A, B, UserID));
                CREATE TABLE chat_messages(
                    MessageID INTEGER PRIMARY KEY,
                    CRType INTEGER NOT NULL, A INTEGER NOT NULL, B INTEGER NOT NULL,
                    Time TEXT NOT NULL,
                    Sender INTEGER NOT NULL,
                    Type INTEGER NOT NULL,
                    Content BLOB NOT NULL,
                    UserData INTEGER NOT NULL);
            )sql",
                                       nullptr, &why)) {
            std::fprintf(stderr, "testbed: chat: %s\n", why.c_str());
            return false;
        }
        // Rooms are read first, then members, then messages. Members or messages of a room without
        // a row still create that room, with kept left false.
        std::lock_guard lock(m);
        auto rs = opened->executeQuery("SELECT * FROM chat_rooms");
        while (rs.next()) {
            Room& room = rooms[{std::int32_t(rs.intForColumn("CRType")), rs.intForColumn("A"), rs.intForColumn("B")}];
            room.userListVersion = std::int32_t(rs.intForColumn("UserListVersion"));
            room.kept = true;
        }
        auto ms = opened->executeQuery("SELECT * FROM chat_members");
        while (ms.next())
            rooms[{std::int32_t(ms.intForColumn("CRType")), ms.intForColumn("A"), ms.intForColumn("B")}].members.insert(
                ms.intForColumn("UserID"));
        auto msgs = opened->executeQuery("SELECT * FROM chat_messages ORDER BY MessageID");
        while (msgs.next()) {
            StoredMessage msg;
            msg.id = msgs.intForColumn("MessageID");
            msg.time = msgs.stringForColumn("Time");
            msg.sender = msgs.intForColumn("Sender");
            msg.type = std::uint8_t(msgs.intForColumn("Type"));
            const Value content = msgs.value("Content");
            // Content is accepted whether it was written as a blob or as text.
            if (content.isData())
                msg.content.assign(content.data().begin(), content.data().end());
            else if (content.isString())
                msg.content = content.string();
            msg.userData = std::int32_t(msgs.intForColumn("UserData"));
            rooms[{std::int32_t(msgs.intForColumn("CRType")), msgs.intForColumn("A"), msgs.intForColumn("B")}]
                .messages.push_back(std::move(msg));
            // Later messages continue past the largest stored id.
            nextMessageId = std::max(nextMessageId, msgs.intForColumn("MessageID") + 1);
        }
        // On a read error the loaded state is dropped, and start returns -1 without listening.
        if (opened->lastErrorCode() != 0) {
            std::fprintf(stderr, "testbed: chat: cannot read the messages: %s\n", opened->lastErrorMessage().c_str());
            rooms.clear();
            nextMessageId = 1;
            return false;
        }
        db = std::move(opened);
        return true;
    }

    std::vector<std::shared_ptr<Connection>> connectionsOf(std::int64_t userId) const {
        std::lock_guard lock(m);
        std::vector<std::shared_ptr<Connection>> out;
        // A userId of 0 selects every connection.
        for (const auto& c : connections)
            if (userId == 0 || c->userId == userId) out.push_back(c);
        return out;
    }

    std::optional<ForcedResult> takeForced(std::uint32_t command) {
        std::lock_guard lock(m);
        auto it = forced.find(command);
        if (it == forced.end() || it->second.empty()) return std::nullopt;
        ForcedResult f = it->second.front();
        // A result with times 2 is returned by the first call and left at 1, then returned and
        // removed by the second.
        if (f.times > 0 && --it->second.front().times <= 0) it->second.pop_front();
        return f;
    }

    // Stores a message and pushes it to every other connection joined to its room.
    // Pushes leave in id order: one message is published at a time.
    // nullopt when the message could not be kept (nothing is pushed then).
    std::optional<StoredMessage> publish(const RoomKey& key, std::int64_t from, std::uint8_t type, std::string content,
                                         std::string time, std::int32_t userData, const Connection* except,
                                         const std::function<void(const StoredMessage&)>& beforePush = {}) {
        std::lock_guard order(publishing);
        StoredMessage stored;
        std::vector<std::shared_ptr<Connection>> targets;
        {
            // Targets are chosen under m, but written outside it, so a slow socket does not hold
            // m.
            std::lock_guard lock(m);
            auto kept = store(key, from, type, std::move(content), std::move(time), userData);
            if (!kept) return std::nullopt;
            stored = std::move(*kept);
            for (const auto& other : connections)
                if (other.get() != except && other->joined && other->room == key) targets.push_back(other);
        }
        // Runs before any push, so the sender's own reply, written here by kSend, goes out before
        // the others see the message.
        if (beforePush) beforePush(stored);
        Packer push;
        // A push carries a count of 1 and then the record.
        push.i32(1);
        packRecord(push, stored, true);
        const std::string pushed = packet(kMessagePush, push.bytes());
        for (const auto& t : targets) t->write(pushed);
        return stored;
    }

    void serve(TcpServer::Connection& link);
    // Handles one request; false closes the connection.
    bool handle(Connection& c, std::uint32_t command, std::string_view body);
};

ChatServer::ChatServer(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

ChatServer::~ChatServer() { stop(); }

int ChatServer::start(int port) { return impl_->openDatabase() ? impl_->tcp.start(port) : -1; }

void ChatServer::stop() { impl_->tcp.stop(); }

int ChatServer::port() const { return impl_->tcp.port(); }

void ChatServer::Impl::serve(TcpServer::Connection& link) {
    // The connection is listed before its first read, so pushes and dropConnections can reach it
    // at once. It is removed when the loop ends.
    auto c = std::make_shared<Connection>(link);
    {
        std::lock_guard lock(m);
        connections.push_back(c);
    }
    std::string body;
    for (;;) {
        unsigned char header[12];
        // Any short read, bad magic, oversized length or false from handle ends the loop and hangs
        // up.
        if (!readAll(c->fd, header, sizeof header)) break;
        const std::uint32_t magic = le32(header), command = le32(header + 4), length = le32(header + 8);
        // Lengths are bounded before anything is allocated for them.
        if (magic != kMagic || length > kMaxBody) break;
        body.resize(length);
        if (length > 0 && !readAll(c->fd, body.data(), length)) break;
        {
            std::lock_guard lock(m);
            received.push_back(command);
            // Kept for what tests check on the wire; message bodies would only grow it.
            if (command == kLogin || command == kJoin || command == kJoinPublic) requests.push_back({command, body});
        }
        if (options.log) std::fprintf(stderr, "chat: command 0x%08X, %u body bytes\n", command, length);
        if (!handle(*c, command, body)) break;
    }
    c->close();
    std::lock_guard lock(m);
    connections.erase(std::remove(connections.begin(), connections.end(), c), connections.end());
}

// Requests that are malformed at the field level return false and close the connection. Refusals
// are written as failure replies and keep it open.
bool ChatServer::Impl::handle(Connection& c, std::uint32_t command, std::string_view body) {
    const std::uint32_t reply = replyFor(command);
    if (reply == 0) return false;  // not a request of this protocol
    if (command == kHeartbeat) {
        // With heartbeats switched off, nothing is written, but the connection stays open.
        if (!answerHeartbeats) return true;
        return c.write(packet(kHeartbeatReply, {}));
    }
    // Scripted results are taken before any parsing or login check, so they answer even malformed
    // or signed-out requests of that command.
    if (auto f = takeForced(command)) return c.write(failureReply(command, f->result, f->alert, body));

    auto fail = [&](std::int32_t result, std::string_view alert) {
        return c.write(failureReply(command, result, alert, body));
    };
    Reader r(body);

    if (command == kLogin) {
        std::string token;
        std::int32_t claimed = 0;
        if (!r.counted(&token) || !r.i32(&claimed)) return false;
        const auto user = options.tokenUser ? options.tokenUser(token) : std::nullopt;
        // A broadcast login carries 0; otherwise the id must be the token's. An
        // unknown or expired token fails the authentication: 201.
        if (!user || (claimed != 0 && claimed != *user)) return fail(kAuthenticationFailed, "登录认证失败");
        {
            std::lock_guard lock(m);
            c.userId = *user;
            c.token = token;
            // Logging in again clears the join, so the client must join again before sending.
            c.joined = false;
        }
        return c.write(packet(kLoginReply, replyResult(200, {})));
    }

    if (command == kPicture) {
        // The viewer's own short connection: the token stands in for a login.
        std::string token;
        std::int32_t crType = 0, crId = 0, messageId = 0, userId = 0;
        // Body: the counted token, then crType, room id, message id and user id.
        if (!r.counted(&token) || !r.i32(&crType) || !r.i32(&crId) || !r.i32(&messageId) || !r.i32(&userId))
            return false;
        const auto user = options.tokenUser ? options.tokenUser(token) : std::nullopt;
        if (!user || *user != userId) return fail(401, "登录失败，请重新登录");
        const RoomKey key = crType == 1 ? privateKey(*user, crId) : RoomKey{crType, crId, 0};
        std::string bytes;
        bool found = false;
        {
            std::lock_guard lock(m);
            auto room = rooms.find(key);
            // Only a member of the chat gets its pictures.
            const bool member =
                room != rooms.end() && (crType == 1 ? crId != *user : room->second.members.count(*user) > 0);
            if (member)
                for (const auto& msg : room->second.messages)
                    if (msg.id == messageId && msg.type == 1) {
                        bytes = msg.content;
                        found = true;
                    }
        }
        if (!found) return fail(404, "图片不存在");
        Packer p;
        // Reply: result, the message id, a zero byte, then the counted picture bytes.
        p.raw(replyResult(200, {})).i32(messageId).u8(0).str32(bytes);
        return c.write(packet(kPictureReply, p.bytes()));
    }

    std::int64_t me = 0;
    bool joined = false;
    {
        std::lock_guard lock(m);
        me = c.userId;
        joined = c.joined;
    }
    // Every remaining request needs a login, and send, older and by-time also need a joined room.
    if (me == 0) return fail(403, "请先登录");
    const bool needsRoom = command == kSend || command == kOlder || command == kRecordsByTime;
    if (needsRoom && !joined) return fail(404, "未加入聊天");

    if (command == kJoin || command == kJoinPublic) {
        // kJoin carries crType, room id, list version, last id and userData. kJoinPublic carries
        // room id, last id, user id and userData, with crType fixed at 2. The client's version is
        // read but not compared.
        std::int32_t crType = 2, roomId = 0, version = 0, lastId = 0, userId = 0, userData = -1;
        bool ok = command == kJoin
                      ? r.i32(&crType) && r.i32(&roomId) && r.i32(&version) && r.i32(&lastId) && r.i32(&userData)
                      : r.i32(&roomId) && r.i32(&lastId) && r.i32(&userId) && r.i32(&userData);
        if (!ok) return false;
        if (command == kJoinPublic && userId != me) return fail(403, "用户不符");
        RoomKey key{crType, roomId, 0};
        if (crType == 1) {
            // The partner must not be the user, and member() must know them.
            if (roomId == me || !member(roomId)) return fail(404, "聊天对象不存在");
            key = privateKey(me, roomId);
        }
        Packer p;
        p.raw(replyResult(200, {}));
        std::vector<StoredMessage> history;
        std::vector<std::int64_t> memberIds;
        std::int32_t listVersion = 0;
        bool kept = true;
        {
            std::lock_guard lock(m);
            Room& room = rooms[key];
            const auto members = room.members;
            const auto listVersionBefore = room.userListVersion;
            // A private room's members become exactly the pair. A new member raises the version: a
            // fresh public room joined by user 5 goes from members {} and version 1 to {5} and
            // version 2.
            if (crType == 1) room.members = {key.a, key.b};
            if (room.members.insert(me).second) ++room.userListVersion;
            // A failed write restores the members and the version, so memory and the database
            // still agree, and the join is refused.
            if (room.members != members && !keepRoom(key, room)) {
                logFailure("a room's members");
                room.members = members;
                room.userListVersion = listVersionBefore;
                kept = false;
            }
        }
        if (!kept) return fail(500, "加入聊天失败");
        {
            // Taken again after the write, so the history includes messages stored in between.
            std::lock_guard lock(m);
            Room& room = rooms[key];
            listVersion = room.userListVersion;
            memberIds.assign(room.members.begin(), room.members.end());
            // Newer than what the client holds, at most the newest joinHistory.
            for (const auto& msg : room.messages)
                if (msg.id > lastId) history.push_back(msg);
            // A negative joinHistory sends no history. With 30 newer messages and joinHistory 20,
            // the newest 20 go.
            const std::size_t keep = std::size_t(std::max(0, options.joinHistory));
            if (history.size() > keep) history.erase(history.begin(), history.end() - std::ptrdiff_t(keep));
            c.joined = true;
            c.room = key;
            c.userData = userData;
        }
        if (command == kJoin) {
            // Ids that member() does not know are left out, and the count reflects only those
            // written. Each entry carries a length that counts itself.
            std::vector<Member> members;
            for (auto id : memberIds)
                if (auto mm = member(id)) members.push_back(*mm);
            p.i32(listVersion).i32(std::int64_t(members.size()));
            for (const auto& mm : members) {
                Packer u;
                u.i32(mm.userId).i32(mm.userType).i32(mm.headId).str32(mm.nick).u8(mm.manager ? 1 : 0);
                p.i32(std::int64_t(u.size()) + 4).raw(u.bytes());
            }
        }
        // fromBack keeps the newest messages when the history is too large for one body.
        packList(p, std::move(history), true);
        return c.write(packet(reply, p.bytes()));
    }

    // The rest work on the joined room.
    if (command == kSend) {
        std::int32_t seq = 0, trailer = 0;
        std::uint8_t type = 0;
        std::string content;
        // Body: seq, a type of at most 3, the counted content and a trailing i32 that is read but
        // not used. Any violation closes the connection.
        if (!r.i32(&seq) || !r.u8(&type) || type > 3 || !r.counted(&content) || !r.i32(&trailer)) return false;
        if (content.size() > kMaxContent) return fail(413, "内容过大");
        RoomKey key;
        std::int32_t userData = -1;
        {
            std::lock_guard lock(m);
            key = c.room;
            userData = c.userData;
        }
        bool ok = true;
        // The sender is passed as except, so it gets its reply but not a push of its own message.
        // ok reports whether that reply was written.
        const auto sent =
            publish(key, me, type, std::move(content), {}, userData, &c, [&](const StoredMessage& stored) {
                Packer p;
                p.raw(replyResult(200, {})).i32(stored.id).i32(seq);
                ok = c.write(packet(kSendReply, p.bytes()));
            });
        if (!sent) return fail(500, "消息发送失败");
        return ok;
    }

    if (command == kOlder) {
        std::int32_t firstId = 0, wanted = 0, userData = 0;
        if (!r.i32(&firstId) || !r.i32(&wanted) || !r.i32(&userData)) return false;
        // At most 100 messages are returned; a negative count gives none.
        wanted = std::clamp(wanted, 0, 100);
        std::vector<StoredMessage> older;
        {
            std::lock_guard lock(m);
            const auto& msgs = rooms[c.room].messages;
            // Newest first, all older than the oldest the client holds.
            for (auto it = msgs.rbegin(); it != msgs.rend() && std::int32_t(older.size()) < wanted; ++it)
                if (it->id < firstId) older.push_back(*it);
        }
        Packer p;
        p.raw(replyResult(200, {}));
        packList(p, std::move(older), false);
        return c.write(packet(reply, p.bytes()));
    }

    if (command == kRecordsByTime) {
        // Two raw time texts without counts: the body splits in halves.
        const std::string_view all = r.rest();
        // A 38-byte body splits into two 19-byte texts. An odd length is refused.
        const std::string begin = timeDigits(all.substr(0, all.size() / 2));
        const std::string end = timeDigits(all.substr(all.size() / 2));
        if (all.size() % 2 != 0 || begin.empty() || end.empty()) return fail(400, "时间格式错误");
        std::vector<StoredMessage> found;
        {
            std::lock_guard lock(m);
            for (const auto& msg : rooms[c.room].messages) {
                const std::string t = timeDigits(msg.time);
                // Fourteen-digit strings compare in time order. Both bounds are inclusive, and a
                // message whose time does not parse gives "" and is left out.
                if (t >= begin && t <= end) found.push_back(msg);
            }
        }
        Packer p;
        p.raw(replyResult(200, {}));
        packList(p, std::move(found), false);
        return c.write(packet(reply, p.bytes()));
    }

    if (command == kPrivateList) {
        // Every private chat of the user, the newest conversation first.
        std::vector<std::pair<std::int64_t, StoredMessage>> latest;
        {
            std::lock_guard lock(m);
            for (const auto& [key, room] : rooms) {
                // Only private rooms of the user that hold at least one message are listed.
                if (key.crType != 1 || (key.a != me && key.b != me) || room.messages.empty()) continue;
                latest.emplace_back(key.a == me ? key.b : key.a, room.messages.back());
            }
        }
        // Ids rise with each message, so sorting by the last id puts the newest conversation
        // first.
        std::sort(latest.begin(), latest.end(), [](const auto& x, const auto& y) { return x.second.id > y.second.id; });
        Packer p;
        p.raw(replyResult(200, {}));
        // Each item costs 8 bytes for its type and partner on top of recordSize, whose 4 length
        // bytes become the item's own length.
        std::size_t total = p.size() + 4, fit = 0;
        for (; fit < latest.size() && total + 8 + recordSize(latest[fit].second) <= kMaxBody; ++fit)
            total += 8 + recordSize(latest[fit].second);
        latest.resize(fit);
        p.i32(std::int64_t(latest.size()));
        for (const auto& [partner, msg] : latest) {
            Packer item;
            item.i32(1).i32(partner);
            packRecord(item, msg, false);
            p.i32(std::int64_t(item.size()) + 4).raw(item.bytes());
        }
        return c.write(packet(reply, p.bytes()));
    }
    return false;
}

std::int64_t ChatServer::addPrivateMessage(std::int64_t from, std::int64_t to, std::uint8_t type, std::string content,
                                           std::string time) {
    // The pair is made the members before publishing, so the room has its members even before
    // anyone joins. Returns 0 when the message could not be kept.
    const RoomKey key = privateKey(from, to);
    {
        std::lock_guard lock(impl_->m);
        impl_->rooms[key].members = {key.a, key.b};
    }
    const auto stored = impl_->publish(key, from, type, std::move(content), std::move(time), -1, nullptr);
    return stored ? stored->id : 0;
}

std::int64_t ChatServer::addRoomMessage(std::int32_t crType, std::int64_t roomId, std::int64_t from, std::uint8_t type,
                                        std::string content, std::string time) {
    // Unlike private messages, this leaves the room's members as they are.
    const auto stored =
        impl_->publish(RoomKey{crType, roomId, 0}, from, type, std::move(content), std::move(time), -1, nullptr);
    return stored ? stored->id : 0;
}

void ChatServer::memberRenamed(std::int64_t userId, const std::string& nick) {
    auto& d = *impl_;
    // In order with the message pushes: what the user says next comes after.
    std::lock_guard order(d.publishing);
    std::vector<std::pair<std::shared_ptr<Connection>, std::int32_t>> targets;
    {
        std::lock_guard lock(d.m);
        for (auto& [key, room] : d.rooms) {
            if (!room.members.count(userId)) continue;
            ++room.userListVersion;
            // A failed write is only logged, and the raised version is still pushed.
            if (!d.keepRoom(key, room)) d.logFailure("a room's member list version");
            for (const auto& c : d.connections)
                if (c->joined && c->room == key) targets.emplace_back(c, room.userListVersion);
        }
    }
    for (const auto& [c, version] : targets) {
        Packer p;
        // Push body: the room's new version, the user id and the counted nick.
        p.i32(version).i32(userId).str32(nick);
        c->write(packet(kNickNameChanged, p.bytes()));
    }
}

std::vector<ChatServer::StoredMessage> ChatServer::privateMessages(std::int64_t a, std::int64_t b) const {
    std::lock_guard lock(impl_->m);
    auto it = impl_->rooms.find(privateKey(a, b));
    return it == impl_->rooms.end() ? std::vector<StoredMessage>{} : it->second.messages;
}

std::vector<ChatServer::StoredMessage> ChatServer::roomMessages(std::int32_t crType, std::int64_t roomId) const {
    std::lock_guard lock(impl_->m);
    auto it = impl_->rooms.find(RoomKey{crType, roomId, 0});
    return it == impl_->rooms.end() ? std::vector<StoredMessage>{} : it->second.messages;
}

void ChatServer::forceResult(std::uint32_t requestCommand, std::int32_t result, std::string alert, int times) {
    std::lock_guard lock(impl_->m);
    impl_->forced[requestCommand].push_back({result, std::move(alert), times});
}

void ChatServer::setAnswerHeartbeats(bool answer) { impl_->answerHeartbeats = answer; }

void ChatServer::dropConnections(std::int64_t userId) {
    // Each connection's serve loop then ends and removes it from the list.
    for (const auto& c : impl_->connectionsOf(userId)) c->close();
}

void ChatServer::sendMalformed(std::int64_t userId, Malformed kind) {
    Packer p;
    switch (kind) {
        case Malformed::BadMagic:
            // Wrong magic with a 4-byte body. The next three kinds announce lengths past kMaxBody,
            // with the top bit set, or zero, and send no body.
            p.i32(0x12345678).i32(kMessagePush).i32(4).i32(0);
            break;
        case Malformed::Oversized:
            p.i32(kMagic).i32(kMessagePush).i32(kMaxBody + 1);
            break;
        case Malformed::TopBitLength:
            p.i32(kMagic).i32(kMessagePush).i32(0x80000004u);
            break;
        case Malformed::EmptyBody:
            p.i32(kMagic).i32(kMessagePush).i32(0);
            break;
        case Malformed::UnknownCommand:
            // An unknown command with a 4-byte body.
            p.i32(kMagic).i32(0x2000FFFFu).i32(4).i32(0);
            break;
        case Malformed::RecordPastEnd: {
            // Count 1, then a record claiming far more bytes than follow.
            Packer body;
            body.i32(1).i32(4096).raw("2026-01-01 00:00:00").i32(1);
            p.raw(packet(kMessagePush, body.bytes()));
            break;
        }
    }
    // Sent as raw bytes, with no further framing.
    sendRaw(userId, p.bytes());
}

std::string ChatServer::fuzzedPacket(Fuzz kind, std::uint32_t seed) {
    // The same kind and seed always give the same bytes.
    std::mt19937 rng(seed);
    auto pick = [&](std::uint32_t n) { return std::uint32_t(rng() % n); };
    if (kind == Fuzz::Random) {
        // Random bytes; half the time behind a real magic so the rest of the
        // header is what gets tested.
        std::string b;
        // From 1 to 80 bytes, and only those of at least 12 bytes can get the real magic.
        const std::size_t n = 1 + pick(80);
        for (std::size_t i = 0; i < n; ++i) b.push_back(char(rng()));
        if (pick(2) == 0 && b.size() >= 12) {
            Packer m;
            m.i32(kMagic);
            b.replace(0, 4, m.bytes());
        }
        return b;
    }
    // A packet the client knows, then a few bytes changed.
    static constexpr std::uint32_t kPushes[] = {kMessagePush, 0x20000010u,      0x20000011u,      0x20000007u,
                                                kLoginReply,  kJoinReply,       kJoinPublicReply, kSendReply,
                                                kOlderReply,  kPrivateListReply};
    // A valid body is built for the chosen command before any bytes are changed.
    const std::uint32_t command = kPushes[pick(std::size(kPushes))];
    StoredMessage msg;
    msg.id = 1 + pick(1000);
    msg.time = "2026-01-01 08:00:00";
    msg.sender = 1 + pick(5);
    msg.type = std::uint8_t(pick(4));
    msg.content.assign(pick(2) == 0 ? 8 : 150, char('a' + pick(26)));
    Packer body;
    switch (command) {
        case kMessagePush:
            body.i32(1);
            packRecord(body, msg, true);
            break;
        case 0x20000010u:
            body.i32(2).i32(msg.sender).i32(3);
            break;
        case 0x20000011u:
            body.i32(2).i32(msg.sender).str32("新名字");
            break;
        case 0x20000007u:
            body.raw(msg.time).u8(0).str32("通知");
            break;
        case kLoginReply:
            body.raw(replyResult(pick(2) ? 200 : 500, {}));
            break;
        case kJoinReply:
            body.raw(replyResult(200, {})).i32(1).i32(1);
            {
                Packer u;
                u.i32(msg.sender).i32(0).i32(1).str32("成员").u8(0);
                body.i32(std::int64_t(u.size()) + 4).raw(u.bytes());
            }
            body.i32(1);
            packRecord(body, msg, true);
            break;
        case kJoinPublicReply:
            body.raw(replyResult(200, {})).i32(1);
            packRecord(body, msg, true);
            break;
        case kSendReply:
            body.raw(replyResult(200, {})).i32(msg.id).i32(1 + pick(3));
            break;
        case kOlderReply:
            body.raw(replyResult(200, {})).i32(1);
            packRecord(body, msg, true);
            break;
        default: {
            Packer item;
            item.i32(1).i32(msg.sender);
            packRecord(item, msg, false);
            body.raw(replyResult(200, {})).i32(1).i32(std::int64_t(item.size()) + 4).raw(item.bytes());
        }
    }
    std::string b = packet(command, body.bytes());
    const std::uint32_t changes = 1 + pick(4);
    for (std::uint32_t i = 0; i < changes; ++i) {
        // Mostly inside the body, sometimes the header's length or command.
        const std::size_t at = pick(4) == 0 ? 4 + pick(8) : 12 + pick(std::uint32_t(b.size() - 12));
        b[at] = char(pick(3) == 0 ? 0xff : rng());
    }
    // One packet in five keeps the header and only part of the body, which may be none of it.
    if (pick(5) == 0) b.resize(12 + pick(std::uint32_t(b.size() - 12)));  // cut short
    return b;
}

void ChatServer::sendRaw(std::int64_t userId, std::string bytes) {
    for (const auto& c : impl_->connectionsOf(userId))
        if (userId == 0 || c->userId == userId) c->write(bytes);
}

// Scripts are reset, but received commands and requests are kept, as clearReceived handles those.
void ChatServer::clearScripts() {
    std::lock_guard lock(impl_->m);
    impl_->forced.clear();
    impl_->answerHeartbeats = true;
}

std::vector<std::uint32_t> ChatServer::receivedCommands() const {
    std::lock_guard lock(impl_->m);
    return impl_->received;
}

void ChatServer::clearReceived() {
    std::lock_guard lock(impl_->m);
    impl_->received.clear();
    impl_->requests.clear();
}

std::vector<ChatServer::Request> ChatServer::receivedRequests() const {
    std::lock_guard lock(impl_->m);
    return impl_->requests;
}

int ChatServer::connectionCount() const {
    std::lock_guard lock(impl_->m);
    return int(impl_->connections.size());
}

}  // namespace testbed
