// The application server's times ("yyyy-MM-dd HH:mm:ss") as the lists, the
// detail pages and the forum show them, read in a device time zone and at a
// "now" the input picks (zones with summer time among them, one whose summer
// time begins at midnight), and a video's duration.
//
// What must hold: a text read as a date is written back as the same text; the
// detail, list, today and forum forms name the day the text's date lies from
// today as the calendar counts it (today, 昨天, 前天, the weekday within the
// week, MM-dd this year, yy-MM-dd before), whatever the length of the days
// between; a text too short, or whose date part is no day, is shown as it is
// (the list form) or by its fixed positions; a duration reads back as its
// rounded seconds.

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/CommonHelper.h"
#include "core/DateUtils.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"

using app::DateUtils;
using platform::Date;
using platform::Value;
using platform::text::DateFormatter;
using platform::text::utf16Length;
using platform::text::utf16Substring;

// The formatters are main-thread only; the fuzzer runs every input on its one
// thread (the dispatch layer and its reactor stay out of the build).
namespace platform::dispatch {
bool isMainThread() { return true; }
}  // namespace platform::dispatch

namespace {

// Every day of these exists (none skipped at the date line).
const char* const kZones[] = {"Asia/Shanghai",    "America/Sao_Paulo",   "Europe/London",
                              "America/New_York", "Australia/Lord_Howe", "UTC"};
// 2016-03-10 15:00 in Shanghai; the input moves it by up to 68 years.
constexpr double kBase = 1457593200;

const char* const kWeekdays[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};

// Days since 1970-01-01 of a proleptic Gregorian date.
long long dayNumber(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A "yyyy-MM-dd" of a day that exists in the zone (its noon does), as a day number.
std::optional<long long> day(const std::string& date) {
    static const DateFormatter noon("yyyy-MM-dd HH:mm:ss");
    if (date.size() != 10 || !noon.parse(date + " 12:00:00")) return std::nullopt;
    int y = 0, m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
    return dayNumber(y, m, d);
}

struct Expected {
    std::string date, time, year;  // the text's fixed positions
    std::optional<long long> daysAgo;
};

void checkForms(const std::string& text, const std::string& today, bool showTime) {
    const Value value(text);
    const std::string detail = DateUtils::dateDisplayWithDateTimeString(value);
    const std::string list = DateUtils::dateDisplayWithDateTimeStringForList(value, showTime);
    const std::string todayForm = DateUtils::todayDisplayWithDateTimeString(value);
    const std::string forum = app::CommonHelper::formatDateTime(text);
    if (text.empty()) {
        FUZZ_CHECK(detail == DateUtils::kZeroPlaceholder && list == DateUtils::kZeroPlaceholder);
        FUZZ_CHECK(todayForm.empty() && forum == "无时间信息");
        return;
    }
    if (utf16Length(text) < 16) {
        FUZZ_CHECK(detail == text && list == text && todayForm.empty() && forum == text);
        return;
    }
    const std::string date = utf16Substring(text, 0, 10), time = utf16Substring(text, 11, 5);
    const bool thisYear = utf16Substring(text, 0, 4) == today.substr(0, 4);
    const auto d = day(date);
    const long long ago = d ? *day(today) - *d : 100000;

    // The detail and forum forms compare the date part as text.
    const std::string older = thisYear ? utf16Substring(text, 5, 11) : utf16Substring(text, 2, 14);
    FUZZ_CHECK(detail == (ago == 0 ? time : ago == 1 ? "昨天 " + time : ago == 2 ? "前天 " + time : older));
    FUZZ_CHECK(forum == (ago == 0 ? "今天 " + time : ago == 1 ? "昨天 " + time : ago == 2 ? "前天 " + time : older));
    FUZZ_CHECK(todayForm == (ago == 0 ? time : ""));

    if (!d) {
        FUZZ_CHECK(list == text);
        return;
    }
    if (ago <= 0) {
        FUZZ_CHECK(list == time);
        return;
    }
    std::string shown;
    if (ago == 1)
        shown = "昨天";
    else if (ago < 7)
        shown = kWeekdays[((*d + 4) % 7 + 7) % 7];  // 1970-01-01 was a Thursday
    else
        shown = thisYear ? utf16Substring(text, 5, 5) : utf16Substring(text, 2, 8);
    FUZZ_CHECK(list == (showTime ? shown + " " + time : shown));
}

void checkDuration(double seconds) {
    const std::string text = app::timeDescriptionOfTimeInterval(seconds);
    long long h = 0, m = 0, s = 0;
    char tail = 0;
    const bool hours = std::sscanf(text.c_str(), "%lld:%2lld:%2lld%c", &h, &m, &s, &tail) == 3;
    if (!hours) {
        FUZZ_CHECK(std::sscanf(text.c_str(), "%lld:%2lld%c", &m, &s, &tail) == 2 && m < 60);
        h = 0;
    }
    FUZZ_CHECK(m < 60 && s < 60 && (!hours || h >= 1));
    const double rounded = std::round(seconds);
    FUZZ_CHECK(double(h * 3600 + m * 60 + s) == (rounded > 0 ? rounded : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) return 0;
    static const auto clock = platform::ManualClock::install(Date{kBase});
    static const char* zone = nullptr;

    fuzz::Input in(data, size);
    const std::uint8_t pick = in.byte();
    const char* const wanted = kZones[(pick & 0x7f) % std::size(kZones)];
    if (wanted != zone) {
        ::setenv("TZ", wanted, 1);
        platform::text::refreshTimeZone();
        zone = wanted;
    }
    clock->setNow(Date{kBase + double(std::int32_t(in.le32()))});
    checkDuration(double(std::int32_t(in.le32())) / 10);
    const std::string text(fuzz::text(in.rest()));

    // What reads as a date is written back as the same text, by both readers.
    const auto date = DateUtils::dateWithDateTimeString(text);
    FUZZ_CHECK(date == app::CommonHelper::dateFromString(text));
    if (date) FUZZ_CHECK(DateUtils::dateStringWithDate(date) == text);
    if (const auto midnight = DateUtils::dateWithDateString(text))
        FUZZ_CHECK(DateFormatter::shared(DateUtils::kDateFormat).format(*midnight) == text);

    static const DateFormatter dayFormat("yyyy-MM-dd");
    checkForms(text, dayFormat.format(platform::Clock::wallNow()), pick & 0x80);
    return 0;
}
