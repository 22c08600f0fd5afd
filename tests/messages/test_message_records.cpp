/*
 * Tests for the helpers that keep post lists, notices and private-message entries, all held as
 * platform::Value arrays of dictionaries. Paging reads anchor ids from a list's ends, and merging
 * a page adds its records to the list itself rather than copying them. That sharing lets one count
 * toggle show through every list holding the same post. The remaining tests check per-record
 * rules: media icons and marks, key copying after an edit, a class group's last post and
 * most-posts mark, which notices reach the latest list, and how a chat message becomes a private
 * entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/Message.h"
#include "core/NSDictionaryHelper.h"
#include "messages/MessageRecords.h"
#include "messages/PostPaging.h"
#include "messages/PostRecord.h"
#include "platform/foundation/Json.h"

namespace {

using namespace messages;
using platform::Value;

// Parses literal JSON into a Value so each case can state its records inline.
Value json(const char* text) { return platform::json::parse(text); }

// Reads each entry's PostID in list order, so a whole list can be compared with one vector.
std::vector<std::uint64_t> ids(const Value& list) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < list.count(); ++i) out.push_back(postID(list.at(i)));
    return out;
}

// Builds records holding only a PostID, in the given order; posts({50, 40}) yields
// [{"PostID":50},{"PostID":40}].
Value posts(std::initializer_list<std::uint64_t> postIDs) {
    Value list = Value::array();
    for (auto id : postIDs) list.append(Value::dictionary({{"PostID", Value(id)}}));
    return list;
}

// Posts and reviews use opposite keys for the same move. A refresh of posts asks above the first
// id (MaxID 90) while reviews ask MinID 90, and load-more swaps both at the last id (70). An empty
// list gives MaxID 0 either way.
TEST(PostPaging, AnchorsOfPostsAndReviewsRunOppositeWays) {
    struct Case {
        std::vector<std::uint64_t> list;
        PageKind kind;
        PageAnchor post, review;
    } cases[] = {
        {{}, PageKind::Refresh, {"MaxID", 0}, {"MaxID", 0}},
        {{}, PageKind::LoadMore, {"MaxID", 0}, {"MaxID", 0}},
        {{90, 80, 70}, PageKind::Refresh, {"MaxID", 90}, {"MinID", 90}},
        {{90, 80, 70}, PageKind::LoadMore, {"MinID", 70}, {"MaxID", 70}},
        // Ids are 64-bit unsigned all the way to the request.
        {{18446744073709551615ull},
         PageKind::Refresh,
         {"MaxID", 18446744073709551615ull},
         {"MinID", 18446744073709551615ull}},
    };
    for (const auto& c : cases) {
        Value list = Value::array();
        for (auto id : c.list) list.append(Value::dictionary({{"PostID", Value(id)}}));
        // Anchors compare as key and id together, so a right id under the wrong key fails.
        EXPECT_EQ(postPageAnchor(list, c.kind), c.post);
        EXPECT_EQ(reviewPageAnchor(list, c.kind), c.review);
    }
}

TEST(PostPaging, PagesMergeOnTopOrAtTheBottomInReplyOrder) {
    Value list = posts({50, 40});
    Value top = posts({70, 60});
    // Refresh puts the page before the existing records and returns the list object itself, not a
    // new array.
    Value merged = mergePostPage(list, top, PageKind::Refresh);
    EXPECT_TRUE(merged.isIdentical(list));
    EXPECT_EQ(ids(list), (std::vector<std::uint64_t>{70, 60, 50, 40}));
    // Records are shared, not copied: a change through the page shows in the list.
    top.at(0).set("Title", Value("new"));
    EXPECT_EQ(app::stringForKey(list.at(0), "Title"), "new");

    // Load-more appends after the last record, keeping the page's order.
    mergePostPage(list, posts({30, 20}), PageKind::LoadMore);
    EXPECT_EQ(ids(list), (std::vector<std::uint64_t>{70, 60, 50, 40, 30, 20}));
    // A load-more that repeats a post keeps the duplicate.
    mergePostPage(list, posts({20, 10}), PageKind::LoadMore);
    EXPECT_EQ(ids(list), (std::vector<std::uint64_t>{70, 60, 50, 40, 30, 20, 20, 10}));
    // Finding by identity takes the first match.
    EXPECT_EQ(indexOfPost(list, 20), 5u);
    EXPECT_FALSE(indexOfPost(list, 99));
}

TEST(PostPaging, EmptyPagesChangeNothingAndTheFirstPageBecomesTheList) {
    Value list = posts({5});
    // An empty array, an absent Value and a non-array string all leave the list as it was and
    // return it.
    EXPECT_TRUE(mergePostPage(list, Value::array(), PageKind::Refresh).isIdentical(list));
    EXPECT_TRUE(mergePostPage(list, Value(), PageKind::LoadMore).isIdentical(list));
    EXPECT_TRUE(mergePostPage(list, Value("x"), PageKind::LoadMore).isIdentical(list));
    EXPECT_EQ(ids(list), (std::vector<std::uint64_t>{5}));

    Value reply = json(R"({"Posts":[{"PostID":3},{"PostID":2}]})");
    Value page = reply.get("Posts");
    // With nothing to merge into, the page object itself becomes the list.
    Value first = mergePostPage(Value::array(), page, PageKind::LoadMore);
    EXPECT_TRUE(first.isIdentical(page));
    // A list merged with itself doubles, without reading freed storage.
    mergePostPage(first, first, PageKind::Refresh);
    EXPECT_EQ(ids(first), (std::vector<std::uint64_t>{3, 2, 3, 2}));
}

TEST(PostRecord, LikeAndFavouriteCountsChangeInPlaceAndNeverGoBelowZero) {
    // One post record is placed in two arrays, standing for the latest list and a class list; each
    // toggle changes it in place, so both see it.
    Value post = json(R"({"PostID":1,"IsPraise":false,"PraiseCount":2,"IsFavorite":true,"FavoriteCount":0})");
    Value latest = Value::array({post});
    Value classList = Value::array({post});
    applyPraiseToggled(post);
    EXPECT_TRUE(app::boolForKey(latest.at(0), "IsPraise"));
    EXPECT_EQ(app::integerForKey(classList.at(0), "PraiseCount"), 3);
    // A second toggle undoes the first: PraiseCount goes 2, 3, 2.
    applyPraiseToggled(post);
    EXPECT_EQ(app::integerForKey(post, "PraiseCount"), 2);
    // Favourite was set with a count of 0; unsetting it would give -1, so the count is held at 0.
    applyFavoriteToggled(post);  // server count 0 while flagged: stays 0
    EXPECT_FALSE(app::boolForKey(post, "IsFavorite"));
    EXPECT_EQ(app::integerForKey(post, "FavoriteCount"), 0);
    // PublicShareCount starts absent, read as 0, and each share adds one, giving 2.
    applyPublicShare(post);
    applyPublicShare(post);
    EXPECT_EQ(app::integerForKey(latest.at(0), "PublicShareCount"), 2);
}

TEST(PostRecord, MarksAndIcons) {
    struct Case {
        const char* json;
        PostMediaIcon icon;
        bool hot, praise, favourite;
    } cases[] = {
        {R"({})", PostMediaIcon::None, false, false, false},
        {R"({"ImageCount":3,"ReviewCount":4})", PostMediaIcon::Pictures, false, false, false},
        {R"({"ImageCount":2,"VideoInfo":"v.mp4|1|2","ReviewCount":5})", PostMediaIcon::Video, true, false, false},
        {R"({"PraiseCount":1,"FavoriteCount":"2","VideoInfo":null})", PostMediaIcon::None, false, true, true},
    };
    for (const auto& c : cases) {
        Value post = json(c.json);
        SCOPED_TRACE(c.json);
        EXPECT_EQ(postMediaIcon(post), c.icon);
        EXPECT_EQ(postIsHot(post), c.hot);
        EXPECT_EQ(postShowsPraiseMark(post), c.praise);
        EXPECT_EQ(postShowsFavoriteMark(post), c.favourite);
    }
}

TEST(PostRecord, EditAndUpdateNotificationCopyTheirKeys) {
    Value post = json(R"({"PostID":7,"Title":"old","VideoInfo":"v|1","IsReaded":true,"ReviewCount":1})");
    Value edited = json(R"({"PostID":7,"Title":"new","Content":"c","ImageCount":1,"Images":[{"PostImageID":3}],
                           "ReviewCount":4,"PraiseCount":2,"FavoriteCount":1,"ViewCount":9,"UserGroups":[]})");
    // The edited record has no VideoInfo, so the post's is replaced by an empty string rather than
    // removed. IsReaded stays, since the edit does not carry it, and Images is left as a
    // changeable array.
    applyEditedPost(post, edited);
    EXPECT_EQ(app::stringForKey(post, "Title"), "new");
    EXPECT_EQ(app::stringForKey(post, "VideoInfo"), "");
    EXPECT_TRUE(post.get("VideoInfo").isString());
    EXPECT_EQ(app::integerForKey(post, "ViewCount"), 9);
    EXPECT_TRUE(app::boolForKey(post, "IsReaded"));
    EXPECT_TRUE(post.get("Images").isChangeable());

    Value other = json(R"({"PostID":7,"Title":"x","ReviewCount":1,"Content":"kept"})");
    // An update notification copies only some keys: Title and ReviewCount arrive, but Content
    // stays "kept" although the source has "c".
    applyUpdateNotification(other, post);
    EXPECT_EQ(app::stringForKey(other, "Title"), "new");
    EXPECT_EQ(app::integerForKey(other, "ReviewCount"), 4);
    EXPECT_EQ(app::stringForKey(other, "Content"), "kept");
}

TEST(UserGroupRecord, LastPostAndTheOneClassWithMostPosts) {
    Value groups = json(R"([
        {"UserGroupID":1,"PostCount":0,"Post":{"PostID":4}},
        {"UserGroupID":2,"PostCount":6,"Post":{}},
        {"UserGroupID":3,"PostCount":6,"Post":{"PostID":9}},
        {"UserGroupID":4,"PostCount":2}])");
    // A group counts as having a post only with a nonzero PostCount and a Post record that has
    // content.
    EXPECT_FALSE(userGroupHasPost(groups.at(0)));  // no posts, even with keys
    EXPECT_FALSE(userGroupHasPost(groups.at(1)));  // an empty record
    EXPECT_EQ(postID(userGroupLastPost(groups.at(2))), 9u);
    EXPECT_TRUE(userGroupLastPost(groups.at(3)).isAbsent());
    // Groups 2 and 3 tie at 6 posts, and only the first of them is marked. When every count is 0,
    // no group is marked.
    markMaxPostCount(groups);
    std::vector<bool> marks;
    for (std::size_t i = 0; i < groups.count(); ++i) marks.push_back(app::boolForKey(groups.at(i), "HasMaxPostCount"));
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false, false}));

    Value none = json(R"([{"PostCount":0},{"PostCount":0}])");
    markMaxPostCount(none);
    EXPECT_FALSE(app::boolForKey(none.at(0), "HasMaxPostCount"));
    EXPECT_FALSE(app::boolForKey(none.at(1), "HasMaxPostCount"));
}

TEST(CheckingRecord, TheLatestListTakesTheFirstOfEachOfThreeKinds) {
    Value notices = json(R"([
        {"UserCheckID":1,"UserCheckTypeID":4},
        {"UserCheckID":2,"UserCheckTypeID":3},
        {"UserCheckID":3,"UserCheckTypeID":1},
        {"UserCheckID":4,"UserCheckTypeID":3},
        {"UserCheckID":5,"UserCheckTypeID":2}])");
    // The first notice of each of kinds 1, 2 and 3 is taken in list order, giving ids 2, 3 and 5.
    // Kind 4 and the second kind-3 notice are skipped and keep no checking mark in the full list.
    Value shown = latestCheckings(notices);
    std::vector<std::uint64_t> shownIDs;
    for (std::size_t i = 0; i < shown.count(); ++i) {
        shownIDs.push_back(app::unsignedLongLongForKey(shown.at(i), "UserCheckID"));
        EXPECT_TRUE(isCheckingMessage(shown.at(i)));
    }
    EXPECT_EQ(shownIDs, (std::vector<std::uint64_t>{2, 3, 5}));
    EXPECT_EQ(notices.count(), 5u);  // kind 4 stays in the full list
    EXPECT_FALSE(isCheckingMessage(notices.at(0)));
    EXPECT_FALSE(isCheckingMessage(notices.at(3)));
}

TEST(PrivateMsgEntry, BuiltFromTheNewestMessage) {
    chat::Message received;
    received.setMessageID(18446744073709551000ull);
    received.setFrom(1);
    received.setUserID(12);
    received.setTargetID(3);
    received.setType(2);
    received.setTimeString("2016-03-10 15:00:00");
    // A received message gives the sender (UserID 12) as partner and counts as unread. The id near
    // the 64-bit top survives exactly, and a missing content still yields a Title key holding an
    // empty string, so the "x" default is never used.
    Value entry = makePrivateMsgEntry(received, 3);
    EXPECT_TRUE(isPrivateMsgEntry(entry));
    EXPECT_EQ(app::unsignedLongLongForKey(entry, "MessageID"), 18446744073709551000ull);
    EXPECT_EQ(app::stringForKey(entry, "Title", "x"), "x");  // no content: an empty text
    EXPECT_TRUE(entry.get("Title").isString());
    EXPECT_EQ(app::unsignedLongLongForKey(entry, "DisplayUserID"), 12u);
    EXPECT_FALSE(app::boolForKey(entry, "IsReaded"));
    EXPECT_EQ(app::stringForKey(entry, "CreationDate"), "2016-03-10 15:00:00");

    chat::Message sent;
    sent.setFrom(0);
    sent.setUserID(3);
    sent.setTargetID(12);
    sent.setContent("你好");
    // An own message (From 0) names the receiver as partner, counts as read and takes its content
    // as the Title.
    Value own = makePrivateMsgEntry(sent, 3);
    EXPECT_EQ(app::unsignedLongLongForKey(own, "DisplayUserID"), 12u);
    EXPECT_TRUE(app::boolForKey(own, "IsReaded"));
    EXPECT_EQ(app::stringForKey(own, "Title"), "你好");
}

TEST(PrivateMsgEntry, ThePartnerIsTheOtherSideWhateverTheMessageSaysOfItself) {
    // While a broadcast room is open the chat takes every message as received
    // (from 1), the signed-in user's own ones included.
    struct Case {
        const char* what;
        int from;
        std::uint64_t userID, targetID, me;
        std::uint64_t partner;
        bool own;
    } cases[] = {
        {"received", 1, 12, 3, 3, 12, false},
        {"own", 0, 3, 12, 3, 12, true},
        {"own, taken as received", 1, 3, 12, 3, 12, true},
        {"no signed-in id: its own word", 1, 12, 3, 0, 12, false},
    };
    // The partner is always the side that is not the signed-in user. A message marked as received
    // whose UserID equals the user's id is treated as own. With no signed-in id (0), the message's
    // From flag decides, so UserID 12 is the partner.
    for (const auto& c : cases) {
        chat::Message m;
        m.setFrom(c.from);
        m.setUserID(c.userID);
        m.setTargetID(c.targetID);
        EXPECT_EQ(privatePartnerID(m, c.me), c.partner) << c.what;
        const Value entry = makePrivateMsgEntry(m, c.me);
        EXPECT_EQ(app::unsignedLongLongForKey(entry, "DisplayUserID"), c.partner) << c.what;
        EXPECT_EQ(app::unsignedLongLongForKey(entry, "From"), c.own ? 0u : 1u) << c.what;
        EXPECT_EQ(app::boolForKey(entry, "IsReaded"), c.own) << c.what;
    }
}

}  // namespace
