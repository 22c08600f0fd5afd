// The contacts tree: loading from the testbed once per view, expanding groups,
// a row model and look-ups that both key groups by UserGroupID, the class
// transfer over two screens sharing one view, where a moved pupil lands, the
// pick of a user, the failure texts and the 10000 sign-out.

#include <gtest/gtest.h>

#include "app/screens/AddressView.h"
#include "app/screens/MoveClassViewController.h"
#include "app/screens/PMUserListTableViewCell.h"
#include "app/screens/PMUserTableViewCell.h"
#include "app/screens/UserInfoViewController.h"
#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"
#include "ui/ProgressHud.h"

namespace {

using app::AddressView;
using platform::Value;
using servertest::NotificationLog;
namespace pui = platform::ui;

// Builds a user whose roster name, display name and avatar path come from the id, e.g. user(7,
// ...) has RosterName R7, DisplayName D7 and HeadURL /Upload/Head/7.png; the role defaults to 4.
Value user(std::int64_t id, const char* account, std::int64_t role = 4) {
    return Value::dictionary({{"UserID", Value(id)},
                              {"AccountName", Value(account)},
                              {"RosterName", Value(std::string("R") + std::to_string(id))},
                              {"DisplayName", Value(std::string("D") + std::to_string(id))},
                              {"RosterTypeID", Value(role)},
                              {"HeadURL", Value("/Upload/Head/" + std::to_string(id) + ".png")}});
}

// bExpend is set to 1 only for expanded groups; collapsed groups leave the key out.
Value group(std::int64_t groupID, std::int64_t classID, const char* name, std::vector<Value> users,
            bool expanded = false) {
    Value list = Value::array();
    for (auto& u : users) list.append(u);
    Value g = Value::dictionary(
        {{"UserGroupID", Value(groupID)}, {"ClassID", Value(classID)}, {"Name", Value(name)}, {"Users", list}});
    if (expanded) g.set("bExpend", Value(1));
    return g;
}

// AddressView keeps one shared instance across screens, so it is reset both in SetUp and in
// TearDown to keep one test's tree out of the next.
class ContactsTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        AddressView::resetInstance();
        app::SharedManager::manager().setValues(
            Value::dictionary({{"ValidationUsername", Value("admin")}, {"ValidationPassword", Value("admin888")}}));
    }
    void TearDown() override {
        AddressView::resetInstance();
        ScreensFixture::TearDown();
    }
    // Pointing the app at a closed port makes every request fail, so the view keeps whatever tree
    // the test put in the shared values.
    void offline() { platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(servertest::closedPort())); }

    // A navigation stack showing a move screen of the type, hosting the shared view.
    std::shared_ptr<pui::NavigationController> showMoveScreen(int type) {
        auto screen = std::make_shared<app::MoveClassViewController>();
        screen->setAddressViewType(type);
        // The plain root gives the stack a level under the move screen, so pushes and pops can be
        // counted: 3 after a pupil is picked, then 2 again after the move, or 1 after a user is
        // picked.
        auto nav = pui::NavigationController::create(std::make_shared<pui::ViewController>());
        nav->navigationBar()->setTranslucent(false);  // as the app's bars are
        show(nav);
        nav->pushViewController(screen, false);
        // Half a second of the manual clock lets the push animation finish.
        driver->advance(0.5);
        return nav;
    }
    // Group headers and expanded members share section 0, so the row count is the number of groups
    // plus the members of each expanded group.
    int rows() { return AddressView::instance()->tableView()->numberOfRowsInSection(0); }
    // The hud label is where both failure and success texts appear, so tests wait on its text to
    // know a request has finished.
    bool waitForHud(const std::string& text) {
        return waitFor([&] { return AddressView::instance()->hud()->labelText() == text; });
    }
};

class Delegate : public app::AddressViewDelegate {
public:
    // Counts finished loads, so the test can wait for the first one and see that a second showing
    // adds none.
    void didInitSucessedCallback() override { ++loads; }
    int loads = 0;
};

