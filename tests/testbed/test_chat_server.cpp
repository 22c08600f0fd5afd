// The testbed's chat server, driven by a plain blocking-socket client that packs
// and reads the wire format on its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/http/Http.h"
#include "testbed/ChatServer.h"
#include "testbed/School.h"
#include "tests/testbed/ChatWireClient.h"
#include "tests/testbed/TestbedProcess.h"

using testbed::ChatServer;
using namespace std::chrono_literals;
namespace http = platform::http;

namespace {

using namespace chattest;

// Starts a ChatServer with port 0 and reaches it on the port that start returns, with three fixed
// tokens for users 1 to 3 and a fixed clock. Each test drives the server through the blocking
// Client, logging in, joining private chats or broadcast rooms, and reading replies and pushes.
// Bodies are walked with at32 at byte offsets past the result fields. The server's test hooks add
// messages, force results, drop connections, rename members or send malformed packets, to script
// cases a real peer would not produce. nothingPending checks that a client received nothing
// unexpected, and the last test starts the whole program and logs in with the token that its
// sign-in returns.
class ChatServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ChatServer::Options o;
        // Only tok1, tok2 and tok3 are known, and they map to users 1, 2 and 3; any other token
        // gives nullopt. std::less<> lets find take the string_view without building a string.
        o.tokenUser = [](std::string_view t) -> std::optional<std::int64_t> {
            static const std::map<std::string, std::int64_t, std::less<>> tokens = {
                {"tok1", 1}, {"tok2", 2}, {"tok3", 3}};
            auto it = tokens.find(t);
            if (it == tokens.end()) return std::nullopt;
            return it->second;
        };
        // A fixed clock, so the time in a push can be compared exactly.
        o.now = [] { return std::string("2026-12-12 08:00:00"); };
        server_ = std::make_unique<ChatServer>(o);
        port_ = server_->start(0);
        ASSERT_GT(port_, 0);
    }
    // This uses EXPECT rather than ASSERT because gtest's ASSERT only works in functions that
    // return void. A failed login is therefore reported, but the client is still returned.
    std::unique_ptr<Client> loggedIn(std::string_view token, std::int32_t userId) {
        auto c = std::make_unique<Client>(port_);
        EXPECT_TRUE(c->connected());
        EXPECT_EQ(c->login(token, userId), 200);
        return c;
    }
    // True once the server answers a heartbeat with nothing else before it.
    static bool nothingPending(Client& c) {
        // Replies come back in order, so if the heartbeat reply is the first thing read, no push
        // or reply was queued before it. A missing reply ends the read and gives false.
        c.send(kHeartbeat);
        auto p = c.read();
        return p && p->command == kHeartbeatReply;
    }

    std::unique_ptr<ChatServer> server_;
    int port_ = 0;
};

TEST_F(ChatServerTest, LoginChecksTheTokenAndTheUserId) {
    struct Case {
        const char* token;
        std::int32_t userId;
        bool ok;
    } cases[] = {
        {"tok1", 1, true},   // private chat login
        {"tok1", 0, true},   // broadcast login carries 0
        {"nope", 1, false},  // unknown token
        {"", 0, false},      // empty token: the four zero bytes alone
        {"tok1", 2, false},  // someone else's id
    };
    // Each case gets a fresh connection, so a refused login cannot affect the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.token) + "/" + std::to_string(c.userId));
        Client client(port_);
        client.send(kLogin, Bytes().str32(c.token).i32(c.userId));
        auto p = client.read();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->command, kLoginReply);
        EXPECT_EQ(p->result() == 200, c.ok);
        if (c.ok) {
            EXPECT_EQ(p->body.size(), 8u);  // result and an empty alert
        } else {
            // The protocol's authentication failure: the app tells the user to sign in again.
            EXPECT_EQ(p->result(), 201);
            EXPECT_FALSE(p->alert().empty());
            // Still not logged in: a join is refused.
            auto join = client.join(1, 2);
            EXPECT_NE(join.result(), 200);
        }
    }
}

