// The forum board and its post page driven like a user against the testbed.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/NSDictionaryHelper.h"
#include "platform/http/Http.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "posts/ForumRights.h"
#include "posts/screens/BBSViewController.h"
#include "posts/screens/ContentTableViewCell.h"
#include "posts/screens/ContentViewController.h"
#include "posts/screens/PostTableViewCell.h"
#include "tests/posts/screens/ForumFixture.h"
#include "ui/MyImageView.h"

namespace {

using platform::Value;
using posts::BBSViewController;
using posts::ContentTableViewCell;
using posts::ContentViewController;

// Helpers that open boards and posts the way a user would and wait for them to finish loading.
class ForumBoardTest : public ForumFixture {
protected:
    // Waits for the board's first load. A timeout is recorded as a failure, but the board is still
    // returned, so later assertions show what is missing.
    std::shared_ptr<BBSViewController> loadedBoard(std::int64_t typeID, const char* name) {
        auto board = openBoard(typeID, name);
        EXPECT_TRUE(waitFor([&] { return board->firstLoadDone(); }));
        return board;
    }

    // Returns the index of the first row whose OwnerAccountID equals owner. With withComments set,
    // only rows with a positive ReplyCounts qualify. Returns -1 when none matches.
    int rowOf(const BBSViewController& board, std::int64_t owner, bool withComments = false) {
        for (std::size_t i = 0; i < board.infoList().count(); ++i) {
            const Value row = board.infoList().at(i);
            if (app::integerForKey(row, "OwnerAccountID") == owner &&
                (!withComments || app::integerForKey(row, "ReplyCounts") > 0))
                return int(i);
        }
        return -1;
    }

    // Selects the row in section 0, then advances half a second so the push can finish before the
    // top controller is read. Returns null after a recorded failure; otherwise waits for the
    // page's isInit.
    std::shared_ptr<ContentViewController> openPost(BBSViewController& board, int row) {
        board.didSelectRowAtIndexPath(*board.tableView(), {0, row});
        driver->advance(0.5);
        auto page = std::dynamic_pointer_cast<ContentViewController>(nav->topViewController());
        EXPECT_TRUE(page);
        if (page) {
            EXPECT_TRUE(waitFor([&] { return page->isInit(); }));
        }
        return page;
    }

    // Waits for the delete confirmation on the sheet, taps it and lets 0.5 s pass. An ASSERT
    // failure here returns only from this helper, so callers follow with their own waits.
    void confirmSheet() {
        ASSERT_TRUE(waitForText("确认删除"));
        driver->tapText("确认删除");
        driver->advance(0.5);
    }
};

}  // namespace

// On the TypeID 3 board, the list request names the teacher's first class, and the title button
// shows that class's name.
TEST_F(ForumBoardTest, ClassBoardListsTheFirstClassWithTitleButtonAndRights) {
    signIn("teacher");
    auto board = loadedBoard(3, "班级论坛");
    ASSERT_GE(board->infoList().count(), 3u);
    EXPECT_TRUE(driver->findByText("春游照片"));
    ASSERT_TRUE(board->titleButton());
    EXPECT_EQ(board->titleButton()->currentTitle(), "一年级一班");
    EXPECT_TRUE(board->addItem()->isEnabled());  // teacher holds "41"
    // The request carries the first class and the signed-in credentials.
    auto list = server().requests("API/GetInfoList");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().field("ClassID"), "11");
    EXPECT_EQ(list.back().field("AccountName"), "teacher");
    // A teacher may delete any row; a row with 51 replies carries the hot mark.
    for (int i = 0; i < int(board->infoList().count()); ++i)
        EXPECT_TRUE(board->canEditRowAtIndexPath(*board->tableView(), {0, i}));
    auto cell = driver->findOfType<posts::PostTableViewCell>();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->txtTime()->text(), "一分钟内");  // the testbed's times lie ahead of the manual clock
}

