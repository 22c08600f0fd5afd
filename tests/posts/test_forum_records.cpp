// The forum's records, its time texts and its request addresses.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "posts/ForumRecords.h"
#include "posts/ForumRequests.h"

namespace {

using platform::Date;
using platform::Value;
using posts::ForumRecords;
using posts::ForumRequests;

// 2016-03-10 12:00:00 in Shanghai.
constexpr double kNow = 1457582400;

// Pins both the time zone and the clock, so each time text below is measured against kNow, noon in
// the Shanghai zone.
class ForumTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Asia/Shanghai", 1);
        // TZ is set before the refresh so that the refresh picks up the Shanghai zone rather than
        // the one in force before.
        platform::text::refreshTimeZone();
        // Every "now" read inside a test is kNow; TearDown uninstalls the manual clock so it does
        // not outlast the test.
        platform::ManualClock::install(Date{kNow});
    }
    void TearDown() override { platform::ManualClock::uninstall(); }
};

}  // namespace

TEST_F(ForumTimeTest, RowTimeTexts) {
    // Traced against noon: 11:59:01 is 59 s back and 11:31 is 29 min back; 11:01 is 59 min back,
    // so it still falls in the one-hour text; 08:05 is earlier the same day, so it gets the today
    // prefix. The previous day's 23:59 is only 12 h back but shows month-day, as does a date a
    // year earlier. A time in the future (12:30) shows as under a minute. A partial text is
    // returned unchanged, and an empty one stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"2016-03-10 11:59:01", "一分钟内"},
        {"2016-03-10 11:31:00", "半小时内"},
        {"2016-03-10 11:01:00", "1小时内"},
        {"2016-03-10 08:05:00", "今天 08:05"},
        {"2015-03-14 21:30:00", "03-14 21:30"},
        {"2016-03-09 23:59:00", "03-09 23:59"},
        {"2016-03-10 12:30:00", "一分钟内"},
        {"2016-03", "2016-03"},
        {"", ""},
    };
    // Streaming `created` into the failure message names the case that went wrong.
    for (const auto& [created, shown] : cases) EXPECT_EQ(posts::forumRowTime(created), shown) << created;
}

// mergePost returns whether the merge changed anything the board row shows; the reply's keys
// differ from the row's (OwnerHeadID for HeadID, OwnerNickName for NickName, ImageList for
// ExistImage).
TEST(ForumRecords, MergeTellsTheBoardOnlyAboutItsFields) {
    // A fresh post for each case keeps one merge from affecting the next case's answer.
    auto post = [] {
        // The id is past 32 bits, so the final check proves that merges keep it whole.
        return Value::dictionary({{"PostID", Value(std::int64_t(5000000001))},
                                  {"PostTitle", Value("标题")},
                                  {"PostContent", Value("正文")},
                                  {"ReplyCounts", Value(2)},
                                  {"ExistImage", Value(false)},
                                  {"HeadID", Value(7)},
                                  {"HeadPath", Value("/h/7.png")},
                                  {"NickName", Value("王老师")}});
    };
    struct Case {
        const char* what;
        Value reply;
        bool changed;
    };
    // Content is not shown on the board, so changing it reports false. Text "2" equals the number
    // 2, and a null list, video or nick equals none. The head is judged by its id only: the same
    // id with another path reports false.
    const Case cases[] = {
        {"content only", Value::dictionary({{"PostContent", Value("新正文")}}), false},
        {"same title", Value::dictionary({{"PostTitle", Value("标题")}}), false},
        {"new title", Value::dictionary({{"PostTitle", Value("新标题")}}), true},
        {"reply count as text", Value::dictionary({{"ReplyCounts", Value("2")}}), false},
        {"more replies", Value::dictionary({{"ReplyCounts", Value(3)}}), true},
        {"first picture", Value::dictionary({{"ImageList", Value::array({Value::dictionary()})}}), true},
        {"null pictures", Value::dictionary({{"ImageList", Value::null()}}), false},
        {"same head", Value::dictionary({{"OwnerHeadID", Value(7)}, {"OwnerHeadPath", Value("/x.png")}}), false},
        {"new head", Value::dictionary({{"OwnerHeadID", Value(8)}, {"OwnerHeadPath", Value("/h/8.png")}}), true},
        {"null video equals none", Value::dictionary({{"VideoInfo", Value::null()}}), false},
        {"video", Value::dictionary({{"VideoInfo", Value("1;2;3;/t.jpg;5;6;0;/v.mp4")}}), true},
        {"nick", Value::dictionary({{"OwnerNickName", Value("李老师")}}), true},
        {"null nick", Value::dictionary({{"OwnerNickName", Value::null()}}), false},
    };
    for (const auto& c : cases) {
        Value p = post();
        EXPECT_EQ(ForumRecords::mergePost(p, c.reply), c.changed) << c.what;
    }
    // These merges pile onto one post to show what is written back, not only what is reported.
    Value p = post();
    ForumRecords::mergePost(p, Value::dictionary({{"OwnerHeadID", Value(8)}, {"OwnerHeadPath", Value("/h/8.png")}}));
    // The reply's owner head path is copied into the row's own HeadPath key.
    EXPECT_EQ(p.get("HeadPath").string(), "/h/8.png");
    ForumRecords::mergePost(p, Value::dictionary({{"ImageList", Value::array({Value::dictionary()})}}));
    // ExistImage follows ImageList: a non-empty list sets it to true, and an empty list (below)
    // sets it back to false.
    EXPECT_TRUE(p.get("ExistImage").boolValue());
    ForumRecords::mergePost(p, Value::dictionary({{"ImageList", Value::array()}}));
    EXPECT_FALSE(p.get("ExistImage").boolValue());
    EXPECT_EQ(p.get("PostID").int64Value(), 5000000001);
}

