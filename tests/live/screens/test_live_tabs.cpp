// The live tab, the list of one type, the discover tab, their tiles and the
// broadcast form, against the testbed's application server in this process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screens/FindViewController.h"
#include "app/screens/LiveViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "live/LiveRecord.h"
#include "live/screens/LiveAddViewController.h"
#include "live/screens/LiveCollectionViewCell.h"
#include "live/screens/LiveInterfaceFiles.h"
#include "live/screens/LiveListPanel.h"
#include "live/screens/LiveTypeGrid.h"
#include "live/screens/LiveViewControllerInternal.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "testbed/School.h"
#include "tests/core/ServerTestSupport.h"
#include "tests/live/screens/LiveScreensFixture.h"
#include "ui/PullRefreshControl.h"
#include "ui/TimeView.h"

namespace {

using platform::Value;
namespace pui = platform::ui;

// Drives the live tab, a list of one type, the discover tab, their tiles and the broadcast form
// through the test driver, and checks both what they show and which requests reach the testbed
// server. dateText turns an absolute wall-clock second count into the app's date text by passing
// its offset from the current wall clock to CommonHelper, so cases can be written as now plus or
// minus seconds. LiveTileTest covers tiles and the manage sheet without a server. LiveTabsTest
// seeds the server and reads back recorded requests through sent and server().requests.
// LiveFormTest builds on LiveTabsTest and opens the add or edit form as a teacher.
std::string dateText(double seconds) {
    return app::CommonHelper::getCurTimeByAddingTimeInterval(seconds - platform::Clock::wallNow().seconds);
}

// ---- Tiles and the manage sheet, without a server ----------------------------------------

class LiveTileTest : public ScreenFixture {
protected:
    // Records every long-pressed record in arrival order, so a test can count the reports and read
    // the ID of each.
    struct Delegate : live::LiveCollectionViewCellDelegate {
        void didLongPressGestureRecognizerCallback(const Value& r) override { pressed.push_back(r); }
        std::vector<Value> pressed;
    };
};

// Each case reuses one cell, so every call must overwrite the earlier title. A missing or empty
// title gives the placeholder. A 19-unit 2015 time drops its seconds and keeps 16 units, while the
// same time in 2016 and the 18- and 20-unit titles stay whole.
TEST_F(LiveTileTest, TitlesNamesCountsAndLooks) {
    struct Case {
        const char* what;
        Value title;
        std::string shown;
    } cases[] = {
        {"missing", Value(), "历史标题为空"},
        {"empty", Value(""), "历史标题为空"},
        {"a time of 2015", Value("2015-06-01 08:30:00"), "2015-06-01 08:30"},
        {"a time of 2016", Value("2016-06-01 08:30:00"), "2016-06-01 08:30:00"},
        {"18 long", Value("2015-06-01 08:30:0"), "2015-06-01 08:30:0"},
        {"20 long", Value("2015-06-01 08:30:001"), "2015-06-01 08:30:001"},
        // 19 units with an emoji (two units) standing across the cut: left out whole.
        {"surrogate pair", Value("2015-06-01 08:3\xF0\x9F\x98\x80:0"), "2015-06-01 08:3"},
    };
    // A single cell, never placed in a window, is enough here because only its labels, frames and
    // colours are read.
    auto cell = live::LiveCollectionViewCell::create({0, 0, 160, 140});
    for (const auto& c : cases) {
        // Only LiveID is set, and Title is added unless the case's value is absent. This way
        // "missing" tests a record without the key, while "empty" tests an empty string.
        Value r = Value::dictionary({{"LiveID", Value(1)}});
        if (!c.title.isAbsent()) r.set("Title", c.title);
        // The second argument is true here and puts the inner view 6 from the left; the later
        // calls pass false and get 3.
        cell->initCellForView1WithItem(r, true);
        EXPECT_EQ(cell->lblTitle()->text(), c.shown) << c.what;
    }
    // No owner, no counts: the defaults.
    EXPECT_EQ(cell->lblNickName1()->text(), "昵称为空");
    // Play and favourite counts fall back to "0" when the record has no count fields.
    EXPECT_EQ(cell->lblPlayCount()->text(), "0");
    EXPECT_EQ(cell->lblFavoriteCount()->text(), "0");
    EXPECT_EQ(cell->view1()->frame().minX(), 6);

    // Running: red with "直播中"; still to come: grey with its start date.
    Value running = Value::dictionary({{"Title", Value("公开课")},
                                       {"bLive", Value(true)},
                                       {"bStart", Value(true)},
                                       {"PlayCount", Value(12)},
                                       {"User", Value::dictionary({{"DisplayName", Value("王老师")}})}});
    // This record has bLive and bStart set, a PlayCount of 12 and a nested User dictionary, so it
    // reaches the running look and the owner's display name.
    cell->initCellForView1WithItem(running, false);
    EXPECT_EQ(cell->view1()->frame().minX(), 3);
    EXPECT_FALSE(cell->ivLive()->isHidden());
    EXPECT_EQ(cell->lblTime()->text(), "直播中");
    EXPECT_EQ(cell->view1()->backgroundColor(), live::LiveCollectionViewCell::kRunningRed);
    EXPECT_EQ(cell->lblNickName1()->text(), "王老师");
    EXPECT_EQ(cell->lblPlayCount()->text(), "12");
    // This is a copy, so flipping bStart and adding BeginTime leaves the running record as it was.
    Value coming = running.deepMutableCopy();
    coming.set("bStart", Value(false));
    coming.set("BeginTime", Value("2030-01-02 08:00:00"));
    cell->initCellForView1WithItem(coming, false);
    EXPECT_TRUE(cell->ivLive()->isHidden());
    // Only the absence of the running text and the running colour is checked, not the exact date
    // or colour that replace them.
    EXPECT_NE(cell->lblTime()->text(), "直播中");
    EXPECT_NE(cell->view1()->backgroundColor(), live::LiveCollectionViewCell::kRunningRed);
}

// A press of 0.2 s must report nothing. A press of 1.0 s must report exactly once, carrying the
// record whose LiveID is 7.
TEST_F(LiveTileTest, ALongPressReportsOnceAndAShortOneNothing) {
    // The cell spans y from 100 to 240 and x from 0 to 160, so the press point (80, 170) falls
    // inside it once it is added to the window.
    auto cell = add(live::LiveCollectionViewCell::create({0, 100, 160, 140}));
    auto delegate = std::make_shared<Delegate>();
    cell->setDelegate(delegate);
    cell->initCellForView1WithItem(Value::dictionary({{"LiveID", Value(7)}}), true);
    // Settling first lets layout and the gesture recognizer attach before any press is driven.
    driver->settle();
    driver->longPress({80, 170}, 0.2);
    EXPECT_TRUE(delegate->pressed.empty());
    driver->longPress({80, 170}, 1.0);
    ASSERT_EQ(delegate->pressed.size(), 1u);
    EXPECT_EQ(live::liveID(delegate->pressed[0]), 7u);
}

// The buttons depend on both times against now. Edit appears only before the start, and early
// ending appears only while more than 120 s remain, so 121 s gets it while 120 s and 100 s do not.
TEST_F(LiveTileTest, TheManageSheetFollowsTheStartAndTheEnd) {
    const double now = platform::Clock::wallNow().seconds;
    struct Case {
        const char* what;
        double begin, end;
        std::vector<std::string> buttons;
    } cases[] = {
        {"to come, ends in an hour", now + 600, now + 3600, {"编辑", "删除", "提前结束"}},
        {"ended", now - 7200, now - 3600, {"编辑", "删除"}},
        {"running, ends in 100 s", now - 600, now + 100, {"删除"}},
        {"running, ends in 121 s", now - 600, now + 121, {"删除", "提前结束"}},
        {"running, ends in 120 s", now - 600, now + 120, {"删除"}},
    };
    for (const auto& c : cases) {
        // Both times go through dateText, so they are text in the same form the server sends, not
        // raw seconds.
        Value r = Value::dictionary({{"BeginTime", Value(dateText(c.begin))}, {"EndTime", Value(dateText(c.end))}});
        EXPECT_EQ(live::manageSheetButtons(r, platform::Clock::wallNow()), c.buttons) << c.what;
    }
    // Unreadable times count as now: running, ending now.
    EXPECT_EQ(live::manageSheetButtons(Value::dictionary(), platform::Clock::wallNow()),
              std::vector<std::string>{"删除"});
}

// For a width of 320 each column is 160. The tile height is 290 / 2 = 145 scaled by 9/16 to
// 81.5625, plus 59, giving 140.5625.
TEST(LiveSizes, TwoColumnsWithA16To9Cover) {
    EXPECT_EQ(live::liveItemSize(320), (platform::Size{160, 290.0 / 2 * 9 / 16 + 59}));
    // Type tiles keep the same two columns at a fixed height of 96.
    EXPECT_EQ(live::liveTypeItemSize(320), (platform::Size{160, 96}));
}

// ---- The tabs against the testbed ----------------------------------------------------------

class LiveTabsTest : public LiveScreensFixture {
protected:
    // The setting exists only while the fixture's own SetUp runs, so only that setup can read it.
    // Removing it right after keeps it from reaching later tests. The interface files are
    // registered after the fixture is up.
    void SetUp() override {
        platform::settings::set("TestbedHistoryBroadcasts", Value(30));
        LiveScreensFixture::SetUp();
        platform::settings::unset("TestbedHistoryBroadcasts");
        live::registerLiveInterfaceFiles();
    }

