// What the broadcast screens say when a request is lost on the way, one case
// per text; a like and a favourite under way at once; a favourite removed
// from a list of favourites.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/NSDictionaryHelper.h"
#include "live/LiveListClient.h"
#include "live/LiveMenu.h"
#include "live/LiveRecord.h"
#include "live/screens/LiveAddViewController.h"
#include "live/screens/LiveInterfaceFiles.h"
#include "live/screens/LiveMenuViewController.h"
#include "live/screens/LivePlayViewController.h"
#include "live/screens/ShareViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "tests/live/screens/LiveScreensFixture.h"
#include "ui/ProgressHud.h"

namespace {

using platform::Value;

// Collects every text the list client passes to its view, in order, so the list-side cases can
// check their message without a screen; the display duration is ignored.
struct MessageLog : live::LiveListView {
    void showMessage(const std::string& text, double) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// The list a page was opened from, as the broadcast lists answer the page.
struct FavouritesList : live::LivePlayViewControllerDelegate {
    // Keeps the record it was given, then passes it on to the list client if that client still
    // exists; holding it only weakly lets the list go away without this object keeping it alive.
    void didDeleteFavoriteCallback(const Value& record) override {
        deleted.push_back(record);
        if (auto c = client.lock()) c->didDeleteFavoriteCallback(record);
    }
    // Only counted; the removal test expects this to stay at zero.
    void didRefreshListViewCallback() override { ++refreshed; }
    std::weak_ptr<live::LiveListClient> client;
    std::vector<Value> deleted;
    int refreshed = 0;
};

class LiveFailuresTest : public LiveScreensFixture {
protected:
    // Interface files are registered before any screen is created, and the teacher session is set
    // before the list loads; waiting until the fetch ends means record() can find broadcasts 1002
    // and 160.
    void SetUp() override {
        LiveScreensFixture::SetUp();
        live::registerLiveInterfaceFiles();
        app::SharedManager::manager().setValues(session(kTeacher));
        list = live::LiveListClient::create(log);
        ASSERT_TRUE(list->getLiveList(true));
        ASSERT_TRUE(until([&] { return !list->isGetLiveList(); }));
    }
    // Returns an empty Value when the id is not in the loaded list, which the tests catch with
    // isDictionary().
    Value record(std::uint64_t id) {
        auto index = list->lists().indexOfLiveID(id);
        return index ? list->lists().liveList().at(*index) : Value();
    }
    // Pushes without animation and settles the driver, so the page's views are laid out before the
    // test acts on them.
    std::shared_ptr<live::LivePlayViewController> open(const Value& r) {
        auto page = live::LivePlayViewController::create();
        page->setItem(r);
        nav->pushViewController(page, false);
        driver->settle();
        return page;
    }
    bool shows(const std::string& text) { return driver->findByText(text) != nullptr; }

