// The chat session with no screen against the testbed's chat server on
// loopback: what its listener hears, in what order, and the notifications it
// posts in its own name. Timers are driven by a manual clock.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat/ChatEntry.h"
#include "chat/ChatFiles.h"
#include "chat/ChatRecords.h"
#include "chat/ChatSession.h"
#include "chat/ChatTables.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "testbed/ChatServer.h"
#include "tests/support/TempSandbox.h"

using chat::ChatSession;
using chat::Message;
using platform::Value;
using testbed::ChatServer;
namespace dispatch = platform::dispatch;
namespace wire = testbed::chatwire;

namespace {

constexpr std::int64_t kAlice = 1001, kBob = 1002;

void appendLE32(std::string& s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(char((v >> (8 * k)) & 0xff));
}
// A chat-server packet as the server writes it, magic and all.
std::string chatPacket(std::uint32_t magic, std::uint32_t command, const std::string& body) {
    std::string p;
    appendLE32(p, magic);
    appendLE32(p, command);
    appendLE32(p, std::uint32_t(body.size()));
    return p + body;
}
// A message push of Bob's text messages under ids of the test's choosing.
std::string bobsPush(const std::vector<std::pair<std::uint32_t, std::string>>& messages) {
    std::string body;
    appendLE32(body, std::uint32_t(messages.size()));
    for (const auto& [id, text] : messages) {
        std::string r = "2026-01-01 08:00:00";
        appendLE32(r, std::uint32_t(kBob));
        appendLE32(r, id);
        r.push_back(0);
        appendLE32(r, std::uint32_t(text.size()));
        r += text;
        appendLE32(r, 0);
        appendLE32(body, std::uint32_t(r.size() + 4));
        body += r;
    }
    return chatPacket(wire::kMagic, wire::kMessagePush, body);
}

// Every listener message as one short line, in the order heard.
struct RecordingListener : chat::ChatSessionListener {
    std::vector<std::string> events;
    void chatSessionWillWait(ChatSession&) override { events.push_back("wait"); }
    void chatSessionDidStopWaiting(ChatSession&, bool animated) override {
        events.push_back(animated ? "unwait" : "unwait at once");
    }
    void chatSessionShowFailure(ChatSession&, const std::string& text) override { events.push_back("failure " + text); }
    void chatSessionRefreshList(ChatSession& s, bool scrollToBottom, bool animated) override {
        events.push_back(std::string("refresh") + (scrollToBottom ? " bottom" : "") + (animated ? " animated" : "") +
                         " " + std::to_string(s.messages().size()));
    }
    void chatSessionEndRefresh(ChatSession& s) override {
        events.push_back(s.isLoadMoring() ? "end refresh while loading" : "end refresh");
    }
    int count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
};

class ChatSessionAloneTest : public testing::Test {
protected:
    void SetUp() override {
        clock_ = platform::ManualClock::install(platform::Date{1.78e9});
        platform::settings::set("AppServer", Value("127.0.0.1:1"));
        ChatServer::Options o;
        o.tokenUser = [](std::string_view token) -> std::optional<std::int64_t> {
            if (token == "tok-a") return kAlice;
            if (token == "tok-b") return kBob;
            return std::nullopt;
        };
        server_ = std::make_unique<ChatServer>(o);
        ASSERT_GT(server_->start(0), 0);
        ASSERT_TRUE(chat::ChatTables::initDB(*app::CommonHelper::database()));
    }
    void TearDown() override {
        for (auto& s : sessions_) s->stopChat();
        sessions_.clear();
        server_->stop();
        platform::ManualClock::uninstall();
    }

    // A session signed in as userId, chatting with crid, heard by the listener
    // when one is given.
    std::shared_ptr<ChatSession> session(std::int64_t userId, const std::string& token, std::int64_t crid,
                                         const std::shared_ptr<RecordingListener>& listener) {
        auto sm = app::SharedManager::create();
        Value values = Value::dictionary();
        values.set("ChatServer",
                   Value::dictionary(
                       {{"Host", Value("127.0.0.1")}, {"Port", Value(server_->port())}, {"Token", Value(token)}}));
        values.set("UserID", Value(userId));
        values.set("CRType", Value(1));
        values.set("CRID", Value(crid));
        sm->setValues(values);
        chat::ChatTables::updateDB(*app::CommonHelper::database(), std::uint64_t(crid), "chat", "", 0);
        auto s = ChatSession::create(sm);
        s->setUserService(nullptr);
        s->setListener(listener);
        sessions_.push_back(s);
        return s;
    }

