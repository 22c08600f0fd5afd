// The post detail against the testbed: floors and reviews paged oldest first,
// the like written into the record the list holds, a parent's comment with an
// emoji and a picture, the teacher's reply and edit, a review deleted by its
// id after a refresh, the delete rules and their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/NSDictionaryHelper.h"
#include "messages/PostRecord.h"
#include "messages/screens/MessageDetailViewController.h"
#include "messages/screens/ReplyViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/messages/screens/PostScreenFixture.h"
#include "ui/EmojiTextView.h"
#include "ui/ImageActionSheet.h"
#include "ui/PraiseDetailViewController.h"
#include "ui/Share3rdPartViewController.h"
#include "ui/UIImageViewThurmb.h"

namespace {

using messages::MessageDetailCell;
using messages::MessageDetailHeadCell;
using messages::MessageDetailViewController;
using messages::ReplyViewController;
using platform::Value;
namespace pui = platform::ui;

// Each helper builds on the fixture's server, navigation stack and driver. The table's row 0 is
// the head cell and row 1 is the post body. Each review takes a row from 2 on, so row r shows
// messageReviewList().at(r - 2); for example, row 3 is review 1.
class MessageDetailTest : public PostScreenFixture {
protected:
    // The newest posts, as the list that opens the detail holds them.
    Value postList() {
        // MaxID 0 asks for the newest page, as the paging test at the end shows. PullCount 30 is
        // meant to take in every post the tests look up by title.
        Value reply = get("PostList", Value::dictionary({{"PullCount", Value(30)}, {"MaxID", Value(0)}}));
        return reply.get("Posts");
    }
    // A linear scan by exact title that returns the first match, so a duplicate title would give
    // the older-listed record only.
    Value postTitled(const Value& list, const std::string& title) {
        for (std::size_t i = 0; i < list.count(); ++i)
            if (app::stringForKey(list.at(i), "Title") == title) return list.at(i);
        // This is an empty Value, so callers check isDictionary() before opening it.
        return Value();
    }

