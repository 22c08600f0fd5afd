#pragma once
// Private to the keychain: the store in one property-list file,
// Library/Keychain/keychain.plist, mode 0600 in a 0700 folder. Every operation
// reads and rewrites the whole file; the sandbox root is read at each call.

#include "platform/foundation/KeychainStore.h"

namespace platform::keychain {

class FileStore final : public Store {
public:
    static std::string path();

    std::optional<std::string> secret(std::string_view service, std::string_view account, Error& error) override;
    bool setSecret(std::string_view service, std::string_view account, std::string_view secret, Error& error) override;
    bool removeItem(std::string_view service, std::string_view account, Error& error) override;
    Value attributes(std::string_view service, std::string_view account, Error& error) override;
    bool setAttributes(std::string_view service, std::string_view account, const Value& attributes,
                       Error& error) override;
    std::vector<std::string> accounts(std::string_view service, Error& error) override;

    // Every item, in the file's order.
    std::vector<Item> items();
    // Removes these items (by service and account) in one rewrite; the file
    // goes when no item is left.
    bool removeItems(const std::vector<Item>& gone, Error& error);
};

}  // namespace platform::keychain