    std::shared_ptr<MessageLog> log = std::make_shared<MessageLog>();
    std::shared_ptr<live::LiveListClient> list;
};

// Each case drops every request to its endpoint, runs its action, and then waits for the case's
// text, either on screen or in the list view's log.
TEST_F(LiveFailuresTest, ARequestLostOnTheWayShowsItsText) {
    const Value ended = record(1002), running = record(160);
    ASSERT_TRUE(ended.isDictionary());
    ASSERT_TRUE(running.isDictionary());
    std::shared_ptr<live::LivePlayViewController> page;
    std::shared_ptr<live::LiveAddViewController> form;
    std::shared_ptr<live::ShareViewController> share;
    struct Case {
        const char* endpoint;
        std::function<void()> act;
        std::string text;
        bool onList;  // said by the list's view, not on screen
    } cases[] = {
        {"LiveApi/Client/AddFavorite", [&] { (page = open(ended))->actionFavorite(); }, "收藏失败.", false},
        {"LiveApi/Client/AddPraise", [&] { (page = open(ended))->actionPraise(); }, "点赞失败.", false},
        {"LiveApi/Client/GetFavoritePointList",
         [&] {
             page = open(ended);
             platform::NotificationCenter::defaultCenter().post(
                 live::LivePlayViewController::kMovieDurationAvailableNotification);
             page->loadPoints();
         },
         "获取标签列表失败", false},
        {"LiveApi/Client/Share",
         [&] {
             share = live::ShareViewController::create();
             share->setItem(ended);
             nav->pushViewController(share, false);
             driver->settle();
             // A class has to be chosen before the right bar button is sent; otherwise the share
             // has no target.
             driver->tapText("一年级二班");
             share->navigationItem().rightBarButtonItem()->sendAction();
         },
         "分享失败.", false},
        {"LiveApi/Device/GetLiveTypeList",
         [&] {
             form = live::LiveAddViewController::create();
             nav->pushViewController(form, false);
             driver->settle();
         },
         "获取直播类型失败.", false},
        {"LiveApi/Device/Remove", [&] { ASSERT_TRUE(list->deleteLive(ended)); }, "删除直播失败.", true},
        {"LiveApi/Device/Complete", [&] { ASSERT_TRUE(list->completeLive(running)); }, "提前结束直播失败，请重试.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // With drop set and times at 0, the endpoint stays lost until clearScripts(), so no retry
        // can succeed.
        testbed::Script lost;
        lost.drop = true;
        lost.times = 0;  // a retry on a fresh connection is lost too
        server().script(c.endpoint, lost);
        // Cleared here so that back() in the check below belongs to this case alone.
        log->shown.clear();
        c.act();
        if (c.onList)
            EXPECT_TRUE(until([&] { return !log->shown.empty(); }));
        else
            EXPECT_TRUE(until([&] { return shows(c.text); }));
        // The empty check stops back() from being called on an empty vector when the wait above
        // timed out.
        if (c.onList && !log->shown.empty()) {
            EXPECT_EQ(log->shown.back(), c.text);
        }
        // Shows that the text comes from a request that was really sent and then lost, not from a
        // check made before sending.
        EXPECT_FALSE(server().requests(c.endpoint).empty()) << "sent";
        server().clearScripts();
        // Each case starts again from the root screen, and 1.2 s of test time passes before the
        // next script is set.
        nav->popToRootViewControllerAnimated(false);
        driver->settle();
        runFor(1.2);
    }
    // Nothing changed where nothing was stored.
    EXPECT_FALSE(app::boolForKey(ended, "IsFavorite"));
    EXPECT_FALSE(app::boolForKey(ended, "IsPraise"));
    // The lost Remove and Complete leave broadcast 1002 in the list and broadcast 160 still
    // running.
    EXPECT_TRUE(list->lists().indexOfLiveID(1002).has_value());
    EXPECT_TRUE(live::isLive(running));
}

// A three-second delay keeps the favourite request running, so the like must go out while the
// favourite is still pending.
TEST_F(LiveFailuresTest, ALikeIsSentWhileAFavouriteIsUnderWay) {
    app::SharedManager::manager().setValues(session(kParent));
    const Value ended = record(1002);
    auto page = open(ended);
    page->actionMenu();
    page->actionMenu();
    ASSERT_TRUE(page->menuVC());
    ASSERT_FALSE(page->menuVC()->isFavorited());

    server().forceDelay("LiveApi/Client/AddFavorite", 3);
    page->actionFavorite();
    page->actionPraise();
    // The 3 s limit is no longer than the favourite's delay, so the like cannot simply be waiting
    // behind the favourite.
    ASSERT_TRUE(until([&] { return !server().requests("LiveApi/Client/AddPraise").empty(); }, 3))
        << "the like was dropped";
    // The menu's favourite row while its request runs: nothing is sent, the
    // row stays as it was.
    page->menuViewControllerSelectedCallback(live::kMenuFavorite);
    EXPECT_FALSE(page->menuVC()->isFavorited());
    ASSERT_TRUE(until([&] { return app::boolForKey(ended, "IsFavorite") && app::boolForKey(ended, "IsPraise"); }));
    // Exactly one AddFavorite request: the favourite row pressed during the request added nothing.
    EXPECT_EQ(server().requests("LiveApi/Client/AddFavorite").size(), 1u);
    EXPECT_TRUE(page->menuVC()->isFavorited());
    // The like takes the count from its starting value to 1.
    EXPECT_EQ(app::integerForKey(ended, "PraiseCount"), 1);
}

TEST_F(LiveFailuresTest, AFavouriteRemovedFromTheFavouritesLeavesTheListAndThePage) {
    app::SharedManager::manager().setValues(session(kParent));
    Value ended = record(1002);
    // These fields make the page treat the record as already a favourite, so actionFavorite below
    // sends a removal instead of an add.
    ended.set("IsFavorite", Value(true));
    ended.set("FavoriteCount", Value(1));
    ended.set("bFavoriteShow", Value(true));
    auto favourites = std::make_shared<FavouritesList>();
    favourites->client = list;
    auto page = open(ended);
    page->setDelegate(favourites);
    page->actionFavorite();
    ASSERT_TRUE(until([&] { return shows("取消收藏成功."); }));
    EXPECT_EQ(server().requests("LiveApi/Client/RemoveFavorite").size(), 1u);
    ASSERT_EQ(favourites->deleted.size(), 1u);
    // isIdentical checks that the delegate got the very record the page holds, not an equal copy.
    EXPECT_TRUE(favourites->deleted[0].isIdentical(ended));
    EXPECT_EQ(favourites->refreshed, 0);
    // The record leaves the list only because FavouritesList passes the deletion on to the list
    // client.
    EXPECT_FALSE(list->lists().indexOfLiveID(1002).has_value()) << "still listed";
    EXPECT_EQ(app::integerForKey(ended, "FavoriteCount"), 0);
    // The page stays 1.5 s, then goes.
    clock->advance(1.4);
    driver->settle();
    EXPECT_EQ(nav->topViewController(), page);
    // The 3 s limit covers the rest of the stay plus the pop.
    EXPECT_TRUE(until([&] { return nav->topViewController() != page; }, 3));
}

}  // namespace
