#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/screens/SideslipViewController.h"
#include "chat/screens/ChatViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "core/NSDictionaryHelper.h"
#include "live/LiveListClient.h"
#include "live/LiveRecord.h"
#include "live/engine/AVCamera.h"
#include "live/engine/screens/AVCameraViewController.h"
#include "live/engine/screens/AVLivePlayerViewController.h"
#include "live/engine/screens/AVReplayerProcessViewController.h"
#include "live/engine/screens/AVReplayerViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/engine/screens/TimeText.h"
#include "live/screens/LiveMenuViewController.h"
#include "live/screens/LivePlayViewController.h"
#include "live/screens/PointViewController.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/CaptureSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/live/screens/LiveScreensFixture.h"
#include "ui/DrawnButtons.h"
#include "ui/ProgressHud.h"
#include "ui/Share3rdPartViewController.h"

namespace {

using platform::Value;
namespace pui = platform::ui;
using live::engine::LivePlayClient;
using live::engine::ReplayClient;

struct ListView : live::LiveListView {};

class LivePageTest : public LiveScreensFixture {
protected:
    // The broadcast as the list holds it (the record the page shares).
    Value listRecord(std::uint64_t liveID) {
        list_ = live::LiveListClient::create(listView_);
        EXPECT_TRUE(list_->getLiveList(true));
        EXPECT_TRUE(until([&] { return !list_->isGetLiveList(); }));
        auto index = list_->lists().indexOfLiveID(liveID);
        return index ? list_->lists().liveList().at(*index) : Value();
    }

    std::shared_ptr<live::LivePlayViewController> open(const Value& record) {
        auto page = live::LivePlayViewController::create();
        page->setItem(record);
        nav->pushViewController(page, false);
        driver->settle();
        return page;
    }

    // A player screen's bar in view: once it has slid away, a tap on the
    // picture brings it back.
    template <class Screen>
    void showBar(Screen& screen) {
        until([&] { return !screen.controlViewIsAnimating(); }, 2);
        if (!screen.controlViewIsHidden()) return;
        const auto picture = driver->frameInWindow(*screen.view());
        driver->tap(pui::Point{picture.midX(), picture.midY() - 30});
        until([&] { return !screen.controlViewIsHidden() && !screen.controlViewIsAnimating(); }, 2);
    }

    // The seconds the replay server was asked to seek to, in order.
    std::vector<std::uint32_t> seeks() {
        std::vector<std::uint32_t> out;
        for (const auto& p : replay().packets())
            if (p.name == "seek") out.push_back(std::uint32_t(p.seconds));
        return out;
    }

