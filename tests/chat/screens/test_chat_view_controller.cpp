// The chat client against the testbed's chat server on loopback, timers driven
// by a manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "chat/ChatTables.h"
#include "chat/screens/ChatViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "testbed/ChatServer.h"
#include "tests/support/TempSandbox.h"
#include "ui/ProgressHud.h"

using chat::ChatViewController;
using chat::Message;
using platform::Value;
using testbed::ChatServer;
namespace dispatch = platform::dispatch;
namespace wire = testbed::chatwire;

namespace {

// Drives ChatViewController clients against a loopback ChatServer whose token map turns tok-a,
// tok-b and tok-c into these three user ids. SetUp installs the manual clock, starts the server on
// a free port and creates the chat tables. client() then builds one session per user and room, and
// records the controller so TearDown stops it before the server goes. Tests alternate pump(),
// which runs the dispatch loop until a condition holds, with advance(), which moves the clock so
// that timers fire only when a test says so. Assertions read the server's received commands and
// requests, the controller's frame buffer, and the session's notifications.
constexpr std::int64_t kAlice = 1001, kBob = 1002, kCarol = 1003;

// Reads four bytes at off as a little-endian 32-bit value and returns it signed. For example, 05
// 00 00 00 gives 5 and FF FF FF FF gives -1. at() throws if the body is shorter than off + 4, so a
// short request fails the test instead of reading past the body.
std::int32_t le32(const std::string& s, std::size_t off) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(s.at(off + i))) << (8 * i);
    return std::int32_t(u);
}

// The result of readFile is ignored; callers compare whatever out holds afterwards with the bytes
// they expect.
std::string readAll(const std::string& path) {
    std::string out;
    platform::sandbox::readFile(path, out);
    return out;
}

class ChatSessionTest : public testing::Test {
protected:
    // The manual clock goes in first, so every timer a client makes later reads it and only
    // advance() moves it.
    void SetUp() override {
        clock_ = platform::ManualClock::install(platform::Date{1.78e9});
        // User information is the screen's business: keep its requests off the network.
        platform::settings::set("AppServer", Value("127.0.0.1:1"));
        ChatServer::Options o;
        // Any token other than these three maps to no user.
        o.tokenUser = [](std::string_view token) -> std::optional<std::int64_t> {
            if (token == "tok-a") return kAlice;
            if (token == "tok-b") return kBob;
            if (token == "tok-c") return kCarol;
            return std::nullopt;
        };
        server_ = std::make_unique<ChatServer>(o);
        // Port 0 lets the server pick one; client() later reads it back through port().
        ASSERT_GT(server_->start(0), 0);
        auto db = app::CommonHelper::database();
        // Tables exist before client() writes a room row with updateDB.
        ASSERT_TRUE(chat::ChatTables::initDB(*db));
    }
    void TearDown() override {
        // Clients stop before the server and the clock go, so no client socket or timer outlives
        // them.
        for (auto& c : clients_) c->stopChat();
        clients_.clear();
        server_->stop();
        platform::ManualClock::uninstall();
    }

    // A client whose session signs in as userId and chats with crid.
    std::shared_ptr<ChatViewController> client(std::int64_t userId, const std::string& token, std::int64_t crType,
                                               std::int64_t crid) {
        // Each client gets its own SharedManager. CRType 1 with a partner id is a private chat in
        // these tests, and CRType 2 with room 77 is a broadcast room. CRType 1 with CRID 0 is the
        // message-list case.
        auto sm = app::SharedManager::create();
        Value values = Value::dictionary();
        values.set("ChatServer",
                   Value::dictionary(
                       {{"Host", Value("127.0.0.1")}, {"Port", Value(server_->port())}, {"Token", Value(token)}}));
        values.set("UserID", Value(userId));
        values.set("CRType", Value(crType));
        values.set("CRID", Value(crid));
        sm->setValues(values);
        auto db = app::CommonHelper::database();
        // The room row is written before the controller exists; the eviction test later reads its
        // first id back with getChattingRoom.
        chat::ChatTables::updateDB(*db, std::uint64_t(crid), "chat", "", 0);
        auto c = ChatViewController::create(sm);
        c->setUserService(nullptr);
        // Kept here so that TearDown calls stopChat on it; tests that pop it release the client
        // themselves.
        clients_.push_back(c);
        return c;
    }

