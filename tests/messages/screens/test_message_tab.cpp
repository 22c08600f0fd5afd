// The message tab against the testbed: the latest list with its notices and
// private entry, read marks that outlive a restart, paging without repeated
// rows, the class segment and a class's posts, the menu by rights, sending a
// post (and the draft a failed send leaves), the private-message list that
// gives up, the check-in's upgrade offer and the one-time avatar reminder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/screens/GuysViewController.h"
#include "app/screens/MainMessageViewController.h"
#include "chat/ChatSession.h"
#include "chat/Message.h"
#include "core/NSDictionaryHelper.h"
#include "devices/screens/DeviceListViewController.h"
#include "messages/MessageRecords.h"
#include "messages/PostRecord.h"
#include "messages/screens/CheckViewController.h"
#include "messages/screens/ClassMessageViewController.h"
#include "messages/screens/MainMenuViewController.h"
#include "messages/screens/MessageDetailViewController.h"
#include "messages/screens/MessageListCells.h"
#include "messages/screens/MessagesView.h"
#include "messages/screens/PrivateMsgTableViewCell.h"
#include "messages/screens/ReplyViewController.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Strings.h"
#include "platform/http/Http.h"
#include "platform/media/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "testbed/ChatServer.h"
#include "tests/app_screens/PictureChecks.h"
#include "tests/messages/screens/PostScreenFixture.h"
#include "ui/AVFileRecorderViewController.h"
#include "ui/ImageActionSheet.h"
#include "ui/MyImageView.h"
#include "ui/ProgressHud.h"

namespace {

using app::MainMessageViewController;
using platform::Value;
namespace pui = platform::ui;

constexpr const char* kTeacherRights = R"(["发帖","监控视频","直播"])";

class MessageTabTest : public PostScreenFixture {
protected:
    void SetUp() override {
        PostScreenFixture::SetUp();
        messages::ReplyViewController::clearDrafts();
        platform::settings::set("UpgradeHosts", "dl.example.org");
        signInAs("teacher", kTeacher, kTeacherRights, "/Upload/Head/teacher.png");
    }
    void TearDown() override {
        tab.reset();
        messages::ReplyViewController::clearDrafts();
        PostScreenFixture::TearDown();
    }

    void signInAs(const std::string& name, std::int64_t id, const char* rights, const std::string& head) {
        signIn(name, id);
        const Value& values = app::SharedManager::manager().values();
        values.set("Permissions", platform::json::parse(rights).deepMutableCopy());
        values.set("Profile", Value::dictionary({{"HeadURL", Value(head)}, {"Token", Value("tok-" + name)}}));
    }

    // A new tab (as after a sign-in or a restart), shown and loaded.
    std::shared_ptr<MainMessageViewController> showTab() {
        tab = std::make_shared<MainMessageViewController>();
        nav = pui::NavigationController::create(tab);
        window->setRootViewController(nav);
        driver->settle();
        idle();
        return tab;
    }
    void idle() {
        waitFor([&] { return !tab->isMessageListLoading() && !tab->hud()->isShowing(); });
    }
    void appearAgain() {
        nav->pushViewController(std::make_shared<pui::ViewController>(), false);
        controllers->finishTransitions();
        nav->popViewControllerAnimated(false);
        controllers->finishTransitions();
        driver->settle();
        idle();
    }

    std::vector<std::uint64_t> postIDs(const Value& list) {
        std::vector<std::uint64_t> out;
        for (std::size_t i = 0; i < list.count(); ++i)
            if (!messages::isCheckingMessage(list.at(i)) && !messages::isPrivateMsgEntry(list.at(i)))
                out.push_back(messages::postID(list.at(i)));
        return out;
    }
    void expectUnique(const std::vector<std::uint64_t>& ids) {
        EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), ids.size());
    }
    std::shared_ptr<messages::MessageTitleTableViewCell> latestCell(int row) {
        tab->messageTableView()->scrollToRowAtIndexPath({0, row}, pui::TableViewScrollPosition::Top, false);
        driver->settle();
        return std::dynamic_pointer_cast<messages::MessageTitleTableViewCell>(
            tab->messageTableView()->cellForRowAtIndexPath({0, row}));
    }
    int rowOf(std::uint64_t postID) {
        for (std::size_t i = 0; i < tab->allMessageList().count(); ++i) {
            const Value e = tab->allMessageList().at(i);
            if (!messages::isCheckingMessage(e) && !messages::isPrivateMsgEntry(e) && messages::postID(e) == postID)
                return int(i);
        }
        return -1;
    }
    void postPrivateList(std::vector<std::shared_ptr<chat::Message>> list) {
        Value infos = Value::array();
        for (const auto& m : list) infos.append(chat::ChatSession::messageInfo(*m));
        platform::NotificationCenter::defaultCenter().post(chat::ChatSession::kUpdatePrivateMsgList, Value(),
                                                           Value::dictionary({{"PrivateMsgList", infos}}));
        driver->settle();
    }
    static std::shared_ptr<chat::Message> privateMessage(std::uint64_t id, std::uint64_t partner, int from,
                                                         const char* time, const char* text) {
        auto m = std::make_shared<chat::Message>();
        m->setMessageID(id);
        m->setCRType(1);
        // The list's conversation key: the partner, whoever wrote.
        m->setTargetID(partner);
        m->setUserID(from ? partner : kTeacher);
        m->setFrom(from);
        m->setContent(text);
        m->setTimeString(time);
        return m;
    }
    std::string hudText() { return tab->hud()->labelText(); }

    std::shared_ptr<MainMessageViewController> tab;
};