    std::shared_ptr<ListView> listView_ = std::make_shared<ListView>();
    std::shared_ptr<live::LiveListClient> list_;
};

TEST_F(LivePageTest, AViewerWatchesARunningBroadcastAndChatsInItsRoom) {
    Value record = listRecord(1001);
    ASSERT_TRUE(record.isDictionary());
    auto page = open(record);
    EXPECT_EQ(app::stringForKey(app::SharedManager::manager().values(), "CRType"), "2");
    EXPECT_EQ(app::stringForKey(app::SharedManager::manager().values(), "CRID"), "1001");
    ASSERT_TRUE(page->player());
    EXPECT_FALSE(page->replayer());
    EXPECT_TRUE(page->playButton()->isHidden());
    EXPECT_EQ(page->chattingVC()->delegate(), page);
    int pictures = 0;
    ASSERT_TRUE(until([&] { return page->player()->videoPlayer() != nullptr; }));
    page->player()->videoPlayer()->on_picture = [&pictures](std::uint64_t) { ++pictures; };
    ASSERT_TRUE(until([&] { return pictures >= 3; }, 20)) << "no live pictures";
    EXPECT_EQ(server().requests("LiveAPI/Client/GetSS").size(), 1u);
    EXPECT_EQ(driver->textOf(*page->titleLabel()), "一年级二班公开课");

    // The chat room below: another member's message arrives on the page.
    ASSERT_TRUE(
        until([&] { return page->chattingVC()->chatVC() && page->chattingVC()->chatVC()->session()->isLoggedIn(); }));
    auto otherSM = app::SharedManager::create();
    Value other = session(kTeacher2);
    other.set("CRType", Value(2));
    other.set("CRID", Value(1001));
    other.set("CRName", Value("一年级二班公开课"));
    other.set("UserData", Value(0));
    other.set("bLiveChat", Value(true));
    otherSM->setValues(other);
    auto otherWindow = pui::Window::create({0, 0, 320, 568});
    auto otherNav = pui::NavigationController::create(std::make_shared<pui::ViewController>());
    otherWindow->setRootViewController(otherNav);
    pui::TestDriver otherDriver(otherWindow);
    auto otherChat = chat::ChattingViewController::create(chat::ChattingViewController::kNibName, otherSM);
    otherNav->pushViewController(otherChat, false);
    otherWindow->makeKeyAndVisible();
    otherDriver.settle();
    ASSERT_TRUE(until([&] {
        otherDriver.settle();
        return otherChat->chatVC() && otherChat->chatVC()->session()->isLoggedIn();
    }));
    auto& o = otherChat->chatVC()->outlets();
    otherDriver.tap(*o.tfInput);
    ASSERT_TRUE(pui::typeText(otherDriver, "同学们好"));
    ASSERT_TRUE(pui::pressReturn(otherDriver));
    window->makeKeyAndVisible();
    EXPECT_TRUE(until([&] {
        otherDriver.settle();
        return driver->findByText("同学们好") != nullptr;
    })) << driver->dump();

    // Like and favourite: the counts change on the page and in the list's record.
    driver->tap(*page->praiseButton());
    ASSERT_TRUE(until([&] { return app::boolForKey(record, "IsPraise"); }));
    EXPECT_EQ(app::integerForKey(list_->lists().liveList().at(*list_->lists().indexOfLiveID(1001)), "PraiseCount"), 1);
    EXPECT_EQ(driver->textOf(*page->praiseCountLabel()), "1");
    EXPECT_TRUE(page->praiseButton()->isSelected());
    ASSERT_TRUE(until([&] { return !page->hud()->isShowing(); }));
    driver->tap(*page->favoriteButton());
    ASSERT_TRUE(until([&] { return app::boolForKey(record, "IsFavorite"); }));
    EXPECT_EQ(driver->textOf(*page->favoriteCountLabel()), "1");
    EXPECT_TRUE(page->btnFav()->isSelected());
    EXPECT_EQ(server().requests("LiveApi/Client/AddFavorite").size(), 1u);

    // A running broadcast's menu: the favourite row alone, switched to remove.
    page->actionMenu();
    driver->settle();
    ASSERT_TRUE(page->menuVC());
    EXPECT_EQ(page->menuVC()->menus().size(), 1u);
    EXPECT_TRUE(driver->findByText("取消收藏"));
    EXPECT_EQ(page->menuVC()->view()->frame().size.height, 57);
}

// The live player screen in the page: its button stops and starts the
// broadcast, and the background stops it until the app is active again; each
// start uses the parameters the page's one lookup gave.
TEST_F(LivePageTest, AViewerPausesAndResumesTheBroadcastThroughThePlayerScreen) {
    auto page = open(listRecord(1001));
    auto player = page->player();
    ASSERT_TRUE(player);
    int pictures = 0;
    ASSERT_TRUE(until([&] { return player->videoPlayer() != nullptr; }));
    player->videoPlayer()->on_picture = [&pictures](std::uint64_t) { ++pictures; };
    ASSERT_TRUE(until([&] { return pictures >= 3; }, 20)) << "no live pictures";
    const auto state = [&] { return player->livePlayerWarrper()->playState(); };
    // The screen's bar lies along the bottom of the video area.
    const auto area = page->videoView()->frame();
    EXPECT_EQ(driver->frameInWindow(*player->view()), area);
    showBar(*player);
    EXPECT_EQ(driver->frameInWindow(*player->playButton()), (pui::Rect{0, area.maxY() - 40, 40, 40}));
    EXPECT_TRUE(player->playButton()->isSelected());

    driver->tap(*player->playButton());
    EXPECT_EQ(state(), LivePlayClient::kStopped);
    EXPECT_FALSE(player->playButton()->isSelected());
    ASSERT_TRUE(until([&] { return media().viewerCount(1001) == 0; }));
    showBar(*player);
    driver->tap(*player->playButton());
    EXPECT_EQ(state(), LivePlayClient::kPlaying);
    int before = pictures;
    ASSERT_TRUE(until([&] { return pictures >= before + 3; }, 20));

    auto& application = pui::Application::shared();
    application.enterBackground();
    EXPECT_EQ(state(), LivePlayClient::kStopped);
    ASSERT_TRUE(until([&] { return media().viewerCount(1001) == 0; }));
    application.enterForeground();
    EXPECT_EQ(state(), LivePlayClient::kPlaying);
    EXPECT_TRUE(player->playButton()->isSelected());
    before = pictures;
    ASSERT_TRUE(until([&] { return pictures >= before + 3; }, 20));
    EXPECT_EQ(server().requests("LiveAPI/Client/GetSS").size(), 1u);
}

// The replay screen in the page: a pan over the picture shows the overlay and
// seeks where it says, the slider seeks where it is let go, and the
// background stops the replay until the app is active again.
TEST_F(LivePageTest, AnEndedBroadcastReplaysAndSeeksByPanAndSlider) {
    Value record = listRecord(1002);
    ASSERT_FALSE(live::isLive(record));
    auto page = open(record);
    auto replayer = page->replayer();
    ASSERT_TRUE(replayer);
    EXPECT_FALSE(page->player());
    EXPECT_EQ(replayer->videoID(), 1002u);
    EXPECT_NE(replayer->urlForGetRS().find("VideoID=1002"), std::string::npos);
    std::vector<std::uint64_t> pts;
    ASSERT_TRUE(until([&] { return replayer->videoPlayer() != nullptr; }));
    replayer->videoPlayer()->on_picture = [&pts](std::uint64_t p) { pts.push_back(p); };
    ASSERT_TRUE(until([&] { return pts.size() >= 3; }, 20)) << "no replay pictures";
    EXPECT_EQ(server().requests("ReplayApi/Client/GetRS").size(), 1u);
    EXPECT_EQ(replayer->totalTimeLabel()->text(), "00:01:00");
    const std::uint64_t start = replayer->replayParamsHeader().startPTS;
    const auto reached = [&](std::uint64_t second) { return !pts.empty() && pts.back() >= start + second * 1'000'000; };

    // A finger 20 points right over the picture, 320 wide: 22 s on.
    const auto picture = driver->frameInWindow(*replayer->view());
    EXPECT_EQ(picture, page->videoView()->frame());
    auto overlay = replayer->replayerProcess();
    auto finger = driver->touchDown({100, picture.minY() + 60});
    for (int i = 1; i <= 4; ++i) {
        driver->advance(0.05);
        driver->touchMove(finger, {100.0 + 5 * i, picture.minY() + 60});
    }
    const std::uint64_t panned = replayer->panBeginProcess() + 22;
    EXPECT_TRUE(driver->isVisible(*overlay->view()));
    EXPECT_EQ(overlay->seconds(), panned);
    EXPECT_EQ(overlay->currentTimeLabel()->text(), live::engine::valueFromSeconds(panned));
    // The overlay's own bar is filled to its time, and its total is the screen's.
    EXPECT_EQ(overlay->totalTimeLabel()->text(), replayer->totalTimeLabel()->text());
    const double track = overlay->processBackgroundView()->frame().width();
    ASSERT_GT(track, 0);
    EXPECT_NEAR(overlay->processView()->frame().width(), track * double(panned) / 60.0, 1.0);
    driver->touchUp(finger);
    EXPECT_FALSE(driver->isVisible(*overlay->view()));
    ASSERT_TRUE(until([&] { return reached(panned); }, 20)) << pts.back();
    EXPECT_EQ(seeks(), (std::vector<std::uint32_t>{std::uint32_t(panned)}));

    // The slider let go three quarters along.
    showBar(*replayer);
    const auto slider = driver->frameInWindow(*replayer->processSlider());
    driver->pan({slider.midX(), slider.midY()}, {slider.minX() + slider.width() * 0.75, slider.midY()});
    const std::uint64_t slid = replayer->sliderTargetSecond(replayer->processSlider()->value());
    EXPECT_GT(slid, panned);
    ASSERT_TRUE(until([&] { return seeks().size() == 2; }));
    EXPECT_EQ(seeks()[1], slid);
    ASSERT_TRUE(until([&] { return reached(slid); }, 20)) << pts.back();

    // The background stops the replay; active again, it plays.
    auto& application = pui::Application::shared();
    application.enterBackground();
    EXPECT_EQ(replayer->replayerWarpper()->playState(), ReplayClient::kStopped);
    EXPECT_FALSE(replayer->playButton()->isSelected());
    application.enterForeground();
    EXPECT_TRUE(replayer->playButton()->isSelected());
    const std::size_t shown = pts.size();
    ASSERT_TRUE(until([&] { return pts.size() >= shown + 3; }, 20));
    EXPECT_EQ(server().requests("ReplayApi/Client/GetRS").size(), 2u);

    // An ended broadcast's menu: marks, comments and the favourite row.
    page->actionMenu();
    driver->settle();
    std::vector<std::string> titles;
    for (const auto& row : page->menuVC()->menus()) titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"加标签", "显示标签", "显示评论", "立即收藏"}));
    driver->tapText("显示标签");
    EXPECT_TRUE(page->menuVC()->view()->isHidden());
    EXPECT_TRUE(until([&] { return driver->findByText("视频加载中，请稍候") != nullptr; }));
    EXPECT_TRUE(server().requests("LiveApi/Client/GetFavoritePointList").empty());
}