TEST_F(ChatServerTest, HeartbeatIsAnsweredWithAnEmptyReplyAndCanBeSilenced) {
    auto c = loggedIn("tok1", 1);
    c->send(kHeartbeat);
    auto p = c->read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->magic, kMagic);
    EXPECT_EQ(p->command, kHeartbeatReply);
    EXPECT_EQ(p->length, 0u);

    // With heartbeats silenced, the next packet read must be the login reply sent after the
    // heartbeat. Turning them back on and checking nothingPending shows that no late heartbeat
    // reply was left queued.
    server_->setAnswerHeartbeats(false);
    c->send(kHeartbeat);
    c->send(kLogin, Bytes().str32("tok1").i32(1));
    p = c->read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->command, kLoginReply);  // the heartbeat went unanswered
    server_->setAnswerHeartbeats(true);
    EXPECT_TRUE(nothingPending(*c));
}

TEST_F(ChatServerTest, PrivateJoinListsBothMembersAndTheNewestHistory) {
    std::vector<std::int64_t> ids;
    // Even i is sent by 2 to 1 and odd i by 1 to 2, so the newest message, i = 24, comes from user
    // 2.
    for (int i = 0; i < 25; ++i)
        ids.push_back(server_->addPrivateMessage(i % 2 ? 1 : 2, i % 2 ? 2 : 1, 0, "m" + std::to_string(i)));
    auto c = loggedIn("tok1", 1);
    Packet join = c->join(1, 2);
    ASSERT_EQ(join.result(), 200);
    // The member list follows the result fields as a version and a count. Each member record
    // starts with its own 32-bit length, has the user id at +4, the nick length at +16 and the
    // nick at +20, and is 20 + nick + 1 bytes long.
    std::size_t off = join.fields();
    off += 4;  // userListVersion
    ASSERT_EQ(at32(join.body, off), 2);
    std::vector<std::int32_t> members;
    std::size_t p = off + 4;
    for (int i = 0; i < 2; ++i) {
        members.push_back(at32(join.body, p + 4));
        const auto nickLen = std::size_t(at32(join.body, p + 16));
        EXPECT_EQ(join.body.substr(p + 20, nickLen), "用户" + std::to_string(members.back()));
        EXPECT_EQ(at32(join.body, p), std::int32_t(20 + nickLen + 1));
        p += std::size_t(at32(join.body, p));
    }
    EXPECT_EQ(members, (std::vector<std::int32_t>{1, 2}));
    const auto history = readRecords(join.body, p);
    // 20 of the 25 messages are returned, so they run from ids[5] to ids[24].
    ASSERT_EQ(history.size(), 20u);  // the newest, oldest first
    EXPECT_EQ(history.front().messageId, ids[5]);
    EXPECT_EQ(history.back().messageId, ids[24]);
    EXPECT_EQ(history.back().content, "m24");
    EXPECT_EQ(history.back().userId, 2);

    // Older than the oldest held: ten at most, newest first.
    c->send(kOlder, Bytes().i32(std::int32_t(ids[5])).i32(10).i32(-1));
    auto older = c->read();
    ASSERT_TRUE(older);
    EXPECT_EQ(older->command, kOlderReply);
    EXPECT_EQ(idsOf(readRecords(older->body, older->fields())),
              (std::vector<std::int32_t>{std::int32_t(ids[4]), std::int32_t(ids[3]), std::int32_t(ids[2]),
                                         std::int32_t(ids[1]), std::int32_t(ids[0])}));

    // A join that already holds messages gets only the newer ones.
    Packet again = c->join(1, 2, std::int32_t(ids[22]));
    // Skips the version and the count (8 bytes) and then both member records by their own lengths
    // to reach the history.
    std::size_t q = again.fields() + 8;
    for (int i = 0; i < 2; ++i) q += std::size_t(at32(again.body, q));
    EXPECT_EQ(idsOf(readRecords(again.body, q)),
              (std::vector<std::int32_t>{std::int32_t(ids[23]), std::int32_t(ids[24])}));

    // No chat with oneself.
    EXPECT_NE(c->join(1, 1).result(), 200);
}

