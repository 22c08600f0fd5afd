/*
 * Turns "yyyy-MM-dd HH:mm:ss" texts and dates into short Chinese labels for detail and list views,
 * and parses such texts back into dates. Parsing and formatting go through two shared formatters
 * that are used on the main thread only. Each display call computes today, yesterday, the day
 * before and the current year once through recentDays, then compares the text's date part with
 * them. The list labels count whole days between noons to choose between the time, 昨天, a weekday,
 * month-day or year-month-day. A free function formats a duration as h:mm:ss or m:ss.
 */
#include "core/DateUtils.h"

#include <cmath>
#include <cstdint>

#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"

namespace app {
namespace {

using platform::Date;
using platform::Value;
using platform::text::DateFormatter;
using platform::text::utf16Length;
using platform::text::utf16Substring;

// Both shared formatters use this locale.
constexpr const char* kLocale = "zh-Hans";
constexpr double kDay = 86400;
// Enough for "yyyy-MM-dd HH:mm": the last position the rules read is 15.
constexpr std::size_t kShortestReadable = 16;

// Indexed by weekday minus one, so weekday 1 gives 星期日; the caller checks that the weekday lies in
// 1..7 before indexing.
const char* const kWeekdays[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};

// The shared formatters are not safe to use from two threads at once.
DateFormatter& dateTimeFormatter() {
    SF_DCHECK_ON_MAIN_THREAD();
    return DateFormatter::shared(DateUtils::kDateTimeFormat, kLocale);
}
DateFormatter& dateFormatter() {
    SF_DCHECK_ON_MAIN_THREAD();
    return DateFormatter::shared(DateUtils::kDateFormat, kLocale);
}

// The text of a present, non-empty text argument.
std::optional<std::string> presentText(const Value& v) {
    // A non-text value and an empty text both count as absent, so the display functions return
    // kZeroPlaceholder for either.
    if (!v.isString() || v.string().empty()) return std::nullopt;
    return v.string();
}

// Positions are UTF-16 units of "yyyy-MM-dd HH:mm:ss": the date is units 0..9, HH:mm is units
// 11..15 and the year is units 0..3.
std::string datePart(const std::string& t) { return utf16Substring(t, 0, 10); }
std::string timePart(const std::string& t) { return utf16Substring(t, 11, 5); }
std::string yearPart(const std::string& t) { return utf16Substring(t, 0, 4); }

// Noon of a "yyyy-MM-dd" day. Days are counted between noons: where summer
// time begins or ends a day has 23 or 25 hours, and where it begins at 00:00
// the day has no midnight; every day has its noon.
std::optional<Date> noonOf(const std::string& date) { return dateTimeFormatter().parse(date + " 12:00:00"); }

}  // namespace

DateUtils::RecentDays DateUtils::recentDays() {
    RecentDays r;
    Date now = platform::Clock::wallNow();
    // Today and the year are cut from the formatted current time, so they are in the same time
    // zone as the texts they are compared with.
    std::string n = dateTimeFormatter().format(now);
    r.today = datePart(n);
    r.year = yearPart(n);
    // When noon cannot be parsed, the current instant stands in, so yesterday is still about one
    // day back.
    r.todayNoon = noonOf(r.today).value_or(now);
    // Stepping 86400 s back from noon lands inside the right calendar day, even when a day has 23
    // or 25 hours.
    r.yesterday = dateFormatter().format(Date{r.todayNoon.seconds - kDay});
    r.dayBeforeYesterday = dateFormatter().format(Date{r.todayNoon.seconds - 2 * kDay});
    return r;
}

std::optional<Date> DateUtils::dateWithDateTimeString(const Value& text) {
    auto t = presentText(text);
    if (!t) return std::nullopt;
    return dateTimeFormatter().parse(*t);
}

std::optional<Date> DateUtils::dateWithDateString(const Value& text) {
    auto t = presentText(text);
    if (!t) return std::nullopt;
    return dateFormatter().parse(*t);
}

std::string DateUtils::dateStringWithDate(std::optional<Date> date) {
    return date ? dateTimeFormatter().format(*date) : std::string();
}

std::string DateUtils::dateDisplayWithDate(std::optional<Date> date) {
    return dateDisplayWithDateTimeString(dateStringWithDate(date));
}

std::string DateUtils::dateDisplayWithDateTimeString(const Value& text) {
    auto t = presentText(text);
    if (!t) return kZeroPlaceholder;
    // A text shorter than 16 units is returned unchanged, because the substrings below would cut
    // off part of the time.
    if (utf16Length(*t) < kShortestReadable) return *t;

    RecentDays days = recentDays();
    std::string date = datePart(*t);
    // Today shows only HH:mm, with no prefix.
    if (date == days.today) return timePart(*t);
    if (date == days.yesterday) return platform::stringWithFormat("昨天 %@", {timePart(*t)});
    if (date == days.dayBeforeYesterday) return platform::stringWithFormat("前天 %@", {timePart(*t)});
    // Same year: units 5..15, which is MM-dd HH:mm. Any other year: units 2..15, which is yy-MM-dd
    // HH:mm.
    if (yearPart(*t) == days.year) return utf16Substring(*t, 5, 11);
    return utf16Substring(*t, 2, 14);
}

std::string DateUtils::dateDisplayWithDateForList(std::optional<Date> date, bool showTime) {
    return dateDisplayWithDateTimeStringForList(dateStringWithDate(date), showTime);
}

std::string DateUtils::dateDisplayWithDateTimeStringForList(const Value& text, bool showTime) {
    auto t = presentText(text);
    if (!t) return kZeroPlaceholder;
    if (utf16Length(*t) < kShortestReadable) return *t;
    std::optional<Date> day = noonOf(datePart(*t));
    // A date part that does not parse leaves the text as it is.
    if (!day) return *t;

    RecentDays days = recentDays();
    // Whole days between the noons: summer time moves them by an hour at most.
    double daysBetween = std::round((days.todayNoon.seconds - day->seconds) / kDay);
    // A text dated in the future gives a negative count, which is treated as today, so only the
    // time is shown.
    std::uint64_t daysAgo = daysBetween > 0 ? static_cast<std::uint64_t>(daysBetween) : 0;

    std::string time = timePart(*t);
    if (daysAgo == 0) return time;

    std::string shown;
    if (daysAgo == 1) {
        shown = "昨天";
    } else if (daysAgo < 7) {
        // Two to six days back show the weekday name of that day. An out-of-range weekday gives an
        // empty label.
        int weekday = platform::text::components(*day).weekday;
        shown = weekday >= 1 && weekday <= 7 ? kWeekdays[weekday - 1] : "";
    } else if (yearPart(*t) == days.year) {
        // Same year gives MM-dd. Older texts give yy-MM-dd, units 2..9.
        shown = utf16Substring(*t, 5, 5);
    } else {
        shown = utf16Substring(*t, 2, 8);
    }
    // With showTime, the HH:mm follows the label after one space.
    return showTime ? platform::stringWithFormat("%@ %@", {shown, time}) : shown;
}

std::string DateUtils::todayDisplayWithDate(std::optional<Date> date) {
    return todayDisplayWithDateTimeString(dateStringWithDate(date));
}

std::string DateUtils::todayDisplayWithDateTimeString(const Value& text) {
    auto t = presentText(text);
    // The result is empty unless the text is a readable date-time that falls on today.
    if (!t || utf16Length(*t) < kShortestReadable) return {};
    if (datePart(*t) != recentDays().today) return {};
    return timePart(*t);
}

std::string display(Date date) { return DateUtils::dateDisplayWithDate(date); }

platform::text::DateComponents componetsWithTimeInterval(double seconds) {
    Date now = platform::Clock::wallNow();
    // Measured from now to now plus seconds, so a negative interval gives components reaching into
    // the past.
    return platform::text::componentsBetween(now, Date{now.seconds + seconds});
}

std::string timeDescriptionOfTimeInterval(double seconds) {
    // Rounding the whole duration first keeps the seconds below 60.
    constexpr double kLongest = 1e12;
    double rounded = std::round(seconds);
    // Negative values and NaN become 0, since NaN fails the comparison. Values are capped at 1e12
    // so the cast to long long cannot overflow.
    if (!(rounded > 0)) rounded = 0;
    if (rounded > kLongest) rounded = kLongest;
    auto total = static_cast<long long>(rounded);
    // Example: 3725.4 s rounds to 3725, giving h 1, m 2, s 5, shown as "1:02:05". 59.6 s rounds to
    // 60 and shows "1:00", not "0:60".
    long long h = total / 3600, m = total % 3600 / 60, s = total % 60;
    if (h >= 1) return platform::stringWithFormat("%ld:%02ld:%02ld", {h, m, s});
    return platform::stringWithFormat("%ld:%02ld", {m, s});
}

}  // namespace app
