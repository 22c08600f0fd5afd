// The business permission pop-up against the testbed: one fetch per view, the
// marks from the permissions chosen before, the panel's geometry, and what
// "确定" hands to the delegate.

#include <gtest/gtest.h>

#include "app/screens/CheckItemsView.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/app_screens/ScreensFixture.h"
#include "tests/core/ServerTestSupport.h"
#include "ui/ProgressHud.h"

namespace {

using app::CheckItemsView;
using platform::Value;
namespace pui = platform::ui;

// Records each delegate callback in call order, the item list in calls and the flag in checks, so
// a test can count how often OK reported and check what it handed over.
struct Recorder : app::CheckItemsViewDelegate {
    void didCheckItemsCallback(const Value& items, bool bCheck) override {
        calls.push_back(items);
        checks.push_back(bCheck);
    }
    std::vector<Value> calls;
    std::vector<bool> checks;
};

class PermissionTest : public ScreensFixture {
protected:
    // The base SetUp runs first because its process reset empties the shared values; only after
    // that are the credentials seeded that the fetch sends as VerifyUsername and VerifyPassword.
    void SetUp() override {
        ScreensFixture::SetUp();
        app::SharedManager::manager().setValues(
            Value::dictionary({{"ValidationUsername", Value("teacher")}, {"ValidationPassword", Value("123456")}}));
    }
    // Builds the view over the whole 320x568 window with the given chosen list and adds it to the
    // window; the tests start the fetch themselves with setHidden(false).
    std::shared_ptr<CheckItemsView> make(Value chosen = {}) {
        auto v = CheckItemsView::initWithFrame({0, 0, 320, 568}, app::SharedManager::manager(), std::move(chosen));
        window->addSubview(v);
        return v;
    }
    // The table view only exists once a fetch has succeeded (after a failed one it is still null),
    // so waiting for it waits for the panel to be built.
    bool waitForPanel(const CheckItemsView& v) {
        return waitFor([&] { return v.tableView() != nullptr; });
    }
    // Collects the BuesnessPermissionID of each entry whose bSelected is true, in array order, so
    // marks can be compared as a plain list of ids.
    static std::vector<std::int64_t> marked(const Value& items) {
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < items.count(); ++i)
            if (app::boolForKey(items.at(i), "bSelected"))
                ids.push_back(app::integerForKey(items.at(i), "BuesnessPermissionID"));
        return ids;
    }
};

TEST_F(PermissionTest, FetchedOnceWithTheSignInsCredentialsAndLaidOutInTheMiddle) {
    auto v = make();
    v->setHidden(false);
    ASSERT_TRUE(waitForPanel(*v));
    const auto requests = server().requests("BuesnessPermissionList");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].field("VerifyUsername"), "teacher");
    EXPECT_EQ(requests[0].field("VerifyPassword"), "123456");
    EXPECT_EQ(requests[0].resultCode, 200);

    const std::size_t n = v->permissions().count();
    ASSERT_EQ(n, 5u);
    // Panel height is 44 per row plus 40: with 5 rows h = 260, so the content view sits at y = 284
    // - 130 = 154, centred on the 568-point window; the table is inset 2 points and is 222 tall,
    // and the button sits at y = 221 with height 37.
    const double h = double(n) * 44 + 40;
    EXPECT_EQ(v->contentView()->frame(), (pui::Rect{30, 284 - h / 2, 260, h}));
    EXPECT_EQ(v->tableView()->frame(), (pui::Rect{2, 2, 256, h - 38}));
    EXPECT_EQ(v->okButton()->frame(), (pui::Rect{2, h - 39, 256, 37}));
    EXPECT_EQ(v->okButton()->currentTitle(), "确定");
    EXPECT_TRUE(driver->findByText("发布通知"));
    EXPECT_TRUE(marked(v->permissions()).empty());

    // Advancing just past the fade lets the fade-out finish before isHidden is read; showing again
    // must not fetch a second time.
    v->setHidden(true);
    driver->advance(CheckItemsView::kFadeDuration + 0.05);
    EXPECT_TRUE(v->isHidden());
    v->setHidden(false);
    driver->advance(0.1);
    // Running the queued main-queue work first means any fetch that the second showing started
    // would already be on the server when the count is checked.
    platform::dispatch::drainMain();
    EXPECT_FALSE(v->isHidden());
    EXPECT_EQ(v->alpha(), 1);
    EXPECT_EQ(server().requests("BuesnessPermissionList").size(), 1u);
}