TEST_F(MessageTabTest, LatestListMixesPostsNoticesAndThePrivateEntryAndKeepsReadMarksAcrossARestart) {
    server().forceBody("GetStudentCheckingList", R"({"ResultCode":200,"StudentCheckings":[
        {"UserCheckID":71,"UserCheckTypeID":1,"StudentName":"小明","CreationDate":"2026-12-13 07:50:00",
         "Teacher":{"DisplayName":"王老师","HeadURL":""}},
        {"UserCheckID":70,"UserCheckTypeID":1,"StudentName":"小明","CreationDate":"2026-12-12 07:50:00"},
        {"UserCheckID":72,"UserCheckTypeID":2,"StudentName":"小明","CreationDate":"2026-12-13 08:10:00"},
        {"UserCheckID":73,"UserCheckTypeID":4,"StudentName":"小明","CreationDate":"2026-12-13 08:20:00"}]})",
                       "application/json");
    showTab();
    ASSERT_TRUE(waitFor([&] { return tab->allMessageList().count() == 32; }));
    // The posts are the post list's own records; notices one per kind, at the end.
    EXPECT_TRUE(tab->allMessageList().at(0).isIdentical(tab->messageList().at(0)));
    EXPECT_EQ(app::unsignedLongLongForKey(tab->allMessageList().at(30), "UserCheckID"), 71u);
    EXPECT_EQ(app::unsignedLongLongForKey(tab->allMessageList().at(31), "UserCheckID"), 72u);
    EXPECT_EQ(tab->checkingList().count(), 4u);
    auto notice = latestCell(30);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->titleLabel()->text(), "小明到校了");
    EXPECT_FALSE(notice->redPointImageView()->isHidden());

    // The newest private message joins, sorted by time, named once its
    // sender's record arrives.
    postPrivateList({privateMessage(5000000001ull, kParent, 1, "2026-12-13 10:30:00", "王老师好"),
                     privateMessage(5000000000ull, kParent, 1, "2026-12-12 08:30:00", "旧消息")});
    ASSERT_TRUE(messages::isPrivateMsgEntry(tab->allMessageList().at(0)));
    EXPECT_EQ(tab->allMessageList().count(), 33u);
    ASSERT_TRUE(waitFor([&] { return app::stringForKey(tab->allMessageList().at(0), "DisplayName") == "小明妈妈"; }));
    auto entry = latestCell(0);
    EXPECT_EQ(entry->titleLabel()->text(), "王老师好");
    EXPECT_FALSE(entry->redPointImageView()->isHidden());
    // The same message again changes nothing.
    const Value before = tab->allMessageList().at(0);
    postPrivateList({privateMessage(5000000001ull, kParent, 1, "2026-12-13 10:30:00", "王老师好")});
    EXPECT_TRUE(tab->allMessageList().at(0).isIdentical(before));

    // A post opened is read: its detail shows, its mark goes.
    const std::uint64_t opened = tab->messageList().at(0).get("PostID").uint64Value();
    const int row = rowOf(opened);
    ASSERT_GE(row, 0);
    EXPECT_FALSE(latestCell(row)->redPointImageView()->isHidden());
    driver->tap(*latestCell(row));
    ASSERT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<messages::MessageDetailViewController>(nav->topViewController()) != nullptr;
    }));
    nav->popToRootViewControllerAnimated(false);
    controllers->finishTransitions();

    // After a restart the read marks come from the device's flags.
    showTab();
    ASSERT_TRUE(waitFor([&] { return rowOf(opened) >= 0; }));
    EXPECT_TRUE(latestCell(rowOf(opened))->redPointImageView()->isHidden());
    EXPECT_FALSE(latestCell(rowOf(opened) + 1)->redPointImageView()->isHidden());
}