TEST_F(ChatServerTest, SendRepliesWithTheSeqAndPushesToTheOtherMemberOnly) {
    auto a = loggedIn("tok1", 1);
    auto b = loggedIn("tok2", 2);
    auto other = loggedIn("tok3", 3);
    // The 42 given at join comes back as the userData of the push that b receives for a's message.
    ASSERT_EQ(a->join(1, 2, 0, 42).result(), 200);
    ASSERT_EQ(b->join(1, 1).result(), 200);
    ASSERT_EQ(other->join(1, 1).result(), 200);  // a private chat of 3 and 1

    a->sendText(7, "你好");
    auto reply = a->read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->command, kSendReply);
    EXPECT_EQ(reply->result(), 200);
    // After the result fields, the send reply carries the new message id and then the seq that was
    // sent, here 7.
    const auto id = at32(reply->body, reply->fields());
    EXPECT_GT(id, 0);
    EXPECT_EQ(at32(reply->body, reply->fields() + 4), 7);

    auto push = b->read();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->command, kPush);
    const auto records = readRecords(push->body, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].messageId, id);
    EXPECT_EQ(records[0].userId, 1);
    EXPECT_EQ(records[0].content, "你好");
    EXPECT_EQ(records[0].time, "2026-12-12 08:00:00");
    EXPECT_EQ(records[0].userData, 42);

    // Neither the sender nor a chat elsewhere gets the push.
    EXPECT_TRUE(nothingPending(*a));
    EXPECT_TRUE(nothingPending(*other));
    ASSERT_EQ(server_->privateMessages(1, 2).size(), 1u);

    // A message put in by the test reaches both members online.
    const auto added = server_->addPrivateMessage(2, 1, 0, "from the server");
    for (Client* member : {a.get(), b.get()}) {
        auto p = member->read();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->command, kPush);
        EXPECT_EQ(readRecords(p->body, 0).at(0).messageId, added);
    }
    EXPECT_TRUE(nothingPending(*other));
}

TEST_F(ChatServerTest, BroadcastRoomTakesALoginWithZeroAndPushesToEveryMember) {
    // Room 9 already holds one message before anyone joins, so the first joiner's history has
    // exactly that one.
    server_->addRoomMessage(2, 9, 3, 0, "earlier");
    auto a = loggedIn("tok1", 0);
    auto b = loggedIn("tok2", 0);
    auto c = loggedIn("tok3", 0);
    Packet ja = a->joinPublic(9, 1);
    ASSERT_EQ(ja.result(), 200);
    const auto history = readRecords(ja.body, ja.fields());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].content, "earlier");
    ASSERT_EQ(b->joinPublic(9, 2).result(), 200);
    ASSERT_EQ(c->joinPublic(9, 3).result(), 200);
    // The second argument of joinPublic must match the user behind the login token, and tok3 is
    // user 3.
    EXPECT_NE(c->joinPublic(9, 1).result(), 200);  // not the token's user

    // A raw send with seq 1, type byte 1, 300 bytes of content and a trailing -1. The sender gets
    // the reply, and each of the other room members gets a push of type 1.
    a->send(kSend, Bytes().i32(1).u8(1).str32(std::string(300, 'j')).i32(-1));
    ASSERT_EQ(a->read()->result(), 200);
    for (Client* member : {b.get(), c.get()}) {
        auto push = member->read();
        ASSERT_TRUE(push);
        ASSERT_EQ(push->command, kPush);
        const auto r = readRecords(push->body, 0);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].type, 1);
        EXPECT_EQ(r[0].content.size(), 300u);
    }
}

