#include "core/SavedValues.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/PropertyList.h"

namespace app {

using platform::Value;
namespace dispatch = platform::dispatch;

namespace {

// A value stored but maybe not yet on disk.
struct Entry {
    std::string path;
    bool topLevel = true;
    std::string group;
    std::string key;
    Value value;  // never changed once here: the writer reads it on its own thread
    std::uint64_t version = 0;
};

struct Store {
    std::mutex mutex;  // guards entries and version
    std::vector<Entry> entries;
    std::uint64_t version = 0;
    // One whole-file rewrite at a time, whichever thread asks.
    std::mutex fileMutex;
    std::atomic<std::uint64_t> writes{0};
    std::atomic<bool> writeQueued{false};
    dispatch::QueueRef queue = dispatch::SerialQueue("UpdateData");
    std::unique_ptr<dispatch::Timer> timer;  // main thread

    static Store& shared() {
        // Never destroyed: a write may still be on its way at exit.
        static Store* store = new Store();
        return *store;
    }
};

std::string groupName(const Value& name) { return name.isString() ? name.string() : name.description(); }

// The group of the dictionary the name selects, made (and put in) when missing.
Value groupIn(Value& top, bool topLevel, const std::string& group) {
    if (topLevel) return top;
    Value g = top.get(group);
    if (!g.isDictionary()) {
        // Missing, or a top-level value that happens to bear the name.
        g = Value::dictionary();
        top.set(group, g);
    }
    return g;
}

// The file's dictionary, every group changeable, with what waits for it on top.
Value loadWithPending(Store& s, const std::string& path, std::vector<Entry>* taken = nullptr) {
    // What waits is taken before the file is read: a value leaves the list only
    // once the file that holds it is in place, so one or the other has it.
    std::vector<Entry> waiting;
    {
        std::lock_guard lock(s.mutex);
        for (const Entry& e : s.entries)
            if (e.path == path) waiting.push_back(e);
    }
    const Value stored = platform::plist::readFile(path);
    Value top = stored.isDictionary() ? stored.deepMutableCopy() : Value::dictionary();
    for (const Entry& e : waiting) groupIn(top, e.topLevel, e.group).set(e.key, e.value.deepMutableCopy());
    if (taken) *taken = std::move(waiting);
    return top;
}

// The value waiting under the key, or null; s.mutex held.
Entry* waiting(Store& s, const std::string& path, bool topLevel, const std::string& group, std::string_view key) {
    for (Entry& e : s.entries)
        if (e.path == path && e.topLevel == topLevel && e.group == group && e.key == key) return &e;
    return nullptr;
}

void put(Store& s, const std::string& path, const Value& name, std::string_view key, const Value& value) {
    const bool topLevel = name.isNil();
    const std::string group = topLevel ? std::string() : groupName(name);
    Value copy = value.deepMutableCopy();
    std::lock_guard lock(s.mutex);
    const std::uint64_t version = ++s.version;
    if (Entry* e = waiting(s, path, topLevel, group, key)) {
        e->value = std::move(copy);
        e->version = version;
        return;
    }
    s.entries.push_back({path, topLevel, group, std::string(key), std::move(copy), version});
}

// Rewrites one file with everything waiting for it; fileMutex held.
void rewrite(Store& s, const std::string& path) {
    std::vector<Entry> written;
    const Value top = loadWithPending(s, path, &written);
    const bool ok = platform::plist::writeFileAtomically(platform::plist::withoutNulls(top), path);
    if (ok) s.writes.fetch_add(1);
    std::error_code ec;
    // A folder that is gone (a sandbox wiped) will never take them.
    const bool hopeless = !ok && !std::filesystem::is_directory(std::filesystem::path(path).parent_path(), ec);
    if (!ok && !hopeless) return;  // kept for the next write
    std::lock_guard lock(s.mutex);
    // Only what this write carried: a value changed meanwhile waits for the next.
    std::erase_if(s.entries, [&](const Entry& e) {
        return std::any_of(written.begin(), written.end(), [&](const Entry& w) {
            return w.path == e.path && w.topLevel == e.topLevel && w.group == e.group && w.key == e.key &&
                   w.version == e.version;
        });
    });
}

void writeAllWaiting(Store& s) {
    s.writeQueued = false;
    std::vector<std::string> paths;
    {
        std::lock_guard lock(s.mutex);
        for (const Entry& e : s.entries)
            if (std::find(paths.begin(), paths.end(), e.path) == paths.end()) paths.push_back(e.path);
    }
    std::lock_guard files(s.fileMutex);
    for (const auto& path : paths) rewrite(s, path);
}

}  // namespace

Value SavedValues::read(const std::string& path, const Value& name, std::string_view key) {
    Store& s = Store::shared();
    // A value still waiting for the file is the answer: a chat reads its
    // newest id back before each save, and the file need not be parsed for it.
    const bool topLevel = name.isNil();
    const std::string group = topLevel ? std::string() : groupName(name);
    {
        std::lock_guard lock(s.mutex);
        if (const Entry* e = waiting(s, path, topLevel, group, key)) return e->value.deepMutableCopy();
    }
    Value top = loadWithPending(s, path);
    if (topLevel) return top.get(key);
    const Value values = top.get(group);
    return values.isDictionary() ? values.get(key) : Value();
}

Value SavedValues::writeNow(const std::string& path, const Value& name, std::string_view key, const Value& value) {
    Store& s = Store::shared();
    std::lock_guard files(s.fileMutex);
    const Value old = read(path, name, key);
    put(s, path, name, key, value);
    rewrite(s, path);
    return old;
}

void SavedValues::writeLater(const std::string& path, const Value& name, std::string_view key, const Value& value) {
    SF_DCHECK_ON_MAIN_THREAD();
    Store& s = Store::shared();
    put(s, path, name, key, value);
    if (s.timer && s.timer->isValid()) return;
    s.timer = std::make_unique<dispatch::Timer>(kLaterDelay, false, [] { flush(false); });
    s.timer->start();
}

void SavedValues::flush(bool wait) {
    Store& s = Store::shared();
    if (dispatch::isMainThread() && s.timer) {
        s.timer->cancel();
        s.timer.reset();
    }
    {
        std::lock_guard lock(s.mutex);
        if (s.entries.empty()) return;
    }
    if (wait) {
        s.queue->sync([&s] { writeAllWaiting(s); });
        return;
    }
    if (s.writeQueued.exchange(true)) return;
    s.queue->async([&s] { writeAllWaiting(s); });
}

std::uint64_t SavedValues::writes() { return Store::shared().writes.load(); }

}  // namespace app