    // The post is set before the push so the screen loads with it. Finishing transitions and then
    // settling lets the view load and send its first review page before the test looks at rows.
    std::shared_ptr<MessageDetailViewController> open(const Value& post) {
        auto detail = std::make_shared<MessageDetailViewController>();
        detail->setMessage(post);
        detail->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(detail, false);
        controllers->finishTransitions();
        driver->settle();
        return detail;
    }
    // Section 0 holds every row: the head, the body and one row per review.
    int rows(MessageDetailViewController& d) { return d.tableView()->numberOfRowsInSection(0); }
    template <class Cell>
    std::shared_ptr<Cell> cell(MessageDetailViewController& d, int row) {
        // The row is scrolled into view and the driver settles first, so the table has laid the
        // row out and can hand back a cell for it.
        d.tableView()->scrollToRowAtIndexPath({0, row}, pui::TableViewScrollPosition::Top, false);
        driver->settle();
        // The cast gives null when the row holds another cell type, so the callers' ASSERT_TRUE
        // catches a wrong row index.
        return std::dynamic_pointer_cast<Cell>(d.tableView()->cellForRowAtIndexPath({0, row}));
    }
    // Matches any on-screen view whose text equals the given string, HUD texts among them.
    bool hudShows(const std::string& text) { return driver->findByText(text) != nullptr; }
    // Until the screen has taken the reply of every request it made (its
    // review page among them): the server has answered them before what the
    // test does next.
    bool repliesTaken() {
        // Waits until no HTTP request is in flight at all. A test that stops waiting earlier could
        // see a late page reply change rows under it.
        return waitFor([] { return platform::http::inFlight() == 0; });
    }
};

// The tests run as the parent account unless they sign in otherwise, as the comments below on
// whose review is whose bear out.
TEST_F(MessageDetailTest, ShowsFloorsAndLikesIntoTheListsRecord) {
    const Value list = postList();
    const Value post = postTitled(list, "[通知]春游安排");
    ASSERT_TRUE(post.isDictionary());
    auto detail = open(post);
    // Five rows are the head, the body and three reviews of this post.
    ASSERT_TRUE(waitFor([&] { return rows(*detail) == 5; })) << rows(*detail);
    // The first page asked with MaxID 0; reviews come oldest first.
    const auto asked = server().requests("PostReviewList");
    ASSERT_FALSE(asked.empty());
    // Fields arrive as strings, so the first page's MaxID of 0 reads back as "0".
    EXPECT_EQ(asked.front().field("MaxID"), "0");
    EXPECT_EQ(asked.front().field("ParentID"), std::to_string(messages::postID(post)));
    auto first = cell<MessageDetailCell>(*detail, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->floorLabel()->text(), "1楼");
    // Row 1 is the post body, floor 1, with the post's three pictures.
    EXPECT_EQ(first->imageViews().size(), 3u);
    // A parent wrote neither the post nor this review: only the reply button.
    EXPECT_TRUE(first->editButton()->isHidden());
    EXPECT_TRUE(first->deleteButton()->isHidden());
    auto second = cell<MessageDetailCell>(*detail, 2);
    EXPECT_EQ(second->floorLabel()->text(), "2楼");
    // The emoji code stays in the text the view holds; value_or("") makes a missing content fail
    // the comparison instead of throwing.
    EXPECT_EQ(second->contentTextView()->content().value_or(""), "收到，谢谢老师！/鼓掌");
    EXPECT_FALSE(second->editButton()->isHidden());  // the parent's own review
    auto third = cell<MessageDetailCell>(*detail, 3);
    EXPECT_EQ(third->imageViews().size(), 1u);

    // The parent liked it already: a tap takes the like back, in the list's record too.
    ASSERT_TRUE(app::boolForKey(post, "IsPraise"));
    // Taken from the list's own record before the tap, so the later checks compare against the
    // count as it was.
    const auto count = app::integerForKey(post, "PraiseCount");
    auto head = cell<MessageDetailHeadCell>(*detail, 0);
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->praiseButton()->isSelected());
    int updates = 0;
    // Counts the update notifications; the test expects exactly one per like toggle.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        messages::MessageUpdateNotification, [&](const platform::Notification&) { ++updates; });
    driver->tap(*head->praiseButton());
    // Waits on `post`, the very record taken from the list, so this passes only if the screen
    // writes the new state into that record.
    ASSERT_TRUE(waitFor([&] { return !app::boolForKey(post, "IsPraise"); }));
    // Looked up again by title, proving the list itself, not just the local handle, holds count -
    // 1.
    EXPECT_EQ(app::integerForKey(postTitled(list, "[通知]春游安排"), "PraiseCount"), count - 1);
    EXPECT_EQ(updates, 1);
    // Fetched again because the head is configured afresh after the like changes.
    head = cell<MessageDetailHeadCell>(*detail, 0);
    EXPECT_FALSE(head->praiseButton()->isSelected());
    // The second count label carries the like count.
    EXPECT_EQ(head->countLabels()[1]->text(), std::to_string(count - 1));
    // And the server agrees.
    const Value again = postTitled(postList(), "[通知]春游安排");
    EXPECT_FALSE(app::boolForKey(again, "IsPraise"));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MessageDetailTest, ACommentAReplyAnEditAndADeleteAfterARefresh) {
    const Value post = postTitled(postList(), "[作业]语文作业");
    ASSERT_TRUE(post.isDictionary());
    auto detail = open(post);
    // The first page must be answered, and its message given three seconds to go, before the taps.
    // Otherwise the overlay could sit over the rows.
    ASSERT_TRUE(repliesTaken());
    driver->advance(3);
    // Two rows: head and body, no reviews yet.
    EXPECT_EQ(rows(*detail), 2);

    // The parent comments with an emoji and a picture.
    auto body = cell<MessageDetailCell>(*detail, 1);
    driver->tap(*body->reviewButton());
    controllers->finishTransitions();
    auto composer = std::dynamic_pointer_cast<ReplyViewController>(nav->topViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->title(), "评论帖子");
    composer->tvContent()->setText("已完成/微笑");
    // A picture from the sheet goes with the comment.
    composer->didSelectedImagesCallback({platform::media::Image::blank(1600, 1200)});
    composer->sendReply();
    controllers->finishTransitions();
    // The extra output names how many adds and page requests reached the server, plus the screen
    // tree, to show where a timeout stalled.
    ASSERT_TRUE(waitFor([&] { return rows(*detail) == 3; }))
        << server().requests("PostReviewAdd").size() << " " << server().requests("PostReviewList").size()
        << driver->dump();
    // The screen's return refreshes the page too, and that reply may come
    // first: the send's own reply clears the overlay over the rows.
    ASSERT_TRUE(repliesTaken());
    // The comment also raises the post record's ReviewCount from 0 to 1.
    EXPECT_EQ(app::integerForKey(post, "ReviewCount"), 1);
    const auto added = server().requests("PostReviewAdd");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].field("ParentID"), std::to_string(messages::postID(post)));
    EXPECT_EQ(added[0].field("Title"), "Re");
    // The multipart body carries five text fields, then the picture at index 5.
    ASSERT_EQ(added[0].parts.size(), 6u);  // five fields and the picture
    EXPECT_EQ(added[0].parts[5].name, "comment");
    EXPECT_EQ(added[0].parts[5].fileName, "comment.jpg");
    // Row 2, the new comment, is review 0 and shows the one picture sent.
    EXPECT_EQ(cell<MessageDetailCell>(*detail, 2)->imageViews().size(), 1u);

    driver->advance(2);  // the message goes

    // The teacher replies to that comment: still a review of the post.
    signIn("teacher", kTeacher);
    auto comment = cell<MessageDetailCell>(*detail, 2);
    driver->tap(*comment->reviewButton());
    controllers->finishTransitions();
    composer = std::dynamic_pointer_cast<ReplyViewController>(nav->topViewController());
    ASSERT_TRUE(composer);
    // The reply composer opens with a quote of the comment's author, and the test keeps it after
    // its own words.
    EXPECT_TRUE(composer->tvContent()->text().starts_with(" // @"));
    composer->tvContent()->setText("很好" + composer->tvContent()->text());
    composer->sendReply();
    controllers->finishTransitions();
    ASSERT_TRUE(waitFor([&] { return rows(*detail) == 4; }));
    ASSERT_TRUE(repliesTaken());
    // A reply to a comment is still posted with the post's id as its ParentID, not the comment's.
    EXPECT_EQ(server().requests("PostReviewAdd").back().field("ParentID"), std::to_string(messages::postID(post)));
    driver->advance(2);

    // ... and edits the reply.
    auto reply = cell<MessageDetailCell>(*detail, 3);
    // The teacher wrote this reply, so its edit button shows.
    ASSERT_FALSE(reply->editButton()->isHidden());
    driver->tap(*reply->editButton());
    controllers->finishTransitions();
    composer = std::dynamic_pointer_cast<ReplyViewController>(nav->topViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->title(), "编辑评论");
    composer->tvContent()->setText("改过的回复");
    composer->sendReply();
    controllers->finishTransitions();
    ASSERT_TRUE(waitFor([&] { return hudShows("编辑成功"); }));
    // Row 3 is review index 1, so the edit is written into the screen's own list at that index.
    EXPECT_EQ(app::stringForKey(detail->messageReviewList().at(1), "Content"), "改过的回复");
    driver->advance(2);

    // A refresh brings the reviews again; the reply is deleted by its id.
    const std::uint64_t replyId = messages::postID(detail->messageReviewList().at(1));
    detail->refreshMessageReviewList();
    ASSERT_TRUE(repliesTaken());
    driver->advance(2);
    reply = cell<MessageDetailCell>(*detail, 3);
    driver->tap(*reply->deleteButton());
    driver->settle();
    // The delete button raises a confirmation sheet; button index 0 confirms.
    ASSERT_TRUE(detail->sheet());
    detail->clickedDeleteButton(0);
    ASSERT_TRUE(waitFor([&] { return rows(*detail) == 3; }));
    EXPECT_TRUE(hudShows("删除成功."));
    // After the delete, no review in the list carries the removed id.
    EXPECT_FALSE(messages::indexOfPost(detail->messageReviewList(), replyId));
    // Two reviews were added and one removed, so ReviewCount falls back to 1.
    EXPECT_EQ(app::integerForKey(post, "ReviewCount"), 1);
    EXPECT_EQ(server().requests("PostReviewRemove").back().field("PostID"), std::to_string(replyId));
}