TEST_F(ChatServerTest, ARenamedMemberReachesEveryRoomTheyAreInWithARaisedListVersion) {
    auto partner = loggedIn("tok1", 1);
    auto self = loggedIn("tok2", 0);
    auto listener = loggedIn("tok3", 0);
    auto elsewhere = loggedIn("tok3", 3);
    Packet privateJoin = partner->join(1, 2);  // the private chat of 1 and 2
    ASSERT_EQ(privateJoin.result(), 200);
    // The list version is the first field after the result fields of the join reply.
    const std::int32_t privateVersion = at32(privateJoin.body, privateJoin.fields());
    ASSERT_EQ(self->joinPublic(9, 2).result(), 200);
    ASSERT_EQ(listener->joinPublic(9, 3).result(), 200);
    ASSERT_EQ(elsewhere->join(1, 1).result(), 200);  // 3 and 1: not a room of 2

    // User 2 is in private chat 1 and 2 (partner) and in room 9 (self and listener), but not in
    // chat 3 and 1 (elsewhere).
    server_->memberRenamed(2, "新名字");
    // The rename push carries the list version at 0, the renamed user id at 4, the nick length at
    // 8 and the nick from 12. Anything else read first gives nullopt.
    auto nickPush = [](Client& c) -> std::optional<std::pair<std::int32_t, std::string>> {
        auto p = c.read();
        if (!p || p->command != kNickNamePush) return std::nullopt;
        EXPECT_EQ(at32(p->body, 4), 2);
        EXPECT_EQ(p->body.size(), 12 + std::size_t(at32(p->body, 8)));
        return std::pair{at32(p->body, 0), p->body.substr(12)};
    };
    const auto atPartner = nickPush(*partner);
    ASSERT_TRUE(atPartner);
    EXPECT_EQ(*atPartner, std::pair(privateVersion + 1, std::string("新名字")));
    const auto atSelf = nickPush(*self), atListener = nickPush(*listener);
    ASSERT_TRUE(atSelf && atListener);
    EXPECT_EQ(atSelf->first, atListener->first);  // the room's one version
    EXPECT_EQ(atListener->second, "新名字");
    EXPECT_TRUE(nothingPending(*elsewhere));

    // A member joining later is given the raised version.
    Packet again = partner->join(1, 2);
    EXPECT_EQ(at32(again.body, again.fields()), privateVersion + 1);
}