    // Replaces the whole navigation stack with root, without animation, and settles before
    // returning. The screen's first load therefore starts from a clean stack.
    template <class T>
    std::shared_ptr<T> showRoot(std::shared_ptr<T> root) {
        nav->setViewControllers({root}, false);
        driver->settle();
        return root;
    }
    // Reads IDs in shown order through itemAt. This differs from liveList, which keeps ID order,
    // as the first test's 1005 at liveList slot 0 but shown slot 2 demonstrates.
    std::vector<std::uint64_t> shownIDs(const live::LiveLists& lists) {
        std::vector<std::uint64_t> ids;
        for (std::size_t i = 0; i < lists.count(); ++i) ids.push_back(live::liveID(lists.itemAt(i)));
        return ids;
    }
    // Counts recorded requests for one endpoint. Tests compare a count before and after an action
    // to prove a request was or was not sent.
    std::size_t sent(std::string_view endpoint) { return server().requests(endpoint).size(); }
};

TEST_F(LiveTabsTest, TheLiveTabListsPagesAndThrottlesItsGrid) {
    auto tab = showRoot(std::make_shared<app::LiveViewController>());
    auto client = tab->listClient();
    // Both the list client and the type grid load on first show, so the test waits for both before
    // reading either.
    ASSERT_TRUE(until([&] { return client->bInit() && tab->grid()->isInited(); }));
    const auto& lists = client->lists();
    // The first page holds exactly the PullCount of 20 asked for below.
    ASSERT_EQ(lists.count(), 20u);
    // The newest 20 by id; running and coming first by their start, then the
    // recorded by their end, latest first.
    EXPECT_EQ(live::liveID(lists.liveList().at(0)), 1005u);
    // Three records are running or to come, so they fill shown slots 0 to 2, and the recorded ones
    // begin at slot 3.
    EXPECT_EQ(lists.realTimeList().count(), 3u);
    EXPECT_EQ(shownIDs(lists)[2], 1005u) << "starts later: last of the running";
    EXPECT_EQ(shownIDs(lists)[3], 1004u);
    EXPECT_EQ(shownIDs(lists)[4], 1002u);
    EXPECT_EQ(shownIDs(lists)[5], 530u);
    // Slots 5 through 19 hold IDs 530 down to 516, which is 15 records in a row.
    EXPECT_EQ(shownIDs(lists)[19], 516u);
    // The live tab's first request starts from MaxID 0 and carries neither the sharing flag nor a
    // type. Its type request asks for the user's own types.
    auto first = server().requests("LiveApi/Client/GetList").at(0);
    EXPECT_EQ(first.field("MaxID"), "0");
    EXPECT_EQ(first.field("PullCount"), "20");
    EXPECT_FALSE(first.hasField("IsShared"));
    EXPECT_FALSE(first.hasField("LiveTypeID"));
    EXPECT_EQ(server().requests("LiveApi/Client/GetLiveTypeList").at(0).field("IsMine"), "true");
    EXPECT_EQ(tab->collectionView()->numberOfItemsInSection(0), 20);
    EXPECT_FALSE(tab->addButton()) << "a parent may not post";
    EXPECT_EQ(tab->navigationItem().title(), "看直播");

    // The footer: the next page by MinID, merged below without duplicates.
    tab->panel()->footer()->beginRefreshing();
    // The footer's page counts as done only when the client is idle and more than the first 20
    // records are held.
    ASSERT_TRUE(until([&] { return !client->isGetLiveList() && lists.count() > 20; }));
    // MinID is 516, the smallest ID on the first page.
    EXPECT_EQ(server().requests("LiveApi/Client/GetList").back().field("MinID"), "516");
    // 37 is the 20 already held plus 17 new records.
    EXPECT_EQ(lists.liveList().count(), 37u);
    EXPECT_FALSE(tab->panel()->footer()->isRefreshing());
    // A second pull of the grid within 30 s only ends its control.
    tab->actionFindAll();
    EXPECT_FALSE(tab->collectionViewType()->isHidden());
    EXPECT_TRUE(tab->collectionView()->isHidden());
    // The count is taken first, so the pull that follows can be shown to send nothing.
    const std::size_t types = sent("LiveApi/Client/GetLiveTypeList");
    // The control is started by hand, so the test can see the refresh end it without any request
    // going out.
    tab->grid()->refreshControl()->beginRefreshing();
    tab->grid()->refreshLiveTypeList();
    // 0.3 s gives any request that would be sent time to reach the server.
    runFor(0.3);
    EXPECT_FALSE(tab->grid()->refreshControl()->isRefreshing());
    EXPECT_EQ(sent("LiveApi/Client/GetLiveTypeList"), types);
    // Later than 30 s it asks again.
    clock->advance(31);
    tab->grid()->refreshLiveTypeList();
    ASSERT_TRUE(until([&] { return sent("LiveApi/Client/GetLiveTypeList") == types + 1; }));

    // A pushed notification of type 2 asks for newer broadcasts; type 1 does not.
    until([&] { return !client->isGetLiveList(); });
    const std::size_t pages = sent("LiveApi/Client/GetList");
    platform::NotificationCenter::defaultCenter().post("AppDelegateDidReceiveRemoteNotification",
                                                       Value::dictionary({{"TypeID", Value(1)}}));
    // Checked right after posting: type 1 sends no list request.
    EXPECT_EQ(sent("LiveApi/Client/GetList"), pages);
    platform::NotificationCenter::defaultCenter().post("AppDelegateDidReceiveRemoteNotification",
                                                       Value::dictionary({{"TypeID", Value(2)}}));
    ASSERT_TRUE(until([&] { return sent("LiveApi/Client/GetList") == pages + 1; }));
    // MaxID 1005 is the highest ID held, so the request asks only for newer records.
    EXPECT_EQ(server().requests("LiveApi/Client/GetList").back().field("MaxID"), "1005");
}

TEST_F(LiveTabsTest, PullingDownAndUpAsksForNewerAndOlderBroadcasts) {
    auto tab = showRoot(std::make_shared<app::LiveViewController>());
    auto client = tab->listClient();
    ASSERT_TRUE(until([&] { return client->bInit() && !client->isGetLiveList(); }));
    // No header date is stored before the first pull.
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("LiveViewHeader").isAbsent());
    const std::size_t pages = sent("LiveApi/Client/GetList");
    // A drag down past the header's height, then released: newer broadcasts. The
    // reply waits until the header has been seen refreshing.
    server().forceHold("LiveApi/Client/GetList");
    // The pan is given in window coordinates, so it starts from the grid's frame in the window.
    auto cv = tab->collectionView();
    const auto frame = driver->frameInWindow(*cv);
    // The finger moves 240 points down in 0.6 s over 12 steps and is then released.
    driver->pan({160, frame.minY() + 20}, {160, frame.minY() + 260}, 0.6, 12);
    // The reply is being held, so the header's refreshing state can still be seen here.
    EXPECT_TRUE(tab->panel()->header()->isRefreshing());
    // Releasing lets the held reply through, and the header can then end its refresh.
    server().releaseHeld();
    ASSERT_TRUE(until([&] { return sent("LiveApi/Client/GetList") == pages + 1 && !client->isGetLiveList(); }));
    EXPECT_EQ(server().requests("LiveApi/Client/GetList").back().field("MaxID"), "1005");
    ASSERT_TRUE(until([&] { return !tab->panel()->header()->isRefreshing(); }));
    // The header keeps its last update under the tab's key.
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("LiveViewHeader").isDate());
    // At the end, a drag up past the footer: older ones, by MinID.
    cv->setContentOffset({0, cv->maximumContentOffset().y});
    driver->settle();
    // This is the same 240-point drag as above, upward from near the grid's bottom edge.
    driver->pan({160, frame.maxY() - 20}, {160, frame.maxY() - 260}, 0.6, 12);
    ASSERT_TRUE(until([&] { return sent("LiveApi/Client/GetList") == pages + 2 && !client->isGetLiveList(); }));
    EXPECT_EQ(server().requests("LiveApi/Client/GetList").back().field("MinID"), "516");
    // The result matches the footer test: 20 plus 17 older records.
    EXPECT_EQ(client->lists().count(), 37u);
}