    // Where the newest id the user has seen in a private chat is kept.
    static std::string newestKey(std::int64_t partner) { return "MaxMsgID1_" + std::to_string(partner) + "_(null)"; }
    // Returns whether pred became true within 5.0 of dispatch time; tests wrap it in ASSERT_TRUE
    // so a hang fails fast.
    static bool pump(const std::function<bool()>& pred) { return dispatch::runUntil(pred, 5.0); }
    // Lets work already under way settle without waiting for anything.
    static void settle() {
        // The predicate is never true, so this always runs the full 0.05 and returns after queued
        // callbacks have had their turn.
        dispatch::runUntil([] { return false; }, 0.05);
    }
    void advance(double seconds) {
        // Only this moves the manual clock. Draining the main queue right after runs every timer
        // that falls due at the new time before the test checks state. For example, advance(0.11)
        // gives one send tick.
        clock_->advance(seconds);
        dispatch::drainMain();
    }

    // Logged in, joined and the join reply handled (the overlay is down again).
    bool joined(const std::shared_ptr<ChatViewController>& c) {
        // Logged in alone is not enough: the hidden overlay is the sign that the join reply was
        // also handled.
        return pump([&] { return c->session()->isLoggedIn() && !c->hud()->isShowing(); });
    }

    // Builds an outgoing message the way the screen does. From 0 marks it as the user's own, which
    // is what StatusLog filters on. The seq comes from the session, and the status starts at
    // Waiting. addMessage only buffers it; the next send tick (sendMessageCheck) is what puts it
    // on the wire.
    std::shared_ptr<Message> ownMessage(const std::shared_ptr<ChatViewController>& c, int type, std::string content,
                                        platform::Bytes data = {}) {
        auto m = std::make_shared<Message>();
        m->setType(type);
        m->setContent(std::move(content));
        m->setData(std::move(data));
        m->setFrom(0);
        m->setUserID(std::uint64_t(c->userID()));
        m->setSeq(c->session()->nextSeq());
        m->setStatus(Message::kWaiting);
        c->session()->addMessage(m);
        return m;
    }

    // Counts each received request with this command, repeats included, since the last
    // clearReceived.
    int count(std::uint32_t command) const {
        int n = 0;
        for (auto c : server_->receivedCommands()) n += c == command;
        return n;
    }

    // Declared first, so the sandbox exists before the other members and SetUp touch files; the
    // fuzz test scans its path.
    TempSandbox sandbox_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<ChatServer> server_;
    std::vector<std::shared_ptr<ChatViewController>> clients_;
};

// Statuses an own message passes through, as the client announces them.
struct StatusLog {
    // Statuses keyed by seq, in the order the notifications arrived.
    std::map<std::int64_t, std::vector<int>> bySeq;
    platform::ObserverSet observers;
    // Listens only to notifications posted by this sender, and keeps only own messages (From 0),
    // so the partner's messages never enter the log.
    explicit StatusLog(const ChatViewController* sender) {
        observers.observe(
            chat::ChatSession::kUpdatePrivateMsg,
            [this](const platform::Notification& n) {
                const Value info = n.userInfo.get("PrivateMsg");
                if (app::intForKey(info, "From") == 0)
                    bySeq[app::integerForKey(info, "Seq")].push_back(app::intForKey(info, "Status"));
            },
            sender);
    }
};

