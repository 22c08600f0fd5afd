// Attendance against the testbed: the teacher's roster with its select-all
// header, the rule "请至少选择一个用户.", each kind of notice sent and found in
// the parent's notice list, the timed return that pops only the screen, and
// a teacher without classes.
#include <gtest/gtest.h>

#include "core/NSDictionaryHelper.h"
#include "messages/screens/CheckViewController.h"
#include "messages/screens/CheckingListViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/messages/screens/PostScreenFixture.h"

namespace {

using messages::CheckingListTableViewCell;
using messages::CheckingListViewController;
using messages::CheckViewController;
using messages::SelBranchTableViewCell;
using platform::Value;
namespace pui = platform::ui;

class AttendanceTest : public PostScreenFixture {
protected:
    void SetUp() override {
        PostScreenFixture::SetUp();
        signIn("teacher", kTeacher);
    }
    std::shared_ptr<CheckViewController> open() {
        auto screen = std::make_shared<CheckViewController>();
        screen->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(screen, false);
        controllers->finishTransitions();
        driver->settle();
        return screen;
    }
    std::shared_ptr<SelBranchTableViewCell> row(CheckViewController& s, int r) {
        return std::dynamic_pointer_cast<SelBranchTableViewCell>(s.tableView()->cellForRowAtIndexPath({0, r}));
    }
    std::shared_ptr<SelBranchTableViewCell> header() {
        for (const auto& c : driver->findAllOfType<SelBranchTableViewCell>())
            if (c->lblTitle()->text().ends_with("(班级名称)")) return c;
        return nullptr;
    }
    std::shared_ptr<pui::Button> sendButton(CheckViewController& s, int kind) {
        for (const auto& b : s.sendButtons())
            if (b->tag() == kind) return b;
        return nullptr;
    }
};

TEST_F(AttendanceTest, EachKindOfNoticeReachesTheParentsList) {
    auto screen = open();
    ASSERT_TRUE(waitFor([&] { return screen->curStudentList().count() == 2; }));
    auto head = header();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->lblTitle()->text(), "一年级一班(班级名称)");
    EXPECT_FALSE(head->btnSelect()->isSelected());

    // Nothing chosen: nothing sent.
    driver->tap(*sendButton(*screen, 1));
    EXPECT_TRUE(driver->findByText(CheckViewController::kNoneSelected));
    EXPECT_TRUE(server().requests("StudentCheck").empty());
    driver->advance(2);

    // Ticking each row turns the header on; the header clears them all again.
    for (int r = 0; r < 2; ++r) driver->tap(*row(*screen, r)->btnSelect());
    driver->settle();
    EXPECT_TRUE(header()->btnSelect()->isSelected());
    driver->tap(*header()->btnSelect());
    driver->settle();
    EXPECT_FALSE(app::boolForKey(screen->curStudentList().at(0), "bSelected"));
    driver->tap(*header()->btnSelect());
    driver->settle();

    const std::string ids = app::stringForKey(screen->curStudentList().at(0), "RosterID") + "," +
                            app::stringForKey(screen->curStudentList().at(1), "RosterID");
    for (int kind : {1, 2, 3}) {
        if (kind > 1) {
            // Each notice in a visit of its own: a success closes the screen.
            screen = open();
            ASSERT_TRUE(waitFor([&] { return screen->curStudentList().count() == 2; }));
            driver->tap(*header()->btnSelect());
            driver->settle();
        }
        driver->tap(*sendButton(*screen, kind));
        ASSERT_TRUE(waitFor([&] { return int(server().requests("StudentCheck").size()) == kind; }));
        const auto sent = server().requests("StudentCheck").back();
        EXPECT_EQ(sent.field("UserCheckTypeID"), std::to_string(kind));
        EXPECT_EQ(sent.field("RosterIDs"), ids);
        const std::string title = sendButton(*screen, kind)->titleForState(pui::ControlState::Normal).value_or("");
        ASSERT_TRUE(waitFor([&] { return driver->findByText("学生到校[" + title + "]通知已成功") != nullptr; }));
        // 1.5 s after the success the screen has gone, and only it.
        driver->advance(1.6);
        controllers->finishTransitions();
        EXPECT_EQ(nav->topViewController(), root);
    }

    // The parent (小明妈妈, pupil 张小明) finds one notice of each kind, newest first.
    signIn("parent", kParent);
    const Value reply = get("GetStudentCheckingList", Value::dictionary());
    const Value list = reply.get("StudentCheckings");
    ASSERT_EQ(list.count(), 3u);
    auto notices = std::make_shared<CheckingListViewController>();
    notices->setCheckingList(list);
    nav->pushViewController(notices, false);
    controllers->finishTransitions();
    driver->settle();
    EXPECT_EQ(notices->title(), "考勤通知");
    const char* texts[] = {"已离校", "晨检通过", "到校了"};
    for (int r = 0; r < 3; ++r) {
        auto c = std::dynamic_pointer_cast<CheckingListTableViewCell>(notices->tableView()->cellForRowAtIndexPath({0, r}));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->titleLabel()->text(), "张小明" + std::string(texts[r]));
        EXPECT_EQ(c->displayNameLabel()->text(), "王老师");
    }
}

TEST_F(AttendanceTest, TheTimedReturnLeavesAScreenPushedAboveAlone) {
    auto screen = open();
    ASSERT_TRUE(waitFor([&] { return screen->curStudentList().count() == 2; }));
    driver->tap(*row(*screen, 0)->btnSelect());
    driver->tap(*sendButton(*screen, 2));
    ASSERT_TRUE(waitFor([&] { return server().requests("StudentCheck").size() == 1u; }));
    ASSERT_TRUE(waitFor([&] { return driver->findByTextContaining("通知已成功") != nullptr; }));
    // Something else came on top before the return was due.
    auto above = std::make_shared<pui::ViewController>();
    nav->pushViewController(above, false);
    controllers->finishTransitions();
    driver->advance(2);
    controllers->finishTransitions();
    EXPECT_EQ(nav->topViewController(), above);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST_F(AttendanceTest, ATeacherWithoutClassesSeesTheRightsMessage) {
    app::SharedManager::manager().values().set("ManageUserGroups", Value::array());
    auto screen = open();
    driver->advance(2);
    EXPECT_TRUE(driver->findByText(CheckViewController::kNoRight));
    EXPECT_TRUE(server().requests("GetStudentRosterList").empty());
    auto head = header();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->lblTitle()->text(), "无班级名称(班级名称)");
    EXPECT_TRUE(head->btnSelect()->isSelected());  // no pupil left unchosen
}

TEST(CheckingKinds, TextsByKind) {
    EXPECT_EQ(CheckingListViewController::getCheckType(1), "到校了");
    EXPECT_EQ(CheckingListViewController::getCheckType(2), "晨检通过");
    EXPECT_EQ(CheckingListViewController::getCheckType(3), "已离校");
    for (std::uint64_t other : {0u, 4u, 99u}) EXPECT_EQ(CheckingListViewController::getCheckType(other), "已签到");
}

}  // namespace
