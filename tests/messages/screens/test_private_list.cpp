// The private-message list beside the chats it opens, against the testbed's
// chat and application servers: each row names its partner and shows the
// partner's head whoever wrote its last message, and a message that the open
// chat showed is not marked unread, on going back, when the list is fetched
// again, or after a restart. The message tab's private entry follows the same
// rule.
#include <gtest/gtest.h>

#include <string>

#include "app/screens/GuysViewController.h"
#include "chat/ChatEntry.h"
#include "chat/Message.h"
#include "chat/screens/ChatViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "core/UserService.h"
#include "messages/MessageRecords.h"
#include "messages/MessageService.h"
#include "messages/screens/MessageRows.h"
#include "messages/screens/MessagesView.h"
#include "messages/screens/PrivateMsgTableViewCell.h"
#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "tests/chat/screens/ChatScreenFixture.h"
#include "tests/support/TempSandbox.h"

namespace {

using platform::Value;
using platform::media::Image;
namespace pui = platform::ui;

constexpr std::int64_t kParent3 = 1005;

class PrivateListTest : public ChatScreenFixture {
protected:
    void SetUp() override {
        ChatScreenFixture::SetUp();
        // The teacher's app, signed in, no chat open.
        const Value values = session(kTeacher, 0, 0, chatServer().port())->values().deepMutableCopy();
        values.set("CRType", Value(0));
        app::SharedManager::manager().setValues(values);
        nav = pui::NavigationController::create(std::make_shared<pui::ViewController>());
        // As under the app's tabs: the screens lie below an opaque bar.
        nav->navigationBar()->setTranslucent(false);
        window->setRootViewController(nav);
        driver->settle();
    }
    void TearDown() override {
        guys.reset();
        window->setRootViewController(nullptr);
        nav.reset();
        ChatScreenFixture::TearDown();
    }

    // The list as the message tab opens it (a new screen fetches it), with
    // every row named.
    std::shared_ptr<messages::MessagesView> openList() {
        if (guys) back();
        guys = std::make_shared<app::GuysViewController>();
        nav->pushViewController(guys, false);
        auto list = guys->messagesView();
        EXPECT_TRUE(until([&] {
            if (!list->bInit()) return false;
            for (const auto& row : list->showList())
                if (row->name().empty()) return false;
            return true;
        }));
        return list;
    }
    // Back to the list from what is pushed over it (the chat stops and closes).
    void back() {
        nav->popToViewController(guys.get(), false);
        ASSERT_TRUE(until([&] { return nav->topViewController() == guys; }));
        driver->settle();
    }
    // The running chat of the screen on top, once joined.
    std::shared_ptr<chat::ChatViewController> openChat() {
        std::shared_ptr<chat::ChatViewController> chat;
        EXPECT_TRUE(until([&] {
            auto container = std::dynamic_pointer_cast<chat::ChattingViewController>(nav->topViewController());
            chat = container ? container->chatVC() : nullptr;
            return chat && chat->session()->isLoggedIn() && !chat->hud()->isShowing();
        }));
        return chat;
    }
    // The chat with a partner opened from the list's row.
    std::shared_ptr<chat::ChatViewController> chatFromRow(std::int64_t partner) {
        auto cell = rowOf(partner);
        EXPECT_TRUE(cell);
        if (!cell) return nullptr;
        driver->tap(*cell);
        return openChat();
    }
    // The chat with a partner opened as the contact page opens it.
    std::shared_ptr<chat::ChatViewController> chatFromContacts(std::int64_t partner) {
        chat::ChatEntry entry;
        entry.crType = chat::ChatEntry::kPrivateChat;
        entry.crid = std::uint64_t(partner);
        entry.crName = nameOf(partner);
        entry.userData = 0;
        chat::ChatEntry::open(app::SharedManager::manager().values(), entry);
        nav->pushViewController(chat::ChattingViewController::create(chat::ChattingViewController::kNibName, nullptr),
                                false);
        return openChat();
    }
    // Typed and sent with the return key; true once the server took it.
    bool send(const std::shared_ptr<chat::ChatViewController>& chat, const std::string& text) {
        driver->tap(*chat->outlets().tfInput);
        if (!pui::typeText(*driver, text) || !pui::pressReturn(*driver)) return false;
        return until([&] {
            for (const auto& f : chat->messageFrameBuffer()) {
                const auto& m = f->message();
                if (m->content() == text && m->messageID() != 0) return true;
            }
            return false;
        });
    }
    // A partner's message, pushed to a chat open with them.
    bool pushed(const std::shared_ptr<chat::ChatViewController>& chat, std::int64_t partner, const std::string& text) {
        chatServer().addPrivateMessage(partner, kTeacher, 0, text);
        return until([&] {
            for (const auto& f : chat->messageFrameBuffer())
                if (f->message()->content() == text) return true;
            return false;
        });
    }

