#pragma once
// Private to the keychain: the store on the desktop's Secret Service (libsecret),
// items in the default collection under the app's own schema with the
// attributes "service" and "account" (what `secret-tool search` matches), a
// label naming the app and the account, and the password as the secret.
// No glib type shows here.

#include <memory>

#include "platform/foundation/KeychainStore.h"

namespace platform::keychain {

class SecretServiceStore final : public Store {
public:
    SecretServiceStore();
    ~SecretServiceStore() override;

    // Whether a session bus is there at all (no bus is ever started for us).
    static bool sessionBusPresent();
    // Connects (activating the service where the bus can). A connection that
    // fails later is dropped, and the next call connects again.
    bool connect(Error& error);

    std::optional<std::string> secret(std::string_view service, std::string_view account, Error& error) override;
    bool setSecret(std::string_view service, std::string_view account, std::string_view secret, Error& error) override;
    bool removeItem(std::string_view service, std::string_view account, Error& error) override;
    Value attributes(std::string_view service, std::string_view account, Error& error) override;
    bool setAttributes(std::string_view service, std::string_view account, const Value& attributes,
                       Error& error) override;
    std::vector<std::string> accounts(std::string_view service, Error& error) override;

    // Writes a whole item (secret and attributes), replacing one of the same
    // service and account.
    bool put(const Item& item, Error& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::keychain
