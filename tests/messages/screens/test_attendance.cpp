// Attendance against the testbed: the teacher's roster with its select-all
// header, the rule "请至少选择一个用户.", each kind of notice sent and found in
// the parent's notice list, the timed return that pops only the screen, and
// a teacher without classes.
#include <gtest/gtest.h>

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "messages/screens/CheckViewController.h"
#include "messages/screens/CheckingListViewController.h"
#include "platform/http/Http.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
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
    // Every attendance test runs as the teacher, whose one managed class, group 11, supplies a
    // roster of two pupils.
    void SetUp() override {
        PostScreenFixture::SetUp();
        signIn("teacher", kTeacher);
    }
    // Pushes a new check screen and finishes the transition, so it is on top before the test waits
    // for its roster.
    std::shared_ptr<CheckViewController> open() {
        auto screen = std::make_shared<CheckViewController>();
        screen->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(screen, false);
        controllers->finishTransitions();
        driver->settle();
        return screen;
    }
    std::shared_ptr<SelBranchTableViewCell> row(CheckViewController& s, int r) {
        // Rows live in section 0; the cast yields null for a cell of another type.
        return std::dynamic_pointer_cast<SelBranchTableViewCell>(s.tableView()->cellForRowAtIndexPath({0, r}));
    }
    std::shared_ptr<SelBranchTableViewCell> header() {
        // The header is the one select cell whose title ends with the class-name suffix.
        for (const auto& c : driver->findAllOfType<SelBranchTableViewCell>())
            if (c->lblTitle()->text().ends_with("(班级名称)")) return c;
        return nullptr;
    }
    std::shared_ptr<pui::Button> sendButton(CheckViewController& s, int kind) {
        // Send buttons are told apart by tag, which equals the notice kind 1, 2 or 3 sent as
        // UserCheckTypeID.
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
    // With no pupil chosen, kind 1 shows the none-selected message and sends nothing.
    EXPECT_TRUE(driver->findByText(CheckViewController::kNoneSelected));
    EXPECT_TRUE(server().requests("StudentCheck").empty());
    driver->advance(2);

    // Ticking each row turns the header on; the header clears them all again.
    for (int r = 0; r < 2; ++r) driver->tap(*row(*screen, r)->btnSelect());
    driver->settle();
    // Ticking both rows one by one turns the header on as well.
    EXPECT_TRUE(header()->btnSelect()->isSelected());
    // Tapping the header clears every row; the second tap below chooses all again, ready for the
    // sends.
    driver->tap(*header()->btnSelect());
    driver->settle();
    EXPECT_FALSE(app::boolForKey(screen->curStudentList().at(0), "bSelected"));
    driver->tap(*header()->btnSelect());
    driver->settle();

    // The expected RosterIDs are the shown pupils' IDs in list order, joined with commas.
    const std::string ids = app::stringForKey(screen->curStudentList().at(0), "RosterID") + "," +
                            app::stringForKey(screen->curStudentList().at(1), "RosterID");
    for (int kind : {1, 2, 3}) {
        // A success pops the screen, so kinds 2 and 3 each open a new screen and choose all
        // through the header.
        if (kind > 1) {
            // Each notice in a visit of its own: a success closes the screen.
            screen = open();
            ASSERT_TRUE(waitFor([&] { return screen->curStudentList().count() == 2; }));
            driver->tap(*header()->btnSelect());
            driver->settle();
        }
        driver->tap(*sendButton(*screen, kind));
        // Request counts add up across kinds, so the count equals the kind just sent.
        ASSERT_TRUE(waitFor([&] { return int(server().requests("StudentCheck").size()) == kind; }));
        const auto sent = server().requests("StudentCheck").back();
        EXPECT_EQ(sent.field("UserCheckTypeID"), std::to_string(kind));
        EXPECT_EQ(sent.field("RosterIDs"), ids);
        const std::string title = sendButton(*screen, kind)->titleForState(pui::ControlState::Normal).value_or("");
        // The success text embeds the button's normal-state title.
        ASSERT_TRUE(waitFor([&] { return driver->findByText("学生到校[" + title + "]通知已成功") != nullptr; }));
        // 1.5 s after the success the screen has gone, and only it.
        driver->advance(1.6);
        // At 1.6 s, past the 1.5 s timed return, the pop transition finishes and the root is on
        // top again.
        controllers->finishTransitions();
        EXPECT_EQ(nav->topViewController(), root);
    }

    // The parent (小明妈妈, pupil 张小明) finds one notice of each kind, newest first.
    signIn("parent", kParent);
    // The parent reads the notices through the app's request helper, and the list screen is then
    // given that reply.
    const Value reply = get("GetStudentCheckingList", Value::dictionary());
    const Value list = reply.get("StudentCheckings");
    ASSERT_EQ(list.count(), 3u);
    auto notices = std::make_shared<CheckingListViewController>();
    notices->setCheckingList(list);
    nav->pushViewController(notices, false);
    controllers->finishTransitions();
    driver->settle();
    EXPECT_EQ(notices->title(), "考勤通知");
    // Newest first: kind 3 was sent last, so its text leads, followed by kinds 2 and 1.
    const char* texts[] = {"已离校", "晨检通过", "到校了"};
    for (int r = 0; r < 3; ++r) {
        auto c =
            std::dynamic_pointer_cast<CheckingListTableViewCell>(notices->tableView()->cellForRowAtIndexPath({0, r}));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->titleLabel()->text(), "张小明" + std::string(texts[r]));
        EXPECT_EQ(c->displayNameLabel()->text(), "王老师");
        EXPECT_DOUBLE_EQ(c->headImageView()->cornerRadius(), 22);  // round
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
    // Two seconds covers the timed return, yet the screen above stays on top. The stack keeps
    // root, check screen and the screen above, three in all.
    driver->advance(2);
    controllers->finishTransitions();
    EXPECT_EQ(nav->topViewController(), above);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST_F(AttendanceTest, ATeacherWithoutClassesSeesTheRightsMessage) {
    // An empty managed list replaces the teacher's class before the screen opens.
    app::SharedManager::manager().values().set("ManageUserGroups", Value::array());
    auto screen = open();
    driver->advance(2);
    EXPECT_TRUE(driver->findByText(CheckViewController::kNoRight));
    // With no class there is no roster request.
    EXPECT_TRUE(server().requests("GetStudentRosterList").empty());
    auto head = header();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->lblTitle()->text(), "无班级名称(班级名称)");
    // The header is on because the empty roster has no unchosen pupil.
    EXPECT_TRUE(head->btnSelect()->isSelected());  // no pupil left unchosen
}

