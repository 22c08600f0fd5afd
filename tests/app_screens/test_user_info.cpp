// The user info page: its rows for oneself and for others, the head row's
// school and class, and opening a private chat from it.

#include <gtest/gtest.h>

#include "app/screens/MyHeadTableViewCell.h"
#include "app/screens/UserInfoViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/app_screens/PictureChecks.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using app::UserInfoViewController;
using platform::Value;
using servertest::NotificationLog;
namespace pui = platform::ui;

// Screens fixture for the user info page: SetUp signs in user 1001 with a school name and shows a
// navigation controller over a bare root, open() pushes a page for a record, and contact() builds
// such records. Each test then checks the page through its table view, the driver's text search,
// captured pixels or the session values the page writes. open() runs the clock just past the push
// animation, so the page is on top and its rows are in the window before any check. contact() adds
// ClassName only when one is passed, so the same record can be shown with and without a class.
class UserInfoTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        // contact(1001) matches this UserID and the page counts it as oneself, while 1003 does
        // not; SchoolName is the text the head row's school label starts from.
        app::SharedManager::manager().setValues(
            Value::dictionary({{"UserID", Value(1001)}, {"SchoolName", Value("实验小学")}}));
        root = std::make_shared<pui::ViewController>();
        nav = pui::NavigationController::create(root);
        show(nav);
    }

    std::shared_ptr<UserInfoViewController> open(const Value& user) {
        auto page =
            std::make_shared<UserInfoViewController>("UserInfoViewController", user, app::SharedManager::manager());
        nav->pushViewController(page, true);
        // The extra 0.1 s lets the animated push finish, so findByText and frameInWindow see the
        // page's cells rather than the root's.
        driver->advance(pui::NavigationController::kTransitionDuration + 0.1);
        return page;
    }

    static Value contact(std::int64_t id, const char* className = nullptr) {
        Value u = Value::dictionary({{"UserID", Value(id)},
                                     {"DisplayName", Value("小明妈妈")},
                                     {"RosterName", Value("张小明")},
                                     {"HeadURL", Value("")},
                                     {"Mobile", Value("13800000003")}});
        // With no className the key is absent, not empty; that is the record for which the head
        // row shows the school alone.
        if (className) u.set("ClassName", Value(className));
        return u;
    }

    std::shared_ptr<pui::ViewController> root;
    std::shared_ptr<pui::NavigationController> nav;
};

TEST_F(UserInfoTest, OwnRecordHasNoMessageRow) {
    auto page = open(contact(1001));
    EXPECT_TRUE(page->isMyself());
    EXPECT_EQ(page->title(), "个人信息");
    // Another person's page has a second section holding the 发消息 row, which is why other tests
    // read row 0 of section 1.
    EXPECT_EQ(page->tableView()->numberOfSections(), 1);
    EXPECT_FALSE(driver->findByText("发消息"));
    EXPECT_TRUE(driver->findByText("用户昵称"));
    EXPECT_TRUE(driver->findByText("小明妈妈"));
    EXPECT_TRUE(driver->findByText("宝宝姓名"));
    EXPECT_TRUE(driver->findByText("张小明"));
}

TEST_F(UserInfoTest, TheMessageRowIsGreenToItsEdgesWithNoLineAcrossIt) {
    auto page = open(contact(1003));
    auto cell = page->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(0, 1));
    ASSERT_TRUE(cell);
    const auto row = driver->frameInWindow(*cell);
    const auto frame = picture::frameOf(*window);
    const auto green = pui::Color::rgb255(2, 189, 0);
    // The lowest line of the row, across its whole width.
    const pui::Rect bottom{row.minX(), row.maxY() - 0.5, row.width(), 0.5};
    // A predicate that accepts every pixel gives the strip's total, so the next line can require
    // that every pixel in it is near green.
    const int all = picture::count(frame, bottom, [](std::uint32_t) { return true; });
    // A floor on the total keeps an empty or clipped strip from making the equality below hold
    // trivially.
    EXPECT_GT(all, 600);
    EXPECT_EQ(picture::countNear(frame, bottom, green, 8), all);
}