    static bool pump(const std::function<bool()>& pred) { return dispatch::runUntil(pred, 5.0); }
    static void settle() {
        dispatch::runUntil([] { return false; }, 0.05);
    }
    void advance(double seconds) {
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // The message tab's screenless session fetched Alice's private-message list.
    bool fetchPrivateList() {
        auto tab = session(kAlice, "tok-a", 0, nullptr);
        bool told = false;
        platform::ObserverSet obs;
        obs.observe(
            ChatSession::kUpdatePrivateMsgList, [&](const platform::Notification&) { told = true; }, tab.get());
        tab->startChat(false);
        return pump([&] { return told; });
    }
    // The join reply was handled (its messages, if any, come in the same step).
    static bool joined(const std::shared_ptr<RecordingListener>& l) {
        return pump([&] { return l->count("unwait at once") > 0; });
    }

    TempSandbox sandbox_;
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<ChatServer> server_;
    std::vector<std::shared_ptr<ChatSession>> sessions_;
};

TEST_F(ChatSessionAloneTest, LoginAndJoinTellTheListenerInOrder) {
    const auto id = server_->addPrivateMessage(kBob, kAlice, 0, "早上好");
    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    int hidden = 0;
    platform::ObserverSet obs;
    obs.observe(
        ChatSession::kHiddenUpdate, [&](const platform::Notification&) { ++hidden; }, alice.get());

    alice->startChat(true);
    ASSERT_TRUE(joined(heard));
    EXPECT_EQ(heard->events, (std::vector<std::string>{
                                 "wait",             // connecting and logging in
                                 "unwait",           // login reply
                                 "wait",             // the join
                                 "refresh 0",        // the join empties the buffer
                                 "unwait at once",   // join reply
                                 "refresh bottom 1"  // its messages
                             }));
    EXPECT_TRUE(alice->isLoggedIn());
    EXPECT_TRUE(alice->hasTimers());
    ASSERT_EQ(alice->messages().size(), 1u);
    EXPECT_EQ(alice->messages()[0]->messageID(), std::uint64_t(id));
    EXPECT_EQ(alice->messages()[0]->content(), "早上好");
    EXPECT_EQ(alice->messages()[0]->from(), 1);
    EXPECT_EQ(alice->getCurrentChatRoom()->lastMessageID(), std::uint64_t(id));
    EXPECT_EQ(hidden, 1);  // posted as the session: it has no screen to post as
}

// The newest id the user has seen in a chat is where the lists look to tell
// what is new: it is saved before they are told of a message, and it only
// goes up, whatever order messages are handled in.
TEST_F(ChatSessionAloneTest, TheNewestIdSeenIsSavedBeforeTheListsHearAndNeverGoesBack) {
    const std::string key = "MaxMsgID1_" + std::to_string(kBob) + "_(null)";
    auto saved = [&] {
        return chat::ChatEntry::newestMessageID(app::CommonHelper::updateDataWithName(Value(kAlice), key, {}));
    };
    server_->addPrivateMessage(kBob, kAlice, 0, "早上好");  // the server's ids stay far below 900
    // An earlier chat saw up to 900.
    app::CommonHelper::updateDataWithName(Value(kAlice), key, Value(std::uint64_t(900)));
    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    alice->startChat(true);
    ASSERT_TRUE(joined(heard));
    EXPECT_EQ(saved(), 900u) << "a join of older messages";

    std::vector<std::uint64_t> savedWhenTold;
    platform::ObserverSet obs;
    obs.observe(
        ChatSession::kUpdatePrivateMsg, [&](const platform::Notification&) { savedWhenTold.push_back(saved()); },
        alice.get());
    auto pushed = [&](const std::string& text) {
        return [&, text] { return !alice->messages().empty() && alice->messages().back()->content() == text; };
    };
    auto own = std::make_shared<Message>();
    const struct {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
        std::uint64_t saved;
    } cases[] = {
        {"a newer message",
         [&] {
             server_->sendRaw(kAlice, bobsPush({{910, "一"}}));
         },
         pushed("一"), 910},
        {"an older message after it",
         [&] {
             server_->sendRaw(kAlice, bobsPush({{905, "二"}}));
         },
         pushed("二"), 910},
        {"a newer and then an older one in one push",
         [&] {
             server_->sendRaw(kAlice, bobsPush({{930, "三"}, {920, "四"}}));
         },
         pushed("四"), 930},
        {"an own message the server numbered lower",
         [&] {
             own->setContent("好的");
             own->setFrom(0);
             own->setUserID(kAlice);
             own->setSeq(alice->nextSeq());
             own->setStatus(Message::kWaiting);
             alice->addMessage(own);
             advance(ChatSession::kSendCheckInterval);
         },
         [&] { return own->status() == Message::kSent; }, 930},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        savedWhenTold.clear();
        c.act();
        ASSERT_TRUE(pump(c.done));
        EXPECT_EQ(saved(), c.saved);
        ASSERT_FALSE(savedWhenTold.empty());
        for (auto when : savedWhenTold) EXPECT_EQ(when, c.saved) << "what the lists read when told";
    }
    EXPECT_LT(own->messageID(), 930u);
}

TEST_F(ChatSessionAloneTest, SentMessageReachesThePartnersListenerAsAPush) {
    auto aliceHeard = std::make_shared<RecordingListener>();
    auto bobHeard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, aliceHeard);
    auto bob = session(kBob, "tok-b", kAlice, bobHeard);
    alice->startChat(true);
    bob->startChat(true);
    ASSERT_TRUE(joined(aliceHeard));
    ASSERT_TRUE(joined(bobHeard));
    std::vector<Value> announced, pushed;
    platform::ObserverSet obs;
    obs.observe(
        ChatSession::kUpdatePrivateMsg,
        [&](const platform::Notification& n) { announced.push_back(n.userInfo.get("PrivateMsg")); }, alice.get());
    obs.observe(
        ChatSession::kUpdatePrivateMsg,
        [&](const platform::Notification& n) { pushed.push_back(n.userInfo.get("PrivateMsg")); }, bob.get());
    bobHeard->events.clear();

