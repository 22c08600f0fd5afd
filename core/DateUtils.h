#pragma once
// Display texts of the server's times ("yyyy-MM-dd HH:mm:ss", device time zone)
// as the lists and detail pages show them, and the duration text of a video.
//
// Text arguments are platform::Value so that a record's field can be passed as
// it is: absent, the JSON null, an empty text or anything that is not a text
// counts as missing. Plain strings convert implicitly. Date arguments are
// optional; nothing counts as missing.
//
// The rules read fixed positions of the server's form (date 0-9, HH:mm 11-15).
// A text too short for that (under 16 characters), or, for the list form, whose
// first ten characters are not a date, is shown as it is.
//
// Formatters come from the shared cache (zh-Hans); main thread only.

#include <optional>
#include <string>

#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"

namespace app {

class DateUtils {
public:
    DateUtils() = delete;

    static constexpr const char* kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
    static constexpr const char* kDateFormat = "yyyy-MM-dd";
    // Shown for a missing time.
    static constexpr const char* kZeroPlaceholder = "0000-00-00 00:00";

    static std::optional<platform::Date> dateWithDateTimeString(const platform::Value& text);
    // Midnight of the day.
    static std::optional<platform::Date> dateWithDateString(const platform::Value& text);
    // "" for no date.
    static std::string dateStringWithDate(std::optional<platform::Date> date);

    // Detail form: HH:mm today, "昨天 HH:mm", "前天 HH:mm", MM-dd HH:mm this year,
    // yy-MM-dd HH:mm before.
    static std::string dateDisplayWithDate(std::optional<platform::Date> date);
    static std::string dateDisplayWithDateTimeString(const platform::Value& text);

    // List form by calendar days ago: HH:mm (today or later), 昨天, the weekday
    // name (2-6 days), MM-dd this year, yy-MM-dd before; with showTime the older
    // forms get " HH:mm" appended.
    static std::string dateDisplayWithDateForList(std::optional<platform::Date> date, bool showTime = false);
    static std::string dateDisplayWithDateTimeStringForList(const platform::Value& text, bool showTime = false);

    // HH:mm when the time lies today, else "".
    static std::string todayDisplayWithDate(std::optional<platform::Date> date);
    static std::string todayDisplayWithDateTimeString(const platform::Value& text);

    // The day texts the display rules compare against, from the clock's now.
    // Counted from noon: a day of summer time's change is 23 or 25 hours long.
    struct RecentDays {
        std::string today;               // yyyy-MM-dd
        std::string yesterday;           // today's noon - 86400 s
        std::string dayBeforeYesterday;  // today's noon - 172800 s
        std::string year;                // yyyy
        platform::Date todayNoon;
    };
    static RecentDays recentDays();
};

// The detail form of the date (DateUtils::dateDisplayWithDate).
std::string display(platform::Date date);
// Calendar components between now and now plus the interval.
platform::text::DateComponents componetsWithTimeInterval(double seconds);
// "m:ss", or "h:mm:ss" from one hour on. The whole duration is rounded to the
// second first (59.6 s reads 1:00); hours are not folded into days; negative
// or invalid durations read 0:00.
std::string timeDescriptionOfTimeInterval(double seconds);

}  // namespace app