TEST_F(ContactsTest, LoadsOncePerViewAndExpandsGroupsOnATap) {
    auto listener = std::make_shared<Delegate>();
    AddressView::instance()->setDelegate(listener);
    auto nav = showMoveScreen(AddressView::Browse);
    ASSERT_TRUE(waitFor([&] { return listener->loads == 1; }));
    EXPECT_EQ(rows(), 3) << "the administrator sees three groups, collapsed";
    auto requests = server().requests("GetContacts");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].field("ValidationUsername"), "admin");

    auto view = AddressView::instance();
    // Hiding and showing again only reloads the table from the tree already loaded; the server
    // count stays at 1.
    view->setHiddenAndLoad(true);
    view->setHiddenAndLoad(false);
    driver->settle();
    EXPECT_EQ(server().requests("GetContacts").size(), 1u) << "a second showing only reloads";

    auto first =
        std::dynamic_pointer_cast<app::PMUserListTableViewCell>(view->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    auto count = first->lblCount();
    ASSERT_TRUE(count);
    // A collapsed group shows the right-pointing arrow and its member count, here 4; tapping it
    // inserts those 4 rows and turns the arrow down.
    EXPECT_EQ(first->arrowImageName(), "向右细灰.png");
    EXPECT_EQ(count->text(), "4");
    ASSERT_TRUE(driver->tapText("一年级一班"));
    EXPECT_EQ(rows(), 3 + 4);
    first = std::dynamic_pointer_cast<app::PMUserListTableViewCell>(view->tableView()->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(first->arrowImageName(), "向下细灰.png");
    EXPECT_TRUE(driver->findByText("王芳(王老师)"));
    EXPECT_TRUE(driver->findByText("教师"));

    // The class-level look-ups read the shared view's tree.
    EXPECT_EQ(app::arrayForKey(AddressView::findUsersByClassID(12), "").count(), 0u);
    // Class 12 holds 3 users in the loaded tree, user 1005 is found by id, and unknown ids or
    // classes give absent values rather than empty ones.
    EXPECT_EQ(AddressView::findUsersByClassID(12).count(), 3u);
    EXPECT_EQ(app::stringForKey(AddressView::findUserByUserID(1005), "AccountName"), "parent3");
    EXPECT_TRUE(AddressView::findUserByUserID(4242).isAbsent());
    EXPECT_TRUE(AddressView::findUsersByClassID(4242).isAbsent());

    // A second tap on the same group collapses it again.
    ASSERT_TRUE(driver->tapText("一年级一班"));
    EXPECT_EQ(rows(), 3);

    // Browsing: a member opens the user info page.
    ASSERT_TRUE(driver->tapText("一年级二班"));
    ASSERT_TRUE(driver->tapText("陈小刚(小刚妈妈)"));
    driver->advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<app::UserInfoViewController>(nav->topViewController()));
}