TEST_F(MessageTabTest, OwnLastMessagesNameThePartnerWhileABroadcastRoomIsOpen) {
    // A broadcast page is open: the chat takes every message as received.
    app::SharedManager::manager().values().set("bLiveChat", Value(true));
    showTab();
    ASSERT_TRUE(waitFor([&] { return tab->allMessageList().count() > 0; }));
    postPrivateList({privateMessage(5000000007ull, kParent, 0, "2099-12-13 10:30:00", "家长会见"),
                     privateMessage(5000000006ull, 1004, 1, "2099-12-12 08:30:00", "收到")});
    ASSERT_TRUE(messages::isPrivateMsgEntry(tab->allMessageList().at(0)));
    const Value entry = tab->allMessageList().at(0);
    EXPECT_EQ(app::unsignedLongLongForKey(entry, "DisplayUserID"), std::uint64_t(kParent));
    ASSERT_TRUE(waitFor([&] { return !app::stringForKey(entry, "DisplayName").empty(); }));
    EXPECT_EQ(app::stringForKey(entry, "DisplayName"), "小明妈妈");
    auto cell = latestCell(0);
    EXPECT_EQ(cell->displayNameLabel()->text(), "小明妈妈");
    EXPECT_TRUE(cell->redPointImageView()->isHidden()) << "her own message is read";

    // The private-message list names each conversation after the other side
    // and marks none of the user's own last messages.
    auto guys = std::make_shared<app::GuysViewController>();
    nav->pushViewController(guys, false);
    controllers->finishTransitions();
    auto list = guys->messagesView();
    postPrivateList({privateMessage(5000000007ull, kParent, 0, "2099-12-13 10:30:00", "家长会见"),
                     privateMessage(5000000006ull, 1004, 1, "2099-12-12 08:30:00", "收到")});
    ASSERT_EQ(list->showList().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return !list->showList()[0]->name().empty() && !list->showList()[1]->name().empty(); }));
    EXPECT_EQ(list->showList()[0]->name(), "小明妈妈");
    EXPECT_EQ(list->showList()[1]->name(), "小红爸爸");
    auto own =
        std::dynamic_pointer_cast<messages::PrivateMsgTableViewCell>(list->tableView()->cellForRowAtIndexPath({0, 0}));
    auto received =
        std::dynamic_pointer_cast<messages::PrivateMsgTableViewCell>(list->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(own && received);
    EXPECT_TRUE(own->updateIV()->isHidden());
    EXPECT_FALSE(received->updateIV()->isHidden());
    nav->popToRootViewControllerAnimated(false);
    controllers->finishTransitions();
}

TEST_F(MessageTabTest, PagingSendsMinIDAndOverlappingLoadsNeverRepeatARow) {
    showTab();
    ASSERT_EQ(tab->messageList().count(), 30u);
    const auto first = server().requests("PostList").front();
    EXPECT_EQ(first.field("MaxID"), "0");
    EXPECT_EQ(first.field("PullCount"), "30");

    // A pull-down and a load-more asked together: the second waits its turn.
    tab->refreshMessage();
    tab->loadMoreMessage();
    idle();
    tab->loadMoreMessage();
    idle();
    const auto more = server().requests("PostList").back();
    EXPECT_EQ(more.field("MinID"), std::to_string(messages::postID(tab->messageList().at(29))));
    EXPECT_EQ(tab->messageList().count(), 48u);
    expectUnique(postIDs(tab->messageList()));
    // Nothing older: a further load-more changes nothing.
    tab->loadMoreMessage();
    idle();
    EXPECT_EQ(tab->messageList().count(), 48u);

    // An avatar change empties the list and loads it anew while a load-more is
    // under way: the stale page is dropped, no row shows twice.
    const std::size_t sent = server().requests("PostList").size();
    tab->loadMoreMessage();
    platform::NotificationCenter::defaultCenter().post("HeadDidChangeNotification", Value("/Upload/Head/new.png"));
    idle();
    EXPECT_EQ(tab->messageList().count(), 30u);
    expectUnique(postIDs(tab->allMessageList()));
    // The two requests may reach the server in either order.
    const auto requests = server().requests("PostList");
    ASSERT_EQ(requests.size(), sent + 2);
    EXPECT_TRUE(requests[sent].field("MaxID") == "0" || requests[sent + 1].field("MaxID") == "0");
}