TEST_F(MessageDetailTest, ACommentRefusedOnceAnotherAccountIsOnThePhoneIsItsAuthorsDraft) {
    // Drafts are kept across screens, so they are cleared at both ends to keep other tests from
    // seeing this one's draft.
    ReplyViewController::clearDrafts();
    const Value post = postTitled(postList(), "[作业]语文作业");
    ASSERT_TRUE(post.isDictionary());
    auto detail = open(post);
    ASSERT_TRUE(repliesTaken());
    driver->advance(3);
    testbed::Script busy;
    // Result code 300 with a server text. The HUD is expected to show both as "错误码：300 服务器忙".
    busy.resultCode = 300;
    busy.message = "服务器忙";
    // The add request is held unanswered until releaseHeld. This lets the account change while it
    // is still in flight.
    server().forceHold("PostReviewAdd", busy);
    driver->tap(*cell<MessageDetailCell>(*detail, 1)->reviewButton());
    controllers->finishTransitions();
    auto composer = std::dynamic_pointer_cast<ReplyViewController>(nav->topViewController());
    ASSERT_TRUE(composer);
    composer->tvContent()->setText("已完成");
    composer->sendReply();
    controllers->finishTransitions();
    // Only once the request is held is the switch certain to happen before the reply.
    ASSERT_TRUE(waitFor([&] { return server().heldCount() == 1; }));
    signIn("teacher", kTeacher);
    server().releaseHeld();
    ASSERT_TRUE(waitFor([&] { return hudShows("错误码：300 服务器忙"); }));
    // The refused comment's draft is filed under the account that wrote it, so the teacher sees
    // none.
    EXPECT_FALSE(ReplyViewController::hasDraft(ReplyViewController::Comment, post));
    signIn("parent", kParent);
    // Signing back in as the parent brings the draft back for the same post.
    EXPECT_TRUE(ReplyViewController::hasDraft(ReplyViewController::Comment, post));
    ReplyViewController::clearDrafts();
}