TEST_F(LiveTabsTest, ATapOpensThePageAndATypeItsList) {
    auto tab = showRoot(std::make_shared<app::LiveViewController>());
    ASSERT_TRUE(until([&] { return tab->listClient()->bInit() && tab->grid()->isInited(); }));
    // Shown slot 3 is record 1004, the first recorded broadcast after the three running or to
    // come.
    tab->panel()->didSelectItemAtIndexPath(*tab->collectionView(), pui::IndexPath::forItem(3, 0));
    ASSERT_TRUE(until(
        [&] { return std::dynamic_pointer_cast<live::LivePlayViewController>(nav->topViewController()) != nullptr; }));
    auto page = std::dynamic_pointer_cast<live::LivePlayViewController>(nav->topViewController());
    // The opened page holds 1004, and its details are fetched with the same ID.
    EXPECT_EQ(live::liveID(page->item()), 1004u);
    EXPECT_EQ(server().requests("LiveApi/Client/GetDetails").back().field("LiveID"), "1004");
    // Popping back to the tab leaves it as the top screen for the type grid step.
    nav->popToRootViewControllerAnimated(false);
    driver->settle();

    // The type grid opens the list of the first type, without IsShared.
    tab->grid()->openType(tab->grid()->liveTypeList().at(0));
    driver->settle();
    // The cast gives null unless the top screen is a list of one type, and the assertion then
    // stops the test.
    auto list = std::dynamic_pointer_cast<live::LiveViewControllerInternal>(nav->topViewController());
    ASSERT_TRUE(list);
    ASSERT_TRUE(until([&] { return list->panel()->client()->bInit(); }));
    EXPECT_EQ(list->title(), "校园活动");
    // A list of one type offers no bar buttons.
    EXPECT_TRUE(list->navigationItem().rightBarButtonItems().empty());
    auto req = server().requests("LiveApi/Client/GetList").back();
    EXPECT_EQ(req.field("LiveTypeID"), "1");
    EXPECT_FALSE(req.hasField("IsShared"));
    // Even the owner's long press shows nothing on a list of one type.
    app::SharedManager::manager().setValues(session(kTeacher));
    // The sheet is asked for directly with the first record, without driving a gesture.
    list->panel()->showSheetWithItem(list->panel()->client()->lists().itemAt(0));
    EXPECT_FALSE(list->panel()->allSheet());
}

