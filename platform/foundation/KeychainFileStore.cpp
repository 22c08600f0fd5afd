/*
 * Keeps keychain items in one property-list file whose root dictionary holds an "Items" array of
 * records, each with service and account strings, the secret as bytes and an optional attributes
 * dictionary. Every method starts from loadItems, which reads the file again, so no state is kept
 * between calls and each call sees the latest file. Writers change that list and hand all of it to
 * saveItems, which makes the folder, narrows its mode and rewrites the file. removeItems is the
 * only path that drops records, and it deletes the file once no record is left.
 */
#include "platform/foundation/KeychainFileStore.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"

namespace platform::keychain {
namespace {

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
    Value root = plist::readFile(FileStore::path());
    Value stored = root.get(kItems);
    for (std::size_t i = 0; i < stored.count(); ++i) {
        Value item = stored.at(i);
        // Records without a string service and account are skipped, so they are gone from the file
        // after the next save.
        if (item.isDictionary() && item.get(kService).isString() && item.get(kAccount).isString())
            items.append(item.deepMutableCopy());
    }
    // setSecret and setAttributes set fields on a record taken from this list and then save the
    // list itself.
    return items;
}

bool saveItems(const Value& items, Error& error) {
    Value root = Value::dictionary();
    root.set(kItems, items);
    // The file is written only after ensureFolder succeeds, and nulls are stripped first; either
    // failure gives kFailed naming the file's path.
    if (ensureFolder() && plist::writeFileAtomically(plist::withoutNulls(root), FileStore::path(), 0600)) return true;
    error = makeError(kFailed, "the keychain file could not be written", FileStore::path());
    return false;
}

bool matches(const Value& item, std::string_view service, std::string_view account) {
    return item.get(kService).string() == service && item.get(kAccount).string() == account;
}

Value findItem(const Value& items, std::string_view service, std::string_view account) {
    for (std::size_t i = 0; i < items.count(); ++i) {
        Value item = items.at(i);
        if (matches(item, service, account)) return item;
    }
    // An empty Value, which tests false, when no record matches; reading fields from it still
    // works and finds nothing.
    return {};
}

Value findOrAddItem(Value& items, std::string_view service, std::string_view account) {
    Value item = findItem(items, service, account);
    // The first matching record wins, so a later duplicate is never changed.
    if (item) return item;
    item = Value::dictionary();
    item.set(kService, std::string(service));
    item.set(kAccount, std::string(account));
    items.append(item);
    return item;
}

}  // namespace

std::string FileStore::path() { return sandbox::join(folder(), "keychain.plist"); }

std::optional<std::string> FileStore::secret(std::string_view service, std::string_view account, Error&) {
    // An absent item and a secret that is not bytes both give nothing; `error` is never set here.
    Value s = findItem(loadItems(), service, account).get(kSecret);
    if (!s.isData()) return std::nullopt;
    const Bytes& b = s.data();
    return std::string(b.begin(), b.end());
}

bool FileStore::setSecret(std::string_view service, std::string_view account, std::string_view secret, Error& error) {
    Value items = loadItems();
    Value item = findOrAddItem(items, service, account);
    // Kept as bytes: a secret need not be valid text.
    item.set(kSecret, Bytes(secret.begin(), secret.end()));
    return saveItems(items, error);
}

bool FileStore::removeItem(std::string_view service, std::string_view account, Error& error) {
    // Only service and account are filled, because removeItems matches on those two alone.
    Item gone{std::string(service), std::string(account), {}, {}};
    // An absent item gives false without touching the file or `error`.
    if (!findItem(loadItems(), service, account)) return false;
    return removeItems({gone}, error);
}

Value FileStore::attributes(std::string_view service, std::string_view account, Error&) {
    Value a = findItem(loadItems(), service, account).get(kAttributes);
    return a.isDictionary() ? a : Value();
}

bool FileStore::setAttributes(std::string_view service, std::string_view account, const Value& attributes,
                              Error& error) {
    Value items = loadItems();
    Value item = findOrAddItem(items, service, account);
    // Nil drops the stored attributes; anything else is copied with its nulls stripped.
    if (attributes.isNil())
        item.remove(kAttributes);
    else
        item.set(kAttributes, plist::withoutNulls(attributes.deepMutableCopy()));
    return saveItems(items, error);
}

std::vector<std::string> FileStore::accounts(std::string_view service, Error&) {
    std::vector<std::string> out;
    Value items = loadItems();
    for (std::size_t i = 0; i < items.count(); ++i)
        if (items.at(i).get(kService).string() == service) out.push_back(items.at(i).get(kAccount).string());
    std::sort(out.begin(), out.end());
    // Duplicate records under one account appear only once.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<Item> FileStore::items() {
    std::vector<Item> out;
    Value items = loadItems();
    for (std::size_t i = 0; i < items.count(); ++i) {
        Value v = items.at(i);
        Item item{v.get(kService).string(), v.get(kAccount).string(), {}, {}};
        // The secret and attributes stay empty when the record has no bytes or no dictionary.
        if (Value s = v.get(kSecret); s.isData()) item.secret = std::string(s.data().begin(), s.data().end());
        if (Value a = v.get(kAttributes); a.isDictionary()) item.attributes = a;
        out.push_back(std::move(item));
    }
    return out;
}

bool FileStore::removeItems(const std::vector<Item>& gone, Error& error) {
    Value items = loadItems();
    Value kept = Value::array();
    for (std::size_t i = 0; i < items.count(); ++i) {
        Value item = items.at(i);
        bool drop =
            std::any_of(gone.begin(), gone.end(), [&](const Item& g) { return matches(item, g.service, g.account); });
        if (!drop) kept.append(item);
    }
    // Nothing matched: true, and the file is left as it was.
    if (kept.count() == items.count()) return true;
    // Nothing left: no file either, so nothing of the old secrets stays on disk.
    if (kept.count() == 0 && sandbox::removeItem(path())) return true;
    return saveItems(kept, error);
}

}  // namespace platform::keychain