TEST_F(MessageDetailTest, AnEditedPostTakesANewVideoUploadedInChunks) {
    signIn("teacher", kTeacher);
    const Value post = postTitled(postList(), "[作业]语文作业");
    auto detail = open(post);
    ASSERT_TRUE(repliesTaken());
    // Signed in as the author, the body row offers an edit of the post itself.
    auto body = cell<MessageDetailCell>(*detail, 1);
    driver->tap(*body->editButton());
    controllers->finishTransitions();
    auto composer = std::dynamic_pointer_cast<ReplyViewController>(nav->topViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->title(), "编辑帖子");
    ui::ImageActionSheetVideoInfo video;
    video.videoPath = sandbox / "clip.mp4";
    // Just over 1 MiB, which the test expects to travel as two chunks: one full MiB and a
    // 5000-byte tail.
    const std::size_t size = 1048576 + 5000;  // two chunks
    EXPECT_TRUE(platform::sandbox::writeFileAtomically(video.videoPath, std::string(size, 'v')));
    video.thumbImage = platform::media::Image::blank(320, 180);
    video.videoDuration = 7;
    // The recorded-video callback is called as the recorder would, with the file, cover and
    // duration filled in.
    composer->didRecordVideoCallback(video);
    composer->sendReply();
    controllers->finishTransitions();
    // On timeout, the output tells whether the upload stalled and which request came last.
    ASSERT_TRUE(waitFor([&] { return !server().requests("PostEdit").empty(); }))
        << server().requests("SendVideo/Upload").size() << " " << server().requests().size() << " "
        << (server().requests().empty() ? "" : server().requests().back().endpoint) << driver->dump();
    const auto chunks = server().requests("SendVideo/Upload");
    // One Init request plus the two chunk requests.
    ASSERT_EQ(chunks.size(), 3u);  // Init and two chunks
    EXPECT_EQ(chunks[0].field("Command"), "Init");
    // The upload is made under the signed-in account name.
    EXPECT_EQ(chunks[0].field("AccountName"), "teacher");
    const std::string sent = server().requests("PostEdit").back().field("VideoInfo");
    // VideoInfo is a ';'-joined record of eight fields. Index 3 holds the server's cover path,
    // index 4 the byte size, and index 7 the uploaded video path.
    const auto fields = platform::strings::split(sent, ';');
    ASSERT_EQ(fields.size(), 8u) << sent;
    EXPECT_TRUE(fields[3].starts_with("/Upload/")) << sent;  // the server's cover
    EXPECT_TRUE(fields[7].starts_with("/Upload/Video/")) << sent;
    EXPECT_EQ(fields[4], std::to_string(size));
    // The post record ends up with the same VideoInfo string the edit sent.
    ASSERT_TRUE(waitFor([&] { return app::stringForKey(post, "VideoInfo") == sent; }));
    // With a video in place, the post's picture count is 0.
    EXPECT_EQ(app::integerForKey(post, "ImageCount"), 0);
}