    std::shared_ptr<messages::PrivateMsgTableViewCell> rowOf(std::int64_t partner) {
        auto list = guys->messagesView();
        for (std::size_t i = 0; i < list->showList().size(); ++i) {
            if (list->showList()[i]->targetID() != std::uint64_t(partner)) continue;
            return std::dynamic_pointer_cast<messages::PrivateMsgTableViewCell>(
                list->tableView()->cellForRowAtIndexPath({0, int(i)}));
        }
        return nullptr;
    }
    std::string nameOf(std::int64_t id) { return appServer().school().account(id)->displayName; }
    std::string headOf(std::int64_t id) { return appServer().school().account(id)->headUrl; }

    // The row of the partner names them and shows their head, not the grey one.
    void expectPartnerShown(std::int64_t partner, const std::string& text) {
        const Image grey = Image::named("DefaultHead.png");
        std::shared_ptr<messages::PrivateMsgTableViewCell> cell;
        until([&] {
            cell = rowOf(partner);
            return cell && cell->lblMsg()->text() == text && cell->lblNickname()->text() == nameOf(partner) &&
                   !(cell->btnHead()->imageForState(pui::ControlState::Normal) == grey);
        });
        ASSERT_TRUE(cell) << "no row";
        EXPECT_EQ(cell->lblMsg()->text(), text);
        EXPECT_EQ(cell->lblNickname()->text(), nameOf(partner));
        EXPECT_FALSE(cell->btnHead()->imageForState(pui::ControlState::Normal) == grey) << "the grey head";
        const auto& rows = guys->messagesView()->showList();
        for (const auto& row : rows)
            if (row->targetID() == std::uint64_t(partner)) {
                EXPECT_EQ(row->headURL(), headOf(partner));
            }
    }

    std::shared_ptr<pui::NavigationController> nav;
    std::shared_ptr<app::GuysViewController> guys;
};

// After each of these the row of the conversation shows the partner: their
// name and head, whoever wrote the message it now shows.
TEST_F(PrivateListTest, ARowShowsItsPartnerWhoeverWroteItsNewestMessage) {
    chatServer().addPrivateMessage(kParent, kTeacher, 0, "老师好");
    openList();
    expectPartnerShown(kParent, "老师好");

    const struct {
        const char* what;
        std::int64_t partner;
        std::function<std::shared_ptr<chat::ChatViewController>()> open;
        bool own;
        const char* text;
    } cases[] = {
        {"an own message after its send reply", kParent, [&] { return chatFromRow(kParent); }, true, "家长会见"},
        {"the partner's pushed message", kParent, [&] { return chatFromRow(kParent); }, false, "收到"},
        {"a message of a partner who has no row yet", kParent2, [&] { return chatFromContacts(kParent2); }, false,
         "请假一天"},
        {"an own message to a partner who has no row yet", kParent3, [&] { return chatFromContacts(kParent3); }, true,
         "明天见"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto chat = c.open();
        ASSERT_TRUE(chat);
        ASSERT_TRUE(c.own ? send(chat, c.text) : pushed(chat, c.partner, c.text));
        back();
        EXPECT_EQ(guys->messagesView()->showList().front()->targetID(), std::uint64_t(c.partner)) << "on top";
        expectPartnerShown(c.partner, c.text);
    }
}

// A message the open chat with its sender showed was seen: no mark, now or
// later. One that came while its chat was closed, or from another partner
// while a chat was open, is marked until its row is opened.
TEST_F(PrivateListTest, AMessageTheOpenChatShowedIsNotMarkedUnread) {
    chatServer().addPrivateMessage(kParent, kTeacher, 0, "老师好");
    chatServer().addPrivateMessage(kParent2, kTeacher, 0, "在吗");
    openList();

    const struct {
        const char* what;
        std::int64_t partner;
        const char* text;
        bool marked;
    } cases[] = {
        {"shown in the open chat", kParent, "今天几点放学", false},
        {"arrived while its chat was closed", kParent2, "请假一天", true},
        {"another partner's, while a chat was open", kParent3, "明天见", true},
    };
    auto chat = chatFromRow(kParent);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(pushed(chat, kParent, cases[0].text));
    chatServer().addPrivateMessage(kParent3, kTeacher, 0, cases[2].text);
    back();
    chatServer().addPrivateMessage(kParent2, kTeacher, 0, cases[1].text);

    auto expectMarks = [&](bool listed) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto cell = rowOf(c.partner);
            if (!listed) {
                // Going back, the list knows only what its chats told it.
                if (c.partner != kParent) continue;
            }
            ASSERT_TRUE(cell);
            ASSERT_EQ(cell->lblMsg()->text(), c.text);
            EXPECT_EQ(!cell->updateIV()->isHidden(), c.marked);
        }
    };
    {
        SCOPED_TRACE("on going back");
        expectMarks(false);
    }
    {
        SCOPED_TRACE("the list fetched again");
        openList();
        expectMarks(true);
    }
    {
        SCOPED_TRACE("after a restart");
        // What the chat saved reaches the disk, and is read from there.
        app::CommonHelper::flushUpdateData(true);
        openList();
        expectMarks(true);
    }
}