// Alice and Bob each open the other's private room, so Bob's buffer receives what Alice sends.
TEST_F(ChatSessionTest, PrivateChatExchangesTextPictureAndVoiceWithTheSameIds) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    auto bob = client(kBob, "tok-b", 1, kAlice);
    alice->startChat(true);
    bob->startChat(true);
    ASSERT_TRUE(joined(alice));
    ASSERT_TRUE(joined(bob));
    StatusLog log(alice.get());

    // An own picture lives in AppFiles; the request carries its bytes.
    platform::Bytes jpeg(600);
    for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = std::uint8_t(i * 7);
    const std::string ownPicture = app::CommonHelper::getAppFilesPath("Chat-own-picture");
    ASSERT_TRUE(platform::sandbox::writeFileAtomically(ownPicture, std::string(jpeg.begin(), jpeg.end())));
    const std::string spx = "OggS-voice-file-bytes";
    platform::Bytes voice = {0xDC, 0x05, 0x00, 0x00};  // 1500 ms
    voice.insert(voice.end(), spx.begin(), spx.end());

    // Types 0, 1 and 2 are text, picture and voice, as the later checks on content and files show.
    std::vector<std::shared_ptr<Message>> sent = {ownMessage(alice, 0, "你好，老师"),
                                                  ownMessage(alice, 1, ownPicture, jpeg),
                                                  ownMessage(alice, 2, "/local/voice.spx", voice)};
    for (const auto& m : sent) EXPECT_EQ(m->status(), Message::kWaiting);
    // The send tick's own action, called here so that status 2 is seen before
    // the replies can be read (the timer drives it in the other tests).
    alice->session()->sendMessageCheck();
    // sendMessageCheck moves every waiting message to Sending synchronously, before any reply has
    // been read.
    for (const auto& m : sent) EXPECT_EQ(m->status(), Message::kSending);
    ASSERT_TRUE(pump([&] {
        return sent[0]->status() == Message::kSent && sent[1]->status() == Message::kSent &&
               sent[2]->status() == Message::kSent && bob->messageFrameBuffer().size() == 3;
    }));
    // The log holds only Sent, so the step to Sending is not announced, only the server's answer.
    for (const auto& m : sent) EXPECT_EQ(log.bySeq[m->seq()], (std::vector<int>{Message::kSent}));

    const auto& got = bob->messageFrameBuffer();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& r = got[i]->message();
        // The server assigns the id; sender and receiver must both carry that same id.
        EXPECT_NE(sent[i]->messageID(), 0u);
        EXPECT_EQ(r->messageID(), sent[i]->messageID()) << i;
        EXPECT_EQ(r->userID(), std::uint64_t(kAlice));
        // On the receiving side, From 1 marks a message from the partner.
        EXPECT_EQ(r->from(), 1);
        EXPECT_EQ(r->type(), sent[i]->type());
    }
    EXPECT_EQ(got[0]->message()->content(), "你好，老师");
    const std::string appFiles = app::CommonHelper::getAppFilesPath("Chat-");
    const std::string picture = got[1]->message()->content();
    // rfind(prefix, 0) == 0 is a starts-with test: received files must land in AppFiles under the
    // Chat- prefix.
    EXPECT_EQ(picture.rfind(appFiles, 0), 0u) << picture;
    EXPECT_EQ(readAll(picture), std::string(jpeg.begin(), jpeg.end()));
    const std::string voiceFile = got[2]->message()->content();
    EXPECT_EQ(voiceFile.rfind(appFiles, 0), 0u) << voiceFile;
    EXPECT_EQ(voiceFile.substr(voiceFile.size() - 4), ".spx");
    EXPECT_EQ(readAll(voiceFile), spx);
    EXPECT_EQ(got[2]->message()->data(), (platform::Bytes{0xDC, 0x05, 0x00, 0x00}));

    // The sender's room now reaches the newest id.
    EXPECT_EQ(alice->session()->getCurrentChatRoom()->lastMessageID(), sent[2]->messageID());
    EXPECT_EQ(bob->session()->getCurrentChatRoom()->lastMessageID(), sent[2]->messageID());
    // What the sender sent is nothing new to them on the message tab.
    EXPECT_EQ(std::uint64_t(app::CommonHelper::updateDataWithName(Value(kAlice), newestKey(kBob), {}).int64Value()),
              sent[2]->messageID());
}

// Every send is answered with result 500.
TEST_F(ChatSessionTest, SendRefusedMarksTheMessageFailedAndStopsForGood) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    alice->startChat(true);
    ASSERT_TRUE(joined(alice));
    StatusLog log(alice.get());
    const Value seen = app::CommonHelper::updateDataWithName(Value(kAlice), newestKey(kBob), {});
    server_->forceResult(wire::kSend, 500);
    auto m = ownMessage(alice, 0, "x");
    // Buffered behind m, it is still Waiting when the chat stops.
    auto waiting = ownMessage(alice, 0, std::string(301, 'a'));  // too long: never sent
    // Just past one send tick, so m goes out once.
    advance(0.11);
    ASSERT_TRUE(pump([&] { return !alice->isChatting(); }));
    EXPECT_EQ(m->status(), Message::kFailed);
    EXPECT_EQ(log.bySeq[m->seq()], (std::vector<int>{Message::kFailed}));
    EXPECT_EQ(waiting->status(), Message::kFailed);  // held when the chat stopped
    EXPECT_EQ(count(wire::kSend), 1);
    // The stored newest-seen id is unchanged by a failed send.
    EXPECT_EQ(app::CommonHelper::updateDataWithName(Value(kAlice), newestKey(kBob), {}),
              seen);  // a failure is not seen
    // Failed stays failed after the next login.
    alice->startChat(true);
    ASSERT_TRUE(joined(alice));
    // After rejoining, another tick: the send count stays at 1, so a failed message is never
    // resent.
    advance(0.11);
    settle();
    EXPECT_EQ(count(wire::kSend), 1);
}