TEST_F(MessageDetailTest, AVideoEditRetriedAfterAFailedUploadIsUploadedAgain) {
    signIn("teacher", kTeacher);
    const Value post = postTitled(postList(), "[作业]语文作业");
    auto detail = open(post);
    ASSERT_TRUE(repliesTaken());
    // Opens the edit composer from the body row each time, so both attempts start the same way.
    auto editor = [&] {
        auto body = cell<MessageDetailCell>(*detail, 1);
        driver->tap(*body->editButton());
        controllers->finishTransitions();
        return std::dynamic_pointer_cast<ReplyViewController>(nav->topViewController());
    };
    // Only Init requests are counted, so each one marks a fresh upload attempt whatever its chunks
    // did.
    auto inits = [&] {
        std::vector<testbed::ReceivedRequest> out;
        for (const auto& r : server().requests("SendVideo/Upload"))
            if (r.field("Command") == "Init") out.push_back(r);
        return out;
    };
    auto composer = editor();
    ASSERT_TRUE(composer);
    ui::ImageActionSheetVideoInfo video;
    video.videoPath = sandbox / "retry.mp4";
    EXPECT_TRUE(platform::sandbox::writeFileAtomically(video.videoPath, std::string(5000, 'v')));
    video.thumbImage = platform::media::Image::blank(320, 180);
    video.videoDuration = 3;
    composer->didRecordVideoCallback(video);
    // Its one chunk is refused three times: the upload gives up after Init.
    testbed::Script refused;
    refused.resultCode = 500;
    // Three refusals in a row are expected to use up the upload's tries, and the edit is then
    // abandoned.
    refused.times = 3;
    server().script("UploadChunk", refused);
    composer->sendReply();
    controllers->finishTransitions();
    ASSERT_TRUE(waitFor([&] { return hudShows("上传视频失败."); }));
    ASSERT_TRUE(repliesTaken());
    // A failed upload sends no PostEdit at all.
    EXPECT_TRUE(server().requests("PostEdit").empty());
    ASSERT_EQ(inits().size(), 1u);

    // The next edit opens with the video and sends it again, cover and all.
    driver->advance(2);
    composer = editor();
    ASSERT_TRUE(composer);
    // The reopened composer still holds the video as its one attachment button.
    ASSERT_EQ(composer->imageBtnList().size(), 1u);
    composer->sendReply();
    controllers->finishTransitions();
    ASSERT_TRUE(waitFor([&] { return !server().requests("PostEdit").empty(); }));
    // A second Init shows the video was uploaded again instead of the edit reusing the failed
    // attempt.
    ASSERT_EQ(inits().size(), 2u) << "the retry skipped the upload";
    std::size_t cover = 0;
    // Before C++23, the vector returned by inits() in a range-for expression dies before the loop
    // body runs. Naming it keeps the parts it reads alive.
    const auto sentInits = inits();  // kept: the loop reads into it
    for (const auto& part : sentInits.back().parts)
        if (part.name == "file") cover = part.size;
    EXPECT_GT(cover, 0u) << "an empty cover";
    const std::string sent = server().requests("PostEdit").back().field("VideoInfo");
    const auto fields = platform::strings::split(sent, ';');
    ASSERT_EQ(fields.size(), 8u) << sent;
    EXPECT_TRUE(fields[3].starts_with("/Upload/")) << sent;
    EXPECT_TRUE(fields[7].starts_with("/Upload/Video/")) << sent;
    EXPECT_TRUE(waitFor([&] { return hudShows("编辑成功."); }));
}