TEST_F(LiveTabsTest, TheOwnersLongPressOffersWhatTheTimesAllow) {
    // A teacher with the posting permission gets the add button that the parent session lacked.
    app::SharedManager::manager().setValues(session(kTeacher));
    app::SharedManager::manager().values().set("Permissions", Value::array({Value("发帖")}));
    auto tab = showRoot(std::make_shared<app::LiveViewController>());
    ASSERT_TRUE(tab->addButton());
    auto client = tab->listClient();
    ASSERT_TRUE(until([&] { return client->bInit(); }));
    const auto& lists = client->lists();
    // The teacher's running broadcasts are on the second page.
    ASSERT_TRUE(client->getLiveList(false));
    ASSERT_TRUE(until([&] { return lists.indexOfLiveID(160).has_value(); }));
    // Looks a record up by ID and returns an empty dictionary when it is absent, so at() is never
    // reached with a missing index.
    auto record = [&](std::uint64_t id) {
        auto index = lists.indexOfLiveID(id);
        return index ? lists.liveList().at(*index) : Value::dictionary();
    };
    // The buttons show that 1005 has not started, 1002 has ended and 160 is running with more than
    // 120 s left.
    struct Case {
        std::uint64_t id;
        std::vector<std::string> buttons;
    } cases[] = {{1005, {"编辑", "删除", "提前结束"}}, {1002, {"编辑", "删除"}}, {160, {"删除", "提前结束"}}};
    for (const auto& c : cases) {
        tab->panel()->didLongPressGestureRecognizerCallback(record(c.id));
        auto sheet = tab->panel()->allSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), "直播管理");
        // The cancel button is skipped, so only the action buttons are compared.
        std::vector<std::string> titles;
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            if (i != sheet->cancelButtonIndex()) titles.push_back(sheet->buttonTitleAtIndex(i));
        EXPECT_EQ(titles, c.buttons) << c.id;
        // Cancelling and settling clears the sheet before the next press.
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        driver->settle();
    }
    // Another teacher's broadcast: nothing.
    auto before = tab->panel()->allSheet();
    tab->panel()->didLongPressGestureRecognizerCallback(record(1003));
    EXPECT_EQ(tab->panel()->allSheet(), before);

    // "提前结束", confirmed 0.4 s later, ends the running broadcast early.
    tab->panel()->didLongPressGestureRecognizerCallback(record(160));
    auto sheet = tab->panel()->allSheet();
    // The button is pressed by dismissing the sheet with its index. When the sheet also has an
    // onClickedButton handler, that handler is called for the same index as well.
    for (long i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == "提前结束") sheet->dismissWithClickedButtonIndex(i, false);
    if (sheet->onClickedButton) {
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == "提前结束") sheet->onClickedButton(*sheet, i);
    }
    // The confirmation is held separately from the manage sheet, under sheet() rather than
    // allSheet().
    auto confirm = tab->panel()->sheet();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), "直播提前结束");
    // The confirmation exists but does not appear at once.
    EXPECT_FALSE(confirm->isVisible());
    // Advancing 0.45 s passes the 0.4 s delay, and draining the main queue runs the delayed show.
    clock->advance(0.45);
    platform::dispatch::drainMain();
    driver->settle();
    EXPECT_TRUE(confirm->isVisible());
    // The destructive button is the one that confirms ending the broadcast.
    confirm->onClickedButton(*confirm, confirm->destructiveButtonIndex());
    // The wait covers both the single Complete request and the progress display going away.
    ASSERT_TRUE(until([&] { return sent("LiveApi/Device/Complete") == 1 && !tab->hud()->isShowing(); }));
    // The testbed's own state is checked, not only the request that was sent.
    EXPECT_FALSE(server().school().broadcast(160)->running());
}