TEST_F(ChatSessionTest, BroadcastRoomLogsInAsZeroAndJoinsWithTheRealId) {
    auto carol = client(kCarol, "tok-c", 2, 77);
    // Stored before the join, so the join reply carries it.
    const auto id = server_->addRoomMessage(2, 77, kAlice, 0, "直播开始了");
    carol->startChat(true);
    ASSERT_TRUE(joined(carol));
    const auto requests = server_->receivedRequests();
    // Exactly two requests, login then join, with nothing in between.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, wire::kLogin);
    EXPECT_EQ(le32(requests[0].body, 0), 5);  // "tok-c"
    // Offset 9 is the 4-byte length plus the 5 token bytes, so the user id follows the token
    // directly.
    EXPECT_EQ(le32(requests[0].body, 9), 0);  // the user id of a broadcast login
    EXPECT_EQ(requests[1].command, wire::kJoinPublic);
    EXPECT_EQ(le32(requests[1].body, 0), 77);      // room
    EXPECT_EQ(le32(requests[1].body, 4), 0);       // last message id after the clear
    EXPECT_EQ(le32(requests[1].body, 8), kCarol);  // the real id
    EXPECT_EQ(le32(requests[1].body, 12), -1);     // no UserData
    // The message stored before the join arrives in the join reply.
    ASSERT_EQ(carol->messageFrameBuffer().size(), 1u);
    EXPECT_EQ(carol->messageFrameBuffer()[0]->message()->content(), "直播开始了");
    // The newest id of the join, where the message tab looks for it.
    EXPECT_EQ(app::CommonHelper::updateDataWithName(Value(kCarol), "MaxMsgID2_77_(null)", {}).int64Value(), id);
}

TEST_F(ChatSessionTest, UnansweredHeartbeatReconnectsFiveSecondsLaterAndGetsWhatItMissed) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    alice->startChat(true);
    ASSERT_TRUE(joined(alice));
    server_->setAnswerHeartbeats(false);
    // The first 10-second tick sends a heartbeat and sets the waiting mark.
    advance(10);  // heartbeat out, mark set
    EXPECT_TRUE(alice->session()->isWairtHeartbeatReply());
    ASSERT_TRUE(pump([&] { return count(wire::kHeartbeat) == 1; }));
    // The next tick finds the mark still set: the chat stops and a restart is scheduled.
    advance(10);  // no reply: stop, restart pending
    EXPECT_FALSE(alice->isChatting());
    EXPECT_TRUE(alice->session()->hasPendingRestart());
    ASSERT_TRUE(pump([&] { return server_->connectionCount() == 0; }));
    // Stored while the client is disconnected; the rejoin must fetch it.
    const auto missed = server_->addPrivateMessage(kBob, kAlice, 0, "你错过的消息");
    server_->setAnswerHeartbeats(true);

    // At 4.9 s the restart has not fired, so there is still one login.
    advance(4.9);
    settle();
    EXPECT_EQ(count(wire::kLogin), 1);
    // The total is now 5.1 s, past the five-second delay, so the restart logs in again.
    advance(0.2);
    EXPECT_TRUE(alice->isChatting());
    ASSERT_TRUE(joined(alice));
    EXPECT_EQ(count(wire::kLogin), 2);
    ASSERT_EQ(alice->messageFrameBuffer().size(), 1u);
    EXPECT_EQ(alice->messageFrameBuffer()[0]->message()->messageID(), std::uint64_t(missed));
    EXPECT_EQ(alice->messageFrameBuffer()[0]->message()->content(), "你错过的消息");
    // Answered heartbeats keep the chat.
    advance(10);
    ASSERT_TRUE(pump([&] { return !alice->session()->isWairtHeartbeatReply(); }));
    advance(10);
    EXPECT_TRUE(alice->isChatting());
}

