// The latest list's steps alone: notices merged one per kind, the private
// entry replaced and sorted in, duplicates of overlapping pages dropped, the
// private-message rows keyed by partner, and the menu's rows by rights.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/Message.h"
#include "core/NSDictionaryHelper.h"
#include "messages/LatestList.h"
#include "messages/MessageRecords.h"
#include "messages/PostRecord.h"
#include "messages/PrivateMsgList.h"
#include "platform/foundation/Json.h"

namespace {

using namespace messages;
using platform::Value;

Value json(const char* text) { return platform::json::parse(text); }

// One letter per entry: P<id> post, C<id> notice, M<id> private entry.
std::string shape(const Value& list) {
    std::string out;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const Value e = list.at(i);
        if (!out.empty()) out += ' ';
        if (isPrivateMsgEntry(e))
            out += "M" + std::to_string(app::unsignedLongLongForKey(e, "MessageID"));
        else if (isCheckingMessage(e))
            out += "C" + std::to_string(app::unsignedLongLongForKey(e, "UserCheckID"));
        else
            out += "P" + std::to_string(postID(e));
    }
    return out;
}

// The signed-in user of these lists.
constexpr std::uint64_t kMe = 7;

std::shared_ptr<chat::Message> message(std::uint64_t id, std::uint64_t target, const char* time, int from = 1) {
    auto m = std::make_shared<chat::Message>();
    m->setMessageID(id);
    m->setTargetID(target);
    m->setUserID(from ? target : kMe);
    m->setFrom(from);
    m->setCRType(1);
    m->setContent("你好");
    m->setTimeString(time);
    return m;
}

TEST(LatestList, NoticesEnterOnePerKindAndStayWhileStillNewest) {
    const Value list = json(R"([{"PostID":3,"CreationDate":"2026-12-10 08:00:00"}])");
    const Value checkings = json(R"([
        {"UserCheckID":21,"UserCheckTypeID":1,"CreationDate":"2026-12-12 08:00:00"},
        {"UserCheckID":20,"UserCheckTypeID":1,"CreationDate":"2026-12-11 08:00:00"},
        {"UserCheckID":30,"UserCheckTypeID":4,"CreationDate":"2026-12-12 09:00:00"},
        {"UserCheckID":22,"UserCheckTypeID":3,"CreationDate":"2026-12-12 17:00:00"}])");
    auto merge = mergeCheckings(list, checkings);
    EXPECT_TRUE(merge.found && merge.changed);
    EXPECT_EQ(shape(list), "P3 C21 C22");

    // The same reply again: nothing moves.
    merge = mergeCheckings(list, checkings);
    EXPECT_TRUE(merge.found);
    EXPECT_FALSE(merge.changed);
    EXPECT_EQ(shape(list), "P3 C21 C22");

    // A newer notice of kind 1 replaces the shown one; kind 3 stays in place.
    const Value newer = json(R"([{"UserCheckID":23,"UserCheckTypeID":1},{"UserCheckID":22,"UserCheckTypeID":3}])");
    merge = mergeCheckings(list, newer);
    EXPECT_TRUE(merge.changed);
    EXPECT_EQ(shape(list), "P3 C22 C23");

    // Only other kinds: the list is left alone.
    merge = mergeCheckings(list, json(R"([{"UserCheckID":40,"UserCheckTypeID":4}])"));
    EXPECT_FALSE(merge.found);
    EXPECT_EQ(shape(list), "P3 C22 C23");
}

TEST(LatestList, PrivateEntryIsReplacedOnlyByAnotherMessageAndSortedIn) {
    const Value list = json(R"([{"PostID":3,"CreationDate":"2026-12-12 10:00:00"},
                                {"PostID":2,"CreationDate":"2026-12-11 10:00:00"}])");
    Value entry = mergePrivateMessage(list, *message(9000000000ull, 1003, "2026-12-11 12:00:00"), kMe);
    ASSERT_TRUE(entry.isDictionary());
    EXPECT_EQ(app::unsignedLongLongForKey(entry, "MessageID"), 9000000000ull);
    EXPECT_EQ(app::unsignedLongLongForKey(entry, "DisplayUserID"), 1003u);
    EXPECT_EQ(shape(list), "P3 M9000000000 P2");

    // The same newest message again: no change, no sort.
    list.append(json(R"({"PostID":5,"CreationDate":"2026-12-13 10:00:00"})"));
    EXPECT_FALSE(mergePrivateMessage(list, *message(9000000000ull, 1003, "2026-12-11 12:00:00"), kMe).isDictionary());
    EXPECT_EQ(shape(list), "P3 M9000000000 P2 P5");

    // A newer one replaces it; the list is sorted newest first. An own message
    // names the receiver as the partner and counts as read.
    entry = mergePrivateMessage(list, *message(9000000001ull, 1004, "2026-12-14 08:00:00", 0), kMe);
    ASSERT_TRUE(entry.isDictionary());
    EXPECT_EQ(app::unsignedLongLongForKey(entry, "DisplayUserID"), 1004u);
    EXPECT_TRUE(app::boolForKey(entry, "IsReaded"));
    EXPECT_EQ(shape(list), "M9000000001 P5 P3 P2");
}

