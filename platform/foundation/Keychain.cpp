#include "platform/foundation/Keychain.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"

namespace platform::keychain {
namespace {

// One process-wide lock: every operation reads and rewrites the whole store.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}

constexpr const char* kItems = "Items";
constexpr const char* kService = "Service";
constexpr const char* kAccount = "Account";
constexpr const char* kSecret = "Secret";
constexpr const char* kAttributes = "Attributes";

std::string folder() { return sandbox::join(sandbox::library(), "Keychain"); }

bool ensureFolder() {
    std::string dir = folder();
    if (!sandbox::createDirectories(dir)) return false;
    // Tightened every time: a folder made by someone else may be wider.
    return ::chmod(dir.c_str(), 0700) == 0;
}

// The store's items as a changeable list of changeable item records.
Value loadItems() {
    Value items = Value::array();
    Value root = plist::readFile(storePath());
    Value stored = root.get(kItems);
    for (std::size_t i = 0; i < stored.count(); ++i) {
        Value item = stored.at(i);
        if (item.isDictionary() && item.get(kService).isString() && item.get(kAccount).isString())
            items.append(item.deepMutableCopy());
    }
    return items;
}

bool saveItems(const Value& items) {
    if (!ensureFolder()) return false;
    Value root = Value::dictionary();
    root.set(kItems, items);
    return plist::writeFileAtomically(plist::withoutNulls(root), storePath(), 0600);
}

Value findItem(const Value& items, std::string_view service, std::string_view account) {
    for (std::size_t i = 0; i < items.count(); ++i) {
        Value item = items.at(i);
        if (item.get(kService).string() == service && item.get(kAccount).string() == account) return item;
    }
    return {};
}

Value findOrAddItem(Value& items, std::string_view service, std::string_view account) {
    Value item = findItem(items, service, account);
    if (item) return item;
    item = Value::dictionary();
    item.set(kService, std::string(service));
    item.set(kAccount, std::string(account));
    items.append(item);
    return item;
}

}  // namespace

std::string storePath() { return sandbox::join(folder(), "keychain.plist"); }

std::optional<std::string> secret(std::string_view service, std::string_view account) {
    std::lock_guard lock(storeMutex());
    Value item = findItem(loadItems(), service, account);
    Value s = item.get(kSecret);
    if (!s.isData()) return std::nullopt;
    const Bytes& b = s.data();
    return std::string(b.begin(), b.end());
}

bool setSecret(std::string_view service, std::string_view account, std::string_view secret) {
    std::lock_guard lock(storeMutex());
    Value items = loadItems();
    Value item = findOrAddItem(items, service, account);
    // Kept as bytes: a secret need not be valid text.
    item.set(kSecret, Bytes(secret.begin(), secret.end()));
    return saveItems(items);
}

bool removeItem(std::string_view service, std::string_view account) {
    std::lock_guard lock(storeMutex());
    Value items = loadItems();
    Value kept = Value::array();
    bool found = false;
    for (std::size_t i = 0; i < items.count(); ++i) {
        Value item = items.at(i);
        if (item.get(kService).string() == service && item.get(kAccount).string() == account) {
            found = true;
            continue;
        }
        kept.append(item);
    }
    if (!found) return false;
    return saveItems(kept);
}

Value attributes(std::string_view service, std::string_view account) {
    std::lock_guard lock(storeMutex());
    Value a = findItem(loadItems(), service, account).get(kAttributes);
    return a.isDictionary() ? a : Value();
}

bool setAttributes(std::string_view service, std::string_view account, const Value& attributes) {
    if (!attributes.isDictionary() && !attributes.isNil()) return false;
    std::lock_guard lock(storeMutex());
    Value items = loadItems();
    Value item = findOrAddItem(items, service, account);
    if (attributes.isNil())
        item.remove(kAttributes);
    else
        item.set(kAttributes, plist::withoutNulls(attributes.deepMutableCopy()));
    return saveItems(items);
}

}  // namespace platform::keychain