// Both messages exist before the client connects. CRID 0 with startChat(false) asks for the
// private-message list instead of a room.
TEST_F(ChatSessionTest, PrivateMessageListEndsDisconnectedWithTheListDelivered) {
    server_->addPrivateMessage(kBob, kAlice, 0, "第一条");
    const auto newest = server_->addPrivateMessage(kCarol, kAlice, 0, "最新");
    auto alice = client(kAlice, "tok-a", 1, 0);
    std::optional<Value> list;
    platform::ObserverSet obs;
    obs.observe(
        chat::ChatSession::kUpdatePrivateMsgList,
        [&](const platform::Notification& n) { list = n.userInfo.get("PrivateMsgList"); }, alice.get());
    alice->startChat(false);
    ASSERT_TRUE(pump([&] { return list.has_value(); }));
    EXPECT_FALSE(alice->isChatting());
    // The list mode closes its socket and timers once the list is delivered.
    EXPECT_EQ(alice->session()->socket(), nullptr);
    EXPECT_FALSE(alice->session()->hasTimers());
    ASSERT_EQ(list->count(), 2u);
    // The first entry is the newest. targetID is the other party of each conversation: Carol
    // first, then Bob.
    auto first = chat::ChatSession::messageFromInfo(list->at(0));
    EXPECT_EQ(first->messageID(), std::uint64_t(newest));
    EXPECT_EQ(first->CRType(), 1u);
    EXPECT_EQ(first->targetID(), std::uint64_t(kCarol));
    EXPECT_EQ(first->content(), "最新");
    EXPECT_EQ(chat::ChatSession::messageFromInfo(list->at(1))->targetID(), std::uint64_t(kBob));
    ASSERT_TRUE(pump([&] { return server_->connectionCount() == 0; }));
    // Six seconds is beyond the five-second restart delay, and still no reconnect happens.
    advance(6);
    settle();
    EXPECT_EQ(count(wire::kLogin), 1);  // the list never reconnects
}

TEST_F(ChatSessionTest, LoginFailureShowsItsTextAndLetsTheListGiveUp) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    int gaveUp = 0;
    platform::ObserverSet obs;
    obs.observe(
        chat::ChatSession::kUpdatePrivateMsgList,
        [&](const platform::Notification& n) { gaveUp += n.userInfo.isAbsent(); }, alice.get());
    // Login is answered with result 203, whose text the overlay must show.
    server_->forceResult(wire::kLogin, 203);
    alice->startChat(true);
    ASSERT_TRUE(pump([&] { return !alice->isChatting(); }));
    EXPECT_EQ(alice->hud()->labelText(), "您已经在其他地方登录,请退出后重试.");
    EXPECT_EQ(gaveUp, 1);
    // A refused login schedules no restart.
    EXPECT_FALSE(alice->session()->hasPendingRestart());
}

TEST_F(ChatSessionTest, NoChatServerInTheSessionShowsTheTextAndStaysIdle) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    // Without Port in the session's ChatServer entry, startChat fails at once, so nothing is
    // pumped before the checks.
    alice->sm()->values().get("ChatServer").remove("Port");
    alice->startChat(true);
    EXPECT_FALSE(alice->isChatting());
    EXPECT_EQ(alice->hud()->labelText(), chat::ChatSession::kNoChatServerText);
    EXPECT_EQ(alice->session()->socket(), nullptr);
}

