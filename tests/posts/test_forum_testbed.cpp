// The testbed's forum as the app reaches it: the board's pages, the post with its
// comments, and the rights the server enforces on its own side.

#include <gtest/gtest.h>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "posts/ForumRequests.h"
#include "testbed/ForumEndpoints.h"
#include "testbed/School.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using app::CommonHelper;
using platform::Value;
using posts::ForumRequests;

// Runs against the app server that AppServerTest provides, through the app's own request helpers.
class ForumTestbedTest : public servertest::AppServerTest {
protected:
    // Builds one demo account's credentials; admin has its own password and every other name
    // shares one, with school 1 and class 11.
    static Value session(const char* name) {
        return Value::dictionary({{"ValidationUsername", Value(name)},
                                  {"ValidationPassword", Value(std::string(name) == "admin" ? "admin888" : "123456")},
                                  {"SchoolID", Value(1)},
                                  {"CurClassItem", Value::dictionary({{"ClassID", Value(11)}})}});
    }

    Value get(const std::string& url) {
        // The outcome is shared with the callbacks, so a late reply after a timed-out wait still
        // has somewhere to go.
        auto o = std::make_shared<servertest::Outcome>();
        CommonHelper::getJSON(url, 5, servertest::successInto(o), servertest::failureInto(o));
        // On timeout the expectation fails, and whatever reply the outcome holds is returned.
        EXPECT_TRUE(servertest::waitFor([&] { return o->done(); }));
        return o->reply;
    }

    Value send(const char* endpoint, const Value& sessionValues, Value fields) {
        // Credentials go in first, so a field the caller gives under the same key replaces them.
        Value params = ForumRequests::credentialFields(sessionValues);
        for (const auto& [k, v] : fields.dictionaryRef()->items()) params.set(k, v);
        auto o = std::make_shared<servertest::Outcome>();
        CommonHelper::postData(ForumRequests::sendUrl(endpoint), params, {}, servertest::successInto(o),
                               servertest::failureInto(o));
        EXPECT_TRUE(servertest::waitFor([&] { return o->done(); }));
        return o->reply;
    }

    // ResultCode 200 is success; the tests below also check 403, 601, 605 and 10000.
    static int code(const Value& reply) { return int(app::integerForKey(reply, "ResultCode")); }
};

}  // namespace

TEST_F(ForumTestbedTest, BoardPagesAndPostWithComments) {
    const Value teacher = session("teacher");
    Value list = get(ForumRequests::infoListUrl(teacher, 3));
    ASSERT_EQ(code(list), 200);
    Value items = list.get("Items");
    // At least three rows are needed to compare ordering and to find posts by different owners.
    ASSERT_GE(items.count(), 3u);
    // Newest first, ids past 32 bits.
    const auto first = items.at(0).get("PostID").int64Value();
    // Ids past 2^32 check that the list keeps 64-bit ids whole; each row's id is larger than the
    // next, newest first.
    EXPECT_GT(first, std::int64_t(1) << 32);
    EXPECT_GT(first, items.at(1).get("PostID").int64Value());
    // Nothing newer than the first row; older than the last: the rest.
    EXPECT_EQ(get(ForumRequests::withBound(ForumRequests::infoListUrl(teacher, 3), "MaxID", std::to_string(first)))
                  .get("Items")
                  .count(),
              0u);
    // Unknown catalog type.
    Value unknown = get(ForumRequests::infoListUrl(teacher, 77));
    // An unknown catalog type is refused with a non-200 code and a message that is not empty.
    EXPECT_NE(code(unknown), 200);
    EXPECT_FALSE(app::stringForKey(unknown, "Message").empty());

    std::string withComments;
    // The loop keeps the last row with replies, since each later match overwrites the earlier one.
    for (std::size_t i = 0; i < items.count(); ++i)
        if (app::integerForKey(items.at(i), "ReplyCounts") > 0) withComments = app::stringForKey(items.at(i), "PostID");
    ASSERT_FALSE(withComments.empty());
    Value content = get(ForumRequests::postContentUrl(teacher, withComments));
    ASSERT_EQ(code(content), 200);
    Value full = content.get("PostContent");
    EXPECT_TRUE(full.get("CommentList").isArray());
    EXPECT_FALSE(app::stringForKey(full, "OwnerNickName").empty());
    Value comments = get(ForumRequests::commentListUrl(withComments, app::stringForKey(full, "ReplyCounts"), "", ""));
    // The comment list endpoint returns as many comments as the post's content carried.
    EXPECT_EQ(comments.get("CommentList").count(), full.get("CommentList").count());
}