TEST_F(LiveTabsTest, TheDiscoverTabAsksForSharedBroadcastsThirtyAPage) {
    auto tab = showRoot(std::make_shared<app::FindViewController>());
    ASSERT_TRUE(until([&] { return tab->panel()->client()->bInit() && tab->grid()->isInited(); }));
    auto req = server().requests("LiveApi/Client/GetList").at(0);
    // A page here is 30 records, not the live tab's 20, and the type request asks for all types
    // rather than the user's own.
    EXPECT_EQ(req.field("PullCount"), "30");
    EXPECT_EQ(req.field("IsShared"), "true");
    EXPECT_EQ(server().requests("LiveApi/Client/GetLiveTypeList").at(0).field("IsMine"), "false");
    // Every record on the page carries IsShared.
    for (std::size_t i = 0; i < tab->panel()->client()->lists().count(); ++i)
        EXPECT_TRUE(app::boolForKey(tab->panel()->client()->lists().itemAt(i), "IsShared"));
    EXPECT_EQ(tab->navigationItem().title(), "云课堂");
    // No management here.
    app::SharedManager::manager().setValues(session(kTeacher));
    // Even a teacher's long press opens no manage sheet on this tab.
    tab->panel()->didLongPressGestureRecognizerCallback(tab->panel()->client()->lists().itemAt(0));
    EXPECT_FALSE(tab->panel()->allSheet());
    // Its type lists carry IsShared.
    tab->grid()->openType(tab->grid()->liveTypeList().at(1));
    driver->settle();
    auto list = std::dynamic_pointer_cast<live::LiveViewControllerInternal>(nav->topViewController());
    ASSERT_TRUE(list);
    ASSERT_TRUE(until([&] { return list->panel()->client()->bInit(); }));
    // The second type yields LiveTypeID 2, and the request keeps the sharing flag.
    auto typed = server().requests("LiveApi/Client/GetList").back();
    EXPECT_EQ(typed.field("IsShared"), "true");
    EXPECT_EQ(typed.field("LiveTypeID"), "2");
}