    auto m = std::make_shared<Message>();
    m->setContent("放学见");
    m->setFrom(0);
    m->setUserID(kAlice);
    m->setSeq(alice->nextSeq());
    m->setStatus(Message::kWaiting);
    alice->addMessage(m);
    advance(ChatSession::kSendCheckInterval);  // the send tick
    // Sending, or already acknowledged when the reply came within the same drain.
    EXPECT_NE(m->status(), Message::kWaiting);
    ASSERT_TRUE(pump([&] { return m->status() == Message::kSent && bob->messages().size() == 1; }));
    EXPECT_NE(m->messageID(), 0u);

    // The sender announces the acknowledged message in its own name.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(app::intForKey(announced[0], "Status"), Message::kSent);
    EXPECT_EQ(app::unsignedIntegerForKey(announced[0], "MessageID"), m->messageID());
    EXPECT_EQ(app::integerForKey(announced[0], "Seq"), m->seq());

    // The partner hears the push: announced, buffered, then one redraw.
    const auto& got = bob->messages().front();
    EXPECT_EQ(got->messageID(), m->messageID());
    EXPECT_EQ(got->content(), "放学见");
    EXPECT_EQ(got->from(), 1);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(app::unsignedIntegerForKey(pushed[0], "TargetID"), std::uint64_t(kAlice));
    EXPECT_EQ(bobHeard->events, (std::vector<std::string>{"refresh bottom 1"}));
    EXPECT_EQ(bob->getCurrentChatRoom()->lastMessageID(), m->messageID());
}

// What the user gave, one call each: the session makes the own message (the
// next seq, the user's id and name, status 1), starts a stopped chat itself and
// sends it once joined; the server stores each with its type.
TEST_F(ChatSessionAloneTest, EachEntryPointMakesQueuesAndSendsAnOwnMessage) {
    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    alice->sm()->values().set("Guardian", Value("小明妈妈"));
    const platform::Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xD9};
    const std::string voice = app::CommonHelper::getAppFilesPath("Chat-voice.spx");
    ASSERT_TRUE(platform::sandbox::writeFileAtomically(voice, "ogg"));

    auto text = alice->sendText("放学见");
    EXPECT_TRUE(alice->isChatting());  // the first one started the chat
    auto picture = alice->sendPicture(jpeg);
    auto spoken = alice->sendVoice(voice, 1.5);
    EXPECT_FALSE(alice->sendPicture({}));  // nothing to send: no message
    ASSERT_TRUE(text && picture && spoken);
    ASSERT_EQ(alice->messages().size(), 3u);
    struct Expect {
        std::shared_ptr<Message> m;
        int type;
        platform::Bytes data;
    };
    const Expect expected[] = {{text, 0, {}}, {picture, 1, jpeg}, {spoken, 2, {0xDC, 0x05, 0, 0, 'o', 'g', 'g'}}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.type);
        EXPECT_EQ(alice->messages()[i], e.m);
        EXPECT_EQ(e.m->type(), e.type);
        EXPECT_EQ(e.m->seq(), std::int64_t(i + 1));
        EXPECT_EQ(e.m->userID(), std::uint64_t(kAlice));
        EXPECT_EQ(e.m->name(), "小明妈妈");
        EXPECT_EQ(e.m->from(), 0);
        EXPECT_EQ(e.m->status(), Message::kWaiting);
        EXPECT_EQ(e.m->data(), e.data);
    }
    EXPECT_EQ(text->content(), "放学见");
    EXPECT_EQ(spoken->content(), voice);
    // The picture is kept in a file of its own for the message.
    std::string kept;
    ASSERT_TRUE(platform::sandbox::readFile(picture->content(), kept));
    EXPECT_EQ(platform::Bytes(kept.begin(), kept.end()), jpeg);

    ASSERT_TRUE(joined(heard));
    advance(ChatSession::kSendCheckInterval);
    ASSERT_TRUE(pump([&] {
        return text->status() == Message::kSent && picture->status() == Message::kSent &&
               spoken->status() == Message::kSent;
    }));
    const auto stored = server_->privateMessages(kAlice, kBob);
    ASSERT_EQ(stored.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(stored[i].type, expected[i].type);
    EXPECT_EQ(stored[0].content, "放学见");
}

