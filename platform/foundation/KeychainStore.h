#pragma once
// Private to the keychain: the interface both stores implement. Callers hold the
// keychain's lock; a store needs none of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Value.h"

namespace platform::keychain {

// One whole item, as the file holds it and as it moves into the secret service.
struct Item {
    std::string service;
    std::string account;
    std::optional<std::string> secret;  // none: an item made by setAttributes alone
    Value attributes;                   // a dictionary, or absent
};

class Store {
public:
    virtual ~Store() = default;

    // On failure each sets `error` (domain Keychain); absence is no failure.
    virtual std::optional<std::string> secret(std::string_view service, std::string_view account, Error& error) = 0;
    virtual bool setSecret(std::string_view service, std::string_view account, std::string_view secret,
                           Error& error) = 0;
    virtual bool removeItem(std::string_view service, std::string_view account, Error& error) = 0;
    virtual Value attributes(std::string_view service, std::string_view account, Error& error) = 0;
    virtual bool setAttributes(std::string_view service, std::string_view account, const Value& attributes,
                               Error& error) = 0;
    virtual std::vector<std::string> accounts(std::string_view service, Error& error) = 0;
};

Error makeError(ErrorCode code, std::string description, std::string reason = {});

}  // namespace platform::keychain
