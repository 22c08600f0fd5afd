/*
 * Unit tests of the live broadcast bookkeeping, with no server involved. LiveLists keeps a master
 * list of records merged from pages and a cursor for the next page request. It also splits that
 * list into running and recorded lists, judged against a given time. The tests build records as
 * dictionaries holding only LiveID and optional begin and end strings, merge and split them, and
 * read the lists back as ID vectors. A manual clock pinned to a fixed local time makes every begin
 * and end comparison repeatable.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "live/LiveLists.h"
#include "live/LiveMenu.h"
#include "live/LiveRecord.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"

namespace {

using live::LiveLists;
using platform::Value;

// Empty begin or end strings leave the key out entirely, which is how the split tests express a
// missing begin or end.
Value record(std::uint64_t id, const char* begin = "", const char* end = "") {
    Value r = Value::dictionary();
    r.set("LiveID", Value(id));
    if (*begin) r.set("BeginTime", Value(begin));
    if (*end) r.set("EndTime", Value(end));
    return r;
}

Value page(std::initializer_list<std::uint64_t> ids) {
    Value list = Value::array();
    for (auto id : ids) list.append(record(id));
    return list;
}

std::vector<std::uint64_t> ids(const Value& list) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < list.count(); ++i) out.push_back(live::liveID(list.at(i)));
    return out;
}

class LiveListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Asia/Shanghai", 1);
        // The zone is set in the environment and then reloaded, so dateFromString reads the fixed
        // strings below as Shanghai local time whatever zone the machine runs in.
        platform::text::refreshTimeZone();
        now_ = *app::CommonHelper::dateFromString("2026-12-13 10:00:00");
        // From here the wall clock reads now_ until advanced or uninstalled in TearDown, so
        // split(now_) and Clock::wallNow agree.
        clock_ = platform::ManualClock::install(now_);
    }
    void TearDown() override { platform::ManualClock::uninstall(); }

    platform::Date now_;
    std::shared_ptr<platform::ManualClock> clock_;
};

TEST_F(LiveListsTest, PagesMergeOnTopOrAppendedAndDropIdsAlreadyPresent) {
    struct Case {
        std::vector<std::uint64_t> list;
        std::vector<std::uint64_t> reply;
        bool newer;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {{}, {4, 3}, true, {4, 3}},
        {{}, {4, 3}, false, {4, 3}},
        {{2, 1}, {4, 3}, true, {4, 3, 2, 1}},
        {{4, 3}, {2, 1}, false, {4, 3, 2, 1}},
        {{2, 1}, {}, true, {2, 1}},
        // Overlapping pages: records already held are left out.
        {{3, 2, 1}, {4, 3, 2}, true, {4, 3, 2, 1}},
        {{3, 2}, {2, 1, 1}, false, {3, 2, 1}},
    };
    // Each case starts from a fresh LiveLists loaded by a newer-merge of the initial IDs, then
    // merges the reply in the given direction. Newer places the reply on top and older appends it.
    // IDs already held are skipped, including repeats inside the reply itself, as in the last
    // case.
    for (const auto& c : cases) {
        LiveLists lists;
        Value initial = Value::array();
        for (auto id : c.list) initial.append(record(id));
        lists.mergePage(initial, true);
        Value reply = Value::array();
        for (auto id : c.reply) reply.append(record(id));
        lists.mergePage(reply, c.newer);
        EXPECT_EQ(ids(lists.liveList()), c.expected);
    }
}

TEST_F(LiveListsTest, CursorOfAnEmptyListIsMaxIDZeroEitherWay) {
    LiveLists lists;
    EXPECT_EQ(lists.cursor(false), (std::pair<std::string, std::uint64_t>{"MaxID", 0}));
    // The largest 64-bit ID checks that the cursor value passes through unchanged. With records
    // held, a newer request pages from the first record's ID as MaxID and an older one from the
    // last record's ID as MinID.
    lists.mergePage(page({18446744073709551615ull, 7}), true);
    EXPECT_EQ(lists.cursor(true), (std::pair<std::string, std::uint64_t>{"MaxID", 18446744073709551615ull}));
    EXPECT_EQ(lists.cursor(false), (std::pair<std::string, std::uint64_t>{"MinID", 7}));
}

// Strings, a lone dictionary, an array without records and null all leave the held list untouched.
TEST_F(LiveListsTest, WrongTypesInAPageChangeNothing) {
    LiveLists lists;
    lists.mergePage(page({2}), true);
    for (const char* text : {R"("x")", R"({"LiveID":5})", R"([1,"a",null])", "null"})
        lists.mergePage(platform::json::parse(text), true);
    EXPECT_EQ(ids(lists.liveList()), (std::vector<std::uint64_t>{2}));
}

TEST_F(LiveListsTest, SplitByTheClockAndSort) {
    struct Row {
        std::uint64_t id;
        const char* begin;
        const char* end;
        bool bLive, bStart;
    } rows[] = {
        {1, "2026-12-13 09:00:00", "2026-12-13 10:00:00", true, true},   // ends now: still current
        {2, "2026-12-13 11:00:00", "2026-12-13 12:00:00", true, false},  // starts later
        {3, "2026-12-12 08:00:00", "2026-12-12 09:00:00", false, false},
        {4, "2026-12-13 08:00:00", "2026-12-13 09:59:59", false, false},  // ended a second ago
        {5, "2026-12-13 08:30:00", "", true, true},                       // no end: current
        {6, "", "2026-12-13 18:00:00", true, true},                       // no begin: started
    };
    LiveLists lists;
    Value all = Value::array();
    for (const auto& r : rows) all.append(record(r.id, r.begin, r.end));
    lists.mergePage(all, true);
    // split(now_) writes bLive and bStart into each record and rebuilds realTimeList and
    // recordList. liveList keeps its merge order, so index i still matches rows[i].
    lists.split(now_);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].id);
        Value r = lists.liveList().at(i);
        EXPECT_EQ(app::boolForKey(r, "bLive"), rows[i].bLive);
        // bStart is checked only on running records; recorded ones are not required to carry it.
        if (rows[i].bLive) {
            EXPECT_EQ(app::boolForKey(r, "bStart"), rows[i].bStart);
        }
    }
    // Earliest start first (an unreadable start counts as 0); latest end first.
    EXPECT_EQ(ids(lists.realTimeList()), (std::vector<std::uint64_t>{6, 5, 1, 2}));
    // Record 4 ended at 09:59:59 today, later than record 3's end yesterday, so 4 comes first.
    EXPECT_EQ(ids(lists.recordList()), (std::vector<std::uint64_t>{4, 3}));
    EXPECT_EQ(lists.count(), 6u);
    // itemAt counts through realTimeList and then recordList. The four running records take
    // indexes 0 to 3, so index 3 is record 2 and index 4 is the first recorded one, record 4.
    EXPECT_EQ(live::liveID(lists.itemAt(3)), 2u);
    EXPECT_EQ(live::liveID(lists.itemAt(4)), 4u);
    // Records are shared, not copied.
    EXPECT_TRUE(lists.itemAt(0).isIdentical(lists.liveList().at(5)));

    // Once the end has passed, the next split makes it recorded.
    clock_->advance(1);
    // One second on, record 1's 10:00:00 end lies in the past. It becomes recorded and, having the
    // latest end, sorts ahead of 4 and 3.
    lists.split(platform::Clock::wallNow());
    EXPECT_EQ(ids(lists.recordList()), (std::vector<std::uint64_t>{1, 4, 3}));
}

TEST_F(LiveListsTest, DetailsReplaceEditsMergeDropsRemove) {
    LiveLists lists;
    lists.mergePage(page({3, 2, 1}), true);
    lists.split(now_);
    Value fresh = record(2, "2026-12-13 09:00:00", "2026-12-13 09:30:00");
    fresh.set("Title", Value("新"));
    // The details record replaces the held record with the same LiveID as that very object, and
    // the list is re-split at the given time. Its 09:30 end makes it the only recorded entry.
    EXPECT_TRUE(lists.replaceWithDetails(fresh, now_));
    EXPECT_TRUE(lists.liveList().at(1).isIdentical(fresh));
    EXPECT_EQ(ids(lists.recordList()), (std::vector<std::uint64_t>{2}));
    // An ID the list does not hold is refused and not added.
    EXPECT_FALSE(lists.replaceWithDetails(record(9), now_));
    EXPECT_EQ(lists.liveList().count(), 3u);

    Value edited = Value::dictionary({{"LiveID", Value(3)}, {"Title", Value("改")}});
    // mergeEdited copies the edited fields into the held record instead of replacing it, so the
    // bLive flag from the earlier split survives alongside the new title.
    EXPECT_TRUE(lists.mergeEdited(edited));
    EXPECT_EQ(app::stringForKey(lists.liveList().at(0), "Title"), "改");
    EXPECT_TRUE(app::boolForKey(lists.liveList().at(0), "bLive"));  // kept

    // Dropping goes by LiveID, both from the master list and from the split list the record sits
    // in.
    lists.drop(fresh);
    EXPECT_EQ(ids(lists.liveList()), (std::vector<std::uint64_t>{3, 1}));
    EXPECT_EQ(lists.recordList().count(), 0u);
}

TEST_F(LiveListsTest, EarlyEndWritesTenSecondsAgoWithoutResplit) {
    LiveLists lists;
    lists.mergePage(page({1}), true);
    lists.split(now_);
    // completeEarly stamps an end ten seconds before the given time, turning 10:00:00 into
    // 09:59:50. It does not re-split, so the record stays running until the next split.
    LiveLists::completeEarly(lists.liveList().at(0), now_);
    EXPECT_EQ(app::stringForKey(lists.liveList().at(0), "EndTime"), "2026-12-13 09:59:50");
    EXPECT_EQ(lists.realTimeList().count(), 1u);
    lists.split(now_);
    EXPECT_EQ(lists.recordList().count(), 1u);
}

TEST(LiveRecord, CountsNeverGoBelowZero) {
    Value r = Value::dictionary({{"PraiseCount", Value(0)}, {"FavoriteCount", Value("2")}});
    // Unpraising at zero stays at zero. A favourite count stored as the text 2 is read as a number
    // and raised to 3.
    live::applyPraise(r, false);
    EXPECT_EQ(app::integerForKey(r, "PraiseCount"), 0);
    live::applyFavorite(r, true);
    EXPECT_EQ(app::integerForKey(r, "FavoriteCount"), 3);
    EXPECT_TRUE(app::boolForKey(r, "IsFavorite"));
}

TEST(LiveMenu, RowsFollowTheOptionBits) {
    auto titles = [](std::uint64_t options) {
        std::vector<std::string> out;
        for (const auto& row : live::liveMenuRows(options)) out.push_back(row.title);
        return out;
    };
    // Each expected list follows the menu's fixed row order: option 8 yields a single row, and 24
    // adds the last row after it.
    EXPECT_EQ(titles(8), (std::vector<std::string>{"立即收藏"}));
    EXPECT_EQ(titles(31), (std::vector<std::string>{"加标签", "显示标签", "显示评论", "立即收藏", "分享"}));
    EXPECT_EQ(titles(24), (std::vector<std::string>{"立即收藏", "分享"}));
    struct Case {
        bool running, manages;
        std::uint64_t options;
        double height;
    } cases[] = {{true, false, 8, 57}, {true, true, 24, 101}, {false, false, 15, 189}, {false, true, 31, 233}};
    for (const auto& c : cases) {
        // Running and managing pick the option set. The expected heights step by 44 per row: 57
        // for the one row of option 8, 101 for the two rows of 24.
        EXPECT_EQ(live::livePageMenuOptions(c.running, c.manages), c.options);
        EXPECT_EQ(live::liveMenuHeight(c.options), c.height);
    }
}

TEST(LiveMenu, MarksKeepTheirOrderAndBars) {
    Value points = Value::array();
    auto mark = [](int id, int time) {
        return Value::dictionary({{"LiveFavoritePointID", Value(id)}, {"Time", Value(time)}});
    };
    for (auto [id, time] : {std::pair{1, 5000}, {2, 1000}, {3, 5000}, {4, 9000}, {5, 0}})
        live::insertFavoritePoint(points, mark(id, time));
    std::vector<std::int64_t> order;
    for (std::size_t i = 0; i < points.count(); ++i)
        order.push_back(app::integerForKey(points.at(i), "LiveFavoritePointID"));
    // Marks sort by Time ascending and a tie keeps arrival order. Marks 1 and 3, both at 5000,
    // stay 1 before 3, and the mark at 0 goes first.
    EXPECT_EQ(order, (std::vector<std::int64_t>{5, 2, 1, 3, 4}));
    // Seconds become whole milliseconds by truncation: 1.9999 s is 1999.9 ms, kept as 1999 and not
    // rounded to 2000.
    EXPECT_EQ(live::favoritePointTime(1.9999), 1999u);
    EXPECT_EQ(live::favoritePointBarWidth(180, 90, 320), 150);
    // A zero in either of the first two arguments gives a bar of width 0.
    EXPECT_EQ(live::favoritePointBarWidth(0, 90, 320), 0);
    EXPECT_EQ(live::favoritePointBarWidth(180, 0, 320), 0);
    // IDs are joined with commas in list order, and a numeric string counts like a number; an
    // empty list gives an empty string.
    EXPECT_EQ(live::extractClassIDList(platform::json::parse(R"([{"UserGroupID":12},{"UserGroupID":"15"},
                                                                  {"UserGroupID":20}])")),
              "12,15,20");
    EXPECT_EQ(live::extractClassIDList(Value::array()), "");
}

}  // namespace