// ---- The broadcast form --------------------------------------------------------------------

class LiveFormTest : public LiveTabsTest {
protected:
    // Opens the form as a teacher with the fixture's delegate. A record is set only when it is a
    // dictionary, so the default opens a new broadcast. The helper then waits for the usable type
    // list.
    std::shared_ptr<live::LiveAddViewController> openForm(Value record = Value()) {
        app::SharedManager::manager().setValues(session(kTeacher));
        form = live::LiveAddViewController::create();
        form->setDelegate(delegate);
        if (record.isDictionary()) form->setItem(record);
        nav->pushViewController(form, false);
        driver->settle();
        // This is EXPECT, not ASSERT, because the helper returns a value. Tests pick types from
        // this list by index once it is an array.
        EXPECT_TRUE(until([&] { return form->liveTypeListUsable().isArray(); }));
        return form;
    }
    void typeTitle(const std::string& title) { form->tfTitle()->setText(title); }
    // Row selection goes straight to the table delegate. Rows 1 and 2 set the begin and end
    // presets, and row 3 is refused while editing.
    void tapRow(int row) { form->didSelectRowAtIndexPath(*form->tableView(), pui::IndexPath::forRow(row, 0)); }
    // Returns the label text only while the progress display is showing, so an empty string means
    // nothing was shown.
    std::string shown() {
        auto label = form->hud()->label();
        return form->hud()->isShowing() && label ? label->text() : "";
    }
    static platform::media::Image picture(int w, int h) { return platform::media::Image::blank(w, h); }

    // Collects each add and edit success in order, so the tests can tell which path finished and
    // what record came back.
    struct Delegate : live::LiveAddViewControllerDelegate {
        void didAddSuccessedCallback(const Value& r) override { added.push_back(r); }
        void didEditSuccessedCallback(const Value& r) override { edited.push_back(r); }
        std::vector<Value> added, edited;
    };
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<live::LiveAddViewController> form;
};

TEST_F(LiveFormTest, NewBroadcastChecksRunInOrderAndTheDurationsHoldTheirEdges) {
    openForm();
    EXPECT_EQ(form->title(), "创建直播");
    // The sharing fields are strings, not booleans, and a new form starts with group sharing off
    // and public sharing on.
    EXPECT_EQ(form->isGroupShare(), "false");
    EXPECT_EQ(form->isPublicShareEnable(), "true");
    // The steps build on each other. After each one the check names the next missing field: title,
    // begin, end, picture, class, then type.
    struct Step {
        std::function<void()> act;
        const char* text;
    } steps[] = {
        {[] {}, "请输入直播标题."},
        {[&] { typeTitle("期中家长会"); }, "请选择开始时间."},
        {[&] { tapRow(1); }, "请选择结束时间."},
        {[&] { tapRow(2); }, "请选择直播图片."},
        {[&] { form->didSelectedImagesCallback({picture(1280, 720)}); }, "请选择班级."},
        {[&] { form->pickerViewController(*form->classPicker(), form->classPicker()->items()); }, "请选择直播类型."},
    };
    for (auto& s : steps) {
        s.act();
        EXPECT_EQ(form->check(), s.text);
    }
    // Presets: now + 30 s and now + 390 s, on every tap.
    const double now = platform::Clock::wallNow().seconds;
    // Both presets are measured against the wall clock read just above, within 1 s.
    EXPECT_NEAR(form->beginTimeView()->date().seconds, now + 30, 1);
    EXPECT_NEAR(form->endTimeView()->date().seconds, now + 390, 1);
    form->beginTimeView()->setDate(platform::Date{now + 1000});
    tapRow(1);
    EXPECT_NEAR(form->beginTimeView()->date().seconds, now + 30, 1);

    // The type at index 2 is the one sent as LiveTypeID 3 in the next test.
    form->pickerViewController(*form->liveTypePicker(), Value::array({form->liveTypeListUsable().at(2)}));
    // The duration must exceed 300 s and be at most 14400 s. So 300 and 14401 are refused, 301 and
    // exactly 4 h pass, and a negative duration counts as too short.
    struct Duration {
        double seconds;
        const char* text;
    } durations[] = {{300, "直播时长请设置为5分钟以上."},
                     {301, ""},
                     {14400, ""},
                     {14401, "直播时长请保持在4小时以内."},
                     {-60, "直播时长请设置为5分钟以上."}};
    for (const auto& d : durations) {
        // The begin is put 600 s ahead each time, so only the gap to the end changes.
        form->beginTimeView()->setDate(platform::Date{now + 600});
        form->endTimeView()->setDate(platform::Date{now + 600 + d.seconds});
        EXPECT_EQ(form->check(), d.text) << d.seconds;
    }
    // Choosing all of the class picker's items yields classes 11 and 12, joined with a comma.
    EXPECT_EQ(form->extractClassIDList(), "11,12");
}

