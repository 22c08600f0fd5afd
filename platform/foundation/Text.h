#pragma once
// Text with the platform's semantics, on ICU: UTF-16 lengths and indexing,
// regular expressions, date formatting and parsing, the Gregorian calendar,
// percent escaping.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::text {

// ---- UTF-16 view of UTF-8 text (lengths count 16-bit code units) -----------
std::size_t utf16Length(std::string_view utf8);
// The units [start, start+length) as UTF-8; clamped to the text. A cut through a
// surrogate pair drops the half character.
std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length);
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);
std::string lowercase(std::string_view utf8);
std::string uppercase(std::string_view utf8);

// ---- Regular expressions (ICU, the platform's engine family) ---------------
class Regex {
public:
    struct Options {
        bool caseInsensitive = false;
        bool dotMatchesLineSeparators = false;
        bool anchorsMatchLines = false;
    };
    struct Match {
        // Ranges in UTF-16 units, as the platform reports them; -1 location for a
        // group that did not take part.
        struct Range {
            std::ptrdiff_t location = -1;
            std::size_t length = 0;
        };
        std::vector<Range> groups;       // [0] is the whole match
        std::vector<std::string> texts;  // UTF-8 text of each group ("" when absent)
    };

    // Invalid patterns give an object whose isValid() is false and that matches
    // nothing.
    explicit Regex(std::string_view pattern, Options options);
    explicit Regex(std::string_view pattern) : Regex(pattern, Options{}) {}
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool isValid() const;
    // Non-overlapping matches over the whole text, in order.
    std::size_t numberOfMatches(std::string_view text) const;
    std::vector<Match> matches(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    // Every match replaced by the template ($1 refers to groups).
    std::string replace(std::string_view text, std::string_view templ) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- Dates -----------------------------------------------------------------
// The device time zone is the TZ environment setting (the system's otherwise).
// Formatters use ICU date patterns ("yyyy-MM-dd HH:mm:ss"); parsing is strict:
// the whole text must match the pattern, else nothing.
class DateFormatter {
public:
    DateFormatter(std::string_view pattern, std::string_view locale = "zh-Hans");
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    std::string format(Date d) const;
    std::optional<Date> parse(std::string_view text) const;
    const std::string& pattern() const;

    // The shared formatter for (pattern, locale), built once and reused. Main
    // thread only, as the platform's formatter cache.
    static DateFormatter& shared(std::string_view pattern, std::string_view locale = "zh-Hans");

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Gregorian components of a date in the device time zone.
struct DateComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int weekday = 0;  // 1 = Sunday ... 7 = Saturday
};
DateComponents components(Date d);
// Differences between two dates as the calendar counts them (whole units, larger
// units first: years, months, days, hours, minutes, seconds).
DateComponents componentsBetween(Date from, Date to);
// The name of the device time zone ("Asia/Shanghai").
std::string timeZoneName();
// Reads TZ again (tests that change it with setenv). Every formatter, shared or
// not, follows the new zone from its next use; shared references stay valid.
void refreshTimeZone();

// ---- Links in free text -------------------------------------------------------
// The first link anywhere in the text, found the way a data detector finds them:
// URLs with a scheme ("https://...", "ftp://...", any "scheme://...", "mailto:..."),
// bare "www." hosts and bare domains under a well-known top-level domain (com, cn,
// net, org, edu, gov, io, info, ...) taken as http, and e-mail addresses taken as
// mailto. Hosts are ASCII; trailing punctuation is not part of a link.
struct Link {
    std::string scheme;            // lower case: "http", "https", "ftp", "mailto", ...
    std::string url;               // "http://www.example.com", "mailto:a@example.cn"
    std::ptrdiff_t location = -1;  // where the link lies in the text, UTF-16 units
    std::size_t length = 0;
};
std::optional<Link> firstLink(std::string_view text);
std::optional<std::string> firstLinkScheme(std::string_view text);

// ---- Percent escaping --------------------------------------------------------
// Everything but A-Z a-z 0-9 - . _ ~ escaped as %XX of the UTF-8 bytes: a query
// component that may hold "&", "=", "#", "+".
std::string percentEncodeComponent(std::string_view utf8);
// Characters a URL never allows (spaces, non-ASCII, controls, "\"<>\\^`{|}") escaped;
// the URL's own delimiters and existing "%" escapes kept.
std::string percentEncodeUrl(std::string_view utf8);
// %XX decoded; nothing when the result is not UTF-8 or an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);
// "file://" and the path, each component escaped as above so "/" stays the only
// separator ("#", "?" and "%" of a name are escaped too).
std::string fileUrlFromPath(std::string_view path);

}  // namespace platform::text
