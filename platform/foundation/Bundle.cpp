/*
 * Answers the bundle's facts by reading Info.plist from the sandbox's bundle folder on every call,
 * then falling back to a setting and then to a built-in text. Resource paths are joined under the
 * bundle folder only after rejecting absolute names and any ".." segment. Localized texts come
 * from one JSON dictionary held in function statics behind a mutex, and it is loaded again
 * whenever its path or modification time differs from the last load.
 */
#include "platform/foundation/Bundle.h"

#include <filesystem>
#include <mutex>

#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"

namespace platform::bundle {
namespace {

// Localized texts are read again only when the bundle or the file changes.
constexpr std::size_t kMaxStringsFile = 4 << 20;

std::string infoString(const char* key) {
    Value info = plist::readFile(sandbox::join(sandbox::bundle(), "Info.plist"));
    Value v = info.get(key);
    // A key whose value is not text, a number for instance, answers empty, so the callers fall
    // back as if it were absent.
    return v.isString() ? v.string() : std::string();
}

std::string infoOrSetting(const char* infoKey, const char* settingKey, const char* fallback) {
    std::string s = infoString(infoKey);
    if (!s.empty()) return s;
    return settings::string(settingKey, fallback);
}

// A resource name may reach into a sub-folder of the bundle, never out of it.
bool safeRelative(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    std::size_t start = 0;
    // The "<=" makes the last segment checked too, even the empty one after a trailing slash:
    // "a/.." splits into "a" and "..", and fails.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string version() { return infoOrSetting("CFBundleVersion", "BundleVersion", "1.0"); }

std::string identifier() { return infoOrSetting("CFBundleIdentifier", "BundleIdentifier", "cn.school.family"); }

std::string displayName() {
    std::string s = infoString("CFBundleDisplayName");
    if (s.empty()) s = infoString("CFBundleName");
    if (!s.empty()) return s;
    return settings::string("BundleDisplayName", "School Family");
}

std::string pathForResource(std::string_view name, std::string_view ext) {
    // ".png" and "png" both give "icon.png"; an empty extension leaves the name as it is.
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    std::string file(name);
    if (!ext.empty()) file += "." + std::string(ext);
    // The check runs on the joined name, so a name of ".." with no extension is refused too.
    if (!safeRelative(file)) return {};
    std::string path = sandbox::join(sandbox::bundle(), file);
    return sandbox::fileExists(path) ? path : std::string();
}

std::string localizedString(std::string_view key, std::string_view defaultText) {
    static std::mutex mutex;
    static std::string loadedPath;
    static std::filesystem::file_time_type loadedTime;
    static Value table;
    std::string path = sandbox::join(sandbox::bundle(), "Localizable.json");
    std::error_code ec;
    auto mtime = std::filesystem::last_write_time(path, ec);
    // A missing file counts as the zero time; it is not read again until it appears or the bundle
    // path changes.
    if (ec) mtime = {};
    Value found;
    {
        std::lock_guard lock(mutex);
        if (loadedPath != path || loadedTime != mtime) {
            loadedPath = path;
            loadedTime = mtime;
            table = Value();
            std::string text;
            if (sandbox::readFile(path, text, kMaxStringsFile)) {
                Value v = json::parse(text);
                if (v.isDictionary()) table = v;
            }
        }
        // The lookup stays under the lock, since another thread may replace the table.
        found = table.get(key);
    }
    if (found.isString()) return found.string();
    // As the platform does: no translation and no default gives the key itself.
    if (!defaultText.empty()) return std::string(defaultText);
    return std::string(key);
}

}  // namespace platform::bundle