TEST_F(PermissionTest, ChosenPermissionsMarkByIntegerValueAndOkHandsBackTheMarks) {
    auto recorder = std::make_shared<Recorder>();
    // The chosen ids match rows by integer value: the string "2" and the integer 3 both mark their
    // rows, and 99 matches no row, so nothing is marked for it.
    auto v = make(Value::array({Value::dictionary({{"BuesnessPermissionID", Value("2")}}),
                                Value::dictionary({{"BuesnessPermissionID", Value(3)}}),
                                Value::dictionary({{"BuesnessPermissionID", Value(99)}})}));
    v->delegate = recorder;
    v->setHidden(false);
    ASSERT_TRUE(waitForPanel(*v));
    EXPECT_EQ(marked(v->permissions()), (std::vector<std::int64_t>{2, 3}));

    // A tap flips the row's mark.
    ASSERT_TRUE(pui::selectRow(*driver, *v->tableView(), pui::IndexPath::forRow(0, 0)));
    // Tapping row 0 marks id 1 and tapping row 1 unmarks id 2, turning the marks {2, 3} into {1,
    // 3}.
    ASSERT_TRUE(pui::selectRow(*driver, *v->tableView(), pui::IndexPath::forRow(1, 0)));
    EXPECT_EQ(v->tableView()->cellForRowAtIndexPath(pui::IndexPath::forRow(0, 0))->accessoryType(),
              pui::TableViewCellAccessoryType::Checkmark);

    // OK calls the delegate once with the flag true and the whole list of five, marked or not, and
    // then fades the view out.
    driver->tap(*v->okButton());
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_TRUE(recorder->checks[0]);
    EXPECT_EQ(marked(recorder->calls[0]), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(recorder->calls[0].count(), 5u);
    driver->advance(CheckItemsView::kFadeDuration + 0.05);
    EXPECT_TRUE(v->isHidden());
}

TEST_F(PermissionTest, AFailedFetchIsRetriedOnTheNextShowing) {
    server().forceResultCode("BuesnessPermissionList", 500, "服务器忙");
    auto v = make();
    v->setHidden(false);
    // On a failure the hud shows the server's message; the view is not marked fetched and builds
    // no table, so the next showing asks again.
    ASSERT_TRUE(waitFor([&] { return v->hud()->isShowing() && v->hud()->labelText() == "服务器忙"; }));
    EXPECT_FALSE(v->isFetched());
    EXPECT_FALSE(v->tableView());
    driver->advance(2.5);

    v->setHidden(false);
    ASSERT_TRUE(waitForPanel(*v));
    EXPECT_TRUE(v->isFetched());
    // The second showing gets a normal reply, so it builds the panel, and the server has seen two
    // requests.
    EXPECT_EQ(server().requests("BuesnessPermissionList").size(), 2u);
}

// The view may be gone when the reply comes; a 10000 still signs the user out.
TEST_F(PermissionTest, ASignOutReplySignsOutEvenAfterTheViewIsGone) {
    // The reply is held back for 0.3 s so the view can be released while its request is still in
    // flight.
    testbed::Script late;
    late.resultCode = 10000;
    late.delaySeconds = 0.3;
    server().script("BuesnessPermissionList", late);
    servertest::NotificationLog logout(app::LoginViewControllerLogoutNotification);
    std::weak_ptr<CheckItemsView> gone;
    {
        auto v = make();
        v->setHidden(false);
        // Waiting until the server has the request makes sure it was sent before the view is
        // dropped.
        ASSERT_TRUE(waitFor([&] { return server().requests("BuesnessPermissionList").size() == 1; }));
        v->removeFromSuperview();
        gone = v;
    }
    // Removing the view from the window and leaving the scope release the last strong reference;
    // the sign-out then has to come from the reply alone.
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(waitFor([&] { return !logout.objects().empty(); }));
    EXPECT_EQ(logout.objects()[0], Value(1));
}

// With no delegate set, OK only runs the fade-out.
TEST_F(PermissionTest, OkWithoutADelegateOnlyHides) {
    auto v = make();
    v->setHidden(false);
    ASSERT_TRUE(waitForPanel(*v));
    driver->tap(*v->okButton());
    driver->advance(CheckItemsView::kFadeDuration + 0.05);
    EXPECT_TRUE(v->isHidden());
}

}  // namespace