TEST_F(ChatServerTest, PushesFromConcurrentSendersArriveInIdOrder) {
    auto a = loggedIn("tok1", 0);
    auto b = loggedIn("tok2", 0);
    auto reader = loggedIn("tok3", 0);
    ASSERT_EQ(a->joinPublic(5, 1).result(), 200);
    ASSERT_EQ(b->joinPublic(5, 2).result(), 200);
    ASSERT_EQ(reader->joinPublic(5, 3).result(), 200);
    constexpr int kEach = 50;
    // Each sender reads only its own replies; the other's pushes are counted too.
    auto run = [](Client* c) {
        int replies = 0;
        for (int i = 1; i <= kEach; ++i) c->sendText(i, "m");
        while (replies < kEach) {
            auto p = c->read();
            if (!p) return false;
            if (p->command == kSendReply) ++replies;
        }
        return true;
    };
    // Both senders run at once on their own threads while this thread collects the 100 pushes that
    // reach the reader.
    auto fa = std::async(std::launch::async, run, a.get());
    auto fb = std::async(std::launch::async, run, b.get());
    std::vector<std::int32_t> ids;
    while (ids.size() < 2 * kEach) {
        auto p = reader->read();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->command, kPush);
        ids.push_back(readRecords(p->body, 0).at(0).messageId);
    }
    EXPECT_TRUE(fa.get());
    EXPECT_TRUE(fb.get());
    // Sorted with no equal neighbours means the ids arrive strictly increasing, even though the
    // sends interleave.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST_F(ChatServerTest, PrivateListHasTheLatestMessageOfEachChatNewestFirst) {
    // User 1 has two chats: with 2, whose latest message is "from two", and with 3, whose latest
    // is "from three" and was added later. The 2 and 3 message does not involve user 1.
    server_->addPrivateMessage(1, 2, 0, "old");
    server_->addPrivateMessage(2, 1, 0, "from two");
    const auto last = server_->addPrivateMessage(3, 1, 0, "from three");
    server_->addPrivateMessage(2, 3, 0, "not mine");
    auto c = loggedIn("tok1", 1);
    c->send(kPrivateList, Bytes().i32(3).u8(1).i32(-1).u8(1).i32(-1));
    auto p = c->read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->command, kPrivateListReply);
    ASSERT_EQ(p->result(), 200);
    std::size_t off = p->fields();
    ASSERT_EQ(at32(p->body, off), 2);
    off += 4;
    struct Item {
        int crType, target;
        std::string content;
    };
    std::vector<Item> items;
    for (int i = 0; i < 2; ++i) {
        // Each list item starts with its own length, has crType at +4 and the target user at +8,
        // and then the message record at +12.
        const auto r = readRecord(p->body, off + 12);
        items.push_back({at32(p->body, off + 4), at32(p->body, off + 8), r.content});
        if (i == 0) {
            EXPECT_EQ(r.messageId, last);
        }
        off += std::size_t(at32(p->body, off));
    }
    // The item lengths must add up to exactly the body.
    EXPECT_EQ(off, p->body.size());
    EXPECT_EQ(items[0].crType, 1);
    EXPECT_EQ(items[0].target, 3);
    EXPECT_EQ(items[0].content, "from three");
    EXPECT_EQ(items[1].target, 2);
    EXPECT_EQ(items[1].content, "from two");
}

TEST_F(ChatServerTest, RecordsByTimeListTheSpanOldestFirst) {
    // Messages one second outside the span on each side check that both ends are inclusive and
    // that nothing outside them is included.
    server_->addPrivateMessage(1, 2, 0, "before", "2026-12-01 09:59:59");
    server_->addPrivateMessage(1, 2, 0, "start", "2026-12-01 10:00:00");
    server_->addPrivateMessage(2, 1, 0, "end", "2026-12-01 11:00:00");
    server_->addPrivateMessage(1, 2, 0, "after", "2026-12-01 11:00:01");
    auto c = loggedIn("tok1", 1);
    ASSERT_EQ(c->join(1, 2).result(), 200);
    for (const auto& [begin, end] :
         {std::pair{"2026-12-01 10:00:00", "2026-12-01 11:00:00"}, std::pair{"20261201100000", "20261201110000"}}) {
        c->send(kRecordsByTime, Bytes().raw(begin).raw(end));
        auto p = c->read();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->command, kRecordsReply);
        const auto r = readRecords(p->body, p->fields());
        ASSERT_EQ(r.size(), 2u) << begin;
        EXPECT_EQ(r[0].content, "start");
        EXPECT_EQ(r[1].content, "end");
    }
}