// The school's head teacher manages both first-year classes.
class TwoClassAttendanceTest : public AttendanceTest {
protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        // The whole values dictionary is replaced with the head teacher, user 1002, managing
        // groups 11 and 12.
        app::SharedManager::manager().setValues(Value::dictionary({{"UserID", Value(1002)},
                                                                   {"ValidationUsername", Value("admin")},
                                                                   {"ValidationPassword", Value("admin888")},
                                                                   {"ManageUserGroups", Value::array({first, second})}})
                                                    .deepMutableCopy());
    }
    std::vector<std::string> names(CheckViewController& s) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < s.curStudentList().count(); ++i)
            out.push_back(app::stringForKey(s.curStudentList().at(i), "Name"));
        return out;
    }
    const Value first = Value::dictionary({{"UserGroupID", Value(11)}, {"Name", Value("一年级一班")}});
    const Value second = Value::dictionary({{"UserGroupID", Value(12)}, {"Name", Value("一年级二班")}});
};

TEST_F(TwoClassAttendanceTest, ALateRosterOfTheClassLeftNeverStandsUnderTheNewOne) {
    auto screen = open();
    ASSERT_TRUE(waitFor([&] { return screen->curStudentList().count() == 2; }));
    const auto firstClass = names(*screen);

    // To the second class, whose roster is slow, and straight back.
    server().forceDelay("GetStudentRosterList", 1);
    // selClassCallback switches class as the picker would; the second class's roster reply is held
    // for one second.
    screen->selClassCallback(second);
    // Arrived, so the delay is its own.
    ASSERT_TRUE(waitFor([&] { return server().requests("GetStudentRosterList").size() == 2; }));
    driver->settle();
    EXPECT_EQ(header()->lblTitle()->text(), "一年级二班(班级名称)");
    EXPECT_EQ(names(*screen), firstClass) << "the shown pupils stay until the new roster";
    screen->selClassCallback(first);
    ASSERT_TRUE(waitFor([&] { return server().requests("GetStudentRosterList").size() == 3; }));
    // Once nothing is in flight, every roster reply has arrived, including the slow one for the
    // second class, and the first class's pupils must still be shown.
    ASSERT_TRUE(waitFor([] { return platform::http::inFlight() == 0; }));
    driver->settle();
    EXPECT_EQ(header()->lblTitle()->text(), "一年级一班(班级名称)");
    EXPECT_EQ(names(*screen), firstClass);

    // A notice goes to the pupils shown, of the class shown.
    driver->tap(*header()->btnSelect());
    driver->settle();
    // The send after the round trip goes to the two pupils of the first class.
    driver->tap(*sendButton(*screen, 1));
    ASSERT_TRUE(waitFor([&] { return server().requests("StudentCheck").size() == 1u; }));
    const std::string ids = app::stringForKey(screen->curStudentList().at(0), "RosterID") + "," +
                            app::stringForKey(screen->curStudentList().at(1), "RosterID");
    EXPECT_EQ(server().requests("StudentCheck").back().field("RosterIDs"), ids);
}