TEST_F(LiveFormTest, AddSendsTheFieldsAndACoverAtMost640WideOnce) {
    openForm();
    typeTitle("期中家长会");
    tapRow(1);
    tapRow(2);
    form->didSelectedImagesCallback({picture(1280, 720)});
    form->pickerViewController(*form->classPicker(), form->classPicker()->items());
    form->pickerViewController(*form->liveTypePicker(), Value::array({form->liveTypeListUsable().at(2)}));
    // A switch with tag 1 turned on changes a sharing field. The request then carries IsShared
    // true, while the new form started with group sharing at false.
    form->didValueChangedCallback(*[] {
        auto s = pui::Switch::create();
        s->setOn(true);
        s->setTag(1);
        return s;
    }());
    // Delaying the reply 0.3 s keeps the first send in flight while the second actionOK arrives,
    // and only one request may result.
    server().forceDelay("LiveApi/Device/Add", 0.3);
    form->actionOK();
    form->actionOK();
    ASSERT_TRUE(until([&] { return !delegate->added.empty(); }));
    ASSERT_EQ(sent("LiveApi/Device/Add"), 1u);
    auto r = server().requests("LiveApi/Device/Add")[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.field("Title"), "期中家长会");
    EXPECT_EQ(r.field("UserGroupIDs"), "11,12");
    EXPECT_EQ(r.field("LiveTypeID"), "3");
    EXPECT_EQ(r.field("IsShared"), "true");
    EXPECT_EQ(r.field("IsPublicShareEnable"), "true");
    // The begin time goes out as 19 characters, the same length as the record times elsewhere in
    // this file.
    EXPECT_EQ(r.field("BeginTime").size(), 19u);
    EXPECT_FALSE(r.hasField("LiveID"));
    // The cover travels as the multipart part named "live".
    const testbed::ReceivedRequest::Part* cover = nullptr;
    for (const auto& p : r.parts)
        if (p.name == "live") cover = &p;
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->fileName, "live.jpg");
    EXPECT_EQ(cover->contentType, "image/jpg");
    // The stored cover decodes and is 640 wide.
    const Value live = delegate->added[0];
    std::string bytes;
    // substr(13) drops the first 13 characters of CoverURL, as many as "/Upload/Head/" has. The
    // rest is joined to the school's head directory.
    ASSERT_TRUE(platform::sandbox::readFile(
        platform::sandbox::join(server().school().headDir(), app::stringForKey(live, "CoverURL").substr(13)), bytes));
    auto stored = platform::media::Image::decode(bytes);
    ASSERT_FALSE(stored.isNull());
    // The 1280×720 picture scaled to 640 wide keeps its 16:9 shape, giving a height of 360.
    EXPECT_EQ(stored.size().width, 640);
    EXPECT_EQ(stored.size().height, 360);
    EXPECT_EQ(app::stringForKey(live.get("LiveType"), "Name"), "家长课堂");
}