// copyNewestPost overwrites the catalog's newest-post keys from the first row; a key the row lacks
// is removed rather than left stale. The catalog's own keys, such as CatalogName, stay.
TEST(ForumRecords, NewestPostKeysFollowTheFirstRow) {
    Value catalog = Value::dictionary({{"CatalogName", Value("班级论坛")},
                                       {"TypeID", Value(3)},
                                       {"PostID", Value(1)},
                                       {"HeadID", Value(9)},
                                       {"NickName", Value("旧")}});
    Value row = Value::dictionary({{"PostID", Value(std::int64_t(5000000009))},
                                   {"PostTitle", Value("新帖")},
                                   {"OwnerAccountID", Value(1003)},
                                   {"CreateTime", Value("2016-03-10 08:00:00")},
                                   {"NickName", Value("小明妈妈")}});
    ForumRecords::copyNewestPost(catalog, row);
    EXPECT_EQ(catalog.get("PostID").int64Value(), 5000000009);
    EXPECT_EQ(catalog.get("NickName").string(), "小明妈妈");
    EXPECT_TRUE(catalog.get("HeadID").isAbsent());  // the row has none
    EXPECT_EQ(catalog.get("CatalogName").string(), "班级论坛");
}

TEST(ForumRequests, AddressesEscapeEveryValueAndKeep64BitIds) {
    // The request addresses take their host and port from this setting; it is unset at the end so
    // other tests do not inherit it.
    platform::settings::set("AppServer", "127.0.0.1:9004");
    // The credentials carry &, = and a space to check escaping. AccountName is ignored: the
    // address's AccountName comes from ValidationUsername.
    const Value session = Value::dictionary({{"ValidationUsername", Value("a&b")},
                                             {"ValidationPassword", Value("p=1 2")},
                                             {"AccountName", Value("stale")},
                                             {"SchoolID", Value(4)},
                                             {"CurClassItem", Value::dictionary({{"ClassID", Value(11)}})}});
    // Catalog type 3 adds both SchoolID and ClassID, type 1 adds only SchoolID, and type 5 adds
    // neither.
    EXPECT_EQ(ForumRequests::infoListUrl(session, 3),
              "http://127.0.0.1:9004/API/GetInfoList?AccountName=a%26b&AccountPassword=p%3D1%202&TypeID=3"
              "&SchoolID=4&ClassID=11");
    EXPECT_EQ(ForumRequests::infoListUrl(session, 1),
              "http://127.0.0.1:9004/API/GetInfoList?AccountName=a%26b&AccountPassword=p%3D1%202&TypeID=1&SchoolID=4");
    EXPECT_EQ(ForumRequests::infoListUrl(session, 5),
              "http://127.0.0.1:9004/API/GetInfoList?AccountName=a%26b&AccountPassword=p%3D1%202&TypeID=5");
    const std::string base = ForumRequests::infoListUrl(session, 5);
    // withBound appends the bound as given, and an empty bound becomes 0.
    EXPECT_EQ(ForumRequests::withBound(base, "MaxID", "5000000001"), base + "&MaxID=5000000001");
    EXPECT_EQ(ForumRequests::withBound(base, "MinID", ""), base + "&MinID=0");
    // idText writes the 64-bit id as full decimal text, with no rounding.
    EXPECT_EQ(
        ForumRequests::deletePostUrl(
            session, ForumRecords::idText(Value::dictionary({{"PostID", Value(std::int64_t(5000000001))}}), "PostID")),
        "http://127.0.0.1:9004/API/DeletePost?AccountName=a%26b&AccountPassword=p%3D1%202&PostID=5000000001");
    // Comment lists carry no credentials; an empty bound name and value add nothing, while a given
    // pair is appended.
    EXPECT_EQ(ForumRequests::commentListUrl("5000000001", "3", "", ""),
              "http://127.0.0.1:9004/API/getCommentList?PostID=5000000001&ReplyCounts=3");
    EXPECT_EQ(ForumRequests::commentListUrl("5000000001", "3", "MinCommentID", "7000000002"),
              "http://127.0.0.1:9004/API/getCommentList?PostID=5000000001&ReplyCounts=3&MinCommentID=7000000002");
    platform::settings::unset("AppServer");
}