TEST_F(TwoClassAttendanceTest, RosterAndSendFailuresShowTheirTextsAndKeepWhatWasShown) {
    testbed::Script dropped;
    dropped.drop = true;
    dropped.times = 0;  // a retry on a fresh connection fails too
    testbed::Script refused;
    // A 300 result with a message; the expected text is that message.
    refused.resultCode = 300;
    refused.message = "服务器忙";
    struct Case {
        const char* endpoint;
        testbed::Script script;
        std::string text;
    } cases[] = {
        {"GetStudentRosterList", dropped, "获取学生列表失败."},
        {"GetStudentRosterList", refused, "服务器忙"},
        {"StudentCheck", dropped, "学生到校[到校]通知发送失败"},
        {"StudentCheck", refused, "服务器忙"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto screen = open();
        ASSERT_TRUE(waitFor([&] { return screen->curStudentList().count() == 2; }));
        const auto shown = names(*screen);
        server().script(c.endpoint, c.script);
        // A roster failure is provoked by switching class, and a send failure by choosing a pupil
        // and sending kind 1.
        if (std::string_view(c.endpoint) == "GetStudentRosterList") {
            screen->selClassCallback(second);
        } else {
            driver->tap(*row(*screen, 0)->btnSelect());
            driver->tap(*sendButton(*screen, 1));
        }
        ASSERT_TRUE(waitFor([&] { return driver->findByText(c.text) != nullptr; }));
        server().clearScripts();
        // A failure keeps the pupils already shown.
        EXPECT_EQ(names(*screen), shown);
        if (std::string_view(c.endpoint) == "StudentCheck") {
            // The choice stays for another try, and so does the screen.
            EXPECT_TRUE(app::boolForKey(screen->curStudentList().at(0), "bSelected"));
            // Two seconds pass with no timed return, since nothing succeeded, and the screen stays
            // on top.
            driver->advance(2);
            controllers->finishTransitions();
            EXPECT_EQ(nav->topViewController(), screen);
        }
        // Back to the root and two seconds on, so the next case opens a fresh screen with no
        // message left showing.
        nav->popToRootViewControllerAnimated(false);
        controllers->finishTransitions();
        driver->advance(2);
    }
}

TEST(CheckingKinds, TextsByKind) {
    EXPECT_EQ(CheckingListViewController::getCheckType(1), "到校了");
    EXPECT_EQ(CheckingListViewController::getCheckType(2), "晨检通过");
    EXPECT_EQ(CheckingListViewController::getCheckType(3), "已离校");
    // Kinds other than 1, 2 and 3, zero included, get the default text.
    for (std::uint64_t other : {0u, 4u, 99u}) EXPECT_EQ(CheckingListViewController::getCheckType(other), "已签到");
}

}  // namespace