// In a live room every message is shown as received, own ones included: the
// send reply still finds the own message by its seq.
TEST_F(ChatSessionAloneTest, OwnLiveRoomMessagesAreAcknowledgedBySeq) {
    constexpr std::int64_t kRoom = 77;
    // The app's own session says it is a live room, as the broadcast page does.
    struct LiveSession {
        app::SharedManager& manager = app::SharedManager::manager();
        const Value saved = manager.values();
        LiveSession() { manager.setValues(Value::dictionary({{"bLiveChat", Value(true)}})); }
        ~LiveSession() { manager.setValues(saved); }
    } live;
    struct Case {
        const char* name;
        std::int32_t result;
        int status;
        bool stillChatting;
    } cases[] = {{"acknowledged", 200, Message::kSent, true}, {"refused", 500, Message::kFailed, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto aliceHeard = std::make_shared<RecordingListener>();
        auto bobHeard = std::make_shared<RecordingListener>();
        auto alice = session(kAlice, "tok-a", kRoom, aliceHeard);
        auto bob = session(kBob, "tok-b", kRoom, bobHeard);
        alice->sm()->values().set("CRType", Value(2));
        bob->sm()->values().set("CRType", Value(2));
        alice->startChat(true);
        bob->startChat(true);
        ASSERT_TRUE(joined(aliceHeard));
        ASSERT_TRUE(joined(bobHeard));
        std::vector<Value> announced;
        platform::ObserverSet obs;
        obs.observe(
            ChatSession::kUpdatePrivateMsg,
            [&](const platform::Notification& n) { announced.push_back(n.userInfo.get("PrivateMsg")); }, alice.get());
        if (c.result != 200) server_->forceResult(wire::kSend, c.result);

        auto m = std::make_shared<Message>();
        m->setContent("大家好");
        m->setFrom(0);
        m->setUserID(kAlice);
        m->setSeq(alice->nextSeq());
        m->setStatus(Message::kWaiting);
        EXPECT_EQ(m->from(), 1);  // shown as received
        alice->addMessage(m);
        advance(ChatSession::kSendCheckInterval);
        ASSERT_TRUE(pump([&] { return m->status() == c.status; }));
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(app::intForKey(announced[0], "Status"), c.status);
        EXPECT_EQ(app::unsignedIntegerForKey(announced[0], "CRType"), 2u);
        EXPECT_EQ(app::unsignedIntegerForKey(announced[0], "TargetID"), std::uint64_t(kRoom));
        EXPECT_EQ(alice->isChatting(), c.stillChatting);
        if (c.result == 200) {
            EXPECT_NE(m->messageID(), 0u);
            EXPECT_EQ(alice->getCurrentChatRoom()->lastMessageID(), m->messageID());
            ASSERT_TRUE(pump([&] { return bob->messages().size() == 1; }));
            EXPECT_EQ(bob->messages()[0]->messageID(), m->messageID());
        }
        // A later stop leaves an acknowledged message alone.
        alice->stopChat();
        EXPECT_EQ(m->status(), c.status);
        sessions_.clear();
        server_->clearScripts();
    }
}

// The message tab's use: no listener, no screen, only the notification.
TEST_F(ChatSessionAloneTest, PrivateMessageListWithNoListenerEndsDisconnected) {
    server_->addPrivateMessage(kBob, kAlice, 0, "第一条");
    auto alice = session(kAlice, "tok-a", 0, nullptr);
    std::optional<Value> list;
    platform::ObserverSet obs;
    obs.observe(
        ChatSession::kUpdatePrivateMsgList,
        [&](const platform::Notification& n) { list = n.userInfo.get("PrivateMsgList"); }, alice.get());
    alice->startChat(false);
    ASSERT_TRUE(pump([&] { return list.has_value(); }));
    ASSERT_EQ(list->count(), 1u);
    EXPECT_EQ(ChatSession::messageFromInfo(list->at(0))->content(), "第一条");
    EXPECT_FALSE(alice->isChatting());
    EXPECT_EQ(alice->socket(), nullptr);

    // A failure with nobody to show it to changes nothing else.
    alice->sm()->values().get("ChatServer").remove("Port");
    alice->startChat(false);
    EXPECT_FALSE(alice->isChatting());
}

TEST_F(ChatSessionAloneTest, FailuresReachTheListenerAsTheirTexts) {
    struct Case {
        std::uint32_t command;
        std::int32_t result;
        const char* alert;
        const char* text;
    };
    const Case cases[] = {
        {wire::kLogin, 201, "", "登录认证失败,请退出后重试."},
        {wire::kLogin, 202, "", "您已经被禁止进入聊天室."},
        {wire::kLogin, 500, "", "登录失败(500),请重试."},
        {wire::kLogin, 500, "服务器忙", "服务器忙,请重试."},
        {wire::kJoin, 201, "", "当前聊天室不存在，可能已经被删除."},
        {wire::kJoin, 203, "", "您没有权限进入该聊天室."},
        {wire::kJoin, 500, "", "进入聊天室失败(500),请重试."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.result) + " " + c.alert);
        auto heard = std::make_shared<RecordingListener>();
        auto alice = session(kAlice, "tok-a", kBob, heard);
        server_->forceResult(c.command, c.result, c.alert);
        alice->startChat(true);
        ASSERT_TRUE(pump([&] { return !alice->isChatting(); }));
        ASSERT_FALSE(heard->events.empty());
        EXPECT_EQ(heard->events.back(), std::string("failure ") + c.text);
        EXPECT_FALSE(alice->hasPendingRestart());
        sessions_.pop_back();
        server_->clearScripts();
    }

    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    alice->sm()->values().get("ChatServer").remove("Port");
    alice->startChat(true);
    EXPECT_EQ(heard->events, (std::vector<std::string>{std::string("failure ") + ChatSession::kNoChatServerText}));
}

