// The chat across a restart of the school, as the app lives it: the testbed
// program keeps its data folder, its ports and the tokens it handed out, and a
// chat session made again from the values the last run signed in with (the
// app's cached session) logs in, finds the earlier messages and sends again.
// A token the school no longer honours is refused with 201: the text, the
// waiting list told at once, the unsent message failed with its text kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "chat/ChatSession.h"
#include "chat/ChatSessionListener.h"
#include "chat/ChatTables.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/http/Http.h"
#include "tests/support/TempSandbox.h"
#include "tests/testbed/TestbedProcess.h"

namespace {

using chat::ChatSession;
using chat::Message;
using platform::Value;
namespace http = platform::http;
namespace dispatch = platform::dispatch;

constexpr std::int64_t kTeacherID = 1001, kParentID = 1003;

struct SessionEvents : chat::ChatSessionListener {
    std::vector<std::string> texts;
    int joinReplies = 0;  // the join reply ends the wait at once
    void chatSessionShowFailure(ChatSession&, const std::string& text) override { texts.push_back(text); }
    void chatSessionDidStopWaiting(ChatSession&, bool animated) override { joinReplies += !animated; }
};

// What the app keeps from its sign-in: the chat server and the user's id.
Value signIn(int appPort, const std::string& name) {
    http::Request r;
    r.url = http::makeUrl("http://127.0.0.1:" + std::to_string(appPort), "Api/Login");
    http::setFormBody(r, {{"ValidationUsername", name}, {"ValidationPassword", "123456"}});
    auto done = std::make_shared<std::promise<http::Response>>();
    auto future = done->get_future();
    r.completion = [done](const http::Response& resp) { done->set_value(resp); };
    r.completionQueue = nullptr;  // this thread waits
    r.timeout = 10;
    http::send(std::move(r));
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {};
    const Value reply = http::parseJsonBody(future.get().body, nullptr);
    return reply.get("ChatServer");
}

class ChatAfterARestart : public testing::Test {
protected:
    void SetUp() override {
        dataDir_ = (std::filesystem::temp_directory_path() / "chat-restart-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(dataDir_.data()));
        ASSERT_TRUE(chat::ChatTables::initDB(*app::CommonHelper::database()));
    }
    void TearDown() override {
        for (auto& s : sessions_) s->stopChat();
        sessions_.clear();
        school_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }

    void startSchool() {
        school_ = std::make_unique<TestbedProcess>(dataDir_, std::vector<std::string>{"--keep-ports"});
    }

    // The parent's private chat with the teacher, from the signed-in values.
    std::shared_ptr<ChatSession> session(const Value& chatServer, const std::shared_ptr<SessionEvents>& listener) {
        auto sm = app::SharedManager::create();
        Value values = Value::dictionary();
        values.set("ChatServer", chatServer.deepMutableCopy());
        values.set("UserID", Value(kParentID));
        values.set("CRType", Value(1));
        values.set("CRID", Value(kTeacherID));
        sm->setValues(values);
        chat::ChatTables::updateDB(*app::CommonHelper::database(), std::uint64_t(kTeacherID), "王老师", "", 0);
        auto s = ChatSession::create(sm);
        s->setUserService(nullptr);
        s->setListener(listener);
        sessions_.push_back(s);
        return s;
    }

    static bool until(const std::function<bool()>& pred, double seconds = 10) {
        return dispatch::runUntil(pred, seconds);
    }
    static bool joined(const std::shared_ptr<SessionEvents>& heard) {
        return until([&] { return heard->joinReplies > 0; });
    }

    TempSandbox sandbox_;
    std::string dataDir_;
    std::unique_ptr<TestbedProcess> school_;
    std::vector<std::shared_ptr<ChatSession>> sessions_;
};

TEST_F(ChatAfterARestart, TheSignedInSessionChatsAgainAndARefusedTokenFailsWithItsText) {
    startSchool();
    const Value chatServer = signIn(school_->port("app"), "parent");
    ASSERT_TRUE(chatServer.isDictionary());
    ASSERT_EQ(chatServer.get("Port").int64Value(), school_->port("chat"));
    {
        auto heard = std::make_shared<SessionEvents>();
        auto parent = session(chatServer, heard);
        parent->startChat(true);
        ASSERT_TRUE(joined(heard));
        auto before = parent->sendText("重启之前");
        ASSERT_TRUE(before);
        ASSERT_TRUE(until([&] { return before->status() == Message::kSent; }));
        parent->stopChat();
        sessions_.clear();
    }

    // The app and its school start again on the same data folder; the app
    // signs in from its cache, without asking the school again.
    ASSERT_EQ(school_->stop(), 0);
    startSchool();
    EXPECT_EQ(school_->port("chat"), chatServer.get("Port").int64Value());
    auto heard = std::make_shared<SessionEvents>();
    auto parent = session(chatServer, heard);
    parent->startChat(true);
    ASSERT_TRUE(joined(heard));
    ASSERT_TRUE(until([&] { return !parent->messages().empty(); }));
    EXPECT_EQ(parent->messages().back()->content(), "重启之前");
    auto after = parent->sendText("重启之后");
    ASSERT_TRUE(after);
    ASSERT_TRUE(until([&] { return after->status() == Message::kSent; }));
    EXPECT_TRUE(heard->texts.empty());
    parent->stopChat();

    // A token the school no longer honours: refused with 201.
    Value stale = chatServer.deepMutableCopy();
    stale.set("Token", Value("0123456789abcdef0123456789abcdef"));
    auto refusedHeard = std::make_shared<SessionEvents>();
    auto refused = session(stale, refusedHeard);
    int gaveUp = 0;
    platform::ObserverSet obs;
    obs.observe(
        ChatSession::kUpdatePrivateMsgList, [&](const platform::Notification& n) { gaveUp += n.userInfo.isAbsent(); },
        refused.get());
    auto unsent = refused->sendText("没有发出去");  // starts the chat itself
    ASSERT_TRUE(unsent);
    ASSERT_TRUE(until([&] { return !refused->isChatting(); }));
    ASSERT_EQ(refusedHeard->texts, std::vector<std::string>{"登录认证失败,请退出后重试."});
    EXPECT_EQ(gaveUp, 1);
    EXPECT_EQ(unsent->status(), Message::kFailed);
    EXPECT_EQ(unsent->content(), "没有发出去");
    EXPECT_FALSE(refused->hasPendingRestart());
}

}  // namespace