TEST_F(MessageTabTest, ClassSegmentListsClassesAndOpensAClassesPostsPagedByTwenty) {
    showTab();
    tab->segmentedControl()->setSelectedSegmentIndex(1);
    tab->segmentedControlValueChanged();
    ASSERT_TRUE(waitFor([&] { return tab->classList().count() == 2; }));
    EXPECT_TRUE(tab->messageTableView()->isHidden());
    EXPECT_FALSE(tab->classTableView()->isHidden());
    const Value first = tab->classList().at(0);
    EXPECT_EQ(app::integerForKey(first, "PostCount"), 48);
    EXPECT_TRUE(app::boolForKey(first, "HasMaxPostCount"));
    EXPECT_FALSE(app::boolForKey(tab->classList().at(1), "HasMaxPostCount"));
    auto cell =
        std::dynamic_pointer_cast<messages::ClassTableViewCell>(tab->classTableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->messageCountLabel()->text(), "48条");
    EXPECT_EQ(cell->titleLabel()->text(), "[作业]语文作业");

    driver->tap(*cell);
    controllers->finishTransitions();
    auto posts = std::dynamic_pointer_cast<messages::ClassMessageViewController>(nav->topViewController());
    ASSERT_TRUE(posts);
    ASSERT_TRUE(waitFor([&] { return posts->messageList().count() == 20; }));
    EXPECT_EQ(posts->title(), "一年级一班");
    EXPECT_EQ(server().requests("PostList").back().field("UserGroupID"), "11");
    posts->loadMoreMessage();
    ASSERT_TRUE(waitFor([&] { return posts->messageList().count() == 40; }));
    EXPECT_EQ(server().requests("PostList").back().field("MinID"),
              std::to_string(messages::postID(posts->messageList().at(19))));
    expectUnique(postIDs(posts->messageList()));
}

TEST_F(MessageTabTest, ClassesWithoutPostsAndAnEmptyClassList) {
    server().forceBody("UserGroupListWithLastPost", R"({"ResultCode":200,"UserGroups":[
        {"UserGroupID":5,"Name":"空班","PostCount":2,"Post":null},
        {"UserGroupID":6,"Name":"新班","PostCount":0,"Post":{"PostID":9,"Title":"不显示"}}]})",
                       "application/json");
    showTab();
    tab->segmentedControl()->setSelectedSegmentIndex(1);
    tab->segmentedControlValueChanged();
    ASSERT_TRUE(waitFor([&] { return tab->classList().count() == 2; }));
    for (int row : {0, 1}) {
        auto cell = std::dynamic_pointer_cast<messages::ClassTableViewCell>(
            tab->classTableView()->cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLabel()->text(), "暂无新消息");
        EXPECT_TRUE(cell->redPointImageView()->isHidden());
    }
    server().forceBody("UserGroupListWithLastPost", R"({"ResultCode":200,"UserGroups":[]})", "application/json");
    tab->refreshClass();
    ASSERT_TRUE(waitFor([&] { return tab->classList().count() == 0; }));
    EXPECT_EQ(tab->classTableView()->numberOfRowsInSection(0), 0);
}

TEST_F(MessageTabTest, MenuRowsFollowTheRightsAndEachOpensItsScreen) {
    struct Row {
        const char* title;
        std::function<bool(const std::shared_ptr<pui::ViewController>&)> opened;
    };
    const Row rows[] = {
        {"发帖", [](auto vc) { return std::dynamic_pointer_cast<messages::ReplyViewController>(vc) != nullptr; }},
        {"联系人", [](auto vc) { return std::dynamic_pointer_cast<app::GuysViewController>(vc) != nullptr; }},
        {"学生考勤", [](auto vc) { return std::dynamic_pointer_cast<messages::CheckViewController>(vc) != nullptr; }},
        {"监控视频",
         [](auto vc) { return std::dynamic_pointer_cast<devices::DeviceListViewController>(vc) != nullptr; }},
    };
    showTab();
    EXPECT_FALSE(tab->mainMenuViewController());
    tab->actionMenu();
    auto menu = tab->mainMenuViewController();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->view()->isHidden());
    EXPECT_EQ(menu->view()->frame().size.height, 189);
    EXPECT_EQ(menu->view()->frame().size.width, 160);
    ASSERT_EQ(menu->menus().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu->menus()[std::size_t(i)].title, rows[i].title);
        if (menu->view()->isHidden()) tab->actionMenu();
        driver->settle();
        auto cell = menu->tableView()->cellForRowAtIndexPath({0, i});
        ASSERT_TRUE(cell);
        driver->tap(*cell);
        controllers->finishTransitions();
        EXPECT_TRUE(rows[i].opened(nav->topViewController())) << rows[i].title;
        EXPECT_TRUE(menu->view()->isHidden());
        nav->popToRootViewControllerAnimated(false);
        controllers->finishTransitions();
        idle();
    }
    // Switching the segment hides an open menu.
    tab->actionMenu();
    tab->segmentedControl()->setSelectedSegmentIndex(1);
    tab->segmentedControlValueChanged();
    EXPECT_TRUE(menu->view()->isHidden());
}