TEST_F(LivePageTest, AMarkAddedAtATimeShowsOnTheBarAndLeavesOnlyOnceRemoved) {
    Value record = listRecord(1002);
    auto page = open(record);
    auto points = live::PointViewController::create();
    points->setDuration(60);
    points->view()->setFrame({0, 300, 320, 200});
    page->view()->addSubview(points->view());
    page->setPointVC(points);
    page->favoritePointAdd(30.0009);
    page->favoritePointAdd(12.5);
    ASSERT_TRUE(until([&] { return points->favoritePointList().count() == 2; }));
    auto sent = server().requests("LiveApi/Client/AddFavoritePoint");
    ASSERT_EQ(sent.size(), 2u);
    // The two requests run side by side: either may reach the server first.
    std::set<std::string> times;
    for (const auto& r : sent) {
        times.insert(r.field("Time"));
        EXPECT_EQ(r.field("LiveID"), "1002");
    }
    EXPECT_EQ(times, (std::set<std::string>{"12500", "30000"}));
    // Kept in ascending time; the later mark's bar is half the row less 20.
    EXPECT_EQ(app::integerForKey(points->favoritePointList().at(0), "Time"), 12500);
    driver->settle();
    auto cell = std::dynamic_pointer_cast<live::PointTableViewCell>(points->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_DOUBLE_EQ(cell->point()->frame().size.width, 150);

    // A refused removal leaves the row; an accepted one takes it away.
    server().forceResultCode("LiveApi/Client/RemoveFavoritePoint", 1004, "标签不存在");
    points->commitEditingStyle(*points->tableView(), pui::TableViewCellEditingStyle::Delete, {0, 0});
    ASSERT_TRUE(until([&] { return driver->findByText("标签不存在") != nullptr; }));
    EXPECT_EQ(points->favoritePointList().count(), 2u);
    points->commitEditingStyle(*points->tableView(), pui::TableViewCellEditingStyle::Delete, {0, 0});
    ASSERT_TRUE(until([&] { return points->favoritePointList().count() == 1; }));
    EXPECT_EQ(app::integerForKey(points->favoritePointList().at(0), "Time"), 30000);
}

// The owner's page pushes from the synthetic camera (stepped by hand) and a
// second user's page plays what it sends; both sit in the broadcast's room.
TEST_F(LivePageTest, TheOwnerPushesAndASecondUsersPagePlaysItWithTheRoomInBoth) {
    using platform::media::CaptureSession;
    CaptureSession::setDefaultPacing(CaptureSession::Pacing::Manual);
    struct RestorePacing {
        ~RestorePacing() { CaptureSession::setDefaultPacing(CaptureSession::Pacing::RealTime); }
    } restorePacing;

    app::SharedManager::manager().setValues(session(kTeacher));
    Value record = listRecord(160);
    ASSERT_TRUE(live::isLive(record));
    auto page = open(record);
    EXPECT_FALSE(page->player());
    EXPECT_FALSE(page->replayer());
    EXPECT_FALSE(page->playButton()->isHidden());
    // Two taps while GetSS is under way ask once.
    server().forceDelay("LiveAPI/Device/GetSS", 0.3);
    driver->tap(*page->playButton());
    driver->tap(*page->playButton());
    EXPECT_TRUE(page->isLiving());
    ASSERT_TRUE(until([&] { return page->pushScreen() && page->presentedViewController() == page->pushScreen(); }));
    EXPECT_EQ(server().requests("LiveAPI/Device/GetSS").size(), 1u);
    auto push = page->pushScreen();
    ASSERT_TRUE(push->liveParams());
    EXPECT_EQ(push->liveParams()->liveID, 160u);
    // Open, the push screen keeps the start blocked.
    driver->tap(*page->playButton());
    runFor(0.1);
    EXPECT_EQ(server().requests("LiveAPI/Device/GetSS").size(), 1u);

    ASSERT_TRUE(until([&] { return push->avCamera()->previewState() == live::engine::AVCamera::kPreviewRunning; }));
    ASSERT_TRUE(until([&] { return push->startButton()->isEnabled(); }));
    driver->tap(*push->startButton());
    auto camera = push->avCamera();
    auto stepCamera = [&] {
        camera->session()->step();
        camera->captureQueue()->sync([] {});
        runFor(0.04);
    };
    for (int i = 0; i < 100 && camera->liveState() != live::engine::AVCamera::kLiveRunning; ++i) stepCamera();
    ASSERT_EQ(camera->liveState(), live::engine::AVCamera::kLiveRunning);

    // A parent's page in a window of its own, on a session of its own.
    auto parentSM = app::SharedManager::create();
    parentSM->setValues(session(kParent));
    auto parentWindow = pui::Window::create({0, 0, 320, 568});
    auto parentNav = pui::NavigationController::create(std::make_shared<pui::ViewController>());
    parentWindow->setRootViewController(parentNav);
    pui::TestDriver parentDriver(parentWindow);
    auto viewer = std::make_shared<live::LivePlayViewController>(parentSM);
    viewer->setItem(record.deepMutableCopy());
    parentNav->pushViewController(viewer, false);
    parentWindow->makeKeyAndVisible();
    parentDriver.settle();
    ASSERT_TRUE(viewer->player()) << "a parent watches, not pushes";
    EXPECT_TRUE(viewer->playButton()->isHidden());
    int pictures = 0;
    for (int i = 0; i < 400 && pictures < 3; ++i) {
        stepCamera();
        parentDriver.settle();
        if (auto video = viewer->player()->videoPlayer(); video && !video->on_picture)
            video->on_picture = [&pictures](std::uint64_t) { ++pictures; };
    }
    EXPECT_GE(pictures, 3) << "the pushed pictures did not reach the second page";
    auto sessions = media().pushSessions();
    ASSERT_FALSE(sessions.empty());
    EXPECT_EQ(sessions.back().liveId, 160);
    EXPECT_GT(sessions.back().keyFrames, 0);

    // The room in both: the parent's message arrives on the owner's page.
    auto ownerChat = page->chattingVC()->chatVC();
    auto parentChat = viewer->chattingVC()->chatVC();
    ASSERT_TRUE(until([&] {
        parentDriver.settle();
        return ownerChat && parentChat && ownerChat->session()->isLoggedIn() && parentChat->session()->isLoggedIn();
    }));
    parentDriver.tap(*parentChat->tfInput());
    ASSERT_TRUE(pui::typeText(parentDriver, "老师，看得很清楚"));
    ASSERT_TRUE(pui::pressReturn(parentDriver));
    window->makeKeyAndVisible();
    EXPECT_TRUE(until([&] {
        parentDriver.settle();
        for (const auto& frame : ownerChat->messageFrameBuffer())
            if (frame->message()->content() == "老师，看得很清楚") return true;
        return false;
    }));

    // Cancel closes the push screen and the play button works again.
    parentNav->popViewControllerAnimated(false);
    parentDriver.settle();
    driver->tap(*push->cancelButton());
    ASSERT_TRUE(until([&] { return !page->isLiving(); }));
    EXPECT_FALSE(page->presentedViewController());
    EXPECT_FALSE(page->pushScreen());
    parentWindow->setRootViewController(nullptr);
}

TEST_F(LivePageTest, AnOwnersLookupWithoutAUsableServerLeavesThePlayButtonWorking) {
    app::SharedManager::manager().setValues(session(kTeacher));
    Value record = listRecord(160);
    auto page = open(record);
    struct Case {
        const char* body;
        const char* text;
    } cases[] = {
        // A port no socket can use is refused, not masked into another one.
        {R"({"ResultCode":200,"Server":{"Host":"127.0.0.1","Port":70000}})", "直播计划正在准备，请稍后再试"},
        {R"({"ResultCode":200,"Server":null})", "直播计划正在准备，请稍后再试"},
        {R"({"ResultCode":1002,"Message":"x"})", "直播计划正在准备，请稍后再试"},
    };
    for (const auto& c : cases) {
        server().forceBody("LiveAPI/Device/GetSS", c.body, "application/json");
        driver->tap(*page->playButton());
        EXPECT_TRUE(until([&] { return driver->findByText(c.text) != nullptr; })) << c.body;
        EXPECT_FALSE(page->isLiving()) << c.body;
        EXPECT_FALSE(page->presentedViewController()) << c.body;
        runFor(1.1);
    }
    // A 10000 signs out and leaves the start blocked, as a logout does.
    int logouts = 0;
    platform::ObserverSet observers;
    observers.observe("LoginViewControllerLogoutNotification", [&](const platform::Notification&) { ++logouts; });
    server().forceBody("LiveAPI/Device/GetSS", R"({"ResultCode":10000,"Message":"x"})", "application/json");
    driver->tap(*page->playButton());
    ASSERT_TRUE(until([&] { return logouts == 1; }));
    EXPECT_TRUE(page->isLiving());
    // A teacher managing classes gets the share row.
    page->actionMenu();
    EXPECT_EQ(page->menuVC()->menus().size(), 2u);
}

// The share page is shared with the posts; sending to classes stays the broadcast's request.
TEST_F(LivePageTest, ItsSharePageSendsTheBroadcastToTheChosenClasses) {
    app::SharedManager::manager().setValues(session(kTeacher));
    Value record = listRecord(160);
    auto page = open(record);
    page->actionShare();
    std::shared_ptr<ui::Share3rdPartViewController> share;
    ASSERT_TRUE(until([&] {
        share = std::dynamic_pointer_cast<ui::Share3rdPartViewController>(nav->topViewController());
        return share && driver->findByText("一年级二班") != nullptr;
    }));
    EXPECT_FALSE(share->submitButton()->isHidden());
    driver->tapText("一年级二班");
    driver->tap(*share->submitButton());
    ASSERT_TRUE(until([&] { return driver->findByText("分享成功.") != nullptr; }));
    auto sent = server().requests("LiveApi/Client/Share");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("LiveID"), "160");
    EXPECT_EQ(sent[0].field("UserGroupIDs"), "12");
    // Back on the broadcast page a second later.
    EXPECT_TRUE(until([&] { return nav->topViewController() == page; }, 3));
}