TEST_F(ChatSessionTest, TheOldestOfMoreThan120MessagesTakesItsFileAlong) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    alice->startChat(true);
    ASSERT_TRUE(joined(alice));
    const std::string picture(200, 'p');
    std::vector<std::int64_t> ids;
    // 120 pictures fill the buffer exactly; each one is saved as a file.
    for (int i = 0; i < 120; ++i) ids.push_back(server_->addPrivateMessage(kBob, kAlice, 1, picture));
    ASSERT_TRUE(pump([&] { return alice->messageFrameBuffer().size() == 120; }));
    const std::string oldest = alice->messageFrameBuffer().front()->message()->content();
    ASSERT_TRUE(platform::sandbox::fileExists(oldest));

    // The 121st pushes the oldest out of the buffer. Its file is deleted, and both the room and
    // its database row now start at ids[1].
    ids.push_back(server_->addPrivateMessage(kBob, kAlice, 1, picture));  // the 121st
    ASSERT_TRUE(
        pump([&] { return alice->messageFrameBuffer().back()->message()->messageID() == std::uint64_t(ids.back()); }));
    EXPECT_EQ(alice->messageFrameBuffer().size(), 120u);
    EXPECT_FALSE(platform::sandbox::fileExists(oldest));
    EXPECT_EQ(alice->messageFrameBuffer().front()->message()->messageID(), std::uint64_t(ids[1]));
    EXPECT_EQ(alice->session()->getCurrentChatRoom()->firstMessageID(), std::uint64_t(ids[1]));
    // The row follows the room.
    auto db = app::CommonHelper::database();
    EXPECT_EQ(chat::ChatTables::getChattingRoom(*db, kBob)->firstMessageID(), std::uint64_t(ids[1]));
}

TEST_F(ChatSessionTest, PushFromSomeoneElseInAPrivateChatIsAnnouncedButNotShown) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    alice->startChat(true);
    ASSERT_TRUE(joined(alice));
    int announced = 0;
    platform::ObserverSet obs;
    obs.observe(
        chat::ChatSession::kUpdatePrivateMsg, [&](const platform::Notification&) { ++announced; }, alice.get());
    // One push: a record from a third user, then one from the partner.
    auto record = [](std::int32_t from, std::int32_t id, const std::string& text) {
        std::string r = "2026-01-01 08:00:00";
        auto i32 = [&](std::int64_t v) {
            for (int k = 0; k < 4; ++k) r.push_back(char((std::uint32_t(v) >> (8 * k)) & 0xff));
        };
        i32(from);
        i32(id);
        r.push_back(0);
        i32(std::int64_t(text.size()));
        r += text;
        i32(-1);
        std::string withLength;
        const auto n = std::uint32_t(r.size() + 4);
        for (int k = 0; k < 4; ++k) withLength.push_back(char((n >> (8 * k)) & 0xff));
        return withLength + r;
    };
    // The body starts with a record count of 2: one record from a third user, then one from Bob.
    std::string body = std::string("\x02\x00\x00\x00", 4) + record(kCarol, 900, "陌生人") + record(kBob, 901, "伙伴");
    std::string header;
    // The header is three little-endian words: the constant, the push command and the body length.
    for (std::uint32_t v : {0x87654321u, wire::kMessagePush, std::uint32_t(body.size())})
        for (int k = 0; k < 4; ++k) header.push_back(char((v >> (8 * k)) & 0xff));
    server_->sendRaw(kAlice, header + body);
    // Both records are announced, but only the partner's reaches the buffer.
    ASSERT_TRUE(pump([&] { return announced == 2; }));
    settle();
    ASSERT_EQ(alice->messageFrameBuffer().size(), 1u);
    EXPECT_EQ(alice->messageFrameBuffer()[0]->message()->content(), "伙伴");
    EXPECT_TRUE(alice->isChatting());
}

TEST_F(ChatSessionTest, LoadMorePutsTenOlderMessagesInFrontOnlyWhenAskedFor) {
    std::vector<std::int64_t> ids;
    // 30 messages exist before the join; the join reply brings ids[10] through ids[29].
    for (int i = 0; i < 30; ++i) ids.push_back(server_->addPrivateMessage(kBob, kAlice, 0, "m" + std::to_string(i)));
    auto alice = client(kAlice, "tok-a", 1, kBob);
    alice->startChat(true);
    ASSERT_TRUE(joined(alice));
    ASSERT_EQ(alice->messageFrameBuffer().size(), 20u);  // the server's newest 20
    EXPECT_EQ(alice->session()->getCurrentChatRoom()->firstMessageID(), std::uint64_t(ids[10]));
    EXPECT_EQ(alice->session()->getCurrentChatRoom()->lastMessageID(), std::uint64_t(ids[29]));

    // A reply nobody waits for is dropped.
    alice->session()->loadMore();
    ASSERT_TRUE(pump([&] { return count(wire::kOlder) == 1; }));
    settle();
    EXPECT_EQ(alice->messageFrameBuffer().size(), 20u);

    // The controller's flag marks the reply as awaited; it is cleared once the ten older messages
    // are put in front.
    alice->setIsLoadMoring(true);
    alice->session()->loadMore();
    ASSERT_TRUE(pump([&] { return !alice->isLoadMoring(); }));
    const auto& buffer = alice->messageFrameBuffer();
    ASSERT_EQ(buffer.size(), 30u);
    // The buffer is 30 long and in id order, with the ten older messages ahead of the 20 it held.
    for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i]->message()->messageID(), std::uint64_t(ids[i]));
    EXPECT_EQ(alice->session()->getCurrentChatRoom()->firstMessageID(), std::uint64_t(ids[0]));
    EXPECT_TRUE(alice->isChatting());
}