// With no user record to be had (the partner gone from the cache, every lookup
// dropped) no answer comes to redraw the list: the row must already be drawn
// unmarked when the list is told of the message.
TEST_F(PrivateListTest, AMessageTheOpenChatShowedIsNotMarkedWhenNoUserRecordCanBeHad) {
    chatServer().addPrivateMessage(kParent, kTeacher, 0, "老师好");
    openList();
    auto chat = chatFromRow(kParent);
    ASSERT_TRUE(chat);
    app::UserService::forgetUserInfo(app::SharedManager::manager(), std::uint64_t(kParent));
    testbed::Script dropped;
    dropped.drop = true;
    dropped.times = 0;  // until cleared
    appServer().script("GetUserInfoBaseList", dropped);
    const auto asked = appServer().requests("GetUserInfoBaseList").size();

    ASSERT_TRUE(pushed(chat, kParent, "今天几点放学"));
    // The chat asked who wrote it, and had no answer.
    ASSERT_TRUE(until([&] { return appServer().requests("GetUserInfoBaseList").size() > asked; }));
    driver->settle();
    back();
    auto cell = rowOf(kParent);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->lblMsg()->text(), "今天几点放学");
    EXPECT_TRUE(cell->updateIV()->isHidden()) << "marked unread";
    appServer().clearScripts();
}

// The message tab's private entry: a received message the chat with its sender
// showed counts as read; a newer one, or one of another partner, does not.
TEST(PrivateEntryReadState, AMessageTheChatWithItsSenderShowedIsRead) {
    TempSandbox sandbox;
    constexpr std::uint64_t kMe = 1001, kPartner = 1003, kOther = 1004;
    app::SharedManager::manager().setValues(Value::dictionary({{"UserID", Value(kMe)}}).deepMutableCopy());
    // The chat with the partner showed up to message 40.
    app::CommonHelper::updateDataLaterWithName(Value(kMe), "MaxMsgID1_1003_0", Value(std::uint64_t(40)));
    auto entry = [&](std::uint64_t id, std::uint64_t sender) {
        chat::Message m;
        m.setMessageID(id);
        m.setCRType(1);
        m.setUserID(sender);
        m.setTargetID(sender);
        m.setFrom(1);
        return messages::makePrivateMsgEntry(m, kMe);
    };
    const struct {
        const char* what;
        std::uint64_t id, sender;
        bool read;
    } cases[] = {
        {"the newest the chat showed", 40, kPartner, true},
        {"an older one", 39, kPartner, true},
        {"one the chat has not shown", 41, kPartner, false},
        {"another partner's", 40, kOther, false},
    };
    messages::MessageService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messages::entryIsReaded(entry(c.id, c.sender), service), c.read);
    }
    app::CommonHelper::flushUpdateData(true);
    app::SharedManager::manager().setValues(Value::dictionary());
}

}  // namespace
