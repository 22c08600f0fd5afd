// The camera screens against the testbed's application server and camera servers
// in this process, as a signed-in parent sees them: the camera page (list,
// checks, thumbnails, paging, failed loads), the device list view, the device
// wall with its alarm counts, the history playback page with its dial, the cloud
// period picker and the preset picker.
#include <gtest/gtest.h>

#include <cmath>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "devices/ChannelThumbnail.h"
#include "devices/DeviceRecords.h"
#include "devices/screens/DeviceListView.h"
#include "devices/screens/DeviceListViewController.h"
#include "devices/screens/HVideoViewerViewController.h"
#include "devices/screens/ListViewController.h"
#include "devices/screens/PlaybackCloudViewController.h"
#include "devices/screens/SelSingleView.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "testbed/AppServer.h"
#include "tests/devices/screens/DevicePlayerFixture.h"

using namespace devices;
using platform::Value;

namespace devices {
// Drives the camera screens end to end. The CameraScreens fixture starts an application server on
// a free port, stores its address in settings, points it at the fixture's camera servers, signs in
// a session and mounts an empty navigation controller, so each test only has to push a screen.
// Tests wait on asynchronous loads with until() and move the driver's clock with advance() instead
// of sleeping, so timed rules such as the one-minute check throttle run at once. The record and
// dial tests need no fixture and call the pure helpers directly. PrintTo lets gtest show an HHmmss
// as h:m:s when an expectation fails.
void PrintTo(const HHmmss& v, std::ostream* os) { *os << v.hours << ":" << v.minutes << ":" << v.seconds; }
}  // namespace devices

namespace {

class CameraScreens : public DevicePlayerFixture {
protected:
    // The order is needed: the server must be started before its port is written to settings and
    // before the device server ports are handed to it. The session also needs its credentials
    // before any page is built from it.
    void SetUp() override {
        DevicePlayerFixture::SetUp();
        testbed::AppServer::Options o;
        o.dataDir = sandbox / "testbed";
        o.log = false;
        appServer = std::make_unique<testbed::AppServer>(o);
        // Port 0 lets the system choose a free port, and start returns the one bound; the
        // assertion stops the test if no positive port comes back.
        const int port = appServer->start(0);
        ASSERT_GT(port, 0);
        // The loopback address with the bound port is stored under AppServer, so the screens under
        // test reach this server and no other.
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(port));
        const auto p = servers.ports();
        // The testbed passes these device, record and alarm ports on to the screens, which then
        // open their video and alarm connections against the fixture's camera servers.
        appServer->setDeviceServers("127.0.0.1", p.device, p.record, p.alarm);
        sm = app::SharedManager::create();
        // The session is signed in as this account before any page opens; every list and count
        // that follows comes from what the testbed serves for it.
        sm->setValues(Value::dictionary({{"ValidationUsername", Value("parent")},
                                         {"ValidationPassword", Value("123456")},
                                         {"UserID", Value(1003)}}));
        // A blank root controller gives each pushed page something to pop back to, as the wall and
        // playback tests do.
        nav = platform::ui::NavigationController::create(std::make_shared<platform::ui::ViewController>());
        window->setRootViewController(nav);
        driver->settle();
    }
    // Teardown runs in reverse: the root is detached so the pages' views are released, the main
    // queue is drained so queued callbacks run while the servers still exist, and the app server
    // goes last.
    void TearDown() override {
        window->setRootViewController(nullptr);
        nav.reset();
        platform::dispatch::drainMain();
        DevicePlayerFixture::TearDown();
        appServer.reset();
    }

    // The push is not animated, and the settle lets its layout and queued work finish before the
    // caller inspects the page.
    std::shared_ptr<DeviceListViewController> openCameraPage() {
        auto page = DeviceListViewController::create(*sm);
        nav->pushViewController(page, false);
        driver->settle();
        return page;
    }

    // Titles of the grid's items, in order.
    std::vector<std::string> itemTitles(platform::ui::CollectionView& grid) {
        std::vector<std::string> out;
        // Only section 0 is read; an item whose cell is missing or of another type is skipped, so
        // the result can be shorter than the item count.
        for (int i = 0; i < grid.numberOfItemsInSection(0); ++i)
            if (auto cell =
                    std::dynamic_pointer_cast<DeviceListCollectionViewCell>(grid.cellForItemAtIndexPath({0, i})))
                out.push_back(cell->titleLabel()->text());
        return out;
    }

    using DevicePlayerFixture::overlayText;
    // The using declaration keeps the base's overlayText visible beside this template. The
    // template gives the text of a page's hud only while it shows, and an empty string otherwise,
    // so tests can compare text without checking the hud first.
    template <class Page>
    static std::string overlayText(Page& page) {
        auto hud = page.hud();
        return hud && hud->isShowing() ? hud->labelText() : std::string();
    }

    // Owned here and reset only after the base teardown, so screens torn down there can still
    // reach it.
    std::unique_ptr<testbed::AppServer> appServer;
    std::shared_ptr<app::SharedManager> sm;
    std::shared_ptr<platform::ui::NavigationController> nav;
};

// ---- Records --------------------------------------------------------------------------------