// The screen's rows follow its session's buffer: a message keeps its frame and
// layout while it stays; a status the session sets makes the row stale.
TEST_F(ChatSessionTest, FramesFollowTheSessionsBuffer) {
    // No connection is needed: frames are built from the session's buffer alone.
    auto alice = client(kAlice, "tok-a", 1, kBob);
    auto first = ownMessage(alice, 0, "一");
    ASSERT_EQ(alice->messageFrameBuffer().size(), 1u);
    const auto frame = alice->messageFrameBuffer()[0];
    EXPECT_EQ(frame->message(), first);
    frame->cellHeight();
    ownMessage(alice, 0, "二");
    ASSERT_EQ(alice->messageFrameBuffer().size(), 2u);
    EXPECT_EQ(alice->messageFrameBuffer()[0], frame);
    EXPECT_TRUE(frame->isCellHeightReady());

    // A status the session sets drops the cached layout, so the row is measured again.
    alice->session()->setMessageStatusFailedFromWaitingSendOrSending();
    EXPECT_EQ(frame->status(), Message::kFailed);
    EXPECT_FALSE(frame->isCellHeightReady());

    // 2 plus 119 is 121, one over the cap. The oldest ("一") is dropped, which also shows the cap
    // is 120.
    for (int i = 0; i < 119; ++i) ownMessage(alice, 0, "m");
    ASSERT_EQ(alice->messageFrameBuffer().size(), chat::ChatSession::kMaxBufferedMessages);
    EXPECT_EQ(alice->messageFrameBuffer()[0]->message()->content(), "二");
    // Frames and session messages stay paired index by index after the eviction.
    for (std::size_t i = 0; i < alice->session()->messages().size(); ++i)
        EXPECT_EQ(alice->messageFrameBuffer()[i]->message(), alice->session()->messages()[i]);
    alice->session()->clearMessage();
    EXPECT_TRUE(alice->messageFrameBuffer().empty());
}

// ---- Safety of the session's own life.

TEST_F(ChatSessionTest, StartChatOnAnOpenConnectionOnlyRejoins) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    alice->startChat(true);
    // A second start while login is in progress must not log in again.
    alice->startChat(true);  // while logging in: no second login
    ASSERT_TRUE(joined(alice));
    // On an open connection, a start only sends a join: two joins in all, one login.
    alice->startChat(true);  // while in the room: a join, nothing more
    ASSERT_TRUE(joined(alice));
    ASSERT_TRUE(pump([&] { return count(wire::kJoin) == 2; }));
    EXPECT_EQ(count(wire::kLogin), 1);

    // One read: a push is read whole and once; one pair of timers: one heartbeat a tick.
    server_->addPrivateMessage(kBob, kAlice, 0, "一次");
    ASSERT_TRUE(pump([&] { return alice->messageFrameBuffer().size() == 1; }));
    // A second reader or a second pair of timers would show up here as a duplicated frame or a
    // second heartbeat.
    advance(10);
    ASSERT_TRUE(pump([&] { return count(wire::kHeartbeat) == 1 && !alice->session()->isWairtHeartbeatReply(); }));
    settle();
    EXPECT_EQ(count(wire::kHeartbeat), 1);
    EXPECT_EQ(alice->messageFrameBuffer().size(), 1u);
    EXPECT_TRUE(alice->isChatting());
}