TEST_F(ChatServerTest, FullPictureComesOverAShortConnectionToMembersOnly) {
    // Starts with the JPEG start-of-image bytes and is stored with type 1, which is the only kind
    // of message that counts as a picture here.
    const std::string jpeg = "\xff\xd8\xff" + std::string(500, 'p');
    const auto id = server_->addPrivateMessage(2, 1, 1, jpeg);
    const auto text = server_->addPrivateMessage(2, 1, 0, "words");
    struct Case {
        const char* token;
        std::int32_t crId, messageId, userId;
        bool ok;
    } cases[] = {
        {"tok1", 2, std::int32_t(id), 1, true},
        {"tok3", 2, std::int32_t(id), 3, false},    // not in that chat
        {"tok1", 2, std::int32_t(text), 1, false},  // not a picture
        {"tok1", 2, std::int32_t(id), 2, false},    // someone else's token
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.token) + " " + std::to_string(c.messageId));
        // Every case uses a new connection that never logs in, because the token travels inside
        // the picture request.
        Client viewer(port_);
        viewer.send(kPicture, Bytes().str32(c.token).i32(1).i32(c.crId).i32(c.messageId).i32(c.userId));
        auto p = viewer.read();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->result() == 200, c.ok);
        if (!c.ok) continue;
        const std::size_t f = p->fields();
        EXPECT_EQ(at32(p->body, f), c.messageId);
        // After the message id comes one byte, then the 32-bit size at +5, and the picture bytes
        // from +9.
        EXPECT_EQ(std::size_t(at32(p->body, f + 5)), jpeg.size());
        EXPECT_EQ(p->body.substr(f + 9), jpeg);
    }
}

TEST_F(ChatServerTest, ForcedResultAnswersTheNextRequestOfThatCommandOnly) {
    auto a = loggedIn("tok1", 1);
    ASSERT_EQ(a->join(1, 2).result(), 200);
    // The forced 500 answers only the next send. The message is not stored, but the seq is still
    // echoed, and the following send succeeds normally.
    server_->forceResult(kSend, 500, "忙");
    a->sendText(3, "x");
    auto p = a->read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->result(), 500);
    EXPECT_EQ(p->alert(), "忙");
    EXPECT_EQ(at32(p->body, p->fields() + 4), 3);  // the seq comes back
    EXPECT_TRUE(server_->privateMessages(1, 2).empty());
    a->sendText(4, "y");
    p = a->read();
    EXPECT_EQ(p->result(), 200);
    EXPECT_EQ(at32(p->body, p->fields() + 4), 4);

    // The fourth argument makes the forced 201 answer two logins. On the same connection the third
    // login gets through with 200.
    server_->forceResult(kLogin, 201, {}, 2);
    Client b(port_);
    EXPECT_EQ(b.login("tok2", 2), 201);
    EXPECT_EQ(b.login("tok2", 2), 201);
    EXPECT_EQ(b.login("tok2", 2), 200);
}

TEST_F(ChatServerTest, DroppedConnectionIsClosedAndOthersGoOn) {
    auto a = loggedIn("tok1", 1);
    auto b = loggedIn("tok2", 2);
    // Only user 1's connection is closed, and user 2's connection keeps being served.
    server_->dropConnections(1);
    EXPECT_TRUE(a->closedByPeer());
    EXPECT_TRUE(nothingPending(*b));
}

TEST_F(ChatServerTest, MalformedPacketsReachTheClientAsScripted) {
    using M = ChatServer::Malformed;
    struct Case {
        M kind;
        std::uint32_t magic, command, length;
    } cases[] = {
        {M::BadMagic, 0x12345678u, kPush, 4},          {M::Oversized, kMagic, kPush, 0x100001u},
        {M::TopBitLength, kMagic, kPush, 0x80000004u}, {M::EmptyBody, kMagic, kPush, 0},
        {M::UnknownCommand, kMagic, 0x2000FFFFu, 4},   {M::RecordPastEnd, kMagic, kPush, 31},
    };
    // Each kind is judged only by the header fields the client sees. For RecordPastEnd, the body
    // claims one record whose length runs beyond the body.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        auto a = loggedIn("tok1", 1);
        server_->sendMalformed(1, c.kind);
        auto p = a->read(0x100000);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->magic, c.magic);
        EXPECT_EQ(p->command, c.command);
        EXPECT_EQ(p->length, c.length);
        if (c.kind == M::RecordPastEnd) {
            EXPECT_EQ(at32(p->body, 0), 1);
            EXPECT_GT(std::size_t(at32(p->body, 4)), p->body.size());
        }
    }
}