TEST_F(LivePageTest, ViewerLookupFailuresShowTheirTexts) {
    Value record = listRecord(1003);
    struct Case {
        const char* body;
        const char* text;
    } cases[] = {
        {R"({"ResultCode":200,"Server":{}})", "直播异常."},
        {R"({"ResultCode":200,"Server":{"Host":"127.0.0.1","Port":0}})", "直播异常."},
        {R"({"ResultCode":1002,"Message":"x"})", "直播尚未开始或系统异常."},
    };
    auto page = open(record);
    ASSERT_TRUE(until([&] { return server().requests("LiveAPI/Client/GetSS").size() == 1; }));
    runFor(0.2);
    for (const auto& c : cases) {
        server().forceBody("LiveAPI/Client/GetSS", c.body, "application/json");
        page->getClientLiveAPI(record);
        EXPECT_TRUE(until([&] { return driver->findByText(c.text) != nullptr; })) << c.body;
        runFor(1.1);
    }
}

// Under the drawer, as in the app: turning the phone shows the replay screen
// alone across the screen, its bar and seek pan working there; turning back is
// the way back to the page, its three areas as before.
TEST_F(LivePageTest, LandscapeShowsThePlayerScreenFullScreenAndPortraitBringsThePageBack) {
    struct ResetOrientation {
        ~ResetOrientation() { pui::Application::shared().reset(); }
    } resetOrientation;
    window->setRootViewController(nullptr);
    pui::InterfaceFiles::registerController(
        "Main", "MainTabBarController",
        [this](pui::Storyboard&) -> std::shared_ptr<pui::ViewController> { return nav; });
    auto drawer = std::make_shared<app::SideslipViewController>();
    window->setRootViewController(drawer);
    driver->settle();
    auto page = open(listRecord(1002));
    auto replayer = page->replayer();
    ASSERT_TRUE(replayer);
    EXPECT_EQ(page->videoHeight(), 180);
    EXPECT_EQ(page->contentView()->frame(), (platform::Rect{0, 280, 320, 288}));
    ASSERT_TRUE(until([&] { return replayer->replayParamsHeader().duration > 0 && replayer->currentPTS() > 0; }, 20));

    ASSERT_TRUE(pui::Application::shared().rotateDevice(pui::InterfaceOrientation::LandscapeRight));
    driver->advance(pui::Application::kRotationDuration + 0.1);
    EXPECT_TRUE(page->isFullScreen());
    EXPECT_TRUE(page->contentView()->isHidden());
    EXPECT_TRUE(page->btnReturn()->isHidden());
    EXPECT_EQ(window->bounds().size, pui::Size(568, 320));
    EXPECT_EQ(driver->frameInWindow(*replayer->view()), (pui::Rect{0, 0, 568, 320}));
    // The info bar keeps its place under the video: a tap there (its 谁点赞
    // included) reaches the video, not the bar.
    for (const pui::Point p : {pui::Point{40, 240}, pui::Point{290, 260}}) {
        const auto hit = window->hitTest(p, nullptr);
        ASSERT_TRUE(hit);
        EXPECT_FALSE(hit->isDescendantOf(page->infoView().get())) << p.x << "," << p.y;
        EXPECT_TRUE(hit->isDescendantOf(page->videoView().get())) << p.x << "," << p.y;
    }
    showBar(*replayer);
    EXPECT_EQ(driver->frameInWindow(*replayer->controlView()), (pui::Rect{0, 280, 568, 40}));
    EXPECT_TRUE(driver->isVisible(*replayer->processSlider()));

    // 60 of 568 points to the right: 38 s on.
    auto finger = driver->touchDown({200, 150});
    for (double x : {215.0, 230.0, 245.0, 260.0}) {
        driver->advance(0.05);
        driver->touchMove(finger, {x, 150});
    }
    const std::uint64_t target = replayer->panBeginProcess() + 38;
    EXPECT_TRUE(driver->isVisible(*replayer->replayerProcess()->view()));
    EXPECT_EQ(replayer->replayerProcess()->seconds(), target);
    driver->touchUp(finger);
    ASSERT_TRUE(until([&] { return seeks().size() == 1; }));
    EXPECT_EQ(seeks()[0], target);

    ASSERT_TRUE(pui::Application::shared().rotateDevice(pui::InterfaceOrientation::Portrait));
    driver->advance(pui::Application::kRotationDuration + 0.1);
    EXPECT_FALSE(page->isFullScreen());
    EXPECT_FALSE(page->contentView()->isHidden());
    EXPECT_TRUE(driver->isVisible(*page->btnReturn()));
    EXPECT_EQ(page->videoView()->frame(), (platform::Rect{0, 20, 320, 180}));
    EXPECT_EQ(page->contentView()->frame(), (platform::Rect{0, 280, 320, 288}));
    EXPECT_EQ(driver->frameInWindow(*replayer->view()), (pui::Rect{0, 20, 320, 180}));
    // Still the page's child in its video area, its bar along the area's bottom.
    EXPECT_EQ(replayer->parentViewController().get(), page.get());
    EXPECT_EQ(replayer->view()->superview().get(), page->videoView().get());
    EXPECT_TRUE(driver->isVisible(*page->infoView()));
    showBar(*replayer);
    EXPECT_EQ(driver->frameInWindow(*replayer->controlView()), (pui::Rect{0, 160, 320, 40}));
    EXPECT_TRUE(driver->isVisible(*replayer->processSlider()));
    EXPECT_TRUE(driver->isVisible(*replayer->playButton()));

    // Off the page, turning the phone changes nothing.
    nav->popViewControllerAnimated(false);
    driver->settle();
    EXPECT_FALSE(pui::Application::shared().rotateDevice(pui::InterfaceOrientation::LandscapeRight));
    platform::NotificationCenter::defaultCenter().post(live::LivePlayViewController::kWillRotateNotification,
                                                       Value::dictionary({{"Mode", Value("Landscape")}}));
    EXPECT_FALSE(page->isFullScreen());
}

}  // namespace

