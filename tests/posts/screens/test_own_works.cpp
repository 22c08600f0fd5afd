// Own works and favourites against the testbed: the user's posts and broadcasts
// in their two segments, opened in their pages; posts gone on the server, the
// post detail's notifications and the one-request-at-a-time guards.

#include <gtest/gtest.h>

#include <ctime>

#include "core/AppServer.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "live/screens/LiveCollectionViewCell.h"
#include "live/screens/LivePlayViewController.h"
#include "messages/MessageService.h"
#include "messages/PostRecord.h"
#include "messages/screens/MessageDetailViewController.h"
#include "messages/screens/MessageListCells.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TestDriverInput.h"
#include "posts/screens/MyPublicViewController.h"
#include "tests/posts/screens/ForumFixture.h"
#include "ui/ProgressHud.h"

namespace {

using platform::Value;
using posts::MyPublicViewController;

class OwnWorksTest : public ForumFixture {
protected:
    // The page as the settings page opens it: from the storyboard, type set, pushed.
    std::shared_ptr<MyPublicViewController> open(std::uint64_t type) {
        auto page = std::dynamic_pointer_cast<MyPublicViewController>(
            platform::ui::Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
                "MyPublicViewController"));
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        page->setType(type);
        nav = platform::ui::NavigationController::create(page);
        show(nav);
        return page;
    }

    void showBroadcasts(MyPublicViewController& page) {
        page.segmentedControl()->setSelectedSegmentIndex(1);
        page.segmentedControlValueChanged();
        driver->settle();
    }

    // A request the app's own helper sends, as a user elsewhere would have.
    void ask(const std::string& path, Value fields) {
        const Value& s = app::SharedManager::manager().values();
        fields.set("ValidationUsername", s.get("ValidationUsername"));
        fields.set("ValidationPassword", s.get("ValidationPassword"));
        auto done = std::make_shared<bool>(false);
        app::HttpRequestManager().GET(
            app::AppServerBase() + "/" + path, fields, 10, [done](const Value&) { *done = true; },
            [done](const app::RequestError&) { *done = true; });
        ASSERT_TRUE(waitFor([&] { return *done; }));
    }

    std::vector<std::string> titles(const MyPublicViewController& page) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < page.messageList().count(); ++i)
            out.push_back(app::stringForKey(page.messageList().at(i), "Title"));
        return out;
    }
};

}  // namespace

TEST_F(OwnWorksTest, OwnPostsListedAndAPostOpensMarkedRead) {
    signIn("teacher");
    auto page = open(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "我的作品");
    EXPECT_TRUE(page->hud()->isShowing()) << "the spinner of a first load";
    ASSERT_TRUE(waitFor([&] { return page->messageList().count() == 3; }));
    // Only the teacher's own posts, newest first, asked from an empty list.
    EXPECT_EQ(titles(*page), (std::vector<std::string>{"[作业]语文作业", "[开心]运动会视频", "[通知]春游安排"}));
    auto asked = server().requests("PostMyList");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].field("MaxID"), "0");
    EXPECT_EQ(asked[0].field("PullCount"), "20");
    EXPECT_EQ(asked[0].field("ValidationUsername"), "teacher");
    EXPECT_TRUE(server().requests("LiveApi/Client/GetMyList").empty()) << "the shown segment only";

    auto cell = driver->findOfType<messages::MessageTitleTableViewCell>();
    ASSERT_TRUE(cell);
    EXPECT_TRUE(driver->isVisible(*cell->redPointImageView())) << "unread";
    // Heads made round by the filler, and no hot mark: this page leaves it as the cell has it.
    for (int row = 0; row < 3; ++row) {
        auto c = std::dynamic_pointer_cast<messages::MessageTitleTableViewCell>(
            page->messageTableView()->cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(c);
        EXPECT_DOUBLE_EQ(c->headImageView()->cornerRadius(), 22) << row;
        EXPECT_FALSE(driver->isVisible(*c->hotImageView())) << row;
    }

    // Tapped: read at once, then the details open in the post detail.
    driver->advance(1);  // the spinner's fade
    const Value first = page->messageList().at(0);
    ASSERT_TRUE(platform::ui::selectRow(*driver, *page->messageTableView(), {0, 0}));
    driver->advance(0.5);  // a tap selects on the clock
    EXPECT_TRUE(app::boolForKey(first, "IsReaded"));
    EXPECT_TRUE(messages::MessageService().messageIsReaded(messages::MessageService::Post, messages::postID(first)));
    // Read and without five reviews: no mark any more.
    auto readCell = std::dynamic_pointer_cast<messages::MessageTitleTableViewCell>(
        page->messageTableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(readCell);
    EXPECT_TRUE(readCell->redPointImageView()->isHidden());
    ASSERT_TRUE(waitFor([&] {
        return bool(std::dynamic_pointer_cast<messages::MessageDetailViewController>(nav->topViewController()));
    }));
    EXPECT_EQ(server().requests("PostDetails").back().field("PostID"), std::to_string(messages::postID(first)));
    // The row now holds the details' record, the one the detail page changes.
    auto detail = std::dynamic_pointer_cast<messages::MessageDetailViewController>(nav->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->message().isIdentical(page->messageList().at(0)));

    // Coming back refreshes from the first row.
    nav->popViewControllerAnimated(false);
    driver->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return server().requests("PostMyList").size() == 2; }));
    EXPECT_EQ(server().requests("PostMyList").back().field("MaxID"), std::to_string(messages::postID(first)));
    EXPECT_EQ(page->messageList().count(), 3u);
}

