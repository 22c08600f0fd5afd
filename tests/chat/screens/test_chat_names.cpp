// Senders' names and heads in the chat screen: the user service's answers when
// the cache already held some of the senders, and a member's new name reaching
// the other members' chats and lookups through the school's servers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/ChatEntry.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/UserService.h"
#include "tests/chat/screens/ChatScreenFixture.h"

namespace {

using chat::Message;
using platform::Value;

class ChatNamesTest : public ChatScreenFixture {
protected:
    struct Answers : app::UserServiceDelegate {
        std::vector<Value> records;
        void userServiceDidGetUserInfoList(app::UserService&, const Value& list, const Value&) override {
            for (std::size_t i = 0; i < list.count(); ++i) records.push_back(list.at(i));
        }
    };
    // The user's name as a screen outside the chat (the private-message list,
    // the message tab) is told it on that session; its record is cached then.
    std::string lookedUpName(const std::shared_ptr<app::SharedManager>& sm, std::int64_t userId) {
        auto answers = std::make_shared<Answers>();
        auto service = app::UserService::create(sm);
        service->setDelegate(answers);
        service->getUserInfoListWithUserIDList(Value::array({Value(userId)}));
        if (!until([&] { return !answers->records.empty(); })) return {};
        return app::stringForKey(answers->records.back(), "DisplayName");
    }
    // The user renames themselves on the application server, as the nickname page does.
    bool renamed(std::int64_t userId, const std::string& name) {
        Value credentials = Value::dictionary({{"NewDisplayName", Value(name)}});
        for (const auto& a : testbed::demoAccounts())
            if (a.userId == userId) {
                credentials.set("ValidationUsername", Value(a.accountName));
                credentials.set("ValidationPassword", Value(a.password));
            }
        auto reply = std::make_shared<Value>();
        app::CommonHelper::getJSON(app::AppServerAPIBase() + "/ChangeDisplayName", 10, credentials,
                                   [reply](const Value& r) { *reply = r; }, {});
        return until([&] { return app::intForKey(*reply, "ResultCode") == 200; });
    }
    // Every message of the user shows the name.
    static bool named(const std::shared_ptr<chat::ChatViewController>& chat, std::int64_t userId,
                      const std::string& name) {
        bool any = false;
        for (const auto& f : chat->messageFrameBuffer()) {
            if (std::int64_t(f->message()->userID()) != userId) continue;
            if (f->message()->name() != name) return false;
            any = true;
        }
        return any;
    }
    static Value cachedRecord(const std::shared_ptr<app::SharedManager>& sm, std::int64_t userId) {
        const Value cache = sm->userInfoList();
        Value found;
        for (std::size_t i = 0; i < cache.count(); ++i)
            if (app::integerForKey(cache.at(i), "UserID") == userId) found = cache.at(i);
        return found;
    }
    static std::shared_ptr<Message> fromUser(const std::shared_ptr<chat::ChatViewController>& chat,
                                             std::int64_t userId) {
        for (const auto& f : chat->messageFrameBuffer())
            if (std::int64_t(f->message()->userID()) == userId) return f->message();
        return nullptr;
    }
};

// After a restart the private-message list has looked the teacher up but not the
// parent: the chat's request names the parent alone, and the teacher's earlier
// messages must still get their head.
TEST_F(ChatNamesTest, SendersTheCacheHeldGetTheirHeadsWithTheOnesFetched) {
    chatServer().addPrivateMessage(kTeacher, kParent, 0, "早上好");
    chatServer().addPrivateMessage(kParent, kTeacher, 0, "老师好");
    auto sm = session(kParent, 1, kTeacher, chatServer().port());
    ASSERT_EQ(lookedUpName(sm, kTeacher), "王老师");
    appServer().clearRequests();

    Client& c = open(kParent, 1, kTeacher, sm);
    ASSERT_TRUE(joined(c));
    auto chat = c.chat();
    ASSERT_TRUE(until([&] { return chat->messageFrameBuffer().size() == 2; }));
    auto teacher = fromUser(chat, kTeacher), own = fromUser(chat, kParent);
    ASSERT_TRUE(teacher && own);
    EXPECT_EQ(teacher->name(), "王老师");  // from the member list: the screen asks nothing for it
    ASSERT_TRUE(until([&] { return !own->headURL().empty(); }));
    const auto asked = appServer().requests("GetUserInfoBaseList");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].field("UserIDs"), std::to_string(kParent));
    EXPECT_EQ(teacher->headURL(), app::stringForKey(cachedRecord(sm, kTeacher), "HeadURL"));
    EXPECT_FALSE(teacher->headURL().empty());
}

