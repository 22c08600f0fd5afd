#pragma once
// The keychain store: small secrets kept outside Documents (Library/Keychain,
// file mode 0600 in a 0700 folder), so they survive a wiped Documents and are
// readable by the user only. Items are generic passwords addressed by
// (service, account); each holds a secret and free attributes.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::keychain {

// The secret stored for (service, account), nothing when absent.
std::optional<std::string> secret(std::string_view service, std::string_view account);
bool setSecret(std::string_view service, std::string_view account, std::string_view secret);
bool removeItem(std::string_view service, std::string_view account);
// Attributes (a dictionary) kept beside the secret.
Value attributes(std::string_view service, std::string_view account);
bool setAttributes(std::string_view service, std::string_view account, const Value& attributes);
// The file that holds the store (for tests that check its mode).
std::string storePath();

}  // namespace platform::keychain
