/*
 * Checks DateUtils' display forms for date-time texts against a manual clock fixed on a Thursday
 * afternoon in Shanghai. The detail form chooses today, yesterday, day-before, month-day or
 * year-month-day wording by calendar day. The list form names weekdays for the past week and drops
 * the time unless asked, and the today form shows only times of the current day. Further cases
 * parse and format dates, move the clock to just after midnight or into summer-time zones, and
 * format durations.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/CommonHelper.h"
#include "core/DateUtils.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"

namespace {

using app::DateUtils;
using platform::Date;
using platform::Value;

// 2016-03-10 15:00:00 in Asia/Shanghai, a Thursday.
constexpr double kNow = 1457593200;
// What the detail and list forms answer for a missing, null, empty or non-text value.
const std::string kZero = "0000-00-00 00:00";

// One row: an input value (text, number, null or absent) and the display expected for it.
struct Case {
    Value text;
    std::string shown;
};

class DateUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Asia/Shanghai", 1);
        platform::text::refreshTimeZone();
        // Every display choice is made relative to this clock, so the expected texts hold only for
        // this moment and zone.
        platform::ManualClock::install(Date{kNow});
    }
    void TearDown() override { platform::ManualClock::uninstall(); }
};

TEST_F(DateUtilsTest, DetailForm) {
    // Tomorrow's 09:30 is not today and falls back to month-day. Seconds are optional. Text that
    // does not parse, like "2016-03", comes back unchanged, while a number gives kZero.
    const Case cases[] = {
        {"2016-03-10 08:05:00", "08:05"},
        {"2016-03-11 09:30:00", "03-11 09:30"},
        {"2016-03-09 23:59:59", "昨天 23:59"},
        {"2016-03-08 07:00:00", "前天 07:00"},
        {"2016-03-07 07:00:00", "03-07 07:00"},
        {"2016-01-02 10:20:30", "01-02 10:20"},
        {"2015-12-31 10:20:30", "15-12-31 10:20"},
        {"2016-03-10 08:05", "08:05"},
        {Value(), kZero},
        {Value::null(), kZero},
        {"", kZero},
        {12, kZero},
        {"2016-03", "2016-03"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateUtils::dateDisplayWithDateTimeString(c.text), c.shown) << c.text.description();
}

TEST_F(DateUtilsTest, ListForm) {
    // The list form drops the time and names the weekday as far back as six days (the 4th, a
    // Friday). At seven days, the 3rd, it switches to month-day. A time on the next day shows just
    // its time.
    const Case cases[] = {
        {"2016-03-10 08:05:00", "08:05"},
        {"2016-03-11 09:30:00", "09:30"},
        {"2016-03-09 23:59:59", "昨天"},
        {"2016-03-08 07:00:00", "星期二"},
        {"2016-03-06 07:00:00", "星期日"},
        {"2016-03-04 09:00:00", "星期五"},
        {"2016-03-03 09:00:00", "03-03"},
        {"2016-01-02 10:20:30", "01-02"},
        {"2015-12-31 10:20:30", "15-12-31"},
        {Value(), kZero},
        {Value::null(), kZero},
        {"", kZero},
        {"2016-03", "2016-03"},
        {"not a time at all", "not a time at all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateUtils::dateDisplayWithDateTimeStringForList(c.text), c.shown) << c.text.description();
}

TEST_F(DateUtilsTest, ListFormWithTime) {
    // The true flag appends the time to the yesterday and weekday wordings; the other forms are
    // unchanged.
    const Case cases[] = {
        {"2016-03-10 08:05:00", "08:05"},
        {"2016-03-11 09:30:00", "09:30"},
        {"2016-03-09 23:59:59", "昨天 23:59"},
        {"2016-03-08 07:00:00", "星期二 07:00"},
        {"2016-03-03 09:00:00", "03-03 09:00"},
        {"2015-12-31 10:20:30", "15-12-31 10:20"},
        {Value::null(), kZero},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateUtils::dateDisplayWithDateTimeStringForList(c.text, true), c.shown) << c.text.description();
}

TEST_F(DateUtilsTest, TodayForm) {
    // Only times on the current calendar day are shown. Text without a time, and absent or empty
    // input, give the empty text.
    const Case cases[] = {
        {"2016-03-10 08:05:00", "08:05"},
        {"2016-03-10 23:59:59", "23:59"},
        {"2016-03-09 23:59:59", ""},
        {"2016-03-11 00:00:00", ""},
        {"2016-03-10", ""},
        {Value(), ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateUtils::todayDisplayWithDateTimeString(c.text), c.shown) << c.text.description();
}

TEST_F(DateUtilsTest, DateFormsGoThroughTheirText) {
    auto date = DateUtils::dateWithDateTimeString("2016-03-09 23:59:59");
    ASSERT_TRUE(date);
    // 2016-03-09 23:59:59 is one second before the 10th's midnight, which is 15 hours before the
    // fixed moment.
    EXPECT_EQ(date->seconds, kNow - 15 * 3600 - 1);
    EXPECT_EQ(DateUtils::dateStringWithDate(date), "2016-03-09 23:59:59");
    EXPECT_EQ(DateUtils::dateWithDateString("2016-03-10")->seconds, kNow - 15 * 3600);
    // The date-time parser requires the time; dateWithDateString takes the date alone and gives
    // local midnight.
    EXPECT_FALSE(DateUtils::dateWithDateTimeString("2016-03-10"));
    EXPECT_FALSE(DateUtils::dateWithDateString(Value::null()));

    EXPECT_EQ(DateUtils::dateDisplayWithDate(*date), "昨天 23:59");
    // app::display gives the same text as dateDisplayWithDate.
    EXPECT_EQ(app::display(*date), "昨天 23:59");
    EXPECT_EQ(DateUtils::dateDisplayWithDateForList(*date), "昨天");
    EXPECT_EQ(DateUtils::dateDisplayWithDateForList(*date, true), "昨天 23:59");
    // kNow - 60 is 14:59 on the same day, so it shows.
    EXPECT_EQ(DateUtils::todayDisplayWithDate(Date{kNow - 60}), "14:59");
    EXPECT_EQ(DateUtils::todayDisplayWithDate(*date), "");
    EXPECT_EQ(DateUtils::dateDisplayWithDate(std::nullopt), kZero);
    EXPECT_EQ(DateUtils::dateDisplayWithDateForList(std::nullopt), kZero);
    EXPECT_EQ(DateUtils::todayDisplayWithDate(std::nullopt), "");
}

TEST_F(DateUtilsTest, JustAfterMidnightYesterdayIsOneSecondAgo) {
    // The two texts are two seconds apart but on different calendar days. The earlier one is still
    // yesterday, and midnight itself counts as today.
    platform::ManualClock::install(Date{kNow - 15 * 3600 + 1});  // 2016-03-10 00:00:01
    EXPECT_EQ(DateUtils::dateDisplayWithDateTimeString("2016-03-09 23:59:59"), "昨天 23:59");
    EXPECT_EQ(DateUtils::dateDisplayWithDateTimeStringForList("2016-03-09 23:59:59"), "昨天");
    EXPECT_EQ(DateUtils::dateDisplayWithDateTimeStringForList("2016-03-10 00:00:00"), "00:00");
}

// Days count by the calendar where summer time makes them 23 or 25 hours long
// (and where it begins at midnight, the day has no 00:00).
TEST_F(DateUtilsTest, DaysAroundSummerTime) {
    struct ZoneCase {
        const char* zone;
        const char* now;
        const char* text;
        const char* detail;
        const char* list;
    };
    // Each row parses its now text in its zone and installs it, so the expectations follow
    // calendar days in that zone. The 12th seen from the 14th is the day before in detail form and
    // Saturday in the list. Seen from the 19th, seven days back, it falls to month-day.
    const ZoneCase cases[] = {
        {"America/Sao_Paulo", "2016-10-17 10:00:00", "2016-10-16 10:00:00", "昨天 10:00", "昨天"},
        {"America/New_York", "2016-03-14 12:00:00", "2016-03-13 08:00:00", "昨天 08:00", "昨天"},
        {"America/New_York", "2016-03-14 12:00:00", "2016-03-12 08:00:00", "前天 08:00", "星期六"},
        {"America/New_York", "2016-03-19 12:00:00", "2016-03-12 09:00:00", "03-12 09:00", "03-12"},
        {"Europe/London", "2016-10-31 00:30:00", "2016-10-30 23:00:00", "昨天 23:00", "昨天"},
    };
    for (const ZoneCase& c : cases) {
        ::setenv("TZ", c.zone, 1);
        platform::text::refreshTimeZone();
        // Parsing after the zone switch makes this now local to the row's zone.
        const auto now = DateUtils::dateWithDateTimeString(c.now);
        ASSERT_TRUE(now) << c.zone << " " << c.now;
        platform::ManualClock::install(*now);
        EXPECT_EQ(DateUtils::dateDisplayWithDateTimeString(c.text), c.detail) << c.zone << " " << c.text;
        EXPECT_EQ(DateUtils::dateDisplayWithDateTimeStringForList(c.text), c.list) << c.zone << " " << c.text;
        // The forum's form names the same days.
        EXPECT_EQ(app::CommonHelper::formatDateTime(c.text), c.detail) << c.zone << " " << c.text;
    }
    ::setenv("TZ", "Asia/Shanghai", 1);
    // Puts back the fixture's zone, because the TZ change stays in the process environment after
    // this test.
    platform::text::refreshTimeZone();
}

TEST_F(DateUtilsTest, Durations) {
    // Durations round to the nearest second with halves up: 59.6 gives 1:00 and 3599.5 gives
    // 1:00:00. Hours appear only from an hour on and are never folded into days (90000 is
    // 25:00:00), and negatives clamp to 0:00.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},         {90, "1:30"},  {3725, "1:02:05"}, {59.6, "1:00"},      {59.4, "0:59"},
        {3599.5, "1:00:00"}, {0.5, "0:01"}, {599, "9:59"},     {90000, "25:00:00"}, {-5, "0:00"},
    };
    for (auto [seconds, shown] : cases) EXPECT_EQ(app::timeDescriptionOfTimeInterval(seconds), shown) << seconds;

    // 3725 = 3600 + 2*60 + 5.
    auto c = app::componetsWithTimeInterval(3725);
    EXPECT_EQ(c.hour, 1);
    EXPECT_EQ(c.minute, 2);
    EXPECT_EQ(c.second, 5);
}

}  // namespace