TEST_F(MessageDetailTest, ShareAndLikersOpenWithThePost) {
    const Value post = postTitled(postList(), "[通知]春游安排");
    auto detail = open(post);
    auto head = cell<MessageDetailHeadCell>(*detail, 0);
    // The share button pushes the share screen with this post.
    driver->tap(*head->shareButton());
    controllers->finishTransitions();
    auto share = std::dynamic_pointer_cast<ui::Share3rdPartViewController>(nav->topViewController());
    ASSERT_TRUE(share);
    // The share screen is popped and the head fetched again before the next tap, so the tap
    // reaches the detail's own head.
    nav->popViewControllerAnimated(false);
    controllers->finishTransitions();
    head = cell<MessageDetailHeadCell>(*detail, 0);
    // This button is expected to push PraiseDetailViewController.
    driver->tap(*head->reportButton());
    controllers->finishTransitions();
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::PraiseDetailViewController>(nav->topViewController()));
}

TEST_F(MessageDetailTest, ADeletedPostAnswers404WithItsMessage) {
    // The post is taken from the parent's list before the teacher signs in; the record stays the
    // same.
    Value post = postTitled(postList(), "[作业]语文作业");
    signIn("teacher", kTeacher);
    auto detail = open(post);
    // The first page is answered before the post goes: its 404 would put the
    // overlay over the row the tap is for.
    ASSERT_TRUE(repliesTaken());
    // Exactly one page request, so no later page can run into the 404.
    ASSERT_EQ(server().requests("PostReviewList").size(), 1u);
    // Deleted meanwhile (another phone): liking it shows the server's code and text.
    ASSERT_EQ(get("PostRemove", Value::dictionary({{"PostID", Value(messages::postID(post))}}))
                  .get("ResultCode")
                  .int64Value(),
              200);
    auto head = cell<MessageDetailHeadCell>(*detail, 0);
    driver->tap(*head->favoriteButton());
    // The HUD shows the server's code and text together.
    ASSERT_TRUE(waitFor([&] { return hudShows("错误码：404 该帖子已被删除"); }));
    // The failed favorite leaves the record's flag unset.
    EXPECT_FALSE(app::boolForKey(post, "IsFavorite"));
}

