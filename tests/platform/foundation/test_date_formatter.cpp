/*
 * Checks the text module's date handling in the process time zone, Asia/Shanghai. The cases cover
 * shared formatters kept per pattern and locale, strict parsing that accepts only text matching
 * the pattern exactly, Gregorian years whatever the locale, and the calendar components of one
 * date or between two. ScopedTz sets TZ for one block and restores it on leaving, calling
 * refreshTimeZone each time so that formatters follow the change.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/foundation/Text.h"

using platform::Date;
using namespace platform::text;

namespace {

constexpr const char* kDateTime = "yyyy-MM-dd HH:mm:ss";
constexpr const char* kDay = "yyyy-MM-dd";
// 2016-03-10 15:00:00 in Asia/Shanghai (UTC+8).
constexpr double k20160310T1500 = 1457593200;

// The tests run with TZ=Asia/Shanghai; a test that changes TZ puts it back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        // The old value is copied, because the pointer getenv returns may not stay valid once
        // setenv runs.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        refreshTimeZone();
    }
    ~ScopedTz() {
        // If TZ was unset at the start, it is removed again rather than set to empty.
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        refreshTimeZone();
    }

private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(DateFormatter, FollowsTzFromProcessStart) {
    ASSERT_STREQ(std::getenv("TZ"), "Asia/Shanghai") << "run through ctest";
    EXPECT_EQ(timeZoneName(), "Asia/Shanghai");
    // Epoch 0 is midnight UTC, which reads as 08:00 at UTC+8.
    EXPECT_EQ(DateFormatter::shared(kDateTime).format(Date{0}), "1970-01-01 08:00:00");
}

TEST(DateFormatter, FormatAndStrictParseTable) {
    const DateFormatter& full = DateFormatter::shared(kDateTime);
    const DateFormatter& day = DateFormatter::shared(kDay);
    EXPECT_EQ(full.format(Date{k20160310T1500}), "2016-03-10 15:00:00");
    // Fractions of a second are cut, not rounded, so .999 still prints :00.
    EXPECT_EQ(full.format(Date{k20160310T1500 + 0.999}), "2016-03-10 15:00:00");
    EXPECT_EQ(day.format(Date{k20160310T1500}), "2016-03-10");

    struct Case {
        const DateFormatter* f;
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {&full, "2016-03-10 15:00:00", k20160310T1500},
        {&full, "2016-03-09 23:59:59", k20160310T1500 - 15 * 3600 - 1},
        {&day, "2016-03-10", k20160310T1500 - 15 * 3600},
        {&full, "2016-3-10 15:00:00", std::nullopt},
        {&full, "2016-03-10", std::nullopt},
        {&full, "2016-03-10 15:00:00 ", std::nullopt},
        {&full, " 2016-03-10 15:00:00", std::nullopt},
        {&full, "2016-03-10  15:00:00", std::nullopt},
        {&full, "2016-02-30 15:00:00", std::nullopt},
        {&full, "2016-03-10 24:00:00", std::nullopt},
        {&full, "garbage", std::nullopt},
        {&full, "", std::nullopt},
        {&day, "2016-03-10 15:00:00", std::nullopt},
        {&day, "2016-03-1", std::nullopt},
    };
    // A day-only pattern parses to local midnight, 15 hours before the 15:00 moment; a missing
    // zero pad, extra or doubled spaces, February 30, hour 24 and text longer or shorter than the
    // pattern all give nullopt.
    for (const auto& c : cases) {
        const auto parsed = c.f->parse(c.text);
        if (c.seconds) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(parsed->seconds, *c.seconds) << c.text;
        } else {
            EXPECT_EQ(parsed, std::nullopt) << c.text;
        }
    }
}

TEST(DateFormatter, SharedIsOnePerPatternAndLocale) {
    // With no locale given, shared returns the same formatter as for "zh-Hans".
    EXPECT_EQ(&DateFormatter::shared(kDay), &DateFormatter::shared(kDay, "zh-Hans"));
    EXPECT_NE(&DateFormatter::shared(kDay), &DateFormatter::shared(kDateTime));
    EXPECT_NE(&DateFormatter::shared(kDay), &DateFormatter::shared(kDay, "en-US"));
    EXPECT_EQ(DateFormatter::shared(kDay).pattern(), kDay);
}

TEST(DateFormatter, GregorianWhateverTheLocale) {
    // The Thai locale counts Buddhist years by default (2559 for 2016).
    DateFormatter thai("yyyy-MM-dd", "th-TH");
    EXPECT_EQ(thai.format(Date{k20160310T1500}), "2016-03-10");
    // A locale written with an underscore, "zh_Hans", formats the same way.
    EXPECT_EQ(DateFormatter("yyyy-MM-dd", "zh_Hans").format(Date{k20160310T1500}), "2016-03-10");
}

TEST(DateFormatter, RefreshFollowsANewTz) {
    DateFormatter& shared = DateFormatter::shared(kDateTime);
    DateFormatter own(kDateTime);
    {
        ScopedTz utc("UTC");
        EXPECT_EQ(timeZoneName(), "UTC");
        // Both the shared formatter and one built before the change follow the new zone.
        EXPECT_EQ(shared.format(Date{0}), "1970-01-01 00:00:00");
        EXPECT_EQ(own.format(Date{0}), "1970-01-01 00:00:00");
        EXPECT_EQ(components(Date{0}).hour, 0);
    }
    // Once the scope ends, TZ is back and 08:00 returns.
    EXPECT_EQ(shared.format(Date{0}), "1970-01-01 08:00:00");
    EXPECT_EQ(components(Date{0}).hour, 8);
}

TEST(Calendar, ComponentsInTheDeviceZone) {
    const auto c = components(Date{k20160310T1500});
    EXPECT_EQ(c.year, 2016);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 10);
    EXPECT_EQ(c.hour, 15);
    EXPECT_EQ(c.minute, 0);
    // weekday counts from Sunday as 1, so Thursday is 5.
    EXPECT_EQ(c.weekday, 5);                                                             // Thursday
    EXPECT_EQ(components(*DateFormatter::shared(kDay).parse("2016-03-08")).weekday, 3);  // Tuesday
    EXPECT_EQ(components(*DateFormatter::shared(kDay).parse("2016-03-06")).weekday, 1);  // Sunday
}

TEST(Calendar, ComponentsBetweenTakeLargerUnitsFirst) {
    struct Case {
        double from, seconds;
        int y, mo, d, h, mi, s;
    };
    // 3725 s splits into 1 h, 2 min and 5 s; 59.6 s gives 59 because fractions are dropped; a
    // negative span gives negative parts in each unit.
    const Case cases[] = {
        {k20160310T1500, 0, 0, 0, 0, 0, 0, 0},
        {k20160310T1500, 90, 0, 0, 0, 0, 1, 30},
        {k20160310T1500, 3725, 0, 0, 0, 1, 2, 5},
        {k20160310T1500, 59.6, 0, 0, 0, 0, 0, 59},
        {k20160310T1500, 86400 + 3600, 0, 0, 1, 1, 0, 0},  // hours beyond whole days
        {k20160310T1500, -3725, 0, 0, 0, -1, -2, -5},
        // 2016-01-31 to 2016-03-01 is one month and a day (February is short).
        {k20160310T1500 - 39 * 86400, 30 * 86400, 0, 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto got = componentsBetween(Date{c.from}, Date{c.from + c.seconds});
        EXPECT_EQ(got.year, c.y) << c.seconds;
        EXPECT_EQ(got.month, c.mo) << c.seconds;
        EXPECT_EQ(got.day, c.d) << c.seconds;
        EXPECT_EQ(got.hour, c.h) << c.seconds;
        EXPECT_EQ(got.minute, c.mi) << c.seconds;
        EXPECT_EQ(got.second, c.s) << c.seconds;
    }
}