TEST_F(ContactsTest, RowsAndLookUpsBothKeyGroupsByUserGroupID) {
    // The view is offline here, so the rows come from the tree set just below.
    offline();
    std::vector<Value> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(user(2000 + i, "p"));
    app::SharedManager::manager().values().set(
        "Contacts", Value::array({group(0, 5, "无编号", {user(1, "a")}, true), group(11, 0, "一班", twelve, true),
                                  group(12, 12, "二班", {user(3, "c")})}));
    struct Case {
        int type;
        int rows;
        const char* firstRow;
    };
    // Group 0 (ClassID 5, expanded, 1 member) gives 2 rows, group 11 (ClassID 0, expanded, 12
    // members) gives 13 rows, and group 12 (collapsed) gives 1 row. Browse and SelectUser show all
    // 16 rows. ClassTransfer and MoveClass show 14 rows and start at 一班, because they drop the
    // group whose UserGroupID is 0 even though its ClassID is 5, and they keep group 11 although
    // its ClassID is 0.
    for (const Case& c : {Case{AddressView::Browse, 2 + 13 + 1, "无编号"}, Case{AddressView::SelectUser, 16, "无编号"},
                          Case{AddressView::ClassTransfer, 13 + 1, "一班"}, Case{AddressView::MoveClass, 14, "一班"}}) {
        SCOPED_TRACE(c.type);
        auto view = AddressView::create({0, 0, 320, 500});
        // Passing the type sets the view's mode and builds its rows from the stored tree.
        view->setFrame({0, 0, 320, 500}, c.type, nullptr);
        EXPECT_EQ(view->tableView()->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(app::stringForKey(view->findItem(0), "Name"), c.firstRow);
        // Every row the count promises is there, and none beyond.
        for (int r = 0; r < c.rows; ++r) EXPECT_FALSE(view->findItem(r).isAbsent()) << r;
        EXPECT_TRUE(view->findItem(c.rows).isAbsent());
        // With group 12 collapsed as the last row, the row before it is the last member of group
        // 11; the item found for that member row carries the group's UserGroupID and Name.
        const Value member = view->findItem(c.rows - 2);
        EXPECT_EQ(app::integerForKey(member, "UserGroupID"), 11) << "a member is stamped with its group";
        EXPECT_EQ(app::stringForKey(member, "Name"), "一班");
    }
}

TEST_F(ContactsTest, ClassTransferMovesThePupilOverTwoScreensSharingOneView) {
    auto nav = showMoveScreen(AddressView::ClassTransfer);
    EXPECT_EQ(nav->topViewController()->title(), "班级调班");
    ASSERT_TRUE(waitFor([&] { return AddressView::instance()->isInit(); }));
    ASSERT_TRUE(driver->tapText("一年级一班"));
    // Picking a pupil pushes a second move screen, which reuses the shared view in MoveClass mode
    // and keeps the picked pupil as curUser.
    ASSERT_TRUE(driver->tapText("张小明(小明妈妈)"));
    driver->advance(0.5);
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_EQ(nav->topViewController()->title(), "移动班级");
    EXPECT_EQ(app::stringForKey(AddressView::instance()->curUser(), "AccountName"), "parent");

    auto view = AddressView::instance();
    EXPECT_EQ(view->viewType(), AddressView::MoveClass);
    ASSERT_GE(rows(), 2) << "the move screen keeps the loaded tree";
    auto own =
        std::dynamic_pointer_cast<app::PMUserListTableViewCell>(view->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(own);
    auto ownCount = own->lblCount();
    ASSERT_TRUE(ownCount);
    // The pupil's own class row shows a checkmark and hides its count.
    EXPECT_EQ(own->accessoryType(), pui::TableViewCellAccessoryType::Checkmark);
    EXPECT_TRUE(ownCount->isHidden());

    // The pupil's own class: nothing is sent.
    ASSERT_TRUE(driver->tapText("一年级一班"));
    driver->advance(0.6);
    EXPECT_TRUE(server().requests("StudentCheck").empty());

    // Moving sends the pupil's account and the new class id. On success the pupil leaves class 11
    // (4 members become 3) and joins class 12 (3 members become 4), placed by UserID, and
    // curUser's ClassID becomes 12.
    ASSERT_TRUE(driver->tapText("一年级二班"));
    ASSERT_TRUE(waitForHud("调班成功"));
    auto moves = server().requests("StudentCheck");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].field("UpdatingAccountName"), "parent");
    EXPECT_EQ(moves[0].field("NewClassID"), "12");
    const Value moved = AddressView::findUsersByClassID(12);
    ASSERT_EQ(moved.count(), 4u);
    EXPECT_EQ(app::integerForKey(moved.at(1), "UserID"), 1003) << "between 1002 and 1005";
    EXPECT_EQ(app::integerForKey(view->curUser(), "ClassID"), 12);
    EXPECT_EQ(AddressView::findUsersByClassID(11).count(), 3u);

    // After the success hud, two more seconds are enough for the move screen to be popped.
    driver->advance(1.5 + 0.5);
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "back on the pick screen";
}

TEST_F(ContactsTest, AMovedPupilLandsBeforeTheFirstGreaterUserID) {
    struct Case {
        std::vector<std::int64_t> members;
        std::vector<std::int64_t> after;
    };
    // The pupil (57) goes before the first greater id: {12, 40, 63} becomes {12, 40, 57, 63}; with
    // no greater id it is appended at the end, and an empty class gets it as its only member.
    for (const Case& c : {Case{{12, 40, 63}, {12, 40, 57, 63}}, Case{{12, 40}, {12, 40, 57}}, Case{{}, {57}}}) {
        // Each case starts from a fresh shared view, so no tree or mode carries over between
        // cases.
        AddressView::resetInstance();
        std::vector<Value> members;
        for (auto id : c.members) members.push_back(user(id, "m"));
        const Value pupil = user(57, "pupil57");
        app::SharedManager::manager().values().set(
            "Contacts", Value::array({group(11, 11, "一班", {pupil}), group(12, 12, "二班", members)}));
        // The failing load leaves the tree seeded above in place, and its hud text shows when that
        // load has finished; the move itself is forced to succeed.
        server().forceResultCode("GetContacts", 500, std::string("停用"));  // keeps the tree above
        server().forceResultCode("StudentCheck", 200);
        auto view = AddressView::instance();
        view->setFrame({0, 0, 320, 500}, AddressView::MoveClass, nullptr);
        ASSERT_TRUE(waitForHud("停用"));
        Value picked = pupil;
        // The picked pupil is stamped with its group, so the move can take it out of group 11,
        // which ends up empty.
        picked.set("UserGroupID", Value(11));
        view->setCurUser(picked);
        view->updateUserClass(12);
        ASSERT_TRUE(waitForHud("调班成功"));
        const Value moved = AddressView::findUsersByClassID(12);
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < moved.count(); ++i) ids.push_back(app::integerForKey(moved.at(i), "UserID"));
        EXPECT_EQ(ids, c.after);
        EXPECT_EQ(AddressView::findUsersByClassID(11).count(), 0u);
        // Clearing the forced codes lets the next case set its own.
        server().clearScripts();
    }
}

