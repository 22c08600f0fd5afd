#include "platform/foundation/Keychain.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/foundation/KeychainFileStore.h"
#include "platform/foundation/KeychainSecretService.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"

namespace platform::keychain {
namespace {

// One lock for the choice and every call: a store is used by one caller at a time.
struct State {
    std::mutex mutex;
    bool started = false;
    StartReport report;
    std::unique_ptr<Store> store;
};

State& state() {
    // Never destroyed: a call made while the process ends still finds its store.
    static auto* s = new State;
    return *s;
}

enum class Choice { Auto, SecretService, File };

Choice choice() {
    std::string v = settings::string("KeychainBackend", "auto");
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (v == "secret-service") return Choice::SecretService;
    if (v == "file") return Choice::File;
    if (v != "auto") log::warning("keychain", "unknown KeychainBackend \"" + v + "\"; choosing automatically");
    return Choice::Auto;
}

// Moves the file's items into the secret service. An item leaves the file only
// once the service holds it; when the service is locked or gone the rest are
// not tried (each try could ask the user again).
void moveFileItems(SecretServiceStore& service, StartReport& report) {
    FileStore file;
    const std::vector<Item> items = file.items();
    std::vector<Item> moved;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Error e;
        if (service.put(items[i], e)) {
            moved.push_back(items[i]);
            continue;
        }
        report.error = e;
        if (e.code == kLocked || e.code == kUnavailable) {
            report.left = items.size() - i;
            break;
        }
        ++report.left;
    }
    report.moved = moved.size();
    Error e;
    if (!moved.empty() && !file.removeItems(moved, e)) {
        // Held twice now; the next start moves them again and retries the file.
        report.error = e;
        report.left = items.size();
        report.moved = 0;
    }
}

void startLocked(State& s) {
    if (s.started) return;
    s.started = true;
    StartReport report;
    const Choice c = choice();
    if (c != Choice::File) {
        auto service = std::make_unique<SecretServiceStore>();
        Error e;
        const bool up = service->connect(e);
        if (up || c == Choice::SecretService) {
            // Chosen: from here on a failing service fails the calls, never the file.
            report.backend = Backend::SecretService;
            report.description = "the desktop's secret store (Secret Service)";
            if (up)
                moveFileItems(*service, report);
            else
                report.error = e;
            s.store = std::move(service);
        } else {
            report.description = "the file " + FileStore::path() + " (" + e.description + ")";
        }
    }
    if (!s.store) {
        s.store = std::make_unique<FileStore>();
        if (report.description.empty()) report.description = "the file " + FileStore::path();
    }
    s.report = std::move(report);
}

void logFailure(const char* operation, std::string_view service, std::string_view account, const Error& e) {
    log::warning("keychain",
                 std::string(operation) + " " + std::string(service) + "/" + std::string(account) + ": " + e.text());
}

// Runs one call on the chosen store; a failure is logged and handed back.
template <class F>
auto call(const char* operation, std::string_view service, std::string_view account, Error* out, F&& f) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    startLocked(s);
    Error e;
    auto result = f(*s.store, e);
    if (e) logFailure(operation, service, account, e);
    if (out) *out = e;
    return result;
}

}  // namespace

Error makeError(ErrorCode code, std::string description, std::string reason) {
    return Error::make(kErrorDomain, code, std::move(description), std::move(reason));
}

const StartReport& start() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    startLocked(s);
    return s.report;
}

void reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.store.reset();
    s.report = {};
    s.started = false;
}

std::string storePath() { return FileStore::path(); }

std::optional<std::string> secret(std::string_view service, std::string_view account, Error* error) {
    return call("read", service, account, error,
                [&](Store& store, Error& e) { return store.secret(service, account, e); });
}

bool setSecret(std::string_view service, std::string_view account, std::string_view secret, Error* error) {
    return call("write", service, account, error,
                [&](Store& store, Error& e) { return store.setSecret(service, account, secret, e); });
}

bool removeItem(std::string_view service, std::string_view account, Error* error) {
    return call("remove", service, account, error,
                [&](Store& store, Error& e) { return store.removeItem(service, account, e); });
}

Value attributes(std::string_view service, std::string_view account, Error* error) {
    return call("read attributes of", service, account, error,
                [&](Store& store, Error& e) { return store.attributes(service, account, e); });
}

bool setAttributes(std::string_view service, std::string_view account, const Value& attributes, Error* error) {
    return call("write attributes of", service, account, error, [&](Store& store, Error& e) {
        if (!attributes.isDictionary() && !attributes.isNil()) {
            e = makeError(kFailed, "attributes are a dictionary");
            return false;
        }
        return store.setAttributes(service, account, attributes, e);
    });
}

std::vector<std::string> accounts(std::string_view service, Error* error) {
    return call("list", service, "*", error, [&](Store& store, Error& e) { return store.accounts(service, e); });
}

}  // namespace platform::keychain