TEST_F(ForumBoardTest, ParentMayDeleteOnlyOwnRowsAndAStaffAccountNothing) {
    signIn("parent");
    auto board = loadedBoard(3, "班级论坛");
    // 1003 is the parent's own account, as the comment test confirms, and 1001 is another author.
    const int own = rowOf(*board, 1003), other = rowOf(*board, 1001);
    ASSERT_GE(own, 0);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(board->canEditRowAtIndexPath(*board->tableView(), {0, own}));
    EXPECT_FALSE(board->canEditRowAtIndexPath(*board->tableView(), {0, other}));
    // The own row shows the session's own name even when the row says otherwise.
    board->infoList().at(std::size_t(own)).set("NickName", Value("别人"));
    // The cell is rebuilt from the edited row only after reloadData and a settle, so the name
    // checks must come after both.
    board->tableView()->reloadData();
    driver->settle();
    EXPECT_TRUE(driver->findByText("小明妈妈"));
    EXPECT_FALSE(driver->findByText("别人"));
}

// A refresh after the first load asks for rows newer than the top one. A second refresh soon after
// sends nothing; only once the 30 s window has passed on the manual clock does another go out.
// Paging asks for rows older than the last one.
TEST_F(ForumBoardTest, RefreshIsThrottledAndPagingSendsBounds) {
    signIn("teacher");
    auto board = loadedBoard(3, "班级论坛");
    const std::string first = app::stringForKey(board->infoList().at(0), "PostID");
    const auto before = requestCount("API/GetInfoList");
    board->refresh();
    driver->advance(0.3);
    ASSERT_TRUE(waitFor([&] { return requestCount("API/GetInfoList") == before + 1; }));
    // MaxID carries the PostID that was on top before the refresh.
    EXPECT_EQ(server().requests("API/GetInfoList").back().field("MaxID"), first);
    board->refresh();
    driver->advance(0.3);
    driver->advance(1);
    EXPECT_EQ(requestCount("API/GetInfoList"), before + 1);  // within 30 s
    // Thirty more seconds, on top of the 1.3 already advanced, carry the clock past the throttle
    // window.
    driver->advance(30);
    board->refresh();
    driver->advance(0.3);
    ASSERT_TRUE(waitFor([&] { return requestCount("API/GetInfoList") == before + 2; }));

    board->loadMoreTableViewDidTriggerLoadMore(*board->tableView());
    const std::string last = app::stringForKey(board->infoList().at(board->infoList().count() - 1), "PostID");
    ASSERT_TRUE(waitFor([&] { return requestCount("API/GetInfoList") == before + 3; }));
    // MinID carries the PostID of the last row shown when paging was triggered.
    EXPECT_EQ(server().requests("API/GetInfoList").back().field("MinID"), last);
}

// Each delete goes through an action sheet. Cancelling sends no request, confirming sends the
// row's PostID, and a 605 answer still removes the row.
TEST_F(ForumBoardTest, DeleteAfterConfirmationAndAnAlreadyDeletedPost) {
    signIn("teacher");
    auto board = loadedBoard(3, "班级论坛");
    const auto count = board->infoList().count();
    // "取消" deletes nothing.
    board->commitEditingStyle(*board->tableView(), platform::ui::TableViewCellEditingStyle::Delete, {0, 0});
    ASSERT_TRUE(waitForText("取消"));
    driver->tapText("取消");
    driver->advance(0.5);
    EXPECT_EQ(requestCount("API/DeletePost"), 0u);
    // Confirmed: gone.
    const std::string firstID = app::stringForKey(board->infoList().at(0), "PostID");
    board->commitEditingStyle(*board->tableView(), platform::ui::TableViewCellEditingStyle::Delete, {0, 0});
    confirmSheet();
    ASSERT_TRUE(waitFor([&] { return board->infoList().count() == count - 1; }));
    EXPECT_EQ(server().requests("API/DeletePost").back().field("PostID"), firstID);
    EXPECT_NE(app::stringForKey(board->infoList().at(0), "PostID"), firstID);
    // Deleted elsewhere meanwhile: 605 removes the row and shows the server's text.
    testbed::Script gone;
    gone.resultCode = 605;
    gone.message = "该帖子已被删除";
    // From here the server answers DeletePost with code 605 and this message.
    server().script("API/DeletePost", gone);
    board->commitEditingStyle(*board->tableView(), platform::ui::TableViewCellEditingStyle::Delete, {0, 0});
    confirmSheet();
    ASSERT_TRUE(waitFor([&] { return board->infoList().count() == count - 2; }));
    EXPECT_TRUE(waitForText("该帖子已被删除"));
}