TEST(LatestList, AnEntryNamedAfterTheWrongPersonIsBuiltAgainInPlace) {
    const Value list = json(R"([{"PostID":3,"CreationDate":"2026-12-12 10:00:00"}])");
    // The user's own message, taken as received: built without knowing who
    // is signed in, its own word makes the user her own partner.
    const auto own = message(9000000002ull, 1003, "2026-12-11 12:00:00", 0);
    own->setFrom(1);
    Value wrong = mergePrivateMessage(list, *own, 0);
    ASSERT_TRUE(wrong.isDictionary());
    EXPECT_EQ(app::unsignedLongLongForKey(wrong, "DisplayUserID"), kMe);
    wrong.set("DisplayName", Value("小明妈妈"));
    wrong.set("HeadURL", Value("/Upload/Head/parent.png"));
    list.append(json(R"({"PostID":1,"CreationDate":"2026-12-01 10:00:00"})"));

    // The same message again: the entry is built again where it stands, the
    // receiver its partner, its name and head to be asked for anew.
    const Value rebuilt = mergePrivateMessage(list, *own, kMe);
    ASSERT_TRUE(rebuilt.isDictionary());
    EXPECT_EQ(app::unsignedLongLongForKey(rebuilt, "DisplayUserID"), 1003u);
    EXPECT_EQ(app::unsignedLongLongForKey(rebuilt, "From"), 0u);
    EXPECT_EQ(app::stringForKey(rebuilt, "DisplayName"), "");
    EXPECT_EQ(app::stringForKey(rebuilt, "HeadURL"), "");
    EXPECT_TRUE(list.at(1).isIdentical(rebuilt));
    EXPECT_EQ(shape(list), "P3 M9000000002 P1");
    // And then left alone.
    EXPECT_FALSE(mergePrivateMessage(list, *own, kMe).isDictionary());
}

TEST(LatestList, OverlappingPagesNeverRepeatAPost) {
    const Value list = json(R"([{"PostID":9},{"PostID":8},{"IsCheckingMessage":true,"UserCheckID":8}])");
    const Value page = json(R"([{"PostID":10},{"PostID":9},{"PostID":10},{"PostID":7},null])");
    EXPECT_EQ(shape(pageWithoutDuplicates(list, page)), "P10 P7");
}

TEST(LatestList, PostsAreFoundByIdNotByNoticesOfTheSameNumber) {
    const Value list = json(R"([{"IsCheckingMessage":true,"UserCheckID":5},{"PostID":5,"Title":"a"},{"PostID":5}])");
    EXPECT_TRUE(replaceFirstPost(list, json(R"({"PostID":5,"Title":"b"})")));
    EXPECT_EQ(app::stringForKey(list.at(1), "Title"), "b");
    EXPECT_TRUE(removeFirstPost(list, 5));
    EXPECT_EQ(shape(list), "C5 P5");
    EXPECT_FALSE(removeFirstPost(list, 6));
}

TEST(LatestList, NoticeTitles) {
    EXPECT_EQ(titleForChecking(1, "小明"), "小明到校了");
    EXPECT_EQ(titleForChecking(2, "小明"), "小明晨检通过");
    EXPECT_EQ(titleForChecking(3, "小明"), "小明已离校");
    EXPECT_EQ(titleForChecking(4, "小明"), "");
}

TEST(MessageTabMenu, RowsAndHeightFollowTheRights) {
    struct Case {
        const char* permissions;
        std::uint64_t options;
        double height;
    } cases[] = {
        {R"([])", 2, 57},
        {R"(["监控视频"])", 10, 101},
        {R"(["发帖"])", 7, 145},
        {R"(["发帖","直播","监控视频"])", 15, 189},
        // Rights in another shape (the forum's dictionary) grant no row of their own.
        {R"({"发帖":1})", 2, 57},
        {R"(null)", 2, 57},
    };
    for (const auto& c : cases) {
        const auto options = menuOptionsForPermissions(json(c.permissions));
        EXPECT_EQ(options, c.options) << c.permissions;
        EXPECT_EQ(menuHeight(options), c.height) << c.permissions;
    }
}

TEST(PrivateMsgRows, OneRowPerPartnerWithItsHighestMessage) {
    MessageRows rows;
    replaceMaxMsgIDItem(rows, message(5, 1003, "t"));
    replaceMaxMsgIDItem(rows, message(9, 1004, "t"));
    replaceMaxMsgIDItem(rows, message(7, 1003, "t"));  // higher: takes the row in place
    replaceMaxMsgIDItem(rows, message(6, 1004, "t"));  // lower: ignored
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->messageID(), 7u);
    EXPECT_EQ(rows[1]->messageID(), 9u);

    // A new message moves its partner's row to the top; a new partner gets one.
    updateMaxMessage(rows, message(10, 1004, "t"));
    updateMaxMessage(rows, message(11, 1005, "t"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->targetID(), 1005u);
    EXPECT_EQ(rows[1]->messageID(), 10u);
    EXPECT_EQ(rows[2]->targetID(), 1003u);
}

}  // namespace
