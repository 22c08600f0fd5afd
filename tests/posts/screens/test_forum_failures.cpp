// The forum's requests failing on the way or answered 10000: each shows its own
// text (or only signs out) and the board and the post page keep what they show.

#include <gtest/gtest.h>

#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "posts/screens/BBSViewController.h"
#include "posts/screens/ContentViewController.h"
#include "tests/core/ServerTestSupport.h"
#include "tests/posts/screens/ForumFixture.h"
#include "ui/ProgressHud.h"

namespace {

using platform::Value;
using posts::BBSViewController;
using posts::ContentViewController;

class ForumFailuresTest : public ForumFixture {
protected:
    // Selects the first board row whose ReplyCounts is above zero through the table's selection
    // callback, advances half a second for the push, then waits for the pushed page to report
    // isInit. It returns null when no row has replies or the top controller is not a
    // ContentViewController, and it ignores the wait's result, so callers assert on both the
    // pointer and isInit.
    std::shared_ptr<ContentViewController> openPostWithComments(BBSViewController& board) {
        for (std::size_t i = 0; i < board.infoList().count(); ++i)
            if (app::integerForKey(board.infoList().at(i), "ReplyCounts") > 0) {
                board.didSelectRowAtIndexPath(*board.tableView(), {0, int(i)});
                driver->advance(0.5);
                auto page = std::dynamic_pointer_cast<ContentViewController>(nav->topViewController());
                if (page) waitFor([&] { return page->isInit(); });
                return page;
            }
        return nullptr;
    }
};

}  // namespace

TEST_F(ForumFailuresTest, TransportFailuresShowTheirTextsAndKeepTheRows) {
    signIn("teacher");
    auto board = openBoard(3, "班级论坛");
    ASSERT_TRUE(waitFor([&] { return board->firstLoadDone(); }));
    // The board's post count and the page's comment count are taken once here, so every failure
    // below is checked against the same numbers: a failure must neither add nor remove a row.
    const auto posts = board->infoList().count();
    auto page = openPostWithComments(*board);
    ASSERT_TRUE(page && page->isInit());
    const auto comments = page->commentList().count();
    ASSERT_GT(comments, 0u);

    // Each case names the endpoint to drop, the action that should reach it, and the text that
    // failure must show.
    struct Case {
        const char* endpoint;
        std::function<void()> act;
        const char* text;
    };
    const Case cases[] = {
        {"API/getCommentList", [&] { page->getCommentList(false); }, "获取评论列表失败."},
        {"API/DeleteComment",
         [&] {
             // Deleting asks for confirmation first; settle lets the dialog appear so the tap on
             // 确认删除 finds its button and the request actually goes out.
             page->deletePostCallback(page->framContentAt(2));
             driver->settle();
             driver->tapText("确认删除");
         },
         "删除失败."},
        {"API/SendComment",
         [&] {
             // A Type 3 dictionary with no pictures is expected to reach SendComment, as the
             // case's endpoint says.
             page->sendPostCallback(Value::dictionary({{"Type", Value(3)}, {"Content", Value("在吗")}}), {});
         },
         "回帖失败,请重试."},
        {"API/UpdatePost",
         [&] {
             // A Type 1 dictionary carrying the post's own PostID and item is expected to reach
             // UpdatePost rather than SendComment.
             page->sendPostCallback(Value::dictionary({{"Type", Value(1)},
                                                       {"PostID", page->item().get("PostID")},
                                                       {"Title", Value("改")},
                                                       {"Content", Value("改")},
                                                       {"MyItem", page->item()}}),
                                    {});
         },
         "编辑失败,请重试."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        testbed::Script dropped;
        dropped.drop = true;
        dropped.times = 0;  // a retry on a fresh connection fails as well
        server().script(c.endpoint, dropped);
        // Counting before the action lets the wait below require one more request to this endpoint
        // than were already recorded.
        const auto before = server().requests(c.endpoint).size();
        c.act();
        ASSERT_TRUE(waitFor([&] { return server().requests(c.endpoint).size() == before + 1; }));
        EXPECT_TRUE(waitForText(c.text));
        EXPECT_EQ(page->commentList().count(), comments);
        // Advancing three seconds also keeps one case's text from satisfying the next case's wait.
        driver->advance(3);  // the text goes
    }

    // Back on the board, the same kind of dropped script is aimed at the board's own endpoints.
    nav->popViewControllerAnimated(false);
    driver->advance(0.5);
    testbed::Script dropped;
    dropped.drop = true;
    dropped.times = 0;
    server().script("API/SendPost", dropped);
    board->sendPostCallback(Value::dictionary({{"Title", Value("t")}, {"Content", Value("c")}}), {});
    EXPECT_TRUE(waitForText("发帖失败,请重试."));
    EXPECT_EQ(board->infoList().count(), posts);
    driver->advance(3);
    // The same dropped script is reused for DeletePost; the SendPost text has had three seconds to
    // go.
    server().script("API/DeletePost", dropped);
    board->deletePostCallBack(board->infoList().at(0));
    EXPECT_TRUE(waitForText("删除失败."));
    EXPECT_EQ(board->infoList().count(), posts);
}

TEST_F(ForumFailuresTest, AFailedFirstLoadBlocksPagingUntilAClassPickLoads) {
    signIn("teacher");
    testbed::Script dropped;
    dropped.drop = true;
    server().script("API/GetInfoList", dropped);
    auto board = openBoard(3, "班级论坛");
    EXPECT_TRUE(waitForText("获取帖子列表失败."));
    EXPECT_FALSE(board->firstLoadDone());
    // Both refresh and load-more are tried while firstLoadDone is still false; after a second on
    // the clock the only GetInfoList request is still the failed first load.
    board->refresh();
    board->loadMoreTableViewDidTriggerLoadMore(*board->tableView());
    driver->advance(1);
    EXPECT_EQ(server().requests("API/GetInfoList").size(), 1u) << "nothing pages before a first load";
    // Picking a class is the path that loads again, and this time the list fills.
    board->selClassCallback(board->classList().at(0));
    ASSERT_TRUE(waitFor([&] { return board->firstLoadDone(); }));
    EXPECT_GT(board->infoList().count(), 0u);
}

TEST_F(ForumFailuresTest, SignInNoLongerValidOnlySignsOut) {
    signIn("teacher");
    auto board = openBoard(3, "班级论坛");
    ASSERT_TRUE(waitFor([&] { return board->firstLoadDone(); }));
    const auto posts = board->infoList().count();
    // The log records the objects posted with the logout notification; the first one must be 1.
    servertest::NotificationLog logout(app::LoginViewControllerLogoutNotification);
    testbed::Script expired;
    expired.resultCode = 10000;
    expired.message = "登录已失效";
    server().script("API/DeletePost", expired);
    board->deletePostCallBack(board->infoList().at(0));
    ASSERT_TRUE(waitFor([&] { return !logout.objects().empty(); }));
    EXPECT_EQ(logout.objects()[0].int64Value(), 1);
    // The server's message for code 10000 is not shown; signing out is the only reaction.
    EXPECT_FALSE(driver->findByText("登录已失效")) << "no message of its own";
    EXPECT_EQ(board->infoList().count(), posts);
}