TEST_F(MessageDetailTest, ThePostsAuthorDeletesItAndTheStackReturnsToItsRoot) {
    signIn("teacher", kTeacher);
    const Value post = postTitled(postList(), "[作业]语文作业");
    auto detail = open(post);
    ASSERT_TRUE(repliesTaken());
    int deleted = 0;
    // Counts only notifications whose object is this very record, not any equal post.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(messages::MessageDeletedNotification,
                                                                           [&](const platform::Notification& n) {
                                                                               if (n.object.isIdentical(post))
                                                                                   ++deleted;
                                                                           });
    auto body = cell<MessageDetailCell>(*detail, 1);
    EXPECT_FALSE(body->editButton()->isHidden());
    driver->tap(*body->deleteButton());
    driver->settle();
    // Sheet index 1 cancels, and no remove request goes out.
    detail->clickedDeleteButton(1);  // cancel: nothing
    EXPECT_TRUE(server().requests("PostRemove").empty());
    detail->clickedDeleteButton(0);
    ASSERT_TRUE(waitFor([&] { return deleted == 1; }));
    controllers->finishTransitions();
    // A confirmed delete pops the whole stack back to the root, with no failure text left on
    // screen.
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_FALSE(driver->findByText("删除失败."));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// The server's pages as the lists page them: posts newest first (MaxID asks for
// newer ones, MinID for older), reviews oldest first (MaxID asks for later ones).
TEST_F(MessageDetailTest, PostsPageNewestFirstAndReviewsOldestFirst) {
    const Value all = postList();
    ASSERT_GE(all.count(), 3u);
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < all.count(); ++i) ids.push_back(messages::postID(all.at(i)));
    // Reading the ids backwards as ascending means the list runs newest first, with ids falling.
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));
    const Value first = get("PostList", Value::dictionary({{"PullCount", Value(2)}, {"MaxID", Value(0)}})).get("Posts");
    ASSERT_EQ(first.count(), 2u);
    EXPECT_EQ(messages::postID(first.at(0)), ids[0]);
    // MinID set to the second post's id asks for posts older than it, so the first of them is
    // ids[2].
    const Value older =
        get("PostList", Value::dictionary({{"PullCount", Value(2)}, {"MinID", Value(messages::postID(first.at(1)))}}))
            .get("Posts");
    ASSERT_GE(older.count(), 1u);
    EXPECT_EQ(messages::postID(older.at(0)), ids[2]);
    const Value newer =
        get("PostList", Value::dictionary({{"PullCount", Value(2)}, {"MaxID", Value(ids[0])}})).get("Posts");
    EXPECT_EQ(newer.count(), 0u);

    const Value post = postTitled(all, "[通知]春游安排");
    const std::uint64_t parent = messages::postID(post);
    const Value reviews =
        get("PostReviewList",
            Value::dictionary({{"ParentID", Value(parent)}, {"PullCount", Value(2)}, {"MaxID", Value(0)}}))
            .get("Posts");
    ASSERT_EQ(reviews.count(), 2u);
    // A review page runs the other way: ids rise from oldest to newest.
    EXPECT_LT(messages::postID(reviews.at(0)), messages::postID(reviews.at(1)));
    const Value later = get("PostReviewList", Value::dictionary({{"ParentID", Value(parent)},
                                                                 {"PullCount", Value(2)},
                                                                 {"MaxID", Value(messages::postID(reviews.at(1)))}}))
                            .get("Posts");
    ASSERT_GE(later.count(), 1u);
    // MaxID set to the last review's id gives the reviews after it.
    EXPECT_GT(messages::postID(later.at(0)), messages::postID(reviews.at(1)));
}