TEST_F(MessageTabTest, AParentsMenuHasContactsAndCamerasOnly) {
    signInAs("parent", kParent, R"(["监控视频"])", "/Upload/Head/parent.png");
    showTab();
    tab->actionMenu();
    auto menu = tab->mainMenuViewController();
    ASSERT_EQ(menu->menus().size(), 2u);
    EXPECT_EQ(menu->menus()[0].title, "联系人");
    EXPECT_EQ(menu->menus()[1].title, "监控视频");
    EXPECT_EQ(menu->view()->frame().size.height, 101);
}

TEST_F(MessageTabTest, TheMenuIsAnOpaquePanelThatDrawsNothingOutsideItself) {
    signInAs("parent", kParent, R"(["监控视频"])", "/Upload/Head/parent.png");
    showTab();
    ASSERT_TRUE(waitFor([&] { return tab->allMessageList().count() > 3; }));
    // The rows' heads arrive on their own time: both pictures are taken once
    // they are in, so only the menu tells them apart.
    ASSERT_TRUE(waitFor([] { return platform::http::inFlight() == 0; }));
    driver->settle();
    tab->actionMenu();
    auto menu = tab->mainMenuViewController();
    tab->hideMenu();
    driver->settle();
    const auto closed = picture::frameOf(*window);
    tab->actionMenu();
    driver->settle();
    const auto open = picture::frameOf(*window);
    const pui::Rect m = menu->view()->convertRect(menu->view()->bounds(), nullptr);
    ASSERT_EQ(m.size.height, 101);

    // Outside its frame the open menu changes no pixel: no lines of rows it
    // has not got.
    int changedOutside = 0;
    for (int y = 0; y < open.pixelHeight(); ++y)
        for (int x = 0; x < open.pixelWidth(); ++x) {
            const double px = x / picture::kScale, py = y / picture::kScale;
            if (px >= m.minX() && px < m.maxX() && py >= m.minY() && py < m.maxY()) continue;
            changedOutside += open.pixel(x, y) != closed.pixel(x, y);
        }
    EXPECT_EQ(changedOutside, 0);

    // Inside, the right end of each row is the panel's own colour, whatever
    // the list under it shows there (the red points of unread rows).
    const double top = m.minY() + messages::MainMenuViewController::kTopInset;
    for (int row = 0; row < 2; ++row) {
        const pui::Rect end{m.maxX() - 18, top + row * 44 + 6, 12, 32};
        EXPECT_EQ(picture::countNear(open, end, messages::MainMenuViewController::kPanelColor, 2),
                  int(end.size.width * end.size.height * picture::kScale * picture::kScale))
            << "row " << row;
    }
    // The pointer stands over the panel towards the menu button; the panel's
    // other top corner leaves the list visible.
    EXPECT_GT(
        picture::countNear(open, {m.maxX() - 14, m.minY() + 2, 2, 4}, messages::MainMenuViewController::kPanelColor, 2),
        0);
    EXPECT_EQ(picture::countNear(open, {m.minX(), m.minY(), 6, 4}, messages::MainMenuViewController::kPanelColor, 2),
              0);
}

