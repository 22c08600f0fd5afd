#pragma once
// The keychain store: small secrets (passwords) kept apart from the app's files.
// Items are generic passwords addressed by (service, account); each holds a
// secret and free attributes (a dictionary).
//
// Two stores stand behind it, one chosen per process on first use (start()) by
// the setting "KeychainBackend":
//   auto            the desktop's secret store (GNOME Keyring, KWallet) through
//                   the Secret Service when a session bus offers one, else the file
//   secret-service  the Secret Service only; without one every call fails
//   file            Library/Keychain/keychain.plist, mode 0600 in a 0700 folder
//                   (readable by the user only, but not encrypted)
// Once the Secret Service is chosen nothing is ever written to the file: its
// failures (a locked collection left locked, a daemon gone, a refused write)
// come back as errors, never as a quiet fallback.
//
// Every call may block: the secret store may ask the user to unlock it.
// Failures are written to stderr and handed back through `error` when given.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform::keychain {

inline constexpr std::string_view kErrorDomain = "Keychain";
enum ErrorCode : long {
    kUnavailable = 1,  // no secret service answers (none on the bus, or it went away)
    kLocked = 2,       // the collection is locked and was not unlocked
    kFailed = 3,       // the store refused or could not complete the operation
};

enum class Backend { File, SecretService };

// What the first use decided.
struct StartReport {
    Backend backend = Backend::File;
    std::string description;  // for the log: which store and where
    std::size_t moved = 0;    // items moved from the file into the secret service
    std::size_t left = 0;     // items that stayed in the file because moving failed
    Error error;              // why the secret service cannot be used, or why items stayed
};

// Chooses the store and, when it is the Secret Service, moves the file's items
// into it (each moved item leaves the file; one that fails stays there). Runs
// once per process; later calls answer the same report. Every call below runs it
// first.
const StartReport& start();
// Forgets the choice: the next call chooses again (tests).
void reset();

// The secret stored for (service, account), nothing when absent or on failure.
std::optional<std::string> secret(std::string_view service, std::string_view account, Error* error = nullptr);
// Adds the item or replaces its secret.
bool setSecret(std::string_view service, std::string_view account, std::string_view secret, Error* error = nullptr);
// False when nothing was removed: the item was absent, or `error` says why.
bool removeItem(std::string_view service, std::string_view account, Error* error = nullptr);
// Attributes (a dictionary) kept beside the secret; absent when none.
Value attributes(std::string_view service, std::string_view account, Error* error = nullptr);
// Sets (a dictionary) or removes (nil) the attributes, adding the item when absent.
bool setAttributes(std::string_view service, std::string_view account, const Value& attributes, Error* error = nullptr);
// The accounts that have an item under the service, sorted.
std::vector<std::string> accounts(std::string_view service, Error* error = nullptr);

// The file of the file store (for tests that check its mode and content).
std::string storePath();

}  // namespace platform::keychain