TEST_F(ChatServerTest, MalformedHeaderFromAClientClosesOnlyThatConnection) {
    auto good = loggedIn("tok2", 2);
    const std::string headers[] = {
        Bytes().i32(0x12345678).i32(kHeartbeat).i32(0).b,             // bad magic
        Bytes().i32(kMagic).i32(kSend).i32(0x100001).b,               // over 1 MiB
        Bytes().i32(kMagic).i32(kSend).i32(0xFFFFFFF0u).b,            // top bit set
        Bytes().i32(kMagic).i32(0x1000FFFF).i32(4).i32(0).b,          // unknown command
        Bytes().i32(kMagic).i32(kLogin).i32(6).i32(100).raw("ab").b,  // string past the body
    };
    // Each bad header goes out on its own fresh login, and the server must close that connection
    // while still answering good.
    for (const auto& h : headers) {
        auto bad = loggedIn("tok1", 1);
        bad->sendRaw(h);
        EXPECT_TRUE(bad->closedByPeer());
        EXPECT_TRUE(nothingPending(*good));
    }
    // A body of exactly 1 MiB is still read (and its content refused: its push
    // would not fit in a packet).
    auto big = loggedIn("tok1", 1);
    ASSERT_EQ(big->join(1, 2).result(), 200);
    // The body is 4 bytes of seq, 1 type byte, a 4-byte length, the content and a 4-byte -1. That
    // is 13 + content, so the body comes to exactly 0x100000.
    big->send(kSend, Bytes().i32(1).u8(1).str32(std::string(0x100000 - 13, 'z')).i32(-1));
    auto reply = big->read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->command, kSendReply);
    EXPECT_NE(reply->result(), 200);
    EXPECT_EQ(at32(reply->body, reply->fields() + 4), 1);
}

// Clients refuse bodies over 1 MiB, so big pictures never make a list too long.
TEST_F(ChatServerTest, RepliesWithBigPicturesStayWithinOneMebibyte) {
    std::vector<std::int64_t> ids;
    // Five pictures of 300000 bytes each. Three take 900000 bytes and fit under 1048576, while
    // four would take 1200000.
    for (int i = 0; i < 5; ++i) ids.push_back(server_->addPrivateMessage(2, 1, 1, std::string(300000, char('a' + i))));
    auto c = loggedIn("tok1", 1);
    Packet join = c->join(1, 2);
    ASSERT_EQ(join.result(), 200);
    EXPECT_LE(join.length, 0x100000u);
    std::size_t q = join.fields() + 8;
    for (int i = 0; i < 2; ++i) q += std::size_t(at32(join.body, q));
    // The newest that fit.
    EXPECT_EQ(idsOf(readRecords(join.body, q)),
              (std::vector<std::int32_t>{std::int32_t(ids[2]), std::int32_t(ids[3]), std::int32_t(ids[4])}));

    // Using ids[4] + 1 as the bound means the newest picture is included. Only three fit, although
    // ten were asked for.
    c->send(kOlder, Bytes().i32(std::int32_t(ids[4]) + 1).i32(10).i32(-1));
    auto older = c->read();
    ASSERT_TRUE(older);
    EXPECT_LE(older->length, 0x100000u);
    EXPECT_EQ(idsOf(readRecords(older->body, older->fields())),
              (std::vector<std::int32_t>{std::int32_t(ids[4]), std::int32_t(ids[3]), std::int32_t(ids[2])}));
}