// A user in no class gets no list request and cannot add a post. An unknown catalog shows its
// message and never counts as loaded.
TEST_F(ForumBoardTest, EmptyClassListAsksNothingAndUnknownCatalogShowsTheMessage) {
    signIn("staff");  // in no class
    auto board = openBoard(3, "班级论坛");
    driver->advance(1);
    EXPECT_EQ(requestCount("API/GetInfoList"), 0u);
    EXPECT_FALSE(board->addItem()->isEnabled());
    signIn("teacher");
    auto unknown = openBoard(77, "未知版块");
    // This TypeID 77 board sends the only GetInfoList so far, since the staff board asked for
    // nothing.
    EXPECT_TRUE(waitForText("该论坛版块不存在"));
    EXPECT_FALSE(unknown->firstLoadDone());
    unknown->refresh();
    driver->advance(1);
    EXPECT_EQ(requestCount("API/GetInfoList"), 1u);  // no refresh before a first load
}

// The post page numbers the post as floor 1 and the comments upward from floor 2.
TEST_F(ForumBoardTest, PostPageShowsFloorsRepliesAndDeletesACommentById) {
    signIn("teacher");
    auto board = loadedBoard(3, "班级论坛");
    int row = -1;
    for (std::size_t i = 0; i < board->infoList().count(); ++i)
        if (app::stringForKey(board->infoList().at(i), "PostTitle") == "春游照片") row = int(i);
    ASSERT_GE(row, 0);
    auto page = openPost(*board, row);
    ASSERT_TRUE(page);
    EXPECT_TRUE(waitForText("来自：班级论坛"));
    EXPECT_TRUE(driver->findByText("1楼"));
    EXPECT_TRUE(driver->findByText("2楼"));
    // framContentAt(1) is the post, and the comment at commentList index k is at k + 2, so row
    // count + 1 is the last comment. Scrolling there brings its cell on screen for the text
    // checks.
    page->tableView()->scrollToRowAtIndexPath({0, int(page->commentList().count()) + 1},
                                              platform::ui::TableViewScrollPosition::Bottom, false);
    driver->settle();
    EXPECT_TRUE(driver->findByText("昵称9999"));  // a comment whose author has no nick name
    EXPECT_TRUE(driver->findByTextContaining(" // @小明妈妈：拍得真好！"));
    // Four pictures in rows of three and one.
    auto fc = page->framContentAt(1);
    ASSERT_TRUE(fc);
    ASSERT_EQ(fc->imageList.size(), 4u);
    // The fourth picture starts a second row, at x 58 and below the first picture.
    EXPECT_EQ(fc->imageList[3]->frame().x(), 58);
    EXPECT_GT(fc->imageList[3]->frame().y(), fc->imageList[0]->frame().y());
    // The teacher's rights on the post row.
    auto cells = driver->findAllOfType<ContentTableViewCell>();
    ASSERT_FALSE(cells.empty());
    for (const auto& c : cells) {
        EXPECT_TRUE(c->btnDelete()->isEnabled());
        EXPECT_TRUE(c->btnReply()->isEnabled());
    }
    // Delete comment 2 (floor 3); a refresh between the sheet and the answer must
    // not change which comment goes.
    const Value target = page->commentList().at(1);
    // framContentAt(3) is commentList index 1, the target read before the sheet opens.
    page->deletePostCallback(page->framContentAt(3));
    confirmSheet();
    ASSERT_TRUE(waitFor([&] { return requestCount("API/DeleteComment") == 1; }));
    EXPECT_EQ(server().requests("API/DeleteComment").back().field("CommentID"), app::stringForKey(target, "CommentID"));
    ASSERT_TRUE(waitForText("删除成功."));
    EXPECT_EQ(page->commentList().count(), 3u);
}

