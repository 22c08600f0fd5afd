/*
 * Gathers static helpers for the app: device and app facts, file paths and checks forwarded to
 * FileManagerUtils, random and device identifiers, dotted-quad conversion, the local database, the
 * saved-values file, remembered accounts and date texts. Most calls are independent; the saved
 * values and the device id keep state in files or the keychain, and updateDataPathOnMain caches a
 * path for main-thread callers.
 */
#include "core/CommonHelper.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>

#include "core/DateUtils.h"
#include "core/FileManagerUtils.h"
#include "core/NSDictionaryHelper.h"
#include "core/ProjectUtils.h"
#include "core/SavedValues.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Database.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

namespace app {
namespace {

using platform::Date;
using platform::Value;
using platform::text::DateFormatter;

// The locale every date formatter here is created with.
constexpr const char* kLocale = "zh-Hans";
constexpr const char* kUpdateDataFile = "UpdateData.dat";
constexpr const char* kUserListKey = "LoginUserList";
// The device id's keychain item: addressed by its identifier, the id itself
// kept in the item's service attribute.
constexpr const char* kUdidIdentifier = "UUID";
constexpr const char* kUdidAttribute = "Service";

struct Model {
    const char* machine;
    const char* name;
};
// Machine identifiers with a display name; a machine not listed is returned unchanged.
constexpr Model kModels[] = {
    {"iPhone1,1", "iPhone 1G"},   {"iPhone1,2", "iPhone 3G"},        {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},    {"iPhone3,2", "Verizon iPhone 4"}, {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,2", "iPhone 5"},    {"iPhone6,2", "iPhone 5S"},        {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"}, {"iPod3,1", "iPod Touch 3G"},      {"iPod4,1", "iPod Touch 4G"},
    {"iPad1,1", "iPad"},          {"iPad2,1", "iPad 2 (WiFi)"},      {"iPad2,2", "iPad 2 (GSM)"},
    {"iPad2,3", "iPad 2 (CDMA)"}, {"iPad3,4", "iPad 4 (WiFi)"},      {"i386", "Simulator"},
    {"x86_64", "Simulator"},
};

// Four dot-separated numbers from 0 to 255, with no leading zeros ("01" fails); compiled once on
// first use.
const platform::text::Regex& ipExpression() {
    static const platform::text::Regex re(
        "^((?:(?:25[0-5]|2[0-4]\\d|((1\\d{2})|([1-9]?\\d)))\\.){3}(?:25[0-5]|2[0-4]\\d|((1\\d{2})|([1-9]?\\d))))$",
        {.caseInsensitive = true});
    return re;
}

}  // namespace

// ---- Device and app ---------------------------------------------------------

std::string CommonHelper::deviceVersion() { return deviceVersion(platform::device::info().model); }

std::string CommonHelper::deviceVersion(std::string_view machine) {
    for (const Model& m : kModels) {
        if (machine == m.machine) return m.name;
    }
    return std::string(machine);
}

// Only the leading number is read: "17.1.2" gives 17.1; text that does not start with a number
// leaves 0.
double CommonHelper::systemVersion() {
    const std::string& release = platform::device::info().systemVersion;
    double version = 0;
    std::from_chars(release.data(), release.data() + release.size(), version);
    return version;
}

std::string CommonHelper::appVersion() { return platform::bundle::version(); }
std::string CommonHelper::appName() { return platform::bundle::identifier(); }

bool CommonHelper::accelerationIsShaked(const Acceleration& last, const Acceleration& current, double threshold) {
    return ProjectUtils::accelerationIsShaked(last, current, threshold);
}

float CommonHelper::spaceToPoint(const Point& to, const Point& from) {
    double dx = to.x - from.x, dy = to.y - from.y;
    // Each square is narrowed to float before adding: from (0,0) to (3,4) gives 5.
    float sum = static_cast<float>(dx * dx) + static_cast<float>(dy * dy);
    return std::sqrt(sum);
}

// An optional "[ID]" prefix followed by the channel names joined with commas, with no separator
// after the prefix: ID 7 with channels A and B gives "[7]A,B".
std::string CommonHelper::getFullDeviceName(const Value& device, bool addDevID) {
    std::string name;
    if (addDevID) name = platform::stringWithFormat("[%@]", {device.get("ID")});
    Value channels = arrayForKey(device, "Channels");
    for (std::size_t i = 0; i < channels.count(); ++i) {
        if (i > 0) name += ",";
        name += stringForKey(channels.at(i), "Name");
    }
    return name;
}

// ---- Paths and files --------------------------------------------------------

std::string CommonHelper::bundlePath(std::string_view name) { return FileManagerUtils::bundlePath(name); }
std::string CommonHelper::documentsPath(std::string_view name) { return FileManagerUtils::documentPath(name); }
std::string CommonHelper::getAppFilesPath(std::string_view name) { return FileManagerUtils::pathAtAppFiles(name); }

bool CommonHelper::fileExistsAtPath(const std::string& path) { return FileManagerUtils::fileExistsAtPath(path); }

bool CommonHelper::fileExistsAtAppFiles(std::string_view name) { return FileManagerUtils::fileExistsAtAppFiles(name); }

bool CommonHelper::removeFileAtPath(const std::string& path) { return FileManagerUtils::removeFileAtPath(path); }

bool CommonHelper::removeFileAtAppFiles(std::string_view name) { return FileManagerUtils::removeFileAtAppFiles(name); }

// ---- Identifiers and texts --------------------------------------------------

std::string CommonHelper::stringWithUUID() {
    std::random_device source;
    std::uint8_t b[16];
    // Four 32-bit draws fill the 16 bytes, lowest byte first.
    for (int i = 0; i < 16; i += 4) {
        std::uint32_t r = source();
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    // Uppercase hex with dashes before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 form of 36
    // characters.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 0x0F];
    }
    return text;
}

// The first call stores a new random id in the keychain; later calls for the same access group
// return the stored one.
std::string CommonHelper::udid(std::string_view accessGroup) {
    Value attributes = platform::keychain::attributes(kUdidIdentifier, accessGroup);
    std::string id = attributes.get(kUdidAttribute).string();
    if (!id.empty()) return id;
    id = stringWithUUID();
    platform::keychain::setAttributes(kUdidIdentifier, accessGroup, Value::dictionary({{kUdidAttribute, id}}));
    return id;
}

std::string CommonHelper::encodeToPercentEscapeString(std::string_view text) {
    return ProjectUtils::encodeToPercentEscapeString(text);
}

std::optional<std::string> CommonHelper::decodeFromPercentEscapeString(std::string_view text) {
    return ProjectUtils::decodeFromPercentEscapeString(text);
}

bool CommonHelper::isIP(const Value& text) {
    const std::string& t = text.string();
    // Match positions are counted in UTF-16 units, so the length is compared in the same units.
    auto match = ipExpression().firstMatch(t);
    // "$" would also stop before a final line break; the whole text must match.
    return match && !match->groups.empty() && match->groups[0].location == 0 &&
           match->groups[0].length == platform::text::utf16Length(t);
}

std::uint32_t CommonHelper::ipToUInt32(const Value& text) {
    if (!isIP(text)) return 0;
    std::uint32_t ip = 0, part = 0;
    for (char c : text.string()) {
        if (c == '.') {
            ip = (ip << 8) | part;
            part = 0;
        } else {
            // Only digits and dots reach this loop, because isIP passed.
            part = part * 10 + std::uint32_t(c - '0');
        }
    }
    return (ip << 8) | part;
}

std::string CommonHelper::uInt32ToIP(std::uint32_t ip) {
    return platform::stringWithFormat("%u.%u.%u.%u", {ip >> 24, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu, ip & 0xFFu});
}

// ---- Local database ---------------------------------------------------------

std::unique_ptr<platform::Database> CommonHelper::database() {
    // Each call opens a new connection to CoreDatabase.db in the documents folder, owned by the
    // caller.
    return std::make_unique<platform::Database>(documentsPath("CoreDatabase.db"));
}

// ---- Saved values -----------------------------------------------------------

namespace {

// The saved values' file, for the main thread. Every acknowledged chat message
// reads and saves a value: the path is worked out (and its folders made) again
// only when the sandbox moves or the folder went.
const std::string& updateDataPathOnMain() {
    // Function-local statics without a lock, which is why only main-thread callers use this cache.
    static std::string root, path;
    const std::string& current = platform::sandbox::root();
    std::error_code ec;
    // Recomputing also recreates the folders, so a removed folder is made again on the next save.
    if (current != root || !std::filesystem::is_directory(std::filesystem::path(path).parent_path(), ec)) {
        path = CommonHelper::getAppFilesPath(kUpdateDataFile);
        root = current;
    }
    return path;
}

}  // namespace

Value CommonHelper::updateDataWithName(const Value& name, std::string_view key, const Value& newValue) {
    // Other threads work the path out on each call instead of touching the main thread's cache.
    const std::string path =
        platform::dispatch::isMainThread() ? updateDataPathOnMain() : getAppFilesPath(kUpdateDataFile);
    // A nil value means a read; any other value is written at once and the write's result
    // returned.
    if (newValue.isNil()) return SavedValues::read(path, name, key);
    return SavedValues::writeNow(path, name, key, newValue);
}

void CommonHelper::updateDataLaterWithName(const Value& name, std::string_view key, const Value& newValue) {
    // A nil value is ignored here, as there is nothing to read back.
    if (newValue.isNil()) return;
    SavedValues::writeLater(updateDataPathOnMain(), name, key, newValue);
}

void CommonHelper::flushUpdateData(bool wait) { SavedValues::flush(wait); }

// ---- Remembered accounts ----------------------------------------------------

Value CommonHelper::saveUserInfo(bool autoLogin, std::string_view username, std::string_view password) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    Value loaded = defaults.objectForKey(kUserListKey);