TEST_F(ForumTestbedTest, ServerEnforcesRightsAndAnswersGonePosts) {
    const Value teacher = session("teacher");
    const Value parent = session("parent");
    Value items = get(ForumRequests::infoListUrl(teacher, 3)).get("Items");
    std::string teachers, parents;
    for (std::size_t i = 0; i < items.count(); ++i) {
        // Account 1001 is taken as the teacher and 1003 as the parent; the first row of each is
        // used.
        const auto owner = app::integerForKey(items.at(i), "OwnerAccountID");
        if (owner == 1001 && teachers.empty()) teachers = app::stringForKey(items.at(i), "PostID");
        if (owner == 1003 && parents.empty()) parents = app::stringForKey(items.at(i), "PostID");
    }
    ASSERT_FALSE(teachers.empty());
    ASSERT_FALSE(parents.empty());

    // A parent may not delete a teacher's post; the post stays.
    EXPECT_EQ(code(get(ForumRequests::deletePostUrl(parent, teachers))), 403);
    EXPECT_EQ(code(get(ForumRequests::postContentUrl(parent, teachers))), 200);
    // A parent comments on it, the teacher deletes that comment; a second parent may not.
    Value sent = send("SendComment", parent,
                      Value::dictionary({{"PostID", Value(teachers)}, {"CommentContent", Value("家长的评论")}}));
    ASSERT_EQ(code(sent), 200);
    Value list = sent.get("CommentList");
    // The reply to SendComment carries the post's comment list, and the new comment is its last
    // entry.
    const std::string commentID = app::stringForKey(list.at(list.count() - 1), "CommentID");
    EXPECT_EQ(code(get(ForumRequests::deleteCommentUrl(session("parent2"), commentID))), 403);
    EXPECT_EQ(code(get(ForumRequests::deleteCommentUrl(teacher, commentID))), 200);
    // Deleting the same comment twice gives 605 the second time, which is the answer for something
    // already gone.
    EXPECT_EQ(code(get(ForumRequests::deleteCommentUrl(teacher, commentID))), 605);
    // A parent deletes their own post; deleted, it is 605 to delete and 601 to read.
    EXPECT_EQ(code(get(ForumRequests::deletePostUrl(parent, parents))), 200);
    EXPECT_EQ(code(get(ForumRequests::deletePostUrl(parent, parents))), 605);
    EXPECT_EQ(code(get(ForumRequests::postContentUrl(parent, parents))), 601);
    // An account without forum rights cannot post; a wrong password signs out.
    Value staff = session("staff");
    // Staff, who hold no forum rights, are refused with 403.
    EXPECT_EQ(code(send("SendPost", staff, Value::dictionary({{"PostTitle", Value("x")}, {"TypeID", Value(2)}}))), 403);
    Value wrong = session("teacher");
    wrong.set("ValidationPassword", Value("nope"));
    // A wrong password is answered with 10000, the sign-out code.
    EXPECT_EQ(code(get(ForumRequests::infoListUrl(wrong, 3))), 10000);
}

TEST(ForumTestbedRights, DemoAccountsPermissions) {
    testbed::Account parent;
    parent.accountName = "parent";
    // Roster type 4 gives the parent code 2 (delete own post in catalog 1) but not code 3 (delete
    // another's).
    parent.rosterTypeId = 4;
    Value p = testbed::forumPermissions(parent);
    EXPECT_EQ(p.get("2").string(), "Y");
    EXPECT_TRUE(p.get("3").isAbsent());
    testbed::Account staff;
    staff.accountName = "staff";
    // Staff are account type 11 with an empty permission set, matching the rights tests' no-rights
    // account.
    EXPECT_EQ(testbed::forumAccountType(staff), 11);
    EXPECT_EQ(testbed::forumPermissions(staff).count(), 0u);
}