TEST_F(MessageTabTest, ASentPostShowsOnTopAndAFailedOneComesBackAsTheNextComposersDraft) {
    showTab();
    const Value outItem = Value::dictionary({{"Type", Value(0)},
                                             {"Title", Value("[通知]家长会")},
                                             {"Content", Value("周五下午三点")},
                                             {"UserGroupIDs", Value("11")}});
    tab->sendPostCallback(outItem, {}, nullptr);
    ASSERT_TRUE(waitFor([&] { return hudText() == "发帖成功."; }));
    ASSERT_TRUE(waitFor([&] { return app::stringForKey(tab->allMessageList().at(0), "Title") == "[通知]家长会"; }));
    EXPECT_FALSE(messages::ReplyViewController::hasDraft(0, Value()));

    struct Failure {
        std::function<void()> script;
        std::string text;
    } failures[] = {
        {[&] { server().forceResultCode("PostAdd", 300, "服务器忙"); }, "错误码：300 服务器忙"},
        {[&] { server().forceDrop("PostAdd"); }, "发帖失败,请重试."},
    };
    for (const auto& f : failures) {
        f.script();
        Value lost = outItem.mutableCopy();
        lost.set("Title", Value("[作业]周末作业"));
        tab->sendPostCallback(lost, {}, nullptr);
        ASSERT_TRUE(waitFor([&] { return hudText() == f.text; })) << f.text;
        EXPECT_TRUE(messages::ReplyViewController::hasDraft(0, Value()));

        // The next new post opens with what the user wrote.
        tab->actionMenu();
        driver->settle();
        driver->tap(*tab->mainMenuViewController()->tableView()->cellForRowAtIndexPath({0, 0}));
        controllers->finishTransitions();
        auto composer = std::dynamic_pointer_cast<messages::ReplyViewController>(nav->topViewController());
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->tfTitle()->text(), "[作业]周末作业");
        nav->popToRootViewControllerAnimated(false);
        controllers->finishTransitions();
        idle();
    }

    // Refused once another account is on the phone: the draft is the
    // sender's, not that account's.
    testbed::Script busy;
    busy.resultCode = 300;
    busy.message = "服务器忙";
    server().forceHold("PostAdd", busy);
    tab->sendPostCallback(outItem.mutableCopy(), {}, nullptr);
    ASSERT_TRUE(waitFor([&] { return server().heldCount() == 1; }));
    signInAs("parent", kParent, "[]", "/Upload/Head/parent.png");
    server().releaseHeld();
    ASSERT_TRUE(waitFor([&] { return hudText() == "错误码：300 服务器忙"; }));
    EXPECT_FALSE(messages::ReplyViewController::hasDraft(0, Value()));
    signInAs("teacher", kTeacher, kTeacherRights, "/Upload/Head/teacher.png");
    EXPECT_TRUE(messages::ReplyViewController::hasDraft(0, Value()));
    messages::ReplyViewController::clearDrafts();

    // Refused with a sign-out: nothing is kept for whoever signs in next.
    server().forceResultCode("PostAdd", 10000);
    tab->sendPostCallback(outItem.mutableCopy(), {}, nullptr);
    ASSERT_TRUE(waitFor([&] { return server().requests("PostAdd").size() == 5; }));
    ASSERT_TRUE(waitFor([] { return platform::http::inFlight() == 0; }));
    EXPECT_FALSE(messages::ReplyViewController::hasDraft(0, Value()));
}

TEST_F(MessageTabTest, AVideoPostRetriedAfterAFailedUploadSendsItsCoverAgainAndItsCopyGoesOncePosted) {
    showTab();
    auto inits = [&] {
        std::vector<testbed::ReceivedRequest> out;
        for (const auto& r : server().requests("Upload"))
            if (r.field("Command") == "Init") out.push_back(r);
        return out;
    };
    auto coverSize = [](const testbed::ReceivedRequest& r) {
        for (const auto& part : r.parts)
            if (part.name == "file") return part.size;
        return std::size_t(0);
    };
    auto openComposer = [&] {
        tab->actionMenu();
        driver->settle();
        driver->tap(*tab->mainMenuViewController()->tableView()->cellForRowAtIndexPath({0, 0}));
        controllers->finishTransitions();
        return std::dynamic_pointer_cast<messages::ReplyViewController>(nav->topViewController());
    };
    // The HD recorder's copy of a clip, handed to a new post's composer.
    const std::string path = sandbox / "clip.mp4";
    EXPECT_TRUE(platform::sandbox::writeFileAtomically(path, std::string(5000, 'v')));
    ::ui::ImageActionSheetVideoInfo clip;
    clip.videoPath = ::ui::AVFileRecorderViewController::handOverCopy(path);
    clip.videoPathIsCopy = true;
    clip.thumbImage = platform::media::Image::blank(320, 180);
    clip.videoDuration = 3;
    auto composer = openComposer();
    ASSERT_TRUE(composer);
    composer->tfTitle()->setText("[开心]小视频");
    composer->actionClassQuickly();
    driver->settle();
    ASSERT_TRUE(driver->tapText("一年级一班"));
    composer->didRecordVideoCallback(clip);
    // The one chunk is refused three times: the upload gives up after Init.
    testbed::Script refused;
    refused.resultCode = 500;
    refused.times = 3;
    server().script("UploadChunk", refused);
    composer->sendReply();
    controllers->finishTransitions();
    composer.reset();
    ASSERT_TRUE(waitFor([&] { return hudText() == "上传视频失败."; }));
    ASSERT_TRUE(waitFor([] { return platform::http::inFlight() == 0; }));
    ASSERT_EQ(inits().size(), 1u);
    EXPECT_GT(coverSize(inits()[0]), 0u);
    EXPECT_TRUE(server().requests("PostAdd").empty());
    EXPECT_TRUE(std::filesystem::exists(clip.videoPath)) << "the draft sends it again";

    // Sent again from the next composer, which opens with the video.
    driver->advance(2);
    composer = openComposer();
    ASSERT_TRUE(composer);
    ASSERT_EQ(composer->imageBtnList().size(), 1u);
    composer->sendReply();
    controllers->finishTransitions();
    composer.reset();
    ASSERT_TRUE(waitFor([&] { return hudText() == "发帖成功."; }));
    // Posted: the copy has gone.
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(clip.videoPath); })) << clip.videoPath;
    ASSERT_EQ(inits().size(), 2u);
    EXPECT_GT(coverSize(inits()[1]), 0u) << "an empty cover";
    const std::string info = server().requests("PostAdd").back().field("VideoInfo");
    const auto fields = platform::strings::split(info, ';');
    ASSERT_EQ(fields.size(), 8u) << info;
    EXPECT_TRUE(fields[3].starts_with("/Upload/")) << info;
    EXPECT_TRUE(fields[7].starts_with("/Upload/Video/")) << info;
}