TEST_F(ChatSessionAloneTest, OlderMessagesEndTheLoadWithTheFlagStillSetForTheListener) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 25; ++i) ids.push_back(server_->addPrivateMessage(kBob, kAlice, 0, "m" + std::to_string(i)));
    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    alice->startChat(true);
    ASSERT_TRUE(joined(heard));
    ASSERT_EQ(alice->messages().size(), 20u);
    heard->events.clear();

    alice->setIsLoadMoring(true);
    alice->loadMore();
    ASSERT_TRUE(pump([&] { return !alice->isLoadMoring(); }));
    EXPECT_EQ(heard->events, (std::vector<std::string>{"refresh 25", "end refresh while loading"}));
    ASSERT_EQ(alice->messages().size(), 25u);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(alice->messages()[i]->messageID(), std::uint64_t(ids[i]));

    // A stop while loading ends the load too.
    heard->events.clear();
    alice->setIsLoadMoring(true);
    alice->stopChat();
    EXPECT_FALSE(alice->isLoadMoring());
    EXPECT_EQ(heard->events, (std::vector<std::string>{"unwait", "refresh 25", "end refresh while loading"}));
}

TEST_F(ChatSessionAloneTest, AListenerThatIsGoneIsNotCalled) {
    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    alice->startChat(true);
    ASSERT_TRUE(joined(heard));
    const std::weak_ptr<RecordingListener> weak = heard;
    heard.reset();
    EXPECT_TRUE(weak.expired());  // held weakly
    server_->addPrivateMessage(kBob, kAlice, 0, "没人在听");
    ASSERT_TRUE(pump([&] { return alice->messages().size() == 1; }));
    EXPECT_TRUE(alice->isChatting());
}

// What the user writes while the chat is away waits for the next connection:
// the join after the login keeps it, shows it after the room's messages and
// sends it once.
TEST_F(ChatSessionAloneTest, AMessageWrittenWhileAwayIsSentAfterTheRejoin) {
    const auto earlier = server_->addPrivateMessage(kBob, kAlice, 0, "早上好");
    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    alice->startChat(true);
    ASSERT_TRUE(joined(heard));
    server_->dropConnections(kAlice);
    ASSERT_TRUE(pump([&] { return alice->hasPendingRestart(); }));

    auto m = std::make_shared<Message>();
    m->setContent("路上堵车");
    m->setFrom(0);
    m->setUserID(kAlice);
    m->setSeq(alice->nextSeq());
    m->setStatus(Message::kWaiting);
    alice->addMessage(m);
    heard->events.clear();
    advance(ChatSession::kRestartDelay);
    ASSERT_TRUE(joined(heard));
    // Send ticks, each with real time for the reply to come.
    for (int i = 0; i < 50 && m->status() != Message::kSent; ++i) {
        advance(ChatSession::kSendCheckInterval);
        dispatch::runUntil([&] { return m->status() == Message::kSent; }, 0.1);
    }
    EXPECT_EQ(m->status(), Message::kSent);
    ASSERT_EQ(alice->messages().size(), 2u);
    EXPECT_EQ(alice->messages()[0]->messageID(), std::uint64_t(earlier));
    EXPECT_EQ(alice->messages()[1], m);
    const auto stored = server_->privateMessages(kAlice, kBob);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].content, "路上堵车");
    EXPECT_EQ(std::uint64_t(stored[1].id), m->messageID());
}

// The chat's files in AppFiles by path, with their bytes.
std::map<std::string, std::string> chatFilesInAppFiles() {
    std::map<std::string, std::string> out;
    const auto folder = std::filesystem::path(app::CommonHelper::getAppFilesPath("x")).parent_path();
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with("Chat-")) continue;
        std::string bytes;
        platform::sandbox::readFile(e.path().string(), bytes);
        out[app::CommonHelper::getAppFilesPath(name)] = bytes;
    }
    return out;
}

