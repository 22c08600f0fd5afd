#include "chat/Message.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "chat/ChatEntry.h"
#include "core/DateUtils.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Text.h"

namespace chat {
namespace {

using platform::text::DateFormatter;
using platform::text::utf16Length;
using platform::text::utf16Substring;

constexpr const char* kLocale = "zh-Hans";
// "yyyy-MM-dd HH:mm:", what two times of the same minute share.
constexpr std::size_t kMinuteLength = 17;
constexpr std::size_t kDateTimeLength = 19;

DateFormatter& dateTimeFormatter() { return DateFormatter::shared(app::DateUtils::kDateTimeFormat, kLocale); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ICU takes microseconds for each time, and the messages of a burst share
// their minute and their second: a minute or a second seen last, in the same
// zone, answers from what ICU said for it.

// A "yyyy-MM-dd HH:mm:ss" text whose minute ICU read last: that minute's first
// second plus the seconds, once ICU has read both its ends as 59 s apart (the
// zone's offset did not change within it).
std::optional<platform::Date> parseDateTime(const std::string& text) {
    DateFormatter& formatter = dateTimeFormatter();
    if (text.size() != kDateTimeLength || text[kMinuteLength - 1] != ':' || !isDigit(text[kMinuteLength]) ||
        !isDigit(text[kMinuteLength + 1]))
        return formatter.parse(text);
    const int second = (text[kMinuteLength] - '0') * 10 + (text[kMinuteLength + 1] - '0');
    if (second > 59) return formatter.parse(text);
    struct Minute {
        std::string zone, prefix;
        double first = 0;
    };
    thread_local std::optional<Minute> last;
    const std::string_view prefix(text.data(), kMinuteLength);
    std::string zone = platform::text::timeZoneName();
    if (!last || last->prefix != prefix || last->zone != zone) {
        last.reset();
        std::string probe(text);
        probe.replace(kMinuteLength, 2, "00");
        const auto first = formatter.parse(probe);
        probe.replace(kMinuteLength, 2, "59");
        const auto end = formatter.parse(probe);
        if (!first || !end || end->seconds != first->seconds + 59) return formatter.parse(text);
        last = Minute{std::move(zone), std::string(prefix), first->seconds};
    }
    return platform::Date{last->first + second};
}

// The text ICU wrote last, for a date in the same second (the pattern shows
// no part of a second; ICU counts whole milliseconds down).
std::string formatDateTime(platform::Date date) {
    DateFormatter& formatter = dateTimeFormatter();
    const double ms = std::floor(date.seconds * 1000.0);
    if (!(ms >= 0 && ms < 1e15)) return formatter.format(date);
    struct Second {
        std::string zone, text;
        std::int64_t second = 0;
    };
    thread_local std::optional<Second> last;
    const std::int64_t second = std::int64_t(ms) / 1000;
    std::string zone = platform::text::timeZoneName();
    if (!last || last->second != second || last->zone != zone)
        last = Second{std::move(zone), formatter.format(date), second};
    return last->text;
}

using platform::strings::split;

// Leading digits after blanks and an optional sign, as the platform's intValue.
int intValue(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "8:05:09" becomes "08:05:09"; anything that is not two or three numeric
// fields stays as it is.
std::string padTimeOfDay(std::string_view time) {
    auto fields = split(time, ':');
    if (fields.size() < 2 || fields.size() > 3 || !std::all_of(fields.begin(), fields.end(), allDigits))
        return std::string(time);
    std::string padded;
    for (std::string_view f : fields) {
        if (!padded.empty()) padded += ':';
        padded += platform::stringWithFormat("%02d", {intValue(f)});
    }
    return padded;
}

}  // namespace

void Message::setTimeString(std::string_view text) {
    if (text == timeString_) return;
    auto pieces = split(text, ' ');
    if (pieces.size() < 2) return;
    std::string date(pieces.front());
    std::replace(date.begin(), date.end(), '/', '-');
    auto ymd = split(date, '-');
    if (ymd.size() != 3) return;

    timeString_ = platform::stringWithFormat(
        "%04d-%02d-%02d %@", {intValue(ymd[0]), intValue(ymd[1]), intValue(ymd[2]), padTimeOfDay(pieces.back())});
    time_ = parseDateTime(timeString_);
}

void Message::setTime(platform::Date date) {
    if (time_ == date) return;
    time_ = date;
    timeString_ = formatDateTime(date);
}

std::string Message::timeDisplay() const {
    if (timeString_.empty()) return {};
    return app::DateUtils::dateDisplayWithDateTimeString(timeString_);
}

bool Message::timeIsEqualString(std::string_view text) const {
    // A time of our own too short to compare is never the same minute.
    if (utf16Length(text) != kDateTimeLength || utf16Length(timeString_) < kMinuteLength) return false;
    return utf16Substring(text, 0, kMinuteLength) == utf16Substring(timeString_, 0, kMinuteLength);
}

bool Message::timeIsEqualDate(platform::Date date) const { return time_ == date; }

void Message::setContent(std::string v) {
    if (v == content_) return;
    content_ = std::move(v);
    contentDisplayCache_.reset();
}

void Message::setFrom(int v) { from_ = ChatEntry::isLiveChat(app::SharedManager::manager().values()) ? 1 : v; }

}  // namespace chat
