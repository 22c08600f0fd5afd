#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/NSDictionaryHelper.h"
#include "chat/screens/ChatViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "live/LiveListClient.h"
#include "live/LiveRecord.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVReplayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/screens/LiveMenuViewController.h"
#include "live/screens/LivePlayViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TestDriverInput.h"
#include "tests/live/screens/LiveScreensFixture.h"
#include "ui/ProgressHud.h"

namespace {

using platform::Value;
namespace pui = platform::ui;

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
    int pictures = 0;
    ASSERT_TRUE(until([&] { return page->player()->videoPlayer() != nullptr; }));
    page->player()->videoPlayer()->on_picture = [&pictures](std::uint64_t) { ++pictures; };
    ASSERT_TRUE(until([&] { return pictures >= 3; }, 20)) << "no live pictures";
    EXPECT_EQ(server().requests("LiveAPI/Client/GetSS").size(), 1u);
    EXPECT_EQ(driver->textOf(*page->titleLabel()), "一年级二班公开课");

    // The chat room below: another member's message arrives on the page.
    ASSERT_TRUE(until([&] { return page->chattingVC()->chatVC() && page->chattingVC()->chatVC()->isLoggedIn(); }));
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
        return otherChat->chatVC() && otherChat->chatVC()->isLoggedIn();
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

TEST_F(LivePageTest, AnEndedBroadcastReplaysAndSeeks) {
    Value record = listRecord(1002);
    ASSERT_FALSE(live::isLive(record));
    auto page = open(record);
    ASSERT_TRUE(page->replayer());
    EXPECT_FALSE(page->player());
    EXPECT_EQ(page->replayer()->videoID(), 1002u);
    EXPECT_NE(page->replayer()->urlForGetRS().find("VideoID=1002"), std::string::npos);
    std::vector<std::uint64_t> pts;
    ASSERT_TRUE(until([&] { return page->replayer()->videoPlayer() != nullptr; }));
    page->replayer()->videoPlayer()->on_picture = [&pts](std::uint64_t p) { pts.push_back(p); };
    ASSERT_TRUE(until([&] { return pts.size() >= 3; }, 20)) << "no replay pictures";
    EXPECT_EQ(server().requests("ReplayApi/Client/GetRS").size(), 1u);
    ASSERT_TRUE(until([&] { return page->replayer()->seek(30); }, 10));
    ASSERT_TRUE(until([&] { return !pts.empty() && pts.back() >= 29'000'000; }, 20)) << pts.back();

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

TEST_F(LivePageTest, TheOwnerGetsThePlayButtonAndOneGetSSAtATime) {
    app::SharedManager::manager().setValues(session(kTeacher));
    Value record = listRecord(160);
    auto page = open(record);
    EXPECT_FALSE(page->player());
    EXPECT_FALSE(page->replayer());
    EXPECT_FALSE(page->playButton()->isHidden());
    server().forceDelay("LiveAPI/Device/GetSS", 0.3);
    driver->tap(*page->playButton());
    driver->tap(*page->playButton());
    EXPECT_TRUE(page->isLiving());
    // No push screen in this program: the start ends after the lookup.
    ASSERT_TRUE(until([&] { return !page->isLiving(); }));
    EXPECT_EQ(server().requests("LiveAPI/Device/GetSS").size(), 1u);
    server().forceBody("LiveAPI/Device/GetSS", R"({"ResultCode":200,"Server":{"Host":"127.0.0.1","Port":70000}})",
                       "application/json");
    driver->tap(*page->playButton());
    ASSERT_TRUE(until([&] { return driver->findByText("直播计划正在准备，请稍后再试") != nullptr; }));
    EXPECT_FALSE(page->isLiving());
    // A teacher managing classes gets the share row.
    page->actionMenu();
    EXPECT_EQ(page->menuVC()->menus().size(), 2u);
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

TEST_F(LivePageTest, LandscapeShowsTheVideoFullScreen) {
    Value record = listRecord(1002);
    auto page = open(record);
    const double h = page->videoHeight();
    EXPECT_EQ(h, 180);
    EXPECT_EQ(page->contentView()->frame(), (platform::Rect{0, 280, 320, 288}));
    platform::NotificationCenter::defaultCenter().post(
        live::LivePlayViewController::kWillRotateNotification, Value::dictionary({{"Mode", Value("Landscape")}}));
    EXPECT_TRUE(page->contentView()->isHidden());
    EXPECT_TRUE(page->btnReturn()->isHidden());
    EXPECT_EQ(page->videoView()->frame(), (platform::Rect{0, 0, 568, 320}));
    platform::NotificationCenter::defaultCenter().post(
        live::LivePlayViewController::kWillRotateNotification, Value::dictionary({{"Mode", Value("Portrait")}}));
    EXPECT_FALSE(page->contentView()->isHidden());
    EXPECT_EQ(page->videoView()->frame(), (platform::Rect{0, 20, 320, 180}));
    EXPECT_EQ(page->contentView()->frame(), (platform::Rect{0, 280, 320, 288}));
    // Leaving the page stops listening.
    nav->popViewControllerAnimated(false);
    driver->settle();
    platform::NotificationCenter::defaultCenter().post(
        live::LivePlayViewController::kWillRotateNotification, Value::dictionary({{"Mode", Value("Landscape")}}));
    EXPECT_FALSE(page->isFullScreen());
}

}  // namespace