TEST_F(MessageDetailTest, AFailedReviewPageShowsItsTextAndKeepsTheFloors) {
    const Value post = postTitled(postList(), "[通知]春游安排");
    auto detail = open(post);
    ASSERT_TRUE(waitFor([&] { return rows(*detail) == 5; }));
    driver->advance(3);
    // Kept so each case can prove the screen kept the very same list object and not a copy.
    const Value before = detail->messageReviewList();
    struct Case {
        const char* what;
        std::function<void()> force;
        // An empty string marks cases where no particular text is required.
        std::string shown;  // the start of the text shown; "" for none
    } cases[] = {
        {"a refusal", [&] { server().forceResultCode("PostReviewList", 1004, "评论列表暂不可用"); },
         "评论列表暂不可用"},
        {"no Posts", [&] { server().forceBody("PostReviewList", R"({"ResultCode":200})", "application/json"); }, ""},
        {"Posts of the wrong type",
         [&] {
             server().forceBody("PostReviewList", R"({"ResultCode":200,"Posts":{"PostID":1}})", "application/json");
         },
         ""},
        {"a dropped connection", [&] { server().forceDrop("PostReviewList"); }, "很抱歉，请求数据失败。\n错误码："},
    };
    for (const auto& c : cases) {
        const auto asked = server().requests("PostReviewList").size();
        c.force();
        detail->refreshMessageReviewList();
        ASSERT_TRUE(repliesTaken()) << c.what;
        // Each case makes exactly one new page request, so its forced answer is the one the screen
        // took.
        ASSERT_EQ(server().requests("PostReviewList").size(), asked + 1) << c.what;
        // A short advance gives the HUD time to show before its text is read.
        driver->advance(0.2);
        if (!c.shown.empty()) {
            EXPECT_TRUE(waitFor([&] { return detail->hud()->labelText().starts_with(c.shown); }))
                << c.what << ": " << detail->hud()->labelText();
        }
        EXPECT_EQ(rows(*detail), 5) << c.what;
        // Whatever failed, the list object is untouched and the five rows stay.
        EXPECT_TRUE(detail->messageReviewList().isIdentical(before)) << c.what;
        // Three seconds let the message go before the next case forces its answer.
        driver->advance(3);
    }
    // A 10000 signs out, and the floors stay.
    int logouts = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "LoginViewControllerLogoutNotification", [&](const platform::Notification&) { ++logouts; });
    // Result code 10000 is expected to post the logout notification once while the rows stay.
    server().forceResultCode("PostReviewList", 10000, "请重新登录");
    detail->refreshMessageReviewList();
    EXPECT_TRUE(waitFor([&] { return logouts == 1; }));
    EXPECT_EQ(rows(*detail), 5);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace

namespace {

// A review whose ImageCount says more than its Images list holds shows the
// pictures it has, and never reads past them.
TEST(MessageDetailCell, AnImageCountAboveItsListShowsOnlyThePicturesListed) {
    // Each case gives the claimed count, the pictures listed and the views expected, which is the
    // smaller of the first two. For example, 5 claimed with 2 listed shows 2, and 0 claimed with 2
    // listed shows 0.
    const struct {
        int imageCount, listed;
        std::size_t shown;
    } cases[] = {{5, 2, 2}, {1, 0, 0}, {9, 9, 9}, {3, 3, 3}, {0, 2, 0}};
    for (const auto& c : cases) {
        Value images = Value::array();
        for (int i = 0; i < c.listed; ++i)
            images.append(Value::dictionary({{"ThumbURL", Value("/t" + std::to_string(i) + ".jpg")},
                                             {"URL", Value("/p" + std::to_string(i) + ".jpg")},
                                             {"ThumbWidth", Value(120)},
                                             {"ThumbHeight", Value(90)}}));
        // This id lies above the largest signed 64-bit value yet fits an unsigned one.
        const Value review = Value::dictionary({{"PostID", Value(std::uint64_t(18'000'000'000'000'000'001ull))},
                                                {"Content", Value("照片")},
                                                {"ImageCount", Value(c.imageCount)},
                                                {"Images", images},
                                                {"User", Value::dictionary({{"UserID", Value(1003)}})}});
        MessageDetailCell cell;
        cell.setMessage(review, 2);
        EXPECT_EQ(cell.imageViews().size(), c.shown) << c.imageCount << " of " << c.listed;
        // Every case, the empty ones among them, still gets a positive row height.
        EXPECT_GT(MessageDetailCell::cellHeightForMessage(review), 0) << c.imageCount << " of " << c.listed;
    }
}

}  // namespace
