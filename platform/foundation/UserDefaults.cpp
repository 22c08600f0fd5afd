/*
 * Keeps a dictionary of values in a property-list file, one file per UserDefaults instance. Each
 * instance reads its file lazily on first access under its own mutex, then keeps a changeable
 * dictionary in memory. Every setObject and removeObject rewrites the whole file, and so does
 * synchronize. standard() builds one shared instance for the path under the sandbox's
 * Library/Preferences named after the bundle identifier. resetStandard() moves that instance to a
 * retired list, so the next standard() builds a fresh one.
 */
#include "platform/foundation/UserDefaults.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"

namespace platform {

namespace {

// The defaults live until the process is gone, never destroyed at exit:
// queues still running then (a push saving its timestamps) write through them.
std::mutex& standardMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::unique_ptr<UserDefaults>& standardInstance() {
    static auto* s = new std::unique_ptr<UserDefaults>;
    return *s;
}

// Instances dropped by resetStandard() stay alive: callers may still hold the
// reference standard() gave them.
std::vector<std::unique_ptr<UserDefaults>>& retired() {
    // This list grows by one for each resetStandard() that finds a live instance and is never
    // emptied.
    static auto* r = new std::vector<std::unique_ptr<UserDefaults>>;
    return *r;
}

}  // namespace

struct UserDefaults::Impl {
    std::string path;
    mutable std::mutex mutex;
    mutable bool loaded = false;
    mutable Value values;  // changeable dictionary once loaded

    // The caller must hold mutex. The flag is set before reading, so a missing or non-dictionary
    // file yields an empty dictionary once and is not re-read later.
    void loadLocked() const {
        if (loaded) return;
        loaded = true;
        Value v = plist::readFile(path);
        // mutableCopy is shallow: only the top dictionary becomes changeable, and nested
        // containers stay as the file reader built them.
        values = v.isDictionary() ? v.mutableCopy() : Value::dictionary();
    }

    bool writeLocked() {
        auto slash = path.rfind('/');
        // The parent directory is created first; slash > 0 skips a path whose only slash is the
        // leading one, such as "/x.plist".
        if (slash != std::string::npos && slash > 0) sandbox::createDirectories(path.substr(0, slash));
        // Remembered accounts live here: readable by the user only.
        return plist::writeFileAtomically(plist::withoutNulls(values), path, 0600);
    }
};

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& s = standardInstance();
    // The instance is created lazily under standardMutex, so concurrent first calls build only one
    // instance.
    if (!s) {
        std::string path =
            sandbox::join(sandbox::join(sandbox::library(), "Preferences"), bundle::identifier() + ".plist");
        s = std::make_unique<UserDefaults>(std::move(path));
    }
    return *s;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex());
    auto& s = standardInstance();
    // Moving out of the unique_ptr leaves it empty, which makes the next standard() rebuild; a
    // second reset with no standard() in between does nothing.
    if (s) retired().push_back(std::move(s));
}

UserDefaults::UserDefaults(std::string path) : impl_(std::make_unique<Impl>()) { impl_->path = std::move(path); }

UserDefaults::~UserDefaults() = default;

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
    return impl_->values.get(key);
}

void UserDefaults::setObject(std::string_view key, Value v) {
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
    // Stored as an unchangeable copy: a caller changing its record later must not
    // change the defaults behind their back.
    Value stored = plist::withoutNulls(v.isArray() || v.isDictionary() ? v.deepCopy() : v);
    // A value that is absent or null after stripping removes the key instead of being stored, so
    // objectForKey then answers absent.
    if (stored.isNil()) {
        impl_->values.remove(key);
    } else {
        impl_->values.set(key, stored);
    }
    // The write result is ignored here; only synchronize() reports a failed write.
    impl_->writeLocked();
}

void UserDefaults::removeObject(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    impl_->loadLocked();
    impl_->values.remove(key);
    impl_->writeLocked();
}

std::string UserDefaults::stringForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isString()) return v.string();
    // Numbers go through description(): 3.5 gives "3.5" and a boolean true gives "1".
    if (v.isNumber()) return v.description();
    return {};
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isNumber()) return v.int64Value();
    // strtoll reads only the leading decimal digits: "42abc" gives 42, and "abc" gives 0.
    if (v.isString()) return std::strtoll(v.string().c_str(), nullptr, 10);
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isNumber()) return v.doubleValue();
    // strtod likewise: "2.5x" gives 2.5, and text with no number gives 0.
    if (v.isString()) return std::strtod(v.string().c_str(), nullptr);
    return 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isNumber()) return v.boolValue();
    if (v.isString()) {
        std::string s = strings::asciiLower(v.string());
        if (s == "yes" || s == "true") return true;
        // "YES" and "True" match after lowering. Otherwise the integer parse decides: "2" is true,
        // while "0" and "no" are false.
        return std::strtoll(s.c_str(), nullptr, 10) != 0;
    }
    return false;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(impl_->mutex);
    // Loading first means that syncing an instance never read writes the file's own contents back,
    // not an empty dictionary.
    impl_->loadLocked();
    return impl_->writeLocked();
}

const std::string& UserDefaults::path() const { return impl_->path; }

}  // namespace platform