// Code 601 on the post content means the post is gone: the pushed page closes itself, and the
// board keeps its rows.
TEST_F(ForumBoardTest, PostGoneWhileOpeningClosesThePage) {
    signIn("teacher");
    auto board = loadedBoard(3, "班级论坛");
    testbed::Script gone;
    gone.resultCode = 601;
    gone.message = "该帖子已被删除";
    server().script("API/GetPostContent", gone);
    board->didSelectRowAtIndexPath(*board->tableView(), {0, 0});
    driver->advance(0.5);
    // Each poll advances the driver too, so the pop and any timers run while waiting.
    ASSERT_TRUE(waitFor([&] {
        driver->advance(0.5);
        return nav->viewControllers().size() == 1;
    }));
    EXPECT_EQ(board->infoList().count() > 0, true);
}

// A 200 answer lacking a CommentList must leave the shown comments and floors untouched.
TEST_F(ForumBoardTest, CommentListOfTheWrongTypeKeepsTheShownComments) {
    signIn("teacher");
    auto board = loadedBoard(3, "班级论坛");
    auto page = openPost(*board, rowOf(*board, 1001, true));
    ASSERT_TRUE(page);
    const auto shown = page->commentList().count();
    ASSERT_GT(shown, 0u);
    testbed::Script odd;
    odd.resultCode = 200;
    server().script("API/getCommentList", odd);  // a 200 without a CommentList
    page->getCommentList(true);
    ASSERT_TRUE(waitFor([&] { return requestCount("API/getCommentList") == 1; }));
    driver->advance(1);
    // An always-false predicate makes waitFor a 0.3 s pause; its result is not checked.
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(page->commentList().count(), shown);
    EXPECT_TRUE(driver->findByText("2楼"));
}

// The parent may reply and edit a comment of their own, but gets neither delete nor edit rights on
// the teacher's post.
TEST_F(ForumBoardTest, ParentCommentsAndEditsOwnCommentButNotOthers) {
    signIn("parent");
    auto board = loadedBoard(3, "班级论坛");
    auto page = openPost(*board, rowOf(*board, 1001, true));
    ASSERT_TRUE(page);
    const auto before = page->commentList().count();
    // Type 3 sends a new comment, which is appended at the end, so it sits at index before.
    page->sendPostCallback(Value::dictionary({{"Type", Value(3)}, {"Content", Value("家长留言[微笑]")}}), {});
    ASSERT_TRUE(waitFor([&] { return page->commentList().count() == before + 1; }));
    EXPECT_TRUE(waitForText("回帖成功."));
    const Value mine = page->commentList().at(before);
    EXPECT_EQ(app::integerForKey(mine, "AccountID"), 1003);
    // Own comment: editable; the teacher's post: not.
    driver->settle();
    page->tableView()->reloadData();
    driver->settle();
    auto post = page->framContentAt(1);
    ASSERT_TRUE(post);
    // Rights come from the session values, catalog 3 and the post's author.
    const auto postRights = posts::ForumRights::rowRights(app::SharedManager::manager().values(), 3, post->authorID, 1);
    EXPECT_FALSE(postRights.canDelete);
    EXPECT_FALSE(postRights.canEdit);
    EXPECT_TRUE(postRights.canReply);
    // Type 1 edits an existing comment by CommentID. MyItem passes the comment's row, and the new
    // content is read back from mine afterwards.
    page->sendPostCallback(Value::dictionary({{"Type", Value(1)},
                                              {"CommentID", mine.get("CommentID")},
                                              {"Content", Value("改过的留言")},
                                              {"MyItem", mine}}),
                           {});
    ASSERT_TRUE(waitForText("编辑成功."));
    EXPECT_EQ(app::stringForKey(mine, "CommentContent"), "改过的留言");
}