// A received picture or voice message read again (a rejoin, the records of a
// time span, the message tab's list, a second chat of the room, a restart)
// keeps one file, shared by every reading; the file goes with the last
// session that shows it.
TEST_F(ChatSessionAloneTest, AReceivedPictureOrVoiceKeepsOneFileHoweverOftenItIsRead) {
    const std::string picture = "JFIF" + std::string(120, 'p');
    const std::string spx = "OggS" + std::string(20, 'v');
    server_->addPrivateMessage(kBob, kAlice, 0, "看图");
    server_->addPrivateMessage(kBob, kAlice, chat::kVoiceMessage, std::string("\xD0\x07\0\0", 4) + spx);
    // The newest: the message tab's list carries it too.
    server_->addPrivateMessage(kBob, kAlice, chat::kPictureMessage, picture);

    struct Heard : RecordingListener {
        std::optional<platform::Bytes> records;
        void chatSessionRecordsByTime(ChatSession&, const platform::Bytes& body) override { records = body; }
    };
    auto heard = std::make_shared<Heard>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    auto rejoin = [&] {
        heard->events.clear();
        alice->startChat(true);
        return joined(heard);
    };
    // Exactly the files the chat's messages name, each with its message's bytes.
    auto expectOneFileEach = [&] {
        std::map<std::string, std::string> named;
        for (const auto& m : alice->messages())
            if (m->type() == chat::kPictureMessage || m->type() == chat::kVoiceMessage)
                named[m->content()] = m->type() == chat::kPictureMessage ? picture : spx;
        EXPECT_EQ(named.size(), 2u);
        EXPECT_EQ(chatFilesInAppFiles(), named);
    };
    ASSERT_TRUE(rejoin());
    expectOneFileEach();

    const struct {
        const char* name;
        std::function<bool()> readAgain;
    } cases[] = {
        {"a rejoin",
         [&] {
             heard->events.clear();
             alice->joinChatRoom();
             return joined(heard);
         }},
        {"a rejoin after the connection dropped",
         [&] {
             server_->dropConnections(kAlice);
             if (!pump([&] { return alice->hasPendingRestart(); })) return false;
             heard->events.clear();
             advance(ChatSession::kRestartDelay);
             return joined(heard);
         }},
        {"the records of a time span",
         [&] {
             alice->getRecordsByTime("2000-01-01 00:00:00", "2099-12-31 23:59:59");
             if (!pump([&] { return heard->records.has_value(); })) return false;
             alice->handleRecordsByTime(*heard->records);
             heard->records.reset();
             return alice->messages().size() == 6;  // each message twice now
         }},
        {"the message tab's list, twice", [&] { return fetchPrivateList() && fetchPrivateList(); }},
        {"a second chat of the room, which then ends",
         [&] {
             auto second = std::make_shared<RecordingListener>();
             session(kAlice, "tok-a", kBob, second)->startChat(true);
             const bool ok = joined(second);
             sessions_.back()->stopChat();
             sessions_.pop_back();
             return ok;
         }},
        {"a restart",
         [&] {
             sessions_.clear();
             alice = session(kAlice, "tok-a", kBob, heard);
             return rejoin();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.readAgain());
        expectOneFileEach();
    }

    // Nothing shows them any more: no file stays, and the list alone leaves none.
    sessions_.clear();
    alice.reset();
    EXPECT_EQ(chatFilesInAppFiles(), (std::map<std::string, std::string>{}));
    ASSERT_TRUE(fetchPrivateList());
    EXPECT_EQ(chatFilesInAppFiles(), (std::map<std::string, std::string>{}));
}

// A chat's start clears what earlier runs left in AppFiles: their received
// files and their "Chat-<UUID>" pictures and recordings, which nothing names
// any more, whatever their times say. What this run made or kept, what an open
// chat shows, the picture viewer's cache and other names stay, even dated a day
// back (a clock set back); a file under a message's name that holds other bytes
// is replaced. The chats started after that (the message tab starts one at
// each refresh) take nothing more.
TEST_F(ChatSessionAloneTest, AChatsStartClearsWhatEarlierRunsLeftInAppFiles) {
    const std::string picture(300, 'p');
    const auto pictureID = std::uint64_t(server_->addPrivateMessage(kBob, kAlice, chat::kPictureMessage, picture));
    auto handWritten = [](const std::string& name) {
        const std::string path = app::CommonHelper::getAppFilesPath(name);
        EXPECT_TRUE(platform::sandbox::writeFileAtomically(path, "other bytes"));
        return path;
    };
    auto ownFile = [](bool voice) {
        const std::string path = chat::ChatFiles::newOwnFilePath(voice);
        EXPECT_TRUE(platform::sandbox::writeFileAtomically(path, "being recorded or sent"));
        return path;
    };
    auto uuidName = [] { return "Chat-" + app::CommonHelper::stringWithUUID(); };
    auto viewer = session(kAlice, "tok-a", 555, nullptr);  // open, not started
    const auto dayBack = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    const auto dayOn = std::filesystem::file_time_type::clock::now() + std::chrono::hours(24);
    const struct {
        const char* what;
        std::function<std::string()> make;
        std::filesystem::file_time_type written;
        bool stays;
    } cases[] = {
        {"an earlier run's received picture",
         [&] { return handWritten(chat::ChatFiles::receivedFileName(1, kBob, pictureID + 1, false)); }, dayBack, false},
        {"an earlier run's received voice of a room",
         [&] { return handWritten(chat::ChatFiles::receivedFileName(2, 77, 12, true)); }, dayBack, false},
        {"an earlier run's picture", [&] { return handWritten(uuidName()); }, dayBack, false},
        {"an earlier run's recording dated ahead", [&] { return handWritten(uuidName() + ".spx"); }, dayOn, false},
        {"this run's recording", [&] { return ownFile(true); }, dayBack, true},
        {"this run's picture", [&] { return ownFile(false); }, dayBack, true},
        {"a received file this run kept",
         [] { return chat::ChatFiles::keepReceivedFile(chat::ChatFiles::receivedFileName(2, 78, 13, false), "kept"); },
         dayBack, true},
        {"a picture an open chat shows",
         [&] {
             const std::string path = handWritten(uuidName());
             auto m = std::make_shared<Message>();
             m->setType(chat::kPictureMessage);
             m->setContent(path);
             viewer->addMessage(m);
             return path;
         },
         dayBack, true},
        {"the picture viewer's cache", [&] { return handWritten("Chat-12"); }, dayBack, true},
        {"another name", [&] { return handWritten("Chat-notes"); }, dayBack, true},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        paths.push_back(c.make());
        std::filesystem::last_write_time(paths.back(), c.written);
    }
    const std::string shown = handWritten(chat::ChatFiles::receivedFileName(1, kBob, pictureID, false));

    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    auto expectFiles = [&] {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(std::filesystem::exists(paths[i]), cases[i].stays) << cases[i].what;
        ASSERT_EQ(alice->messages().size(), 1u);
        EXPECT_EQ(alice->messages()[0]->content(), shown);
        std::string bytes;
        ASSERT_TRUE(platform::sandbox::readFile(shown, bytes));
        EXPECT_EQ(bytes, picture);
    };
    alice->startChat(true);
    ASSERT_TRUE(joined(heard));
    expectFiles();

    // Left after the first start (another app's, gone since): no later start
    // looks again.
    const std::string later = handWritten(uuidName());
    std::filesystem::last_write_time(later, dayBack);
    ASSERT_TRUE(fetchPrivateList());
    expectFiles();
    EXPECT_TRUE(std::filesystem::exists(later));
}

// Another app running on the same sandbox may be recording, sending or showing
// the same messages: while it holds the sandbox, a chat's start takes nothing,
// not even what looks left over, and received files stay when this app's chats
// and lists are done with them (the other app may show them).
TEST_F(ChatSessionAloneTest, FilesStayWhileAnotherAppRunsOnTheSandbox) {
    platform::sandbox::Hold otherApp;
    std::vector<std::string> leftovers;
    for (const auto& name : {"Chat-" + app::CommonHelper::stringWithUUID() + ".spx",
                             chat::ChatFiles::receivedFileName(1, kBob, 99, false)}) {
        leftovers.push_back(app::CommonHelper::getAppFilesPath(name));
        ASSERT_TRUE(platform::sandbox::writeFileAtomically(leftovers.back(), "the other app's"));
        std::filesystem::last_write_time(leftovers.back(),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    }
    const auto pictureID =
        std::uint64_t(server_->addPrivateMessage(kBob, kAlice, chat::kPictureMessage, std::string(300, 'p')));
    const std::string received =
        app::CommonHelper::getAppFilesPath(chat::ChatFiles::receivedFileName(1, kBob, pictureID, false));

    auto heard = std::make_shared<RecordingListener>();
    auto alice = session(kAlice, "tok-a", kBob, heard);
    alice->startChat(true);
    ASSERT_TRUE(joined(heard));
    for (const auto& path : leftovers) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    ASSERT_EQ(alice->messages().size(), 1u);
    EXPECT_EQ(alice->messages()[0]->content(), received);
    sessions_.clear();
    alice.reset();
    EXPECT_TRUE(std::filesystem::exists(received)) << "the other app may show it";

    // The message tab's list reads it again and is done with it at once.
    ASSERT_TRUE(fetchPrivateList());
    EXPECT_TRUE(std::filesystem::exists(received)) << "the other app may show it";
}

// The cleanup keeps the sandbox to itself from its look to its last deletion:
// an app that starts meanwhile cannot take a hold (it waits), so nothing it
// keeps is taken from it.
TEST(ChatFilesTest, NoAppCanHoldTheSandboxWhileEarlierRunsFilesGo) {
    TempSandbox sandbox;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(platform::sandbox::writeFileAtomically(
            app::CommonHelper::getAppFilesPath("Chat-" + app::CommonHelper::stringWithUUID()), "left"));
    platform::File starting =
        platform::File::open(platform::sandbox::Hold::path(), platform::File::Mode::ReadWrite, 0600);
    ASSERT_TRUE(starting);
    int looked = 0, heldMeanwhile = 0;
    chat::ChatFiles::removeEarlierRunsFiles([&](const std::string&) {
        ++looked;
        struct flock l {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        heldMeanwhile += ::fcntl(starting.fd(), F_OFD_SETLK, &l) == 0;
        return false;
    });
    EXPECT_EQ(looked, 3);
    EXPECT_EQ(heldMeanwhile, 0);
    std::error_code ec;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(
                                std::filesystem::path(app::CommonHelper::getAppFilesPath("x")).parent_path(), ec),
                            std::filesystem::directory_iterator()),
              0);
}

// An app that starts while the cleanup runs gets its hold only once the
// cleanup is over: by then every leftover is gone, so none of them can be
// taken from it after it has begun (it may keep a file of the same name).
TEST(ChatFilesTest, AnAppStartingDuringTheCleanupFindsEveryLeftoverGoneOnceItHolds) {
    TempSandbox sandbox;
    std::vector<std::string> leftovers;
    for (int i = 0; i < 50; ++i) {
        leftovers.push_back(app::CommonHelper::getAppFilesPath("Chat-" + app::CommonHelper::stringWithUUID()));
        ASSERT_TRUE(platform::sandbox::writeFileAtomically(leftovers.back(), "left"));
    }
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::size_t> stillThere;  // leftovers on disk when the starting app held
    std::thread starting;
    chat::ChatFiles::removeEarlierRunsFiles([&](const std::string&) {
        if (starting.joinable()) return false;
        starting = std::thread([&] {
            platform::sandbox::Hold hold;
            std::size_t n = 0;
            for (const auto& path : leftovers) n += std::filesystem::exists(path);
            std::lock_guard lock(m);
            stillThere = n;
            cv.notify_all();
        });
        // A sandbox handed back now would let it in at once: it looks before
        // anything more is deleted. Held out, it is let in after the cleanup.
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return stillThere.has_value(); });
        return false;
    });
    ASSERT_TRUE(starting.joinable()) << "the cleanup looked at no file";
    starting.join();
    ASSERT_TRUE(stillThere.has_value());
    EXPECT_EQ(*stillThere, 0u);
}