TEST_F(ChatServerTest, RandomRequestBodiesNeverHarmTheServer) {
    auto good = loggedIn("tok2", 2);
    // User 2 waits in chat 2 and 3, away from chat 1 and 2, which the fuzzed requests target.
    ASSERT_EQ(good->join(1, 3).result(), 200);  // away from the fuzzed chat
    const std::uint32_t commands[] = {kLogin, kJoin,        kJoinPublic,    kOlder,
                                      kSend,  kPrivateList, kRecordsByTime, kPicture};
    std::uint32_t seed = 12345;
    // A fixed seed makes the random bodies the same on every run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 150; ++i) {
        auto c = loggedIn("tok1", 1);
        ASSERT_EQ(c->join(1, 2).result(), 200);
        Bytes body;
        // Bodies of 0 to 47 bytes, each byte taken from the top eight bits of the next value.
        const auto n = next() % 48;
        for (std::uint32_t k = 0; k < n; ++k) body.u8(int(next() >> 24));
        c->send(commands[next() % std::size(commands)], body);
        c->send(kHeartbeat);
        // Whatever came back, the heartbeat reply follows it unless the server hung up.
        for (int k = 0; k < 4; ++k) {
            auto p = c->read();
            if (!p || p->command == kHeartbeatReply) break;
        }
    }
    // After 150 random requests, the untouched client is still answered.
    EXPECT_TRUE(nothingPending(*good));
}

TEST_F(ChatServerTest, StopEndsOpenConnections) {
    auto a = loggedIn("tok1", 1);
    server_->stop();
    EXPECT_TRUE(a->closedByPeer());
    // stop also leaves the server with no connections counted.
    EXPECT_EQ(server_->connectionCount(), 0);
}

// The program serves the chat server too, and sign-in hands out its token.
TEST(ChatServerProgram, SignInTokenLogsInToTheChatPortItPrints) {
    TestbedProcess program;
    // The ports the testbed program reports for its app and chat servers; the program's output
    // line is printed if no chat port was found.
    const int app = program.port("app"), chat = program.port("chat");
    ASSERT_GT(chat, 0) << program.line();

    http::Request r;
    r.url = http::makeUrl("http://127.0.0.1:" + std::to_string(app), "Api/Login");
    http::setFormBody(r, {{"ValidationUsername", "admin"}, {"ValidationPassword", "admin888"}});
    r.timeout = 5;
    auto done = std::make_shared<std::promise<http::Response>>();
    auto future = done->get_future();
    r.completion = [done](const http::Response& resp) { done->set_value(resp); };
    r.completionQueue = nullptr;  // this thread waits; the main loop does not run
    http::send(std::move(r));
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const auto reply = http::parseJsonBody(future.get().body, nullptr);
    // The HTTP layer is shut down once the reply is in hand, before the chat login.
    http::shutdown();
    const auto server = reply.get("ChatServer");
    EXPECT_EQ(server.get("Port").int64Value(), chat);
    EXPECT_EQ(server.get("Host").string(), "127.0.0.1");

    const testbed::DemoAccount* admin = nullptr;
    const testbed::DemoAccount* partner = nullptr;
    // Admin is the account named admin, and partner ends up as the last other demo account.
    for (const auto& a : testbed::demoAccounts()) (a.accountName == "admin" ? admin : partner) = &a;
    ASSERT_TRUE(admin && partner);
    {
        Client c(static_cast<int>(chat));
        // A made-up token is refused for the admin's id.
        EXPECT_NE(c.login("not-a-token", std::int32_t(admin->userId)), 200);
    }
    {
        Client c(static_cast<int>(chat));
        ASSERT_EQ(c.login(server.get("Token").string(), std::int32_t(admin->userId)), 200);
        Packet join = c.join(1, std::int32_t(partner->userId));
        ASSERT_EQ(join.result(), 200);
        // Skips the version to reach the member count, as in the fixture tests.
        std::size_t p = join.fields() + 4;
        ASSERT_EQ(at32(join.body, p), 2);
        p += 4;
        std::vector<std::string> nicks;
        for (int i = 0; i < 2; ++i) {
            nicks.push_back(join.body.substr(p + 20, std::size_t(at32(join.body, p + 16))));
            p += std::size_t(at32(join.body, p));
        }
        // The partner's display name must be among the two nicks in the member list.
        EXPECT_NE(std::find(nicks.begin(), nicks.end(), partner->displayName), nicks.end());
    }

    // The program must exit with status 0 when stopped.
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