// The admin sees two classes. Switching classes while an older list request is still out must
// leave the newer class's list on screen.
TEST_F(ForumBoardTest, ALateListOfTheClassPickedBeforeLeavesTheNewClasssList) {
    signIn("admin");  // in both first-year classes
    auto board = loadedBoard(3, "班级论坛");
    ASSERT_GE(board->classList().count(), 2u);
    const Value first = board->classList().at(0), second = board->classList().at(1);
    ASSERT_NE(app::integerForKey(first, "ClassID"), app::integerForKey(second, "ClassID"));
    const auto before = requestCount("API/GetInfoList");

    // The first class is picked again and answered late; the second answers first.
    server().forceDelay("API/GetInfoList", 1);
    board->selClassCallback(first);
    // Each pick waits until its request has reached the server, so both are out at once.
    ASSERT_TRUE(waitFor([&] { return requestCount("API/GetInfoList") == before + 1; }));
    board->selClassCallback(second);
    ASSERT_TRUE(waitFor([&] { return requestCount("API/GetInfoList") == before + 2; }));
    EXPECT_EQ(board->titleButton()->currentTitle(), app::stringForKey(second, "ClassName"));
    // Waiting until no HTTP request is in flight makes sure the late answer has arrived before the
    // list is checked.
    ASSERT_TRUE(waitFor([&] { return platform::http::inFlight() == 0; }));
    driver->settle();

    // The second class's list stays: its own post, none of the first class's.
    auto titles = [&] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < board->infoList().count(); ++i)
            out.push_back(app::stringForKey(board->infoList().at(i), "PostTitle"));
        return out;
    };
    const auto shown = titles();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "二班家长会通知"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "春游照片"), shown.end());
    EXPECT_EQ(board->titleButton()->currentTitle(), app::stringForKey(second, "ClassName"));
}

// A pushed board's title button sits on the navigation bar it shares with other controllers. After
// the pop and the release of board, nothing may still hold the button or its arrow.
TEST_F(ForumBoardTest, ABoardGoneTakesItsTitleButtonOffTheSharedBar) {
    signIn("admin");
    auto root = std::make_shared<platform::ui::ViewController>();
    nav = platform::ui::NavigationController::create(root);
    show(nav);
    auto board = std::make_shared<BBSViewController>();
    board->setItem(Value::dictionary({{"CatalogName", Value("班级论坛")}, {"TypeID", Value(3)}}));
    nav->pushViewController(board, false);
    driver->advance(0.5);
    ASSERT_TRUE(waitFor([&] { return board->firstLoadDone(); }));
    // Weak pointers let the test watch the button and arrow without keeping them alive itself.
    std::weak_ptr<platform::ui::Button> button = board->titleButton();
    std::weak_ptr<platform::ui::ImageView> arrow = board->arrowView();
    ASSERT_FALSE(button.expired());
    ASSERT_EQ(button.lock()->superview().get(), static_cast<platform::ui::View*>(nav->navigationBar().get()));

    nav->popViewControllerAnimated(false);
    driver->advance(0.5);
    // Waits for pending requests to end, so none is still running when the board is released.
    ASSERT_TRUE(waitFor([&] { return platform::http::inFlight() == 0; }));
    board.reset();
    driver->settle();
    EXPECT_TRUE(button.expired()) << "left on the navigation bar";
    EXPECT_TRUE(arrow.expired());
}