TEST_F(OwnWorksTest, OwnBroadcastsRunningFirstAndOneOpensItsPage) {
    // The testbed's broadcasts are timed by the real date.
    clock->setNow(platform::Date{double(std::time(nullptr))});
    signIn("teacher");
    auto page = open(0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return page->messageList().count() == 3; }));
    showBroadcasts(*page);
    EXPECT_TRUE(page->messageTableView()->isHidden());
    EXPECT_FALSE(page->liveCollectionView()->isHidden());
    ASSERT_TRUE(waitFor([&] { return page->liveLists().liveList().count() == 4; }));
    EXPECT_EQ(server().requests("LiveApi/Client/GetMyList").back().field("MaxID"), "0");
    // 150 and 160 run, 1005 is still to come, 1002 has ended: the grid shows the
    // running part first and the recording last.
    const auto& lists = page->liveLists();
    ASSERT_EQ(lists.recordList().count(), 1u);
    EXPECT_EQ(app::integerForKey(lists.recordList().at(0), "LiveID"), 1002);
    EXPECT_TRUE(waitForText("秋季运动会开幕式"));
    EXPECT_TRUE(driver->findByText("直播中"));
    // Items are half the grid wide and (w - 30) / 2 * 9/16 + 59 high.
    auto first = page->liveCollectionView()->cellForItemAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->frame().width(), 160);
    EXPECT_DOUBLE_EQ(first->frame().height(), (320.0 - 30) / 2 * 9 / 16 + 59);

    // The recording opens its page after a details refresh.
    const int last = int(lists.count()) - 1;
    page->liveCollectionView()->scrollToItemAtIndexPath({0, last}, platform::ui::CollectionViewScrollPositionBottom,
                                                        false);
    driver->settle();
    auto cell = page->liveCollectionView()->cellForItemAtIndexPath({0, last});
    ASSERT_TRUE(cell);
    driver->tap(*cell);
    driver->advance(0.5);
    ASSERT_TRUE(waitFor(
        [&] { return bool(std::dynamic_pointer_cast<live::LivePlayViewController>(nav->topViewController())); }));
    EXPECT_EQ(server().requests("LiveApi/Client/GetDetails").back().field("LiveID"), "1002");
    auto live = std::dynamic_pointer_cast<live::LivePlayViewController>(nav->topViewController());
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->hidesBottomBarWhenPushed());
    nav->popViewControllerAnimated(false);
    driver->advance(0.5);
    // Back on the grid: the shown segment is asked again, the posts are not.
    const auto posts = server().requests("PostMyList").size();
    ASSERT_TRUE(waitFor([&] { return server().requests("LiveApi/Client/GetMyList").size() == 2; }));
    EXPECT_EQ(server().requests("PostMyList").size(), posts);
    EXPECT_EQ(lists.liveList().count(), 4u) << "a refresh adds no broadcast twice";
}

TEST_F(OwnWorksTest, FavouritesFollowTheDetailPageAndAPostGoneLeaves) {
    signIn("parent");
    // The parent marks two posts and a broadcast elsewhere first.
    ask("API/PostAddFavorite", Value::dictionary({{"PostID", Value(1001)}}));
    ask("API/PostAddFavorite", Value::dictionary({{"PostID", Value(1005)}}));
    ask("LiveApi/Client/AddFavorite", Value::dictionary({{"LiveID", Value(1001)}}));
    auto page = open(1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "我的收藏");
    ASSERT_TRUE(waitFor([&] { return page->messageList().count() == 2; }));
    EXPECT_EQ(server().requests("PostGetFavoriteList").size(), 1u);
    EXPECT_TRUE(server().requests("PostMyList").empty());

    // The detail page's change and delete reach this list by the post's id.
    auto& centre = platform::NotificationCenter::defaultCenter();
    centre.post(messages::MessageUpdateNotification,
                Value::dictionary({{"PostID", Value(1001)}, {"Title", Value("春游改期")}, {"ReviewCount", Value(9)}}));
    EXPECT_EQ(titles(*page), (std::vector<std::string>{"[开心]运动会视频", "春游改期"}));
    EXPECT_EQ(app::integerForKey(page->messageList().at(1), "ReviewCount"), 9);
    centre.post(messages::MessageDeletedNotification, Value::dictionary({{"PostID", Value(4242)}}));
    EXPECT_EQ(page->messageList().count(), 2u) << "no row holds that post";

    // A post gone on the server: its Message, and the row leaves.
    testbed::Script gone;
    gone.resultCode = 404;
    gone.message = "该帖子已被删除";
    server().script("PostDetails", gone);
    driver->advance(1);
    ASSERT_TRUE(platform::ui::selectRow(*driver, *page->messageTableView(), {0, 0}));
    driver->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return page->messageList().count() == 1; }));
    EXPECT_TRUE(waitForText("该帖子已被删除"));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    centre.post(messages::MessageDeletedNotification, Value::dictionary({{"PostID", Value(1001)}}));
    EXPECT_EQ(page->messageList().count(), 0u);

    showBroadcasts(*page);
    ASSERT_TRUE(waitFor([&] { return page->liveLists().liveList().count() == 1; }));
    EXPECT_EQ(server().requests("LiveApi/Client/GetFavoriteList").size(), 1u);
    EXPECT_TRUE(driver->findByText("一年级二班公开课"));
}