// The private entry through the tab's own chat client, against a chat server:
// each refresh (the first appearance, a pull-down) signs in, asks for the
// private-message list and puts its newest message in the entry, in place of
// the one it showed.
TEST_F(MessageTabTest, EachRefreshBringsTheNewestPrivateMessageThroughTheTabsOwnChatClient) {
    testbed::ChatServer::Options o;
    o.tokenUser = [](std::string_view token) -> std::optional<std::int64_t> {
        return token == "chat-teacher" ? std::optional<std::int64_t>(kTeacher) : std::nullopt;
    };
    testbed::ChatServer chat(o);
    const int port = chat.start(0);
    ASSERT_GT(port, 0);
    app::SharedManager::manager().values().set("ChatServer", Value::dictionary({{"Host", Value("127.0.0.1")},
                                                                                {"Port", Value(std::int64_t(port))},
                                                                                {"Token", Value("chat-teacher")}})
                                                                 .deepMutableCopy());
    auto entries = [&] {
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < tab->allMessageList().count(); ++i)
            if (messages::isPrivateMsgEntry(tab->allMessageList().at(i)))
                titles.push_back(app::stringForKey(tab->allMessageList().at(i), "Title"));
        return titles;
    };
    chat.addPrivateMessage(kParent, kTeacher, 0, "第一条", "2099-01-01 08:00:00");
    showTab();
    ASSERT_TRUE(waitFor([&] { return entries() == std::vector<std::string>{"第一条"}; }));
    EXPECT_TRUE(messages::isPrivateMsgEntry(tab->allMessageList().at(0))) << "the newest row";

    const struct {
        const char* what;
        std::int64_t from, to;
        const char* text;
    } steps[] = {
        {"the partner writes again", kParent, kTeacher, "第二条"},
        {"another parent writes", 1004, kTeacher, "第三条"},
        {"the teacher answers", kTeacher, kParent, "回复"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        chat.addPrivateMessage(step.from, step.to, 0, step.text, "2099-01-01 09:00:00");
        driver->pan({160, 150}, {160, 400});  // the pull-down
        ASSERT_TRUE(waitFor([&] { return entries() == std::vector<std::string>{step.text}; }));
        idle();
    }
    // The teacher's own message counts as read.
    EXPECT_TRUE(app::boolForKey(tab->allMessageList().at(0), "IsReaded"));
    chat.stop();
}

TEST_F(MessageTabTest, ThePrivateMessageListGivesUpWithoutAChatServerAndListsWhatArrives) {
    showTab();
    auto guys = std::make_shared<app::GuysViewController>();
    nav->pushViewController(guys, false);
    controllers->finishTransitions();
    auto list = guys->messagesView();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->isHidden());
    EXPECT_TRUE(guys->addressView()->isHidden());
    EXPECT_TRUE(list->hud()->isShowing());
    // No chat server in the session: no answer ever comes, the list gives up.
    driver->advance(messages::MessagesView::kGiveUpSeconds + 1);
    EXPECT_FALSE(list->hud()->isShowing());
    EXPECT_FALSE(list->bInit());

    // Two messages of one partner make one row with the newer message.
    postPrivateList({privateMessage(10, kParent, 1, "2026-12-13 08:00:00", "旧"),
                     privateMessage(12, kParent, 1, "2026-12-13 09:00:00", "新"),
                     privateMessage(11, 1004, 0, "2026-12-13 08:30:00", "我发的")});
    ASSERT_TRUE(list->bInit());
    ASSERT_EQ(list->showList().size(), 2u);
    EXPECT_EQ(list->showList()[0]->messageID(), 12u);
    const Value last = app::SharedManager::manager().values().get("LastPrivateMsg");
    EXPECT_EQ(app::stringForKey(last, "Content"), "新");
    EXPECT_TRUE(app::boolForKey(last, "bHasUpdate"));
    ASSERT_TRUE(waitFor([&] { return list->showList()[0]->name() == "小明妈妈"; }));

    // A tap opens the private chat with the partner.
    driver->settle();
    auto row = list->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(row);
    driver->tap(*row);
    const Value& values = app::SharedManager::manager().values();
    EXPECT_EQ(app::integerForKey(values, "CRType"), 1);
    EXPECT_EQ(app::integerForKey(values, "CRID"), kParent);
    EXPECT_EQ(app::stringForKey(values, "CRName"), "小明妈妈");
    nav->popToRootViewControllerAnimated(false);
    controllers->finishTransitions();
}