// The parent renames themselves while the teacher is in a broadcast room with
// them: the teacher's room shows the new name at once, keeps it when the parent
// writes again, and what the teacher looks up of the parent afterwards (the
// private-message list) has it too.
TEST_F(ChatNamesTest, ANewNameReachesTheRoomAndTheLookupsOfAMemberOnline) {
    constexpr std::int64_t kRoom = 77;
    ASSERT_TRUE(joined(open(kParent, 2, kRoom)));
    Client& teacher = open(kTeacher, 2, kRoom);
    ASSERT_TRUE(joined(teacher));
    auto chat = teacher.chat();
    chatServer().addRoomMessage(2, kRoom, kParent, 0, "大家好");
    ASSERT_TRUE(
        until([&] { return named(chat, kParent, "小明妈妈") && !cachedRecord(teacher.sm, kParent).isAbsent(); }));

    ASSERT_TRUE(renamed(kParent, "明明妈"));
    EXPECT_TRUE(until([&] { return named(chat, kParent, "明明妈"); }));
    chatServer().addRoomMessage(2, kRoom, kParent, 0, "我改名了");
    EXPECT_TRUE(until([&] {
        return chat->messageFrameBuffer().size() == 2 && named(chat, kParent, "明明妈") &&
               app::stringForKey(cachedRecord(teacher.sm, kParent), "DisplayName") == "明明妈";
    }));
    EXPECT_TRUE(named(chat, kParent, "明明妈"));
    EXPECT_EQ(lookedUpName(teacher.sm, kParent), "明明妈");
}

// The teacher was not in any chat with the parent when the parent renamed
// themselves: opening their private chat again brings the new name, for its
// messages and for the teacher's later lookups.
TEST_F(ChatNamesTest, ANewNameReachesAMemberWhoOpensTheChatLater) {
    chatServer().addPrivateMessage(kParent, kTeacher, 0, "老师好");
    auto sm = session(kTeacher, 1, kParent, chatServer().port());
    Client& before = open(kTeacher, 1, kParent, sm);
    ASSERT_TRUE(joined(before));
    ASSERT_TRUE(until([&] { return named(before.chat(), kParent, "小明妈妈"); }));
    ASSERT_EQ(lookedUpName(sm, kParent), "小明妈妈");
    before.nav->popViewControllerAnimated(false);
    before.container.reset();
    ASSERT_TRUE(until([&] { return chatServer().connectionCount() == 0; }));

    ASSERT_TRUE(renamed(kParent, "明明妈"));
    chat::ChatEntry entry;  // as the private-message list opens the chat again
    entry.crType = chat::ChatEntry::kPrivateChat;
    entry.crid = kParent;
    entry.userData = 0;
    chat::ChatEntry::open(sm->values(), entry);
    Client& after = open(kTeacher, 1, kParent, sm);
    ASSERT_TRUE(joined(after));
    auto chat = after.chat();
    EXPECT_TRUE(until([&] {
        return named(chat, kParent, "明明妈") &&
               app::stringForKey(cachedRecord(sm, kParent), "DisplayName") == "明明妈";
    }));
    EXPECT_TRUE(named(chat, kParent, "明明妈"));
    EXPECT_EQ(lookedUpName(sm, kParent), "明明妈");
}

}  // namespace