TEST_F(OwnWorksTest, OneListRequestAtATimeAndFailuresShowTheirTexts) {
    signIn("teacher");
    testbed::Script slow;
    slow.delaySeconds = 0.5;
    server().script("PostMyList", slow);
    auto page = open(0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->isMessageListLoading());
    page->refreshMessage();  // only ends the pull
    page->loadMoreMessage();
    ASSERT_TRUE(waitFor([&] { return page->messageList().count() == 3; }));
    EXPECT_EQ(server().requests("PostMyList").size(), 1u);

    // A refused list shows its Message and the next pull asks again.
    testbed::Script busy;
    busy.resultCode = 500;
    busy.message = "服务器忙";
    server().script("PostMyList", busy);
    page->refreshMessage();
    EXPECT_TRUE(waitForText("服务器忙"));
    EXPECT_EQ(page->messageList().count(), 3u);
    driver->advance(3);
    page->loadMoreMessage();
    ASSERT_TRUE(waitFor([&] { return server().requests("PostMyList").size() == 3; }));
    EXPECT_EQ(server().requests("PostMyList").back().field("MinID"),
              std::to_string(messages::postID(page->messageList().at(2))));
    ASSERT_TRUE(waitFor([&] { return !page->isMessageListLoading(); }));  // its answer is in

    // A broken connection: the transport text, the list kept.
    testbed::Script dropped;
    dropped.drop = true;
    dropped.times = 0;  // also a retry on a fresh connection fails
    server().script("PostMyList", dropped);
    driver->advance(3);
    page->refreshMessage();
    EXPECT_TRUE(waitFor([&] { return driver->findByTextContaining("很抱歉，请求数据失败。") != nullptr; }));
    EXPECT_EQ(page->messageList().count(), 3u);
    EXPECT_FALSE(page->isMessageListLoading());

    driver->advance(3);
    server().script("LiveApi/Client/GetMyList", dropped);
    showBroadcasts(*page);
    EXPECT_TRUE(waitForText("获取列表失败."));
    EXPECT_FALSE(page->isLiveListLoading());
}

TEST_F(OwnWorksTest, BroadcastsShowInTheSharedTileAndBothHeadersKeepTheirLastUpdate) {
    signIn("teacher");
    // 19 bytes that begin with "2015": cut at 16 bytes it would end inside 会.
    const std::string title = "2015秋·运动会!";
    ASSERT_EQ(title.size(), 19u);
    server().forceBody("LiveApi/Client/GetMyList",
                       R"({"ResultCode":200,"Lives":[{"LiveID":1301,"Title":")" + title +
                           R"(","BeginTime":"2015-10-01 09:00:00","EndTime":"2015-10-01 10:00:00",)"
                           R"("PlayCount":3,"FavoriteCount":1,"User":{"DisplayName":"王老师"}}]})",
                       "application/json");
    auto page = open(0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return page->messageList().count() == 3; }));
    showBroadcasts(*page);
    ASSERT_TRUE(waitFor([&] { return page->liveLists().liveList().count() == 1; }));
    driver->settle();
    auto tile = std::dynamic_pointer_cast<live::LiveCollectionViewCell>(
        page->liveCollectionView()->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(tile) << "the broadcast lists' own tile";
    EXPECT_EQ(tile->lblTitle()->text(), title) << "nine characters: shown whole";
    EXPECT_EQ(tile->lblNickName1()->text(), "王老师");

    // Each list's pull-down header keeps its last update under its own key.
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(MyPublicViewController::kMessageHeaderKey);
    defaults.removeObject(MyPublicViewController::kLiveHeaderKey);
    ASSERT_EQ(page->liveRefreshHeader()->lastUpdatedTimeKey(), "LiveCollectionView");
    ASSERT_EQ(page->messageRefreshHeader()->lastUpdatedTimeKey(), "MessageTableViewHeader");
    const auto asked = server().requests("LiveApi/Client/GetMyList").size();
    page->liveRefreshHeader()->beginRefreshing();
    ASSERT_TRUE(waitFor([&] { return server().requests("LiveApi/Client/GetMyList").size() == asked + 1; }));
    ASSERT_TRUE(waitFor([&] { return !page->liveRefreshHeader()->isRefreshing(); }));
    EXPECT_TRUE(defaults.objectForKey(MyPublicViewController::kLiveHeaderKey).isDate());
    EXPECT_TRUE(defaults.objectForKey(MyPublicViewController::kMessageHeaderKey).isNil());
}