TEST_F(UserInfoTest, HeadRowShowsTheSchoolAndTheClassWhenThereIsOne) {
    auto page = open(contact(1003, "一年级一班"));
    EXPECT_FALSE(page->isMyself());
    EXPECT_EQ(page->tableView()->numberOfSections(), 2);
    auto head = std::dynamic_pointer_cast<app::MyHeadTableViewCell>(
        page->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(head);
    // School and class are joined with " · " when the record has a ClassName.
    EXPECT_EQ(head->lblSchoolName()->text(), "实验小学 · 一年级一班");
    EXPECT_EQ(page->tableView()->rectForRowAtIndexPath(pui::IndexPath::forRow(0, 0)).size.height, 80);
    EXPECT_EQ(page->tableView()->rectForRowAtIndexPath(pui::IndexPath::forRow(1, 0)).size.height, 44);
    EXPECT_EQ(page->tableView()->rectForRowAtIndexPath(pui::IndexPath::forRow(0, 1)).size.height, 40);

    // Feeding the same cell a record without ClassName must replace the label, not keep the class
    // from the earlier record.
    head->setUserWithItem(contact(1003));
    EXPECT_EQ(head->lblSchoolName()->text(), "实验小学");
}

TEST_F(UserInfoTest, MessageRowStopsTheRunningChatAndOpensAPrivateOne) {
    app::SharedManager::manager().values().set("CRType", Value(2));  // a live broadcast's chat
    // The log records each StopChatNotification posted from here on, so its size is the number of
    // stops the tap caused.
    NotificationLog stops(chat::StopChatNotification);
    auto page = open(contact(1003));
    auto row = driver->findByText("发消息");
    ASSERT_TRUE(row);
    driver->tap(*row);
    driver->advance(pui::NavigationController::kTransitionDuration + 0.1);
    EXPECT_EQ(stops.objects().size(), 1u);
    const Value& session = app::SharedManager::manager().values();
    // The tap rewrites the session for a private chat with the contact: type 1, CRID the contact's
    // id, CRName the roster name with the display name in brackets, and UserData 0.
    EXPECT_EQ(app::intForKey(session, "CRType"), 1);
    EXPECT_EQ(app::intForKey(session, "CRID"), 1003);
    EXPECT_EQ(app::stringForKey(session, "CRName"), "张小明(小明妈妈)");
    EXPECT_EQ(app::intForKey(session, "UserData"), 0);
    // bLiveChat must be stored as a real bool false, not merely left out.
    EXPECT_TRUE(session.get("bLiveChat").isBool());
    EXPECT_FALSE(session.get("bLiveChat").boolValue());
    auto chat = std::dynamic_pointer_cast<chat::ChattingViewController>(nav->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->title(), "张小明(小明妈妈)");
}

TEST_F(UserInfoTest, MessageRowReturnsToAnOpenPrivateChat) {
    app::SharedManager::manager().values().set("CRType", Value(1));
    NotificationLog stops(chat::StopChatNotification);
    open(contact(1003));
    driver->tap(*driver->findByText("发消息"));
    driver->advance(pui::NavigationController::kTransitionDuration + 0.1);
    // With a private chat already open (CRType 1), the tap ends with the stack back at root
    // instead of pushing a new chat, and posts no stop.
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_TRUE(stops.objects().empty());
}

TEST_F(UserInfoTest, PhoneCallsTheRecordsMobile) {
    auto page = open(contact(1003));
    page->actionPhone();
    // openedURLs accumulates across calls, so the later count of 1 shows that the second call
    // opened nothing.
    const auto& opened = pui::Application::shared().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "tel://13800000003");
    Value noMobile = contact(1004);
    // A record without Mobile produces no URL at all.
    noMobile.remove("Mobile");
    open(noMobile)->actionPhone();
    EXPECT_EQ(pui::Application::shared().openedURLs().size(), 1u);
}

}  // namespace
