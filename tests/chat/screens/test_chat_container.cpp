// The chat container: when it starts and stops its chat, its tables, its
// release, the full-size picture viewer it presents; the member and room lists.
#include <gtest/gtest.h>

#include "chat/ChatEntry.h"
#include "chat/ChatTables.h"
#include "chat/User.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/chat/screens/ChatScreenFixture.h"

namespace {

using chat::ChattingViewController;
using platform::Value;
namespace pui = platform::ui;
namespace wire = testbed::chatwire;

// Tests the chat container against the in-process testbed of ChatScreenFixture: open() makes a
// client, joined() and until() wait on it, and logins() reads the chat server's command log to
// count how often a chat really started. Some tests seed the local chat tables through
// CommonHelper::database() before any screen exists, then check which fields a container resets or
// which members a list shows. Lifecycle changes are driven by posting StopChat and application
// notifications straight to the default center, and ListDelegate records what the member and room
// lists report back.
class ChatContainerTest : public ChatScreenFixture {
protected:
    // The log covers every client and the whole test, and each start of a chat is one more kLogin,
    // so tests compare the total with the number of starts they expect.
    int logins() {
        int n = 0;
        for (auto c : chatServer().receivedCommands()) n += c == wire::kLogin;
        return n;
    }
    // Checks placed right after a post rely on the observers having run by the time post returns.
    static void post(std::string_view name) { platform::NotificationCenter::defaultCenter().post(name); }
};

TEST_F(ChatContainerTest, StartsOnceAcrossHideAndShowAgainAfterStopChatAndStopsInTheBackground) {
    Client& c = open(kParent, 1, kTeacher);
    auto chat = c.chat();
    ASSERT_TRUE(joined(c));
    EXPECT_EQ(logins(), 1);
    EXPECT_TRUE(c.container->bInit());

    // Hidden by a pushed screen and shown again: no second start.
    c.nav->pushViewController(std::make_shared<pui::ViewController>(), false);
    driver->settle();
    c.nav->popViewControllerAnimated(false);
    driver->settle();
    // A condition that never holds just runs the clock and main queue for 0.2 s, giving a stray
    // second login time to reach the server before the count.
    until([] { return false; }, 0.2);
    EXPECT_EQ(logins(), 1);
    EXPECT_TRUE(chat->isChatting());

    // "StopChat" stops it; the next appearance starts it again.
    post(chat::StopChatNotification);
    EXPECT_FALSE(chat->isChatting());
    // StopChat also clears bInit, and that cleared flag is what lets the next appearance start the
    // chat again.
    EXPECT_FALSE(c.container->bInit());
    c.nav->pushViewController(std::make_shared<pui::ViewController>(), false);
    driver->settle();
    // Being covered by another screen does not start it; only reappearing does.
    EXPECT_FALSE(chat->isChatting());
    c.nav->popViewControllerAnimated(false);
    driver->settle();
    ASSERT_TRUE(joined(c));
    EXPECT_EQ(logins(), 2);

    // The background stops it; becoming active again restarts it, as the top screen.
    post(pui::kApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(chat->isChatting());
    // Becoming active restarts the chat because its container is the top screen at that moment.
    post(pui::kApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(joined(c));
    EXPECT_EQ(logins(), 3);

    // Under another screen it is not the top one: the background leaves it alone.
    c.nav->pushViewController(std::make_shared<pui::ViewController>(), false);
    driver->settle();
    post(pui::kApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(chat->isChatting());
}

TEST_F(ChatContainerTest, OpeningPreparesTheRoomRowAndReleaseLeavesCRTypeZero) {
    {
        // The braces end the database handle's scope before any container opens the tables itself.
        auto db = app::CommonHelper::database();
        ASSERT_TRUE(chat::ChatTables::initDB(*db));
        // Seeds room kTeacher with an old name, user-list version 7 and message ids 3 to 9, so the
        // test can see which fields opening resets and which it keeps.
        chat::ChatTables::updateDB(*db, kTeacher, "old", "", 0);
        chat::ChatTables::setUserListVersion(*db, kTeacher, 7);
        chat::ChatTables::setFirstAndLastMessageID(*db, kTeacher, 3, 9);
    }
    // Its view loaded, before it shows (and starts the chat): the row has the
    // session's name, ids 0, and its version kept.
    auto sm = session(kParent, 1, kTeacher, chatServer().port());
    auto early = ChattingViewController::create(ChattingViewController::kNibName, sm);
    // Loading the view prepares the room row without an appearance, so no chat is started.
    early->view();
    {
        auto db = app::CommonHelper::database();
        auto room = chat::ChatTables::getChattingRoom(*db, kTeacher);
        ASSERT_TRUE(room);
        EXPECT_EQ(room->chattingRoomName(), "chat");
        EXPECT_EQ(room->userListVersion(), 7u);
        EXPECT_EQ(room->firstMessageID(), 0u);
        EXPECT_EQ(room->lastMessageID(), 0u);
    }
    EXPECT_FALSE(early->chatVC()->isChatting());
    // bLiveChat is set true just before release, so the check below shows the release writing it
    // back to false along with CRType 0.
    sm->values().set("bLiveChat", platform::Value(true));
    early.reset();
    EXPECT_EQ(app::intForKey(sm->values(), "CRType"), 0);
    EXPECT_FALSE(app::boolForKey(sm->values(), "bLiveChat")) << "a closed room leaves own messages own";

    Client& c = open(kParent, 1, kTeacher);
    ASSERT_TRUE(joined(c));
    sm = c.sm;
    // The weak pointer shows whether popping and dropping the client's reference lets the
    // container be destroyed, as the expiry check requires.
    std::weak_ptr<ChattingViewController> weak = c.container;
    c.nav->popViewControllerAnimated(false);
    driver->settle();
    c.container.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(app::intForKey(sm->values(), "CRType"), 0);
    // CRType stays in the session as the number 0 rather than being removed.
    EXPECT_TRUE(sm->values().get("CRType").isNumber());
}

// A container that goes only after a newer chat was opened (its last replies
// kept it alive) leaves that chat's keys alone; the newer one clears its own.
TEST_F(ChatContainerTest, ALateDyingContainerLeavesANewerRoomsKeys) {
    using chat::ChatEntry;
    auto sm = session(kParent, 1, kTeacher, chatServer().port());
    ChatEntry privateChat;
    privateChat.crType = ChatEntry::kPrivateChat;
    privateChat.crid = kTeacher;
    privateChat.crName = "王老师";
    privateChat.userData = 0;
    // Writes the private chat's keys into the session, and the older container is created from
    // them.
    ChatEntry::open(sm->values(), privateChat);
    auto older = ChattingViewController::create(ChattingViewController::kNibName, sm);

    ChatEntry room;
    room.crType = ChatEntry::kLiveRoom;
    room.crid = 77;
    room.crName = "赵老师的直播间";
    room.liveChat = true;
    // A live room opened on the same session afterwards replaces those keys before the newer
    // container is made.
    ChatEntry::open(sm->values(), room);
    auto newer = ChattingViewController::create(ChattingViewController::kNibName, sm);
    EXPECT_EQ(newer->title(), "赵老师的直播间");

    // Releasing the older container now must leave room 77's keys in place.
    older.reset();
    ChatEntry now = ChatEntry::current(sm->values());
    EXPECT_EQ(now.crType, ChatEntry::kLiveRoom);
    EXPECT_EQ(now.crid, 77u);
    EXPECT_TRUE(now.liveChat);

    // The newer container's own release clears its room: type 0 and no live chat.
    newer.reset();
    now = ChatEntry::current(sm->values());
    EXPECT_EQ(now.crType, 0);
    EXPECT_FALSE(now.liveChat);
}

TEST_F(ChatContainerTest, HostedChatFillsTheContainerWithTheBoardsBelowTheBar) {
    Client& c = open(kParent, 1, kTeacher);
    ASSERT_TRUE(joined(c));
    const auto H = c.container->view()->bounds().height();
    auto& o = c.chat()->outlets();
    // The chat view is 216 taller than the container: the emoji and add boards sit at y = H, just
    // below the visible area, until one is opened.
    EXPECT_EQ(c.chat()->view()->frame(), platform::Rect(0, 0, 320, H + 216));
    EXPECT_EQ(o.tableView->frame(), platform::Rect(0, 0, 320, H - o.barContainerView->frame().height()));
    EXPECT_EQ(o.barContainerView->frame().maxY(), H);
    EXPECT_EQ(o.emojiContainerView->frame(), platform::Rect(0, H, 320, 216));
    EXPECT_EQ(o.addContainerView->frame(), platform::Rect(0, H, 320, 216));

    // Without the input bar the table takes the whole container.
    auto hidden = ChattingViewController::create(ChattingViewController::kNibName, c.sm);
    // The input bar is hidden before the container is pushed and laid out.
    hidden->setInputViewHidden(true);
    c.nav->pushViewController(hidden, false);
    driver->settle();
    auto& h = hidden->chatVC()->outlets();
    EXPECT_TRUE(h.barContainerView->isHidden());
    EXPECT_EQ(h.tableView->frame().height(), hidden->view()->bounds().height());
}

TEST_F(ChatContainerTest, PictureTapPresentsTheViewerWithTheFullSizePicture) {
    Client& c = open(kParent, 1, kTeacher);
    auto chat = c.chat();
    ASSERT_TRUE(joined(c));
    // Sends a 100 x 80 picture, which becomes the only frame in the buffer.
    chat->didSelectedImagesCallback({platform::media::Image::blank(100, 80)});
    ASSERT_EQ(chat->messageFrameBuffer().size(), 1u);
    auto m = chat->messageFrameBuffer()[0]->message();
    // Waits for the server to give the message a nonzero id.
    ASSERT_TRUE(until([&] { return m->messageID() != 0; }));
    auto cell = std::dynamic_pointer_cast<chat::MessageCell>(
        chat->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    // The sent picture has its server id: the viewer fetches it on a connection of its own.
    driver->tap(*cell->contentBtn());
    driver->advance(1);
    auto viewer = c.container->imageViewerVC();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(c.container->presentedViewController(), viewer);
    EXPECT_TRUE(c.container->isDisplayingImage());
    // The viewer's picture arrives later over its own connection, so the test waits before
    // checking that it has the sent 100 x 80 size.
    ASSERT_TRUE(until([&] { return bool(viewer->srcImage()); }));
    EXPECT_EQ(viewer->srcImage().size(), platform::Size(100, 80));
    // Hiding the viewer must clear both the presentation and the container's isDisplayingImage
    // flag.
    viewer->hideCallback();
    driver->advance(1);
    EXPECT_FALSE(c.container->presentedViewController());
    EXPECT_FALSE(c.container->isDisplayingImage());
}

// The full-size viewer hides the status bar, so the container is laid out again
// while a board may be open: the bar must stay on the board, and come back down
// with it.
TEST_F(ChatContainerTest, AnOpenBoardKeepsTheBarAboveItWhenTheContainerIsLaidOutAgain) {
    Client& c = open(kParent, 1, kTeacher);
    auto chat = c.chat();
    ASSERT_TRUE(joined(c));
    const auto root = c.container->view();
    auto& o = chat->outlets();
    // The bar's bottom is measured in the container view's coordinates, so it can be compared with
    // that view's height.
    auto barBottom = [&] { return o.barContainerView->convertRect(o.barContainerView->bounds(), root.get()).maxY(); };
    const double rest = root->bounds().height();
    ASSERT_EQ(barBottom(), rest);

    // Opening the add board lifts the bar by the board's 216 height.
    chat->actionAdd();
    driver->advance(1);
    EXPECT_EQ(barBottom(), rest - 216);
    const auto frame = c.nav->view()->frame();
    // Growing the navigation view by 20 and restoring it forces two layouts, as the status bar
    // change does.
    c.nav->view()->setFrame({frame.x(), frame.y(), frame.width(), frame.height() + 20});
    driver->settle();
    c.nav->view()->setFrame(frame);
    driver->settle();
    // Both layouts must keep the add mode and the lifted bar, not drop the bar back to the bottom.
    EXPECT_EQ(chat->inputMode(), chat::ChatInputModeAdd);
    EXPECT_EQ(barBottom(), rest - 216);

    chat->dismissKeyBoard();
    driver->advance(1);
    EXPECT_EQ(barBottom(), rest);
}

TEST_F(ChatContainerTest, RecordsScreenShowsASpanFetchedThroughTheRunningChat) {
    // The server clock stamps the three messages 9:00, 10:30 and 12:00, and only 10:30 falls in
    // the 10:00 to 11:00 span asked for below.
    setServerTime("2014-05-12 09:00:00");
    chatServer().addPrivateMessage(kTeacher, kParent, 0, "九点");
    setServerTime("2014-05-12 10:30:00");
    chatServer().addPrivateMessage(kTeacher, kParent, 0, "十点半");
    setServerTime("2014-05-12 12:00:00");
    chatServer().addPrivateMessage(kTeacher, kParent, 0, "中午");
    Client& c = open(kParent, 1, kTeacher);
    ASSERT_TRUE(joined(c));

    auto records = ChattingViewController::create(
        ChattingViewController::kNibName, c.sm, c.container,
        Value::dictionary({{"BeginTime", Value("2014-05-12 10:00:00")}, {"EndTime", Value("2014-05-12 11:00:00")}}));
    EXPECT_EQ(records->title(), ChattingViewController::kRecordsTitle);
    c.nav->pushViewController(records, false);
    driver->settle();
    // No input bar; the span's one message, asked for on the other chat's connection.
    EXPECT_TRUE(records->chatVC()->outlets().barContainerView->isHidden());
    ASSERT_TRUE(until([&] { return records->chatVC()->messageFrameBuffer().size() == 1; }));
    EXPECT_EQ(records->chatVC()->messageFrameBuffer()[0]->message()->content(), "十点半");
    EXPECT_FALSE(records->chatVC()->isChatting());
    // One time-span request and still a single login: the records screen fetched through the open
    // chat instead of logging in itself.
    int requests = 0, logins = 0;
    for (auto cmd : chatServer().receivedCommands()) {
        requests += cmd == wire::kRecordsByTime;
        logins += cmd == wire::kLogin;
    }
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(logins, 1);
    // The overlay must come down once the span has arrived.
    EXPECT_TRUE(until([&] { return !records->chatVC()->hud()->isShowing(); }));
}

// ---- Lists --------------------------------------------------------------------------------

struct ListDelegate : chat::UserListViewControllerDelegate, chat::ChatRoomListViewControllerDelegate {
    // picked collects the userID of each member handed over, in order; returns counts return
    // callbacks; rooms collects each picked room's Name.
    std::vector<std::uint64_t> picked;
    int returns = 0;
    std::vector<std::string> rooms;
    void userSelectedCallback(const std::shared_ptr<chat::UserInChattingRoom>& u) override {
        picked.push_back(u->userID());
    }
    void userListReturnCallback() override { ++returns; }
    void chatRoomSelectedCallback(const Value& room) override { rooms.push_back(app::stringForKey(room, "Name")); }
};

TEST_F(ChatContainerTest, MemberListShowsOneRoomsMembersFromTheTables) {
    {
        auto db = app::CommonHelper::database();
        ASSERT_TRUE(chat::ChatTables::initDB(*db));
        // Room 500 holds kParent, the teacher (the only manager) and kParent2; room 600 holds
        // someone else; room 700 holds kParent alone.
        chat::ChatTables::addOrEditUser(*db, 500, kParent, 0, 3, "小明妈妈", false);
        chat::ChatTables::addOrEditUser(*db, 500, kTeacher, 1, 3, "王老师", true);
        chat::ChatTables::addOrEditUser(*db, 500, kParent2, 0, 12, "小红爸爸", false);
        chat::ChatTables::addOrEditUser(*db, 600, 1006, 1, 1, "赵老师", false);
        chat::ChatTables::addOrEditUser(*db, 700, kParent, 0, 3, "小明妈妈", false);
    }
    auto list = std::make_shared<chat::UserListViewController>();
    auto delegate = std::make_shared<ListDelegate>();
    list->setDelegate(delegate);
    window->setRootViewController(list);
    driver->settle();
    // Listing room 500 for kParent leaves kParent out, so two members remain and the room 600
    // member is absent.
    list->refreshList(500, kParent);
    driver->settle();
    ASSERT_EQ(list->userList().size(), 2u);
    EXPECT_TRUE(driver->findByText("王老师"));
    EXPECT_TRUE(driver->findByText("小红爸爸"));
    EXPECT_FALSE(driver->findByText("赵老师"));
    EXPECT_FALSE(driver->findByText("小明妈妈"));
    for (const auto& m : list->userList()) {
        EXPECT_EQ(m->isManager(), m->userID() == std::uint64_t(kTeacher));
    }
    // Head images by number: 3 draws H003L, 12 (past the last, 10) H000L.
    ASSERT_NE(platform::media::Image::named("H003L.png"), platform::media::Image::named("H000L.png"));
    for (int row = 0; row < 2; ++row) {
        auto cell = list->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(row, 0));
        ASSERT_TRUE(cell);
        const bool teacher = list->userList()[std::size_t(row)]->userID() == std::uint64_t(kTeacher);
        EXPECT_EQ(cell->textLabel()->text(), teacher ? "王老师" : "小红爸爸");
        EXPECT_EQ(cell->imageView()->image(), platform::media::Image::named(teacher ? "H003L.png" : "H000L.png"))
            << row;
        // The picture starts at x = 4 and is 40 wide, so the text at 52 leaves an 8-point gap
        // after it.
        EXPECT_EQ(cell->imageView()->frame(), platform::Rect(4, 0, 40, 40));
        EXPECT_EQ(cell->textLabel()->frame().x(), 52);
    }

    // Cancel sends nothing; "发送消息" hands the member over.
    pui::selectRow(*driver, *list->tableView(), pui::IndexPath::forRow(0, 0));
    driver->advance(1);
    ASSERT_TRUE(driver->findByText("取消"));
    driver->tapText("取消");
    driver->advance(1);
    EXPECT_TRUE(delegate->picked.empty());
    pui::selectRow(*driver, *list->tableView(), pui::IndexPath::forRow(1, 0));
    driver->advance(1);
    driver->tapText("发送消息");
    driver->advance(1);
    ASSERT_EQ(delegate->picked.size(), 1u);
    // The member handed over is the one in the row selected, row 1.
    EXPECT_EQ(delegate->picked[0], list->userList()[1]->userID());

    // A room where the user is alone, and room 0, are empty.
    list->refreshList(700, kParent);
    EXPECT_TRUE(list->userList().empty());
    list->refreshList(0, kParent);
    EXPECT_TRUE(list->userList().empty());
    // After an empty refresh nothing is selected, so selectedIndex is -1.
    EXPECT_EQ(list->selectedIndex(), -1);
    list->actionReturn();
    EXPECT_EQ(delegate->returns, 1);
}

TEST_F(ChatContainerTest, RoomListShowsTheChosenKeyAndReportsThePick) {
    Value rooms = Value::array();
    rooms.append(Value::dictionary({{"Name", Value("一年级一班")}, {"ChattingRoomID", Value(1)}}));
    rooms.append(Value::dictionary({{"Name", Value("一年级二班")}, {"ChattingRoomID", Value(2)}}));
    // "Name" is the key whose value labels each row and is reported on a pick; the title is 班级列表
    // even with an empty first argument.
    auto list = std::make_shared<chat::ChatRoomListViewController>("", rooms, "Name");
    auto delegate = std::make_shared<ListDelegate>();
    list->setDelegate(delegate);
    auto nav = pui::NavigationController::create(std::make_shared<pui::ViewController>());
    window->setRootViewController(nav);
    driver->settle();
    nav->pushViewController(list, false);
    driver->settle();
    EXPECT_EQ(list->title(), "班级列表");
    ASSERT_TRUE(driver->findByText("一年级二班"));
    pui::selectRow(*driver, *list->tableView(), pui::IndexPath::forRow(1, 0));
    driver->advance(1);
    EXPECT_EQ(delegate->rooms, std::vector<std::string>{"一年级二班"});
    // After a pick the list is no longer the top screen.
    EXPECT_NE(nav->topViewController(), list);
}

}  // namespace
