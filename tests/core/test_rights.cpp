/*
 * Checks three session helpers: permission lookup by code, class membership against the session's
 * class list, and the countdown text for a broadcast, measured against a manual clock in a pinned
 * time zone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/Helper.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"

namespace {

using app::Helper;
using platform::Value;

TEST(RightsTest, IsEnable) {
    Value session = Value::dictionary(
        {{"Permissions",
          Value::dictionary({{"22", "Y"}, {"24", "y"}, {"25", "N"}, {"26", 1}, {"27", Value::null()}})}});
    // Only the exact text "Y" grants: lowercase y, N, the number 1, null and a missing code all
    // refuse.
    const std::pair<const char*, bool> cases[] = {
        {"22", true}, {"23", false}, {"24", false}, {"25", false}, {"26", false}, {"27", false},
    };
    for (auto [code, granted] : cases) EXPECT_EQ(Helper::isEnable(session, code), granted) << code;

    // A missing or non-dictionary Permissions entry and an absent session refuse as well.
    EXPECT_FALSE(Helper::isEnable(Value::dictionary(), "22"));
    EXPECT_FALSE(Helper::isEnable(Value::dictionary({{"Permissions", Value::array({"22", "Y"})}}), "22"));
    EXPECT_FALSE(Helper::isEnable(Value(), "22"));
}

TEST(RightsTest, IsMyClass) {
    const Value numbers = Value::dictionary({{"ClassIDs", Value::array({3, 5})}});
    const Value texts = Value::dictionary({{"ClassIDs", Value::array({"3", " 5"})}});
    struct Case {
        Value session, classID;
        bool mine;
    };
    // IDs compare as numbers, so "05", 5.0 and 5 all match a stored 5, and text entries such as "
    // 5" match a number; an absent ID, an empty list or a ClassIDs that is not a list never match.
    const Case cases[] = {
        {numbers, "5", true},
        {numbers, 5, true},
        {numbers, 5.0, true},
        {numbers, "05", true},
        {numbers, 4, false},
        {numbers, "4", false},
        {numbers, Value(), false},
        {texts, 5, true},
        {texts, 3u, true},
        {texts, 4, false},
        {Value::dictionary(), 5, false},
        {Value::dictionary({{"ClassIDs", Value::array()}}), 5, false},
        {Value::dictionary({{"ClassIDs", "5"}}), 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Helper::isMyClass(c.session, c.classID), c.mine)
            << c.session.description() << " / " << c.classID.description();
}

class CountdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Asia/Shanghai", 1);
        // TZ is set just before this refresh so begin and end text parse as local times in that
        // zone against the installed clock.
        platform::text::refreshTimeZone();
        // 2016-03-10 15:00:00 in Asia/Shanghai.
        platform::ManualClock::install(platform::Date{1457593200});
    }
    void TearDown() override { platform::ManualClock::uninstall(); }
};

TEST_F(CountdownTest, Table) {
    struct Case {
        const char* begin;
        const char* end;
        const char* shown;
    };
    // With the clock at 15:00:00, a begin under a minute ahead or already passed counts as live;
    // from one minute to under a day, hours and minutes are shown truncated (17:05:59 gives 02 and
    // 05); a full day or more shows whole days, so three and a half give 3. An end at or before
    // now, an empty end or an unparsable pair gives the recording text, and an empty begin counts
    // as started.
    const Case cases[] = {
        {"2016-03-10 15:00:30", "2016-03-10 16:00:00", "直播中..."},
        {"2016-03-10 15:00:59", "2016-03-10 16:00:00", "直播中..."},
        {"2016-03-10 15:01:30", "2016-03-10 16:00:00", "距直播还有00小时01分"},
        {"2016-03-10 17:05:59", "2016-03-10 18:00:00", "距直播还有02小时05分"},
        {"2016-03-11 14:59:59", "2016-03-11 18:00:00", "距直播还有23小时59分"},
        {"2016-03-11 15:00:00", "2016-03-11 18:00:00", "距离直播还有1天"},
        {"2016-03-14 03:00:00", "2016-03-14 05:00:00", "距离直播还有3天"},
        {"2016-03-10 14:00:00", "2016-03-10 16:00:00", "直播中..."},
        {"2016-03-10 15:00:00", "2016-03-10 15:00:01", "直播中..."},
        {"2016-03-10 12:00:00", "2016-03-10 14:00:00", "直播录像"},
        {"2016-03-10 12:00:00", "2016-03-10 15:00:00", "直播录像"},
        {"garbage", "garbage", "直播录像"},
        {"", "2016-03-10 16:00:00", "直播中..."},
        {"2016-03-10 12:00:00", "", "直播录像"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Helper::fromTheRemainingTimeNow(c.begin, c.end), c.shown) << c.begin << " / " << c.end;
}

}  // namespace