TEST_F(LiveFormTest, EditStartsAtTheRecordsTimesAndKeepsItsClasses) {
    // A running broadcast of the teacher, for classes 11 and 99 (not managed).
    const double now = platform::Clock::wallNow().seconds;
    Value record = Value::dictionary({
        {"LiveID", Value(160)},
        {"Title", Value("王老师的直播间")},
        {"BeginTime", Value(dateText(now - 600))},
        {"EndTime", Value(dateText(now + 3600))},
        {"bLive", Value(true)},
        {"IsShared", Value(true)},
        {"IsPublicShareEnable", Value(false)},
        {"CoverURL", Value("/Upload/Head/missing.png")},
        {"LiveType", Value::dictionary({{"LiveTypeID", Value(2)}, {"Name", Value("课堂直播")}})},
        {"UserGroups", Value::array({Value::dictionary({{"UserGroupID", Value(11)}, {"Name", Value("一年级一班")}}),
                                     Value::dictionary({{"UserGroupID", Value(99)}, {"Name", Value("三年级一班")}})})},
    });
    // Passing the record sets it as the item, which puts the form in edit mode with the record's
    // fields.
    openForm(record);
    EXPECT_EQ(form->title(), "编辑直播");
    EXPECT_EQ(form->isGroupShare(), "true");
    EXPECT_EQ(form->isPublicShareEnable(), "false");
    EXPECT_EQ(app::stringForKey(form->liveType(), "Name"), "课堂直播");
    // Class 99 is kept in the ID list even though the teacher does not manage it.
    EXPECT_EQ(form->extractClassIDList(), "11,99");
    // Each name is followed by a space, and the unmanaged class carries the marker shown.
    EXPECT_EQ(form->extractClassNameList(), "一年级一班 三年级一班（非管理） ");
    // Row 3 is refused in edit mode, and the refusal text is shown.
    tapRow(3);
    EXPECT_EQ(shown(), "不能修改当前参数");
    // The cover did not load: no cover yet.
    until([&] { return false; }, 0.5);
    // The end picker opens at the record's end, not at now.
    tapRow(2);
    // The end picker shows the record's own end text.
    EXPECT_EQ(form->endTimeView()->strDate(), app::stringForKey(record, "EndTime"));
    // An end moved before the begin is refused, as for a new broadcast.
    form->endTimeView()->setDate(platform::Date{now - 1200});
    // A fresh picture is supplied because the record's cover failed to load. Without it, the check
    // would stop at the picture step.
    form->didSelectedImagesCallback({picture(320, 200)});
    EXPECT_EQ(form->check(), "直播时长请设置为5分钟以上.");
    // now + 7200 against a begin of now − 600 is 7800 s, inside the allowed range.
    form->endTimeView()->setDate(platform::Date{now + 7200});
    EXPECT_EQ(form->check(), "");
    form->actionOK();
    ASSERT_TRUE(until([&] { return !delegate->edited.empty(); }));
    auto r = server().requests("LiveApi/Device/Edit").at(0);
    EXPECT_EQ(r.field("LiveID"), "160");
    EXPECT_EQ(r.field("UserGroupIDs"), "11,99");
    // The begin goes out unchanged from the record, while the end comes from the picker.
    EXPECT_EQ(r.field("BeginTime"), app::stringForKey(record, "BeginTime"));
    EXPECT_EQ(r.field("EndTime"), dateText(now + 7200));
}

TEST_F(LiveFormTest, BadRepliesShowTheirTextAndNothingIsSentTwice) {
    openForm();
    typeTitle("期中家长会");
    tapRow(1);
    tapRow(2);
    // A picture that did not decode is no cover.
    form->didSelectedImagesCallback({platform::media::Image()});
    // An image that did not decode leaves the picture step unfilled.
    EXPECT_EQ(form->check(), "请选择直播图片.");
    form->didSelectedImagesCallback({picture(200, 100)});
    form->pickerViewController(*form->classPicker(), form->classPicker()->items());
    // The type at index 0 is picked here.
    form->pickerViewController(*form->liveTypePicker(), Value::array({form->liveTypeListUsable().at(0)}));
    // A JSON array body and a dropped connection both give the generic failure text. A result code
    // with a message shows that message instead.
    struct Case {
        std::function<void()> script;
        std::string text;
    } cases[] = {
        {[&] { server().forceBody("LiveApi/Device/Add", "[1,2]", "application/json"); }, "直播创建失败."},
        {[&] { server().forceDrop("LiveApi/Device/Add"); }, "直播创建失败."},
        {[&] { server().forceResultCode("LiveApi/Device/Add", 1005, "服务器忙"); }, "服务器忙"},
    };
    // Counts the sends made so far, so each case must add exactly one.
    std::size_t before = 0;
    for (auto& c : cases) {
        c.script();
        form->actionOK();
        // The wait covers both the single send and the form leaving its publishing state, so the
        // shown text is final.
        ASSERT_TRUE(until([&] { return sent("LiveApi/Device/Add") == before + 1 && !form->isPublishing(); }));
        ++before;
        driver->settle();
        EXPECT_EQ(shown(), c.text);
        EXPECT_TRUE(delegate->added.empty());
        // Clearing the scripts keeps each case's scripted reply from carrying into the next case.
        server().clearScripts();
    }
    // The log captures logout notifications from this point on.
    servertest::NotificationLog logout(app::LoginViewControllerLogoutNotification);
    // Result code 10000 posts exactly one logout notification and no success callback.
    server().forceResultCode("LiveApi/Device/Add", 10000);
    form->actionOK();
    ASSERT_TRUE(until([&] { return !form->isPublishing() && sent("LiveApi/Device/Add") == before + 1; }));
    EXPECT_EQ(logout.objects().size(), 1u);
    EXPECT_TRUE(delegate->added.empty());
}

}  // namespace