Value channels(std::initializer_list<std::int64_t> ids) {
    // Each record gets the ID and a Name of "c" plus the ID, so {31, 32} gives channels c31 and
    // c32.
    Value a = Value::array();
    for (auto id : ids) a.append(Value::dictionary({{"ID", Value(id)}, {"Name", Value("c" + std::to_string(id))}}));
    return a;
}

// prepareDeviceList filters in place. Device 1 has no Channels key and device 2 an empty array, so
// only device 3 stays. Each of its channels gains an Alarm dictionary with Status false and a
// boolean Type2, plus a boolean IsFav.
TEST(DeviceRecords, ALoadKeepsDevicesWithChannelsAndMarksTheirChannels) {
    Value devices = Value::array({Value::dictionary({{"ID", Value(1)}}),
                                  Value::dictionary({{"ID", Value(2)}, {"Channels", Value::array()}}),
                                  Value::dictionary({{"ID", Value(3)}, {"Channels", channels({31, 32})}})});
    prepareDeviceList(devices);
    ASSERT_EQ(devices.count(), 1u);
    EXPECT_EQ(app::intForKey(devices.at(0), "ID"), 3);
    for (std::size_t c = 0; c < 2; ++c) {
        const Value ch = devices.at(0).get("Channels").at(c);
        EXPECT_FALSE(app::boolForKey(ch.get("Alarm"), "Status"));
        EXPECT_TRUE(ch.get("Alarm").get("Type2").isBool());
        EXPECT_TRUE(ch.get("IsFav").isBool());
    }
}

// Positions are {device, channel}. Forward from (0,1) crosses to (1,0), forward from the last
// channel (1,2) wraps to (0,0), and backward from (0,0) goes to (1,2). With one device the wrap
// stays inside it, and an empty list gives no position. channelAt counts across devices, so index
// 3 is device 1's second channel, ID 4, and index 5 is past all five.
TEST(DeviceRecords, NextAndPreviousWrapAcrossDevicesAndWithinOne) {
    const Value two = Value::array(
        {Value::dictionary({{"Channels", channels({1, 2})}}), Value::dictionary({{"Channels", channels({3, 4, 5})}})});
    EXPECT_EQ(neighbourChannel(two, {0, 1}, 1), (ChannelPosition{1, 0}));
    EXPECT_EQ(neighbourChannel(two, {1, 2}, 1), (ChannelPosition{0, 0}));
    EXPECT_EQ(neighbourChannel(two, {0, 0}, -1), (ChannelPosition{1, 2}));
    const Value one = Value::array({Value::dictionary({{"Channels", channels({1, 2, 3})}})});
    EXPECT_EQ(neighbourChannel(one, {0, 2}, 1), (ChannelPosition{0, 0}));
    EXPECT_EQ(neighbourChannel(one, {0, 0}, -1), (ChannelPosition{0, 2}));
    EXPECT_FALSE(neighbourChannel(Value::array(), {0, 0}, 1));
    EXPECT_EQ(channelCount(two), 5u);
    EXPECT_EQ(app::intForKey(channelAt(two, 3), "ID"), 4);
    EXPECT_FALSE(channelAt(two, 5));
    EXPECT_EQ(app::intForKey(channelWithID(two, 5), "ID"), 5);
}

// Replies that are a string, an array, or a dictionary without the result key leave CheckStatus 1
// and AlarmCount 4 untouched.
TEST(DeviceRecords, ProbeAnswersThatAreNotTheServersJsonLeaveTheLastState) {
    const Value device = Value::dictionary({{"HasAlarm", Value(true)}});
    const Value channel = Value::dictionary({{"CheckStatus", Value(1)}, {"AlarmCount", Value(4)}});
    for (const Value& junk : {Value("<html>"), Value::array(), Value::dictionary({{"alarm", Value(1)}})}) {
        applyCheckReply(device, channel, junk);
        applyCountReply(channel, junk);
        EXPECT_EQ(app::intForKey(channel, "CheckStatus"), 1);
        EXPECT_EQ(app::intForKey(channel, "AlarmCount"), 4);
    }
    // A well-formed result 200 sets Alarm.Status. The enabled type 2 entry sets Type2 while Type1
    // stays false.
    applyCheckReply(device, channel,
                    Value::dictionary(
                        {{"result", Value(200)},
                         {"alarm", Value::dictionary({{"status", Value(true)}})},
                         {"list", Value::array({Value::dictionary({{"type", Value(2)}, {"enable", Value(true)}}),
                                                Value::dictionary({{"type", Value(5)}, {"enable", Value(true)}})})}}));
    EXPECT_TRUE(app::boolForKey(channel.get("Alarm"), "Status"));
    EXPECT_TRUE(app::boolForKey(channel.get("Alarm"), "Type2"));
    EXPECT_FALSE(app::boolForKey(channel.get("Alarm"), "Type1"));
    // A well-formed failure does change state: ResultCode 500 clears the count to 0, and result
    // 404 marks the channel unchecked with CheckStatus 0.
    applyCountReply(channel, Value::dictionary({{"ResultCode", Value(500)}}));
    EXPECT_EQ(app::intForKey(channel, "AlarmCount"), 0);
    applyCheckReply(device, channel, Value::dictionary({{"result", Value(404)}}));
    EXPECT_EQ(app::intForKey(channel, "CheckStatus"), 0);
}