    Value list = Value::array();
    Value record;
    // Every dictionary entry with this username is taken out of the list; the last one becomes the
    // record, so an account appears only once.
    for (std::size_t i = 0; i < loaded.count(); ++i) {
        Value entry = loaded.at(i);
        if (entry.isDictionary() && stringForKey(entry, "Username") == username)
            record = entry.mutableCopy();
        else
            list.append(entry);
    }
    if (!record) record = Value::dictionary();

    // The list lives in a readable preferences file: the password does not.
    if (autoLogin && !password.empty())
        platform::keychain::setSecret(kRememberedPasswordService, username, password);
    else
        platform::keychain::removeItem(kRememberedPasswordService, username);

    record.set("Username", std::string(username));
    // Any password left from an older record is blanked; it is read back with
    // rememberedPassword().
    record.set("Password", std::string());
    record.set("AutoLogin", autoLogin);

    // The account just saved goes first, the others follow in their old order.
    Value saved = Value::array();
    saved.append(record);
    for (std::size_t i = 0; i < list.count(); ++i) saved.append(list.at(i));
    defaults.setObject(kUserListKey, saved);
    defaults.synchronize();
    return saved;
}

std::string CommonHelper::rememberedPassword(std::string_view username) {
    // An account with no stored secret gives an empty string.
    return platform::keychain::secret(kRememberedPasswordService, username).value_or(std::string());
}

