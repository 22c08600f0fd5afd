// Date formats, strict parsing and the Gregorian calendar on ICU, in the device
// time zone (TZ, else the host's).
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/foundation/Text.h"
#include "platform/foundation/TextIcu.h"

namespace platform::text {

namespace {

// The device zone, read once and again on refreshTimeZone(). Formatters compare
// the generation on each use so that a refresh reaches them too.
std::mutex gZoneMutex;
std::unique_ptr<icu::TimeZone> gZone;
std::atomic<unsigned> gZoneGeneration{1};

std::unique_ptr<icu::TimeZone> detectZone() {
    const char* tz = std::getenv("TZ");
    if (tz && *tz) {
        std::string id(tz[0] == ':' ? tz + 1 : tz);
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
        if (zone && *zone != icu::TimeZone::getUnknown()) return zone;
    }
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (host && *host != icu::TimeZone::getUnknown()) return host;
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
}

// A copy of the device zone; the caller owns it.
icu::TimeZone* deviceZone(unsigned* generation = nullptr) {
    std::lock_guard lock(gZoneMutex);
    if (!gZone) gZone = detectZone();
    if (generation) *generation = gZoneGeneration.load();
    return gZone->clone();
}

// "zh-Hans" (the platform's identifiers are language tags) or "zh_Hans".
icu::Locale localeFor(std::string_view tag) {
    if (tag.find('_') != std::string_view::npos) {
        icu::Locale locale = icu::Locale::createFromName(std::string(tag).c_str());
        return locale.isBogus() ? icu::Locale::getRoot() : locale;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale::getRoot();
    return locale;
}

std::unique_ptr<icu::GregorianCalendar> deviceCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(deviceZone(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return nullptr;
    return cal;
}

constexpr double kMsPerSecond = 1000.0;

}  // namespace

void refreshTimeZone() {
    std::lock_guard lock(gZoneMutex);
    gZone = detectZone();
    gZoneGeneration.fetch_add(1);
}

std::string timeZoneName() {
    std::unique_ptr<icu::TimeZone> zone(deviceZone());
    icu::UnicodeString id;
    zone->getID(id);
    return detail::toUtf8(id);
}

struct DateFormatter::Impl {
    std::string pattern;
    icu::Locale locale;
    std::unique_ptr<icu::SimpleDateFormat> format;
    unsigned zoneGeneration = 0;
    // ICU formatters keep a working calendar; one use at a time.
    std::mutex mutex;

    void followDeviceZone() {
        if (zoneGeneration == gZoneGeneration.load()) return;
        icu::TimeZone* zone = deviceZone(&zoneGeneration);
        if (format)
            format->adoptTimeZone(zone);
        else
            delete zone;
    }
};

DateFormatter::DateFormatter(std::string_view pattern, std::string_view locale) : impl_(std::make_unique<Impl>()) {
    impl_->pattern = std::string(pattern);
    impl_->locale = localeFor(locale);
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(detail::toUnicode(pattern), impl_->locale, status);
    if (U_FAILURE(status)) return;
    // Gregorian whatever the locale's own calendar is.
    auto cal = std::make_unique<icu::GregorianCalendar>(deviceZone(&impl_->zoneGeneration), impl_->locale, status);
    if (U_FAILURE(status)) return;
    format->adoptCalendar(cal.release());
    format->setLenient(false);
    impl_->format = std::move(format);
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

const std::string& DateFormatter::pattern() const {
    static const std::string empty;
    return impl_ ? impl_->pattern : empty;
}

std::string DateFormatter::format(Date d) const {
    if (!impl_ || !impl_->format) return {};
    std::lock_guard lock(impl_->mutex);
    impl_->followDeviceZone();
    icu::UnicodeString out;
    impl_->format->format(d.seconds * kMsPerSecond, out);
    return detail::toUtf8(out);
}

std::optional<Date> DateFormatter::parse(std::string_view text) const {
    if (!impl_ || !impl_->format || text.empty()) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    impl_->followDeviceZone();
    const icu::UnicodeString input = detail::toUnicode(text);
    icu::ParsePosition pos(0);
    const UDate ms = impl_->format->parse(input, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
    // ICU still takes "2016-3-10" or doubled spaces for "yyyy-MM-dd"; the texts we
    // read are fixed-width, so the text must be exactly what the pattern writes.
    icu::UnicodeString again;
    impl_->format->format(ms, again);
    if (again.caseCompare(input, U_FOLD_CASE_DEFAULT) != 0) return std::nullopt;
    return Date{ms / kMsPerSecond};
}

DateFormatter& DateFormatter::shared(std::string_view pattern, std::string_view locale) {
    // Entries live as long as the process: callers may keep the reference.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<DateFormatter>, std::less<>> cache;
    std::string key;
    key.reserve(pattern.size() + locale.size() + 1);
    key.append(pattern).push_back('\0');
    key.append(locale);
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(std::move(key), std::make_unique<DateFormatter>(pattern, locale)).first;
    return *it->second;
}

DateComponents components(Date d) {
    DateComponents c;
    auto cal = deviceCalendar();
    if (!cal) return c;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(d.seconds * kMsPerSecond, status);
    c.year = cal->get(UCAL_YEAR, status);
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status)) return DateComponents{};
    return c;
}

DateComponents componentsBetween(Date from, Date to) {
    DateComponents c;
    auto cal = deviceCalendar();
    if (!cal) return c;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(from.seconds * kMsPerSecond, status);
    const UDate target = to.seconds * kMsPerSecond;
    // Larger units first: each difference moves the calendar on by what it counted.
    c.year = cal->fieldDifference(target, UCAL_YEAR, status);
    c.month = cal->fieldDifference(target, UCAL_MONTH, status);
    c.day = cal->fieldDifference(target, UCAL_DATE, status);
    c.hour = cal->fieldDifference(target, UCAL_HOUR_OF_DAY, status);
    c.minute = cal->fieldDifference(target, UCAL_MINUTE, status);
    c.second = cal->fieldDifference(target, UCAL_SECOND, status);
    if (U_FAILURE(status)) return DateComponents{};
    return c;
}

}  // namespace platform::text