TEST_F(ChatSessionTest, StopChatCancelsAPendingRestart) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    alice->startChat(true);
    ASSERT_TRUE(joined(alice));
    // The server closing the connection schedules a restart.
    server_->dropConnections(kAlice);
    ASSERT_TRUE(pump([&] { return alice->session()->hasPendingRestart(); }));
    EXPECT_FALSE(alice->isChatting());
    // stopChat cancels the scheduled restart; six seconds later there is still no new login.
    alice->stopChat();
    EXPECT_FALSE(alice->session()->hasPendingRestart());
    advance(6);
    settle();
    EXPECT_EQ(count(wire::kLogin), 1);
    EXPECT_FALSE(alice->isChatting());

    // A released client never comes back either.
    server_->clearReceived();
    auto bob = client(kBob, "tok-b", 1, kAlice);
    bob->startChat(true);
    ASSERT_TRUE(joined(bob));
    server_->dropConnections(kBob);
    ASSERT_TRUE(pump([&] { return bob->session()->hasPendingRestart(); }));
    // Dropping both references releases the controller while its restart is pending; no login
    // follows.
    clients_.pop_back();
    bob.reset();
    advance(6);
    settle();
    EXPECT_EQ(count(wire::kLogin), 1);
}

// ---- Bad input from the server.

TEST_F(ChatSessionTest, MalformedPacketsStopTheChatWithoutARestart) {
    using M = ChatServer::Malformed;
    // Each kind gets a fresh client after clearing the counts. Every kind must stop the chat
    // without a scheduled restart, and must bring no second login.
    for (M kind : {M::BadMagic, M::Oversized, M::TopBitLength, M::EmptyBody, M::UnknownCommand, M::RecordPastEnd}) {
        SCOPED_TRACE(int(kind));
        server_->clearReceived();
        auto alice = client(kAlice, "tok-a", 1, kBob);
        alice->startChat(true);
        ASSERT_TRUE(joined(alice));
        server_->sendMalformed(kAlice, kind);
        ASSERT_TRUE(pump([&] { return !alice->isChatting(); }));
        EXPECT_FALSE(alice->session()->hasPendingRestart());
        advance(6);
        settle();
        EXPECT_EQ(count(wire::kLogin), 1);
        // Releases this round's client before the next one signs in as the same user.
        clients_.pop_back();
    }
}

// Collects regular files below root. The error_code form ends the walk on a missing root or a
// failed step instead of throwing.
std::set<std::string> filesUnder(const std::string& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out.insert(it->path().string());
    return out;
}

TEST_F(ChatSessionTest, FuzzedPacketsNeverCrashAndWriteOnlyIntoAppFiles) {
    auto alice = client(kAlice, "tok-a", 1, kBob);
    const std::string appFiles =
        std::filesystem::path(app::CommonHelper::getAppFilesPath("x")).parent_path().string() + "/";
    const auto before = filesUnder(sandbox_.path());
    int stopped = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // A chat stopped in the previous round is started again here.
        if (!alice->isChatting()) alice->startChat(true);
        ASSERT_TRUE(joined(alice));
        // Odd seeds send random packets; even seeds send mutated ones.
        const auto kind = seed % 2 ? ChatServer::Fuzz::Random : ChatServer::Fuzz::Mutated;
        server_->sendRaw(kAlice, ChatServer::fuzzedPacket(kind, seed));
        settle();
        // A body announced but never sent runs into the read time-out.
        advance(9);
        settle();
        if (!alice->isChatting()) ++stopped;
        // A chat that stopped with a restart scheduled must rejoin once 5.1 s pass.
        if (alice->session()->hasPendingRestart()) {
            advance(5.1);
            ASSERT_TRUE(joined(alice));
        }
        // A stopped chat stays stopped until asked.
        if (!alice->isChatting()) {
            advance(6);
            EXPECT_FALSE(alice->isChatting());
        }
    }
    // Over 40 seeds, more than five packets must have stopped the chat.
    EXPECT_GT(stopped, 5);
    // The local database's journal files are its own, and so is the file that
    // marks the sandbox held while the app runs.
    const std::string database = app::CommonHelper::database()->path();
    // Every file created during the run must lie in AppFiles, apart from the database's own files
    // and the sandbox hold file.
    for (const auto& f : filesUnder(sandbox_.path()))
        if (!before.count(f) && f.rfind(database, 0) != 0 && f != platform::sandbox::Hold::path()) {
            EXPECT_EQ(f.rfind(appFiles, 0), 0u) << f;
        }
}

}  // namespace