// ---- Camera page ----------------------------------------------------------------------------

TEST_F(CameraScreens, TheCameraPageListsChannelsChecksThemAndPlaysTheFirst) {
    auto page = openCameraPage();
    EXPECT_EQ(page->title(), "监控视频");
    // Twelve decoded frames are awaited so the picture saved as the thumbnail has been decoded.
    ASSERT_TRUE(until([&] { return page->isInited() && page->videoViewerVC()->videoDecodedCount() >= 12; }));
    const Value list = sm->videoList();
    ASSERT_GT(list.count(), 0u);
    // Devices without channels are not listed.
    for (std::size_t d = 0; d < list.count(); ++d) EXPECT_GT(list.at(d).get("Channels").count(), 0u);
    // Each grid item stands for one channel, counted across all devices.
    EXPECT_EQ(std::size_t(page->collectionView()->numberOfItemsInSection(0)), channelCount(list));
    // Checks answered: a reachable channel's title is black.
    ASSERT_TRUE(
        until([&] { return page->checksSent() > 0 && app::intForKey(channelAt(list, 0), "CheckStatus") == 1; }));
    auto first =
        std::dynamic_pointer_cast<DeviceListCollectionViewCell>(page->collectionView()->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->titleLabel()->text(), app::stringForKey(channelAt(list, 0), "Name"));
    EXPECT_EQ(first->titleLabel()->textColor(), platform::ui::Color::black());
    // The tenth picture became the channel's thumbnail file, and the item shows it.
    const std::uint64_t id = app::unsignedIntegerForKey(channelAt(list, 0), "ID");
    // The thumbnail file is written asynchronously, so the test polls until it can be loaded
    // before comparing it with the cell.
    ASSERT_TRUE(until([&] { return bool(loadChannelThumbnail(id)); }));
    auto cover = [&] {
        auto cell = std::dynamic_pointer_cast<DeviceListCollectionViewCell>(
            page->collectionView()->cellForItemAtIndexPath({0, 0}));
        return cell ? cell->coverImageView()->image() : platform::media::Image();
    };
    ASSERT_TRUE(until([&] { return bool(cover()); }));
    const auto thumbnail = loadChannelThumbnail(id);
    EXPECT_EQ(cover().pixelWidth(), thumbnail.pixelWidth());
    EXPECT_EQ(cover().pixelHeight(), thumbnail.pixelHeight());
    // The same picture, but for the file's JPEG coding: the middles of three
    // colour bars agree.
    for (const auto& [x, y] : {std::pair{0.1875, 0.75}, std::pair{0.4375, 0.75}, std::pair{0.6875, 0.75}}) {
        const int px = int(x * thumbnail.pixelWidth()), py = int(y * thumbnail.pixelHeight());
        const std::uint32_t a = cover().pixel(px, py), b = thumbnail.pixel(px, py);
        for (int shift : {0, 8, 16}) EXPECT_NEAR(int(a >> shift & 0xFF), int(b >> shift & 0xFF), 24) << x << "," << y;
    }
    // The file carries a .png name, yet its bytes sniff as JPEG, so the extension does not decide
    // the coding.
    EXPECT_TRUE(app::CommonHelper::fileExistsAtAppFiles("Video-" + std::to_string(id) + ".png"));
    std::string bytes;
    ASSERT_TRUE(platform::sandbox::readFile(channelThumbnailPath(id), bytes));
    EXPECT_EQ(
        platform::media::Image::sniff(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
        platform::media::ImageFormat::JPEG);
    // The session took the reply's keys.
    EXPECT_EQ(app::stringForKey(sm->values(), "ExpirationTime"), "2099-12-31 23:59:59");

    // A tap on the second item plays it; next and previous move through the list.
    driver->tap(*page->collectionView()->cellForItemAtIndexPath({0, 1}));
    // The second item is device 0's channel 1, or device 1's channel 0 when the first device has
    // one channel; either way the indices sum to 1.
    EXPECT_EQ(page->curChannelIndex() + page->curDeviceIndex(), 1);
    const auto before = std::make_pair(page->curDeviceIndex(), page->curChannelIndex());
    // Next then previous must come back to the same position even when the step wraps across
    // devices.
    page->playNextCallback();
    page->playPreviousCallback();
    EXPECT_EQ(std::make_pair(page->curDeviceIndex(), page->curChannelIndex()), before);

    // A pull within a minute of the last sweep sends nothing.
    const auto checks = page->checksSent();
    page->refresh();
    // The short advance gives any send that a refresh would queue time to happen before the count
    // is compared; 61 seconds then passes the one-minute window.
    driver->advance(0.3);
    EXPECT_EQ(page->checksSent(), checks);
    driver->advance(61);
    page->refresh();
    EXPECT_GT(page->checksSent(), checks);
}

TEST_F(CameraScreens, AFailedLoadShowsItsTextAndIsAskedAgain) {
    // The forced code makes the device-list request answer 450. The overlay then shows the generic
    // text with the code and the "(Core)" suffix.
    appServer->forceResultCode("VuskDeviceList", 450);
    auto page = openCameraPage();
    ASSERT_TRUE(until([&] { return overlayText(*page).find("450") != std::string::npos; }));
    EXPECT_EQ(overlayText(*page), "获取视频列表失败,请重试.错误码:450(Core)");
    EXPECT_FALSE(page->isInited());
    // The next pull asks again instead of leaving the page empty.
    page->refresh();
    ASSERT_TRUE(until([&] { return page->isInited() && page->collectionView()->numberOfItemsInSection(0) > 0; }));

    // When a message comes with the code, the overlay shows that message alone instead of the
    // generic text.
    appServer->forceResultCode("VuskDeviceList", 601, "服务维护中");
    auto second = DeviceListViewController::create(*sm);
    nav->pushViewController(second, false);
    ASSERT_TRUE(until([&] { return overlayText(*second) == "服务维护中"; }));
}

TEST_F(CameraScreens, ASignInNoLongerValidSignsOut) {
    // Code 10000 must post the logout notification exactly once. The observer is removed at the
    // end because its block holds signOuts by reference.
    int signOuts = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "LoginViewControllerLogoutNotification", [&](const platform::Notification&) { ++signOuts; });
    appServer->forceResultCode("VuskDeviceList", 10000);
    auto page = openCameraPage();
    ASSERT_TRUE(until([&] { return signOuts == 1; }));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(CameraScreens, LandscapeShowsTheVideoAlone) {
    auto page = openCameraPage();
    ASSERT_TRUE(until([&] { return page->isInited(); }));
    // Rotation reaches the page only through this notification; the Mode value chooses full screen
    // or the split layout.
    platform::NotificationCenter::defaultCenter().post(
        "SideslipViewControllerWillRotateToInterfaceOrientationNotification",
        Value::dictionary({{"Mode", Value("Landscape")}, {"ToInterfaceOrientation", Value(3)}}));
    driver->settle();
    EXPECT_TRUE(page->isFullScreen());
    EXPECT_TRUE(page->collectionView()->isHidden());
    EXPECT_EQ(page->videoView()->frame().size.height, page->view()->bounds().size.height);
    platform::NotificationCenter::defaultCenter().post(
        "SideslipViewControllerWillRotateToInterfaceOrientationNotification",
        Value::dictionary({{"Mode", Value("Portrait")}, {"ToInterfaceOrientation", Value(1)}}));
    driver->settle();
    EXPECT_FALSE(page->collectionView()->isHidden());
    // Portrait gives the video 9/16 of the width, floored, so a 320-point view gets 180 points,
    // the same height the playback page checks later.
    EXPECT_EQ(page->videoView()->frame().size.height, std::floor(page->view()->bounds().size.width * 0.5625));
}

// ---- Device list view -----------------------------------------------------------------------

TEST_F(CameraScreens, TheListViewLoadsOnceAndItsSpinnerStopsOnEveryAnswer) {
    // Collects every result code the view reports to its delegate, so both the count and the
    // values of the answers can be checked.
    struct Reports : DeviceListViewDelegate {
        std::vector<std::int64_t> results;
        void didGetDeviceListCallback(std::int64_t r) override { results.push_back(r); }
    };
    auto reports = std::make_shared<Reports>();
    auto hud = ui::ProgressHud::create(window);
    window->addSubview(hud);
    auto view = std::make_shared<DeviceListView>(*sm);
    view->setDelegate(reports);
    // getDeviceList returns false while a load is starting or running and true once loaded. A
    // second call during the load sends no request, so requestsSent stays at 1.
    EXPECT_FALSE(view->getDeviceList(hud));
    EXPECT_FALSE(view->getDeviceList(hud));  // a second ask while loading sends nothing
    EXPECT_EQ(view->requestsSent(), 1u);
    EXPECT_EQ(view->hud(), nullptr);
    ASSERT_TRUE(until([&] { return !reports->results.empty(); }));
    // Exactly one report, with result 0, for the single request.
    EXPECT_EQ(reports->results, std::vector<std::int64_t>{0});
    EXPECT_EQ(view->loingStatus(), DeviceListView::Loaded);
    EXPECT_TRUE(view->items().isIdentical(sm->videoList()) || view->items().count() == sm->videoList().count());
    EXPECT_TRUE(view->getDeviceList(hud));

    // A selection leaves the others, in order, unselected.
    const Value list = sm->videoList();
    ASSERT_GE(list.count(), 2u);
    // The passed selection is taken out of the items, so their count drops by one.
    view->setHidden(false, Value::array({list.at(0)}), Value(), {});
    EXPECT_EQ(view->items().count(), list.count() - 1);
    EXPECT_FALSE(app::boolForKey(view->items().at(0), "bSelected"));

    // A sign-in that is no longer valid still stops the spinner.
    auto again = std::make_shared<DeviceListView>(*sm);
    // Even with code 10000 the hud stops, though the view stays in the Loading state.
    appServer->forceResultCode("VuskDeviceList", 10000);
    again->getDeviceList(hud);
    ASSERT_TRUE(until([&] { return !hud->isShowing(); }));
    EXPECT_EQ(again->loingStatus(), DeviceListView::Loading);
}

// ---- Device wall ----------------------------------------------------------------------------

TEST_F(CameraScreens, TheWallShowsAlarmCountsPastTheStoredAlarmIds) {
    // The channel 3011 has alarms 1 to 3; 1 has been seen already.
    {
        // MaxAlarmID 1 marks alarm 1 of channel 3011 as seen, so only alarms above it count. The
        // block ends this handle before the wall opens the database.
        auto db = app::CommonHelper::database();
        ASSERT_TRUE(db->open());
        db->executeUpdate(
            "CREATE TABLE IF NOT EXISTS ChannelAlarmCount(ChannelID integer PRIMARY KEY ASC, MaxAlarmID integer)");
        db->executeUpdate("INSERT INTO ChannelAlarmCount(ChannelID, MaxAlarmID) VALUES(?, ?)", {Value(3011), Value(1)});
    }
    auto wall = ListViewController::create(*sm);
    nav->pushViewController(wall, false);
    ASSERT_TRUE(until([&] { return wall->isInited() && wall->videoViewerVC()->videoDecodedCount() >= 2; }));
    EXPECT_EQ(wall->columns(), 2);
    // getAlarmCount opens the database at once and closes it when every count has been applied, so
    // the close is awaited as the sign that counting is done.
    wall->getAlarmCount();
    EXPECT_TRUE(wall->isDatabaseOpen());
    ASSERT_TRUE(until([&] { return !wall->isDatabaseOpen(); }));
    const Value c3011 = channelWithID(sm->videoList(), 3011);
    // Three alarms minus the one already seen give 2.
    EXPECT_EQ(app::integerForKey(c3011, "AlarmCount"), 2);
    // Tiles: the badge of 3011 shows 2; a channel of a device without alarms shows none.
    for (int i = 0; i < wall->quiltView()->numberOfItemsInSection(0); ++i) {
        auto cell =
            std::static_pointer_cast<MosaicPhotoQuiltViewCell>(wall->quiltView()->cellForItemAtIndexPath({0, i}));
        // Layout is forced so each badge's visibility reflects the count before it is read.
        cell->layoutSubviews();
        const Value ch = channelAt(sm->videoList(), i);
        const auto count = app::integerForKey(ch, "AlarmCount");
        // The badge shows exactly when the count is positive, and its text is the count.
        EXPECT_EQ(!cell->jView()->isHidden(), count > 0) << i;
        if (count > 0) {
            EXPECT_EQ(cell->jView()->text(), std::to_string(count));
        }
        EXPECT_TRUE(cell->photoView()->image());  // the grey default at least
    }
    // A device without alarms is never asked.
    const auto counts = wall->countsSent();
    std::size_t alarmChannels = 0;
    for (std::size_t d = 0; d < sm->videoList().count(); ++d)
        if (app::boolForKey(sm->videoList().at(d), "HasAlarm"))
            alarmChannels += sm->videoList().at(d).get("Channels").count();
    // One count request goes out per channel of each device with HasAlarm, so the total equals the
    // sum of those devices' channels.
    EXPECT_EQ(counts, alarmChannels);

    // "回放" opens the playing channel's history (its device keeps recordings);
    // coming back plays the channel again and checks the channels afresh.
    ASSERT_TRUE(wall->playbackButton()->isEnabled());
    const auto checks = wall->checksSent();
    // The action is sent directly, and a second of driver time lets the push finish. The wall's
    // own player is then stopped, with status 0, while the history page is on top.
    wall->playbackButton()->sendAction();
    driver->advance(1);
    ASSERT_TRUE(std::dynamic_pointer_cast<HVideoViewerViewController>(nav->topViewController()));
    EXPECT_EQ(wall->videoViewerVC()->videoPlayStatus(), 0);
    nav->popViewControllerAnimated(false);
    // After the pop the wall plays again, and its check counter must rise past the value taken
    // before leaving.
    ASSERT_TRUE(until([&] { return wall->isInited() && wall->videoViewerVC()->videoDecodedCount() >= 2; }));
    EXPECT_GT(wall->checksSent(), checks);

    // A count set before a tile's first layout shows once laid out.
    MosaicPhotoQuiltViewCell fresh;
    // The count is set before the tile has a frame. Layout must still show "7", while setting 0
    // hides the badge without any layout.
    fresh.setCount(7);
    fresh.setFrame({0, 0, 160, 100});
    fresh.layoutSubviews();
    EXPECT_FALSE(fresh.jView()->isHidden());
    EXPECT_EQ(fresh.jView()->text(), "7");
    fresh.setCount(0);
    EXPECT_TRUE(fresh.jView()->isHidden());
}

TEST_F(CameraScreens, TheWallClosesItsDatabaseWithNoChannels) {
    // An empty session list and a device list without Devices leave nothing to count, so
    // getAlarmCount must not leave the database open.
    sm->setVideoList(Value::array());
    appServer->forceResultCode("VuskDeviceList", 200);  // no Devices
    auto wall = ListViewController::create(*sm);
    nav->pushViewController(wall, false);
    ASSERT_TRUE(until([&] { return wall->isInited(); }));
    wall->getAlarmCount();
    EXPECT_FALSE(wall->isDatabaseOpen());
}

// ---- History playback -----------------------------------------------------------------------

TEST_F(CameraScreens, APickedPeriodPlaysFromTheRecordServerAndSeeks) {
    // The list as the camera page loads it.
    auto list = DeviceListView::create(window->bounds(), *sm);
    // The history page picks device 0, channel 0 from the session's list, so the list is loaded
    // first.
    list->getDeviceList(nullptr);
    ASSERT_TRUE(until([&] { return list->loingStatus() == DeviceListView::Loaded; }));
    auto page = HVideoViewerViewController::create(*sm);
    page->setupData(0, 0);
    nav->pushViewController(page, false);
    driver->settle();
    EXPECT_EQ(page->title(), "历史回放");
    // The video takes 180 points and the history container starts just below it.
    EXPECT_EQ(page->videoHeight(), 180);
    EXPECT_EQ(page->historyContainerView()->frame().origin.y, 180);
    ASSERT_TRUE(page->playerVC());
    // The dial starts one hour ago; a tap on its pointer plays five minutes.
    auto wheel = page->playbackLocalVC()->hour24Wheel();
    const auto pointer = driver->frameInWindow(*wheel->clockContainer());
    // Requests are cleared before the tap so that only this play's cloud requests are counted.
    servers.server().clearRequests();
    driver->tap({pointer.origin.x + pointer.size.width / 2, pointer.origin.y + pointer.size.height / 2});
    const std::string begin = app::stringForKey(page->playbackLocalValues(), "BeginTime");
    // The begin time is yyyyMMddHHmmss, 14 characters.
    ASSERT_EQ(begin.size(), 14u);
    EXPECT_EQ(page->playerVC()->playType(), DevicePlayType::CloudPlayback);
    ASSERT_TRUE(until([&] { return page->playerVC()->videoDecodedCount() >= 20; }));
    EXPECT_FALSE(page->playerVC()->playbackControlBar()->isHidden());
    auto cloud = requestsOf(testbed::DeviceServer::Kind::Cloud);
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_NE(cloud[0].bytes.find(begin), std::string::npos);

    // A seek to the middle asks again from there.
    page->playerVC()->actionPlaybackSeek(0.5);
    ASSERT_TRUE(until([&] { return requestsOf(testbed::DeviceServer::Kind::Cloud).size() == 2; }));
    const auto& fmt = platform::text::DateFormatter::shared("yyyyMMddHHmmss");
    const std::string middle = fmt.format({fmt.parse(begin)->seconds + 150});
    EXPECT_NE(requestsOf(testbed::DeviceServer::Kind::Cloud)[1].bytes.find(middle), std::string::npos);
    // Leaving stops the play and forgets the period.
    nav->popViewControllerAnimated(false);
    driver->settle();
    EXPECT_EQ(page->playerVC()->videoPlayStatus(), 0);
    // Leaving drops the period, so no begin time is kept.
    EXPECT_FALSE(page->playbackLocalValues());
}

// ---- Dials ----------------------------------------------------------------------------------

TEST(PeriodDials, FiveMinutesCarryTheHourAndStopAtMidnight) {
    // The end is 300 seconds after the start: 10:57:00 carries to 11:02:00, and 23:57:10 would
    // pass midnight, so the end stops at 23:59:59. With the last argument false the carry works
    // the same, 18:57:30 to 19:02:30.
    EXPECT_EQ(fiveMinutePeriod("20260301", 10, 20, 30, true),
              std::make_pair(std::string("20260301102030"), std::string("20260301102530")));
    EXPECT_EQ(fiveMinutePeriod("20260301", 10, 57, 0, true).second, "20260301110200");
    EXPECT_EQ(fiveMinutePeriod("20260301", 23, 57, 10, true),
              std::make_pair(std::string("20260301235710"), std::string("20260301235959")));
    EXPECT_EQ(fiveMinutePeriod("20260301", 18, 57, 30, false).second, "20260301190230");
}

TEST(PeriodDials, TheFaceGivesTheTimeUnderThePointer) {
    using platform::AffineTransform;
    // Counterclockwise by 90 degrees (a negative rotation) shows a quarter of the span.
    EXPECT_EQ(dialSeconds(AffineTransform::makeRotation(-M_PI / 2), 86400), 21600u);
    EXPECT_EQ(dialSeconds(AffineTransform::identity(), 86400), 0u);
    auto hour12 = HourWheel::initWithOrigin({0, 0});
    // A half turn of the 12-hour wheel must read 13:00:00.
    hour12->setClockTransform(AffineTransform::makeRotation(-M_PI));
    hour12->genCurrentValue();
    EXPECT_EQ(hour12->currentValueText(), "13:00:00");
    auto hour24 = Hour24Wheel::initWithOrigin({0, 0});
    // Setting 6:00:00 turns the face; generateValue reads the turn back to the same time and into
    // the title.
    hour24->setValue({6, 0, 0});
    hour24->generateValue();
    EXPECT_EQ(hour24->value(), (HHmmss{6, 0, 0}));
    EXPECT_NE(hour24->title()->text().find("06:00:00"), std::string::npos);
    hour24->setValue({30, 0, 0});  // more than a day: kept, the face left unturned
    EXPECT_EQ(hour24->clock()->transform(), AffineTransform::identity());
}

// The hour numbers go round with the face but stay upright, and the pointer
// leaves the number under it readable.
TEST(PeriodDials, TheHourUnderThePointerStandsUprightAndUncovered) {
    // The face turns with the value, but the labels are moved without turning, so each stays
    // upright.
    auto wheel = Hour24Wheel::initWithOrigin({0, 0});
    const auto& labels = wheel->hourLabels();
    ASSERT_EQ(labels.size(), 24u);
    // top is the y of a label center under the pointer, half the width minus the label radius; the
    // label twelve hours away sits at the width minus top.
    const double top = Hour24Wheel::kWidth / 2 - Hour24Wheel::kHourLabelRadius;
    for (std::uint64_t h : {0, 6, 12, 13, 18, 23}) {
        SCOPED_TRACE(h);
        wheel->setValue({h, 0, 0});
        EXPECT_EQ(labels[h]->text(), std::to_string(h));
        EXPECT_NEAR(labels[h]->center().x, Hour24Wheel::kWidth / 2, 1e-9);
        EXPECT_NEAR(labels[h]->center().y, top, 1e-9);
        EXPECT_NEAR(labels[(h + 12) % 24]->center().y, Hour24Wheel::kWidth - top, 1e-9);
        for (const auto& label : labels) {
            EXPECT_EQ(label->transform(), platform::AffineTransform::identity());
            EXPECT_EQ(label->superview().get(), wheel->clockContainer().get());
        }
        // In the picture the number's box holds its white figures and none of
        // the pointer's green.
        const auto picture = platform::ui::renderView(*wheel);
        const platform::Rect box = labels[h]->frame();
        int white = 0, green = 0;
        for (int y = int(box.y() * 2); y < int((box.y() + box.height()) * 2); ++y)
            for (int x = int(box.x() * 2); x < int((box.x() + box.width()) * 2); ++x) {
                const std::uint32_t p = picture.pixel(x, y + 40);  // below the 20-point title
                const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                // White means all three bytes above 200. Green means green above 150 with red
                // below 120 and blue below 100.
                white += r > 200 && g > 200 && b > 200;
                green += g > 150 && r < 120 && b < 100;
            }
        EXPECT_GT(white, 10);
        EXPECT_EQ(green, 0);
    }
}

using DialScreens = CameraScreens;

TEST_F(DialScreens, DayButtonsCycleAndADateSelectsItsDay) {
    auto picker = PlaybackLocalViewController::create();
    picker->view()->setFrame({0, 200, 320, 368});
    window->addSubview(picker->view());
    picker->resetUI();
    driver->settle();
    std::vector<std::string> titles;
    for (int i = 0; i < 5; ++i) {
        driver->tap(*picker->btnDay1());
        titles.push_back(picker->btnDay1()->currentTitle());
    }
    // Each tap on btnDay1 moves one day further back and wraps after 六天前.
    EXPECT_EQ(titles, (std::vector<std::string>{"三天前", "四天前", "五天前", "六天前", "三天前"}));
    driver->tap(*picker->btnDay0());
    EXPECT_EQ(picker->btnDay0()->currentTitle(), "今天");
    EXPECT_EQ(picker->btnDay1()->currentTitle(), "三天前");

    const double now = platform::Clock::wallNow().seconds;
    // Selecting a date relabels the button for its day. Ten days back is outside the buttons'
    // range, so the picker returns to 今天 with index 0.
    picker->setSelectedDateTime({now - 86400});
    EXPECT_EQ(picker->btnDay0()->currentTitle(), "昨天");
    picker->setSelectedDateTime({now - 4 * 86400});
    EXPECT_EQ(picker->btnDay1()->currentTitle(), "四天前");
    picker->setSelectedDateTime({now - 10 * 86400});
    EXPECT_EQ(picker->btnDay0()->currentTitle(), "今天");
    EXPECT_EQ(picker->dayIndex(), 0u);

    // A drag that strays inside the pointer stops turning the face.
    auto wheel = picker->hour24Wheel();
    wheel->setValue({0, 0, 0});
    const auto f = driver->frameInWindow(*wheel->clockContainer());
    // The container's center lies 108 points in from its corner; the touch starts 80 points to the
    // right of it.
    const platform::Point c{f.origin.x + 108, f.origin.y + 108};
    auto t = driver->touchDown({c.x + 80, c.y});
    // Up by atan(40 / 70) = 29.74 degrees: counterclockwise, 7138.8 s of the day.
    driver->touchMove(t, {c.x + 70, c.y - 40});
    const auto turned = wheel->value();
    // 7138 whole seconds are 1 h 58 min 58 s.
    EXPECT_EQ(turned, (HHmmss{1, 58, 58}));
    EXPECT_NE(wheel->title()->text().find("01:58:58"), std::string::npos);
    // Once the touch strays 5 points from the center, into the pointer, the drag stops turning, so
    // the later move and the release keep the value.
    driver->touchMove(t, {c.x + 5, c.y});  // inside the pointer
    driver->touchMove(t, {c.x - 80, c.y});
    driver->touchUp(t);
    EXPECT_EQ(wheel->value(), turned);
}

// The time set on the dial is the time a tap on the pointer picks, every second
// of the day: the face is turned by the time and read back from its turn.
TEST_F(DialScreens, ATapPicksTheTimeSetOnTheDialToTheSecond) {
    std::vector<std::uint64_t> misread;
    // Each second of the day is turned into a face rotation and read back, and every one must come
    // back unchanged.
    for (std::uint64_t s = 0; s < 86400; ++s) {
        const auto face = platform::AffineTransform::makeRotation(-2 * M_PI * double(s) / 86400);
        if (dialSeconds(face, 86400) != s) misread.push_back(s);
    }
    EXPECT_TRUE(misread.empty()) << misread.size() << " seconds misread, the first " << misread.front();

    struct Picked : PlaybackLocalViewControllerDelegate {
        std::vector<Value> periods;
        void playbackLocalCallback(const Value& p) override { periods.push_back(p); }
    };
    auto picked = std::make_shared<Picked>();
    auto picker = PlaybackLocalViewController::create();
    picker->setDelegate(picked);
    picker->view()->setFrame({0, 200, 320, 368});
    window->addSubview(picker->view());
    picker->resetUI();
    driver->settle();
    const auto f = driver->frameInWindow(*picker->hour24Wheel()->clockContainer());
    const std::string day = platform::text::DateFormatter::shared("yyyyMMdd").format(picker->hour24Wheel()->selDate());
    // A tap at the center picks five minutes from the set time: 10:57:00 carries to 11:02:00, and
    // 23:59:59 ends at itself because the period stops at the day's end.
    const struct {
        HHmmss at;
        const char* begin;
        const char* end;
    } cases[] = {
        {{0, 0, 0}, "000000", "000500"},   {{0, 0, 1}, "000001", "000501"},    {{6, 0, 0}, "060000", "060500"},
        {{10, 57, 0}, "105700", "110200"}, {{12, 0, 0}, "120000", "120500"},   {{13, 5, 7}, "130507", "131007"},
        {{18, 0, 0}, "180000", "180500"},  {{21, 33, 20}, "213320", "213820"}, {{23, 59, 59}, "235959", "235959"},
    };
    for (const auto& c : cases) {
        picker->hour24Wheel()->setValue(c.at);
        driver->tap({f.origin.x + 108, f.origin.y + 108});
        ASSERT_FALSE(picked->periods.empty());
        EXPECT_EQ(app::stringForKey(picked->periods.back(), "BeginTime"), day + c.begin);
        EXPECT_EQ(app::stringForKey(picked->periods.back(), "EndTime"), day + c.end);
    }
    // One callback per tap, with none lost or doubled.
    EXPECT_EQ(picked->periods.size(), std::size(cases));
}

TEST_F(DialScreens, TheCloudPickerHandsFiveMinutesOfItsDay) {
    struct Picked : PlaybackCloudViewControllerDelegate {
        std::vector<Value> periods;
        void playbackCloudCallback(const Value& p) override { periods.push_back(p); }
    };
    auto picked = std::make_shared<Picked>();
    auto picker = PlaybackCloudViewController::create();
    picker->setDelegate(picked);
    picker->view()->setFrame({0, 200, 320, 368});
    window->addSubview(picker->view());
    driver->settle();
    const auto f = driver->frameInWindow(*picker->hourWheel()->container());
    // A tap at the center of the untouched hour wheel hands 07:00:00 to 07:05:00 of today under
    // BeginSeek and EndSeek.
    driver->tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    ASSERT_EQ(picked->periods.size(), 1u);
    const std::string today = platform::text::DateFormatter::shared("yyyyMMdd").format(platform::Clock::wallNow());
    EXPECT_EQ(app::stringForKey(picked->periods[0], "BeginSeek"), today + "070000");
    EXPECT_EQ(app::stringForKey(picked->periods[0], "EndSeek"), today + "070500");
    // Three taps on btnDay0 still leave 今天.
    for (int i = 0; i < 3; ++i) driver->tap(*picker->btnDay0());
    EXPECT_EQ(picker->btnDay0()->currentTitle(), "今天");
}

// ---- Preset picker --------------------------------------------------------------------------

TEST_F(DialScreens, ThePresetPickerHandsTheChosenNumberOrNothing) {
    struct Host : SelSingleViewDelegate {
        std::vector<std::optional<std::int64_t>> picks;
        void hideSelSingleViewCallback(std::optional<std::int64_t> p) override { picks.push_back(p); }
    };
    auto host = std::make_shared<Host>();
    auto picker = SelSingleView::create({0, 0, 568, 320});
    picker->setDelegate(host);
    window->addSubview(picker);
    driver->settle();
    // The picker offers 256 rows, and the button hands the row number plus one: row 0 gives 1 and
    // row 255 gives 256.
    EXPECT_EQ(picker->pickerView()->numberOfRowsInComponent(0), 256);
    driver->tap(*picker->button());
    picker->pickerView()->selectRow(255, 0, false);
    picker->didSelectRow(*picker->pickerView(), 255, 0);
    driver->tap(*picker->button());
    // A tap outside the panel hands nullopt, meaning nothing chosen.
    driver->tap({20, 20});  // beside the panel
    ASSERT_EQ(host->picks.size(), 3u);
    EXPECT_EQ(host->picks[0], 1);
    EXPECT_EQ(host->picks[1], 256);
    EXPECT_EQ(host->picks[2], std::nullopt);
    EXPECT_FALSE(picker->isHidden());  // hiding is the host's
    picker->setHidden(true);
    // The half second lets the hide, which the host itself must request, finish.
    driver->advance(0.5);
    EXPECT_TRUE(picker->isHidden());
    picker->removeFromSuperview();
}

}  // namespace