// A received file's name tells its message apart from every other: another
// room type, room, message or kind of file is another name.
TEST(ChatFilesTest, EachReceivedMessageHasANameOfItsOwn) {
    const struct {
        std::uint64_t roomType, roomID, messageID;
        bool voice;
    } messages[] = {{1, 1001, 5, false}, {2, 1001, 5, false},  {1, 1002, 5, false}, {1, 1001, 6, false},
                    {1, 1001, 5, true},  {1, 10015, 5, false}, {1, 100, 15, false}};
    std::set<std::string> names;
    for (const auto& m : messages) {
        const std::string name = chat::ChatFiles::receivedFileName(m.roomType, m.roomID, m.messageID, m.voice);
        EXPECT_TRUE(name.starts_with("Chat-")) << name;
        EXPECT_EQ(name.ends_with(".spx"), m.voice) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(messages));
}

}  // namespace

// Packets the server wrote at once reach the session in one read: each is
// handled in its turn, and a header that stops the chat drops what follows it.
TEST_F(ChatSessionAloneTest, PacketsWrittenTogetherAreHandledInOrderUpToABadHeader) {
    auto alice = session(kAlice, "tok-a", kBob, std::make_shared<RecordingListener>());
    alice->startChat(true);
    ASSERT_TRUE(pump([&] { return alice->isLoggedIn(); }));
    settle();
    auto push = [](std::uint32_t id, const std::string& text) { return bobsPush({{id, text}}); };
    auto contents = [&] {
        std::vector<std::string> out;
        for (const auto& m : alice->messages()) out.push_back(m->content());
        return out;
    };
    const std::string heartbeatReply = chatPacket(wire::kMagic, wire::kHeartbeatReply, "");
    server_->sendRaw(kAlice, push(901, "一") + push(902, "二") + heartbeatReply + push(903, "三"));
    ASSERT_TRUE(pump([&] { return alice->messages().size() == 3; }));
    EXPECT_EQ(contents(), (std::vector<std::string>{"一", "二", "三"}));
    EXPECT_EQ(alice->getCurrentChatRoom()->lastMessageID(), 903u);
    EXPECT_TRUE(alice->isChatting());

    server_->sendRaw(kAlice, push(904, "四") + chatPacket(0x12345678u, wire::kMessagePush, "xxxx") + push(905, "五"));
    ASSERT_TRUE(pump([&] { return !alice->isChatting(); }));
    settle();
    EXPECT_EQ(contents(), (std::vector<std::string>{"一", "二", "三", "四"}));
}
