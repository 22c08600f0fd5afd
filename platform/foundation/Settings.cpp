/*
 * Resolves settings in order of precedence: process overrides set through set(), then SCHOOL_
 * environment variables, then a JSON object file that is read lazily once per reset. The typed
 * getters all call lookup() and convert the Value they get back, falling back to the caller's
 * default. Locating the file may call sandbox::bundle(), which reads a setting of its own. A
 * thread-local flag lets that nested lookup skip the file instead of recursing, and the mutex is
 * released while the file is read.
 */
#include "platform/foundation/Settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"

namespace platform::settings {
namespace {

struct State {
    std::mutex mutex;
    // std::less<> lets find() take a string_view key without building a std::string.
    std::map<std::string, Value, std::less<>> overrides;
    Value file;  // the settings file's object, absent when none
    // This stays false until a load completes, even when no file exists, so a missing file is
    // looked for only once.
    bool fileLoaded = false;
};

State& state() {
    static State s;
    return s;
}

// The settings file may live in the bundle, and the bundle folder is itself a
// setting: while the file is being located, lookups skip the file.
thread_local bool tlLoadingFile = false;

// Largest settings file we accept; it holds a few dozen short values.
constexpr std::size_t kMaxFileSize = 1 << 20;

void ensureFileLoaded() {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.fileLoaded) return;
    }
    // The same thread is already locating the file, through bundle() asking lookup() for
    // "BundlePath", so it returns without loading and lookup() then skips the file.
    if (tlLoadingFile) return;
    tlLoadingFile = true;
    // The mutex is not held here: bundle() calls back into lookup(), which locks the same
    // non-recursive mutex.
    std::string path;
    if (const char* p = std::getenv("SCHOOL_SETTINGS"); p && *p) {
        path = p;
    } else {
        path = sandbox::join(sandbox::bundle(), "settings.json");
    }
    // The flag covers only locating the path; reading and parsing do not call back into settings.
    tlLoadingFile = false;

    Value parsed;
    std::string text;
    // A missing file, an unreadable one, one over 1 MiB, or JSON that is not an object all leave
    // parsed absent.
    if (sandbox::readFile(path, text, kMaxFileSize)) {
        Value v = json::parse(text);
        if (v.isDictionary()) parsed = v;
    }
    std::lock_guard lock(s.mutex);
    // Another thread may have finished loading in the meantime; the first result stored is the one
    // kept.
    if (!s.fileLoaded) {
        s.file = parsed;
        s.fileLoaded = true;
    }
}

// set() > environment > file; absent when none of them has the key.
Value lookup(std::string_view key) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (auto it = s.overrides.find(key); it != s.overrides.end()) return it->second;
    }
    // Environment values always arrive as strings; for example "SandboxRoot" is read from
    // SCHOOL_SANDBOX_ROOT, and the getters parse the string.
    if (const char* e = std::getenv(environmentName(key).c_str())) return Value(std::string(e));
    ensureFileLoaded();
    // This is true only inside the nested lookup made while locating the file, so BundlePath can
    // then come only from overrides or the environment.
    if (tlLoadingFile) return {};
    std::lock_guard lock(s.mutex);
    return s.file.get(key);
}

}  // namespace

std::string environmentName(std::string_view key) {
    std::string out = "SCHOOL_";
    for (std::size_t i = 0; i < key.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        // Any run of non-alphanumeric bytes becomes a single underscore, and the "SCHOOL_" prefix
        // absorbs a leading one: "app-id" gives SCHOOL_APP_ID.
        if (!std::isalnum(c)) {
            if (out.back() != '_') out += '_';
            continue;
        }
        if (std::isupper(c) && i > 0 && out.back() != '_') {
            unsigned char prev = static_cast<unsigned char>(key[i - 1]);
            bool nextLower = i + 1 < key.size() && std::islower(static_cast<unsigned char>(key[i + 1]));
            // A word starts at an upper-case letter after a lower-case letter or
            // digit, or at the last capital of an acronym ("HTTPPort" -> HTTP_PORT).
            if (std::islower(prev) || std::isdigit(prev) || (std::isupper(prev) && nextLower)) out += '_';
        }
        out += static_cast<char>(std::toupper(c));
    }
    return out;
}

std::string string(std::string_view key, std::string_view defaultValue) {
    Value v = lookup(key);
    if (v.isString()) return v.string();
    // Booleans become "true" or "false", and numbers become their description() text.
    if (v.isBool()) return v.boolValue() ? "true" : "false";
    if (v.isNumber()) return v.description();
    return std::string(defaultValue);
}

std::int64_t integer(std::string_view key, std::int64_t defaultValue) {
    Value v = lookup(key);
    if (v.isNumber()) return v.int64Value();
    if (v.isString()) {
        const std::string t(strings::trimmed(v.string()));
        if (t.empty()) return defaultValue;
        errno = 0;
        char* end = nullptr;
        // The whole trimmed text must be a base-10 integer: " 42 " gives 42, while "42ms" or an
        // out-of-range value (ERANGE) gives the default.
        long long n = std::strtoll(t.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0') return n;
    }
    return defaultValue;
}

double number(std::string_view key, double defaultValue) {
    Value v = lookup(key);
    if (v.isNumber()) return v.doubleValue();
    if (v.isString()) {
        const std::string t(strings::trimmed(v.string()));
        if (t.empty()) return defaultValue;
        char* end = nullptr;
        // The entire trimmed text must be consumed, so "1.5s" gives the default.
        double d = std::strtod(t.c_str(), &end);
        if (end && *end == '\0') return d;
    }
    return defaultValue;
}

bool boolean(std::string_view key, bool defaultValue) {
    Value v = lookup(key);
    if (v.isNumber()) return v.boolValue();
    if (v.isString()) {
        const std::string t = strings::asciiLower(strings::trimmed(v.string()));
        // The comparison is case-insensitive through asciiLower, so "YES" is true; any other word
        // falls back to the default.
        if (t == "1" || t == "true" || t == "yes" || t == "y" || t == "on") return true;
        if (t == "0" || t == "false" || t == "no" || t == "n" || t == "off") return false;
    }
    return defaultValue;
}

void set(std::string_view key, Value v) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Setting an absent Value removes the override, which is how unset() works; removing a key
    // that is not there does nothing.
    if (v.isAbsent()) {
        if (auto it = s.overrides.find(key); it != s.overrides.end()) s.overrides.erase(it);
        return;
    }
    s.overrides.insert_or_assign(std::string(key), std::move(v));
}

void unset(std::string_view key) { set(key, Value()); }

void reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.overrides.clear();
    // With fileLoaded cleared, the next lookup reads the file again, picking up a changed
    // SCHOOL_SETTINGS.
    s.file = Value();
    s.fileLoaded = false;
}

}  // namespace platform::settings