// ---- Dates ------------------------------------------------------------------

std::string CommonHelper::formatDateTime(std::string_view dateTime) {
    // Text shorter than 16 UTF-16 units is returned unchanged; longer text is read as a date in
    // its first ten units and the hour and minute in units 11 to 15.
    if (dateTime.empty()) return "无时间信息";
    std::string t(dateTime);
    if (platform::text::utf16Length(t) < 16) return t;

    using platform::text::utf16Substring;
    DateUtils::RecentDays days = DateUtils::recentDays();
    std::string date = utf16Substring(t, 0, 10);
    std::string time = utf16Substring(t, 11, 5);
    // The three most recent days get a day label before the time.
    if (date == days.today) return platform::stringWithFormat("今天 %@", {time});
    if (date == days.yesterday) return platform::stringWithFormat("昨天 %@", {time});
    if (date == days.dayBeforeYesterday) return platform::stringWithFormat("前天 %@", {time});
    // A date in the current year drops the year; an older one drops only the century digits.
    if (utf16Substring(t, 0, 4) == days.year) return utf16Substring(t, 5, 11);
    return utf16Substring(t, 2, 14);
}

std::string CommonHelper::getCurTimeByAddingTimeInterval(double seconds) {
    return getCurTimeByAddingTimeInterval(seconds, DateUtils::kDateTimeFormat);
}

std::string CommonHelper::getCurTimeByAddingTimeInterval(double seconds, std::string_view dateFormat) {
    Date now = platform::Clock::wallNow();
    // Negative seconds give a time in the past.
    return DateFormatter::shared(dateFormat, kLocale).format(Date{now.seconds + seconds});
}

std::optional<Date> CommonHelper::dateFromString(std::string_view text) {
    return dateFromString(text, DateUtils::kDateTimeFormat);
}

std::optional<Date> CommonHelper::dateFromString(std::string_view text, std::string_view dateFormat) {
    // Returns nothing when the text does not fit the format.
    return DateFormatter::shared(dateFormat, kLocale).parse(text);
}

}  // namespace app