// A page taken off the navigation stack goes, and its room's flag with it: left
// behind, every later chat message of the user's would count as another's.
TEST_F(LivePageTest, APagePoppedAfterPlayingIsReleasedAndItsRoomFlagCleared) {
    for (std::uint64_t liveID : {1001u, 1002u}) {
        std::weak_ptr<live::LivePlayViewController> weak;
        {
            auto page = open(listRecord(liveID));
            weak = page;
            ASSERT_TRUE(page->player() || page->replayer()) << liveID;
            ASSERT_TRUE(until([&] {
                return page->chattingVC()->chatVC() && page->chattingVC()->chatVC()->session()->isLoggedIn();
            })) << liveID;
            EXPECT_TRUE(app::boolForKey(app::SharedManager::manager().values(), "bLiveChat")) << liveID;
            // A message typed in the room: the field has been the window's first responder.
            auto chatVC = page->chattingVC()->chatVC();
            const std::size_t before = chatVC->messageFrameBuffer().size();
            driver->tap(*chatVC->tfInput());
            ASSERT_TRUE(pui::typeText(*driver, "老师好"));
            ASSERT_TRUE(pui::pressReturn(*driver));
            EXPECT_TRUE(until([&] { return chatVC->messageFrameBuffer().size() > before; })) << liveID;
            chatVC.reset();
            nav->popViewControllerAnimated(false);
            driver->settle();
            // Off the stack, even while something still holds the page.
            EXPECT_FALSE(app::boolForKey(app::SharedManager::manager().values(), "bLiveChat")) << liveID;
        }
        list_.reset();
        EXPECT_TRUE(until([&] { return weak.expired(); })) << liveID << ": the page outlived its pop";
        EXPECT_FALSE(app::boolForKey(app::SharedManager::manager().values(), "bLiveChat")) << liveID;
    }
}