TEST_F(MessageTabTest, CheckInOffersTheSuccessorAndOpensItsHttpsPage) {
    int signOuts = 0;
    platform::ObserverSet observers;
    observers.observe("LoginViewControllerLogoutNotification", [&](const platform::Notification&) { ++signOuts; });
    server().forceBody("GetNewest", R"({"ResultCode":302,"RedirectURL":"https://dl.example.org/mirelka"})",
                       "application/json");
    showTab();
    ASSERT_TRUE(waitFor([&] { return pui::AlertView::visibleAlert() != nullptr; }));
    auto alert = pui::AlertView::visibleAlert();
    EXPECT_EQ(alert->message(), MainMessageViewController::kUpgradeMessage);
    ASSERT_EQ(alert->numberOfButtons(), 1);
    const auto request = server().requests("GetNewest").back();
    EXPECT_EQ(request.field("ValidationToken"), "tok-teacher");
    EXPECT_TRUE(request.field("Client").starts_with("iOS;"));
    EXPECT_TRUE(request.field("Client").ends_with(";1;2"));
    EXPECT_FALSE(request.field("UUID").empty());
    driver->tap(*alert->buttonAtIndex(0));
    driver->advance(1);
    const auto& opened = pui::Application::shared().openedURLs();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "https://dl.example.org/mirelka");

    // The offered page by the setting "UpgradeHosts": any https address
    // without credentials when unset, only the hosts named when set.
    struct Case {
        const char* hosts;
        std::string url;
        bool opened;
    } cases[] = {
        {"", "https://dl.example.org/mirelka", true},
        {"", "https://download.mirelka.example.net:8443/app?from=torvane", true},
        {"", "https://[2001:db8::1]/app", true},
        {"", "http://dl.example.org/mirelka", false},
        {"", "https://user:pass@dl.example.org/mirelka", false},
        {"", "https:///nohost", false},
        {"", "javascript:alert(1)", false},
        {"", "", false},
        {"dl.example.org", "https://evil.example.com/x", false},
        {"dl.example.org, mirror.example.org", "https://MIRROR.example.org/x", true},
    };
    for (const auto& c : cases) {
        platform::settings::set("UpgradeHosts", c.hosts);
        Value reply = Value::dictionary({{"ResultCode", Value(302)}});
        if (!c.url.empty()) reply.set("RedirectURL", Value(c.url));
        server().forceBody("GetNewest", platform::json::serialize(reply), "application/json");
        const std::size_t before = pui::Application::shared().openedURLs().size();
        appearAgain();
        ASSERT_TRUE(waitFor([&] { return pui::AlertView::visibleAlert() != nullptr; })) << c.url;
        driver->tap(*pui::AlertView::visibleAlert()->buttonAtIndex(0));
        driver->advance(1);
        const auto& now = pui::Application::shared().openedURLs();
        EXPECT_EQ(now.size(), before + (c.opened ? 1 : 0)) << c.hosts << " " << c.url;
        if (c.opened && now.size() == before + 1) {
            EXPECT_EQ(now.back(), c.url);
        }
    }
    server().forceResultCode("GetNewest", 10000);
    appearAgain();
    driver->advance(1);
    EXPECT_EQ(pui::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(signOuts, 0);
}

TEST_F(MessageTabTest, AUserWithoutAvatarIsRemindedOnce) {
    signInAs("teacher", kTeacher, kTeacherRights, "");
    showTab();
    auto alert = pui::AlertView::visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "请更新您的头像");
    driver->tap(*alert->buttonAtIndex(0));
    driver->advance(1);
    appearAgain();
    driver->advance(1);
    EXPECT_EQ(pui::AlertView::visibleAlert(), nullptr);
    EXPECT_TRUE(tab->isAlertChangeHead());
}

}  // namespace