TEST_F(ContactsTest, PickingAUserPostsItAndGoesBack) {
    // In SelectUser mode, picking a member posts the selection with the user's info, including the
    // UserGroupID of its group (90 here), and pops back to the root.
    auto nav = showMoveScreen(AddressView::SelectUser);
    EXPECT_EQ(nav->topViewController()->title(), "选择用户");
    ASSERT_TRUE(waitFor([&] { return AddressView::instance()->isInit(); }));
    NotificationLog picks(app::didSelectedUserCallbackNotification);
    std::vector<Value> infos;
    platform::ObserverSet observer;
    observer.observe(app::didSelectedUserCallbackNotification,
                     [&](const platform::Notification& n) { infos.push_back(n.userInfo); });
    ASSERT_TRUE(driver->tapText("教师组"));
    ASSERT_TRUE(driver->tapText("孙伟(门卫孙师傅)"));
    driver->advance(0.5);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(app::integerForKey(infos[0], "UserID"), 1007);
    EXPECT_EQ(app::integerForKey(infos[0], "UserGroupID"), 90);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ContactsTest, FailuresShowTheirTextsAnd10000SignsOut) {
    server().forceResultCode("GetContacts", 500, std::string("通讯录暂不可用"));
    auto view = AddressView::instance();
    view->setFrame({0, 0, 320, 500}, AddressView::Browse, nullptr);
    // A failed load shows the server's message and leaves the view not initialised.
    EXPECT_TRUE(waitForHud("通讯录暂不可用"));
    EXPECT_FALSE(view->isInit());

    NotificationLog logout(app::LoginViewControllerLogoutNotification);
    server().forceResultCode("GetContacts", 10000);
    // Result code 10000 posts the logout notification with object 1 and drops the shared view.
    view->getContacts();
    ASSERT_TRUE(waitFor([&] { return !logout.objects().empty(); }));
    EXPECT_EQ(logout.objects()[0], Value(1));
    EXPECT_NE(AddressView::instance(), view) << "the next user gets a fresh shared view";

    offline();
    // After the sign-out, instance() hands out a new view, which has to fetch again; offline, it
    // shows the generic failure text.
    view = AddressView::instance();
    view->getContacts();
    EXPECT_TRUE(waitForHud("获取用户列表失败."));

    // A failed class move shows its own text, even with no loaded tree.
    view->setCurUser(user(57, "pupil57"));
    view->updateUserClass(12);
    EXPECT_TRUE(waitForHud("调班失败."));
}

TEST_F(ContactsTest, MemberRowsShowRoleAndAvatarAddress) {
    struct Case {
        std::int64_t role;
        const char* text;  // nullptr: hidden
    };
    // One cell is reused for every case, so each setParams call has to show or hide the role label
    // again, as the hidden role 2 followed by role 3 shows.
    auto cell = app::PMUserTableViewCell::fromNib();
    ASSERT_TRUE(cell && cell->lblTitle() && cell->roleLabel());
    // Role 1 shows 教师, 3 shows 管理员, 4 and 0 both show 家长, and 2 hides the label; the title is
    // RosterName(DisplayName).
    for (const Case& c : {Case{1, "教师"}, Case{2, nullptr}, Case{3, "管理员"}, Case{4, "家长"}, Case{0, "家长"}}) {
        SCOPED_TRACE(c.role);
        cell->setParams(user(7, "u", c.role), nullptr, 0);
        EXPECT_EQ(cell->lblTitle()->text(), "R7(D7)");
        auto role = cell->roleLabel();
        ASSERT_TRUE(role);
        EXPECT_EQ(role->isHidden(), c.text == nullptr);
        if (c.text) {
            EXPECT_EQ(role->text(), c.text);
        }
    }
    // A relative HeadURL is prefixed with the app server base; an absolute one is used as it is.
    EXPECT_EQ(cell->headAddressShown(), app::AppServerBase() + "/Upload/Head/7.png");
    Value absolute = user(8, "v");
    absolute.set("HeadURL", Value("https://cdn.example.com/h/8.png"));
    cell->setParams(absolute, nullptr, 0);
    EXPECT_EQ(cell->headAddressShown(), "https://cdn.example.com/h/8.png");
}

}  // namespace
