// The keychain on the Secret Service: a gnome-keyring daemon on the program's
// own session bus (run-on-private-bus), started for each test and stopped after
// it; secret-tool judges what the desktop's store holds.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "tests/platform/foundation/secret_service/KeyringDaemon.h"
#include "tests/support/TempSandbox.h"

namespace {

namespace kc = platform::keychain;
using platform::Error;
using platform::Value;

// Each test gets a gnome-keyring daemon with an unlocked login keyring, and the "auto" setting. If
// the daemon cannot start, the test fails with the reason. TearDown clears the keychain's choice
// of store, so the next test chooses again.
class SecretServiceKeychain : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyring.start()) << keyring.error();
        choose("auto");
    }
    void TearDown() override { kc::reset(); }

    // The setting, and a fresh choice made by the next call.
    static void choose(const char* backend) {
        platform::settings::set("KeychainBackend", backend);
        kc::reset();
    }

    static std::string lookup(const std::string& service, const std::string& account) {
        // Single quotes keep spaces and the shell's special characters in the names. Because
        // stderr is discarded and only stdout is captured, a missing item reads as "".
        return commandOutput("secret-tool lookup service '" + service + "' account '" + account + "' 2>/dev/null");
    }

    // Checks whether the file store exists. Tests use it to prove that nothing fell back to the
    // file.
    static bool fileHoldsNothing() { return !platform::sandbox::fileExists(kc::storePath()); }

    // Declared before box, so it is destroyed after box. Its destructor stops the daemon and
    // removes the daemon's folder.
    KeyringDaemon keyring;
    TempSandbox box;
};

TEST_F(SecretServiceKeychain, ItemsAreStoredReadReplacedListedAndDeletedInTheSecretStore) {
    const kc::StartReport& report = kc::start();
    EXPECT_EQ(report.backend, kc::Backend::SecretService);
    EXPECT_FALSE(report.error) << report.error.text();
    EXPECT_NE(report.description.find("Secret Service"), std::string::npos);

    struct Case {
        std::string service, account, secret;
    };
    // The cases cover non-ASCII names, quotes and an ampersand in a secret, an empty account, and
    // a binary secret. The explicit length of 8 (3+1+3+1) keeps the NUL and the 0xff bytes that a
    // C-string length would cut.
    const std::vector<Case> cases = {
        {"LoginUserList", "parent", "123456"},
        {"LoginCache", "parent", "123456"},
        {"LoginUserList", "家长", "密码 &'1"},
        {"svc", "", std::string("bin\0ary\xff", 8)},
    };
    for (const auto& c : cases) {
        Error e;
        ASSERT_TRUE(kc::setSecret(c.service, c.account, c.secret, &e)) << c.account << ": " << e.text();
    }
    for (const auto& c : cases) {
        Error e;
        EXPECT_EQ(kc::secret(c.service, c.account, &e), c.secret) << c.service << "/" << c.account;
        EXPECT_FALSE(e) << e.text();
    }
    // The desktop's own tool finds them under the same service and account.
    EXPECT_EQ(lookup("LoginUserList", "parent"), "123456");
    EXPECT_EQ(lookup("LoginUserList", "家长"), "密码 &'1");
    const std::string listed = commandOutput("secret-tool search --all service LoginUserList account parent 2>&1");
    // The label is the bundle's display name followed by "password for <account> (<service>)".
    EXPECT_NE(listed.find("label = " + platform::bundle::displayName() + " password for parent (LoginUserList)"),
              std::string::npos)
        << listed;

    // Replaced in place: one item, the new secret.
    ASSERT_TRUE(kc::setSecret("LoginUserList", "parent", "654321"));
    EXPECT_EQ(kc::secret("LoginUserList", "parent"), "654321");
    EXPECT_EQ(lookup("LoginUserList", "parent"), "654321");
    EXPECT_EQ(kc::secret("LoginCache", "parent"), "123456");
    const std::string all = commandOutput("secret-tool search --all service LoginUserList account parent 2>&1");
    // secret-tool heads each item it finds with its bracketed object path. The first and last "[/"
    // being the same position means the replacement did not add a second item.
    EXPECT_EQ(all.find("[/"), all.rfind("[/")) << all;

    EXPECT_EQ(kc::accounts("LoginUserList"), (std::vector<std::string>{"parent", "家长"}));
    EXPECT_EQ(kc::accounts("LoginCache"), (std::vector<std::string>{"parent"}));
    // An unknown service gives an empty list, not an error.
    EXPECT_TRUE(kc::accounts("none").empty());

    Error e;
    EXPECT_TRUE(kc::removeItem("LoginUserList", "parent", &e));
    EXPECT_FALSE(kc::removeItem("LoginUserList", "parent", &e));
    EXPECT_FALSE(e) << "an absent item is no failure";
    EXPECT_FALSE(kc::secret("LoginUserList", "parent", &e).has_value());
    EXPECT_FALSE(e);
    EXPECT_EQ(lookup("LoginUserList", "parent"), "");
    EXPECT_EQ(kc::accounts("LoginUserList"), (std::vector<std::string>{"家长"}));

    // Every write above went to the Secret Service, and no store file was created.
    EXPECT_TRUE(fileHoldsNothing());
}

TEST_F(SecretServiceKeychain, AttributesAreKeptBesideTheSecret) {
    // The null value is not stored: reading it back gives an absent value.
    ASSERT_TRUE(kc::setAttributes("UUID", "", Value::dictionary({{"Service", "ABC-1"}, {"n", Value::null()}})));
    Value a = kc::attributes("UUID", "");
    EXPECT_EQ(a.get("Service").string(), "ABC-1");
    EXPECT_TRUE(a.get("n").isAbsent());
    // A view without a pointer, as a defaulted argument gives, names the same item.
    EXPECT_EQ(kc::attributes("UUID", std::string_view{}).get("Service").string(), "ABC-1");
    EXPECT_FALSE(kc::secret(std::string_view{}, std::string_view{}).has_value());
    // Only attributes were stored, so the item has no secret yet.
    EXPECT_FALSE(kc::secret("UUID", "").has_value());

    ASSERT_TRUE(kc::setSecret("UUID", "", "s"));
    EXPECT_EQ(kc::secret("UUID", ""), "s");
    // Setting the secret keeps the attributes already stored beside it.
    EXPECT_EQ(kc::attributes("UUID", "").get("Service").string(), "ABC-1");

    // An empty Value clears the attributes but leaves the secret in place.
    ASSERT_TRUE(kc::setAttributes("UUID", "", Value()));
    EXPECT_TRUE(kc::attributes("UUID", "").isAbsent());
    EXPECT_EQ(kc::secret("UUID", ""), "s");
    EXPECT_TRUE(fileHoldsNothing());
}

TEST_F(SecretServiceKeychain, FileItemsMoveIntoTheSecretStoreAndLeaveTheFile) {
    choose("file");
    ASSERT_TRUE(kc::setSecret("LoginUserList", "parent", "123456"));
    ASSERT_TRUE(kc::setSecret("LoginCache", "parent", "123456"));
    ASSERT_TRUE(kc::setAttributes("UUID", "group", Value::dictionary({{"Service", "ID-7"}})));
    ASSERT_FALSE(fileHoldsNothing());

    choose("auto");
    const kc::StartReport& report = kc::start();
    EXPECT_EQ(report.backend, kc::Backend::SecretService);
    // Three items moved: two secrets and one item that holds only attributes. That item still has
    // no secret after the move.
    EXPECT_EQ(report.moved, 3u);
    EXPECT_EQ(report.left, 0u);
    EXPECT_FALSE(report.error) << report.error.text();
    EXPECT_TRUE(fileHoldsNothing());

    EXPECT_EQ(lookup("LoginUserList", "parent"), "123456");
    EXPECT_EQ(kc::secret("LoginCache", "parent"), "123456");
    EXPECT_EQ(kc::attributes("UUID", "group").get("Service").string(), "ID-7");
    EXPECT_FALSE(kc::secret("UUID", "group").has_value());
}

TEST_F(SecretServiceKeychain, FileItemsStayWhereTheyAreWhenTheStoreStaysLocked) {
    choose("file");
    ASSERT_TRUE(kc::setSecret("LoginUserList", "parent", "123456"));
    ASSERT_TRUE(kc::setSecret("LoginUserList", "teacher", "654321"));
    // There is no prompter on the private bus, so the daemon's unlock request is dismissed, and
    // the collection stays locked.
    ASSERT_TRUE(KeyringDaemon::lockDefaultCollection());

    choose("auto");
    const kc::StartReport& report = kc::start();
    EXPECT_EQ(report.backend, kc::Backend::SecretService);
    EXPECT_EQ(report.moved, 0u);
    // The Secret Service stays the chosen store even while it is locked. The two file items are
    // counted as left, not moved.
    EXPECT_EQ(report.left, 2u);
    EXPECT_TRUE(report.error.is(kc::kErrorDomain, kc::kLocked)) << report.error.text();

    // Switching back to the file store shows that both items are still there.
    choose("file");
    EXPECT_EQ(kc::secret("LoginUserList", "parent"), "123456");
    EXPECT_EQ(kc::secret("LoginUserList", "teacher"), "654321");
}

TEST_F(SecretServiceKeychain, ARefusedUnlockFailsEveryCallAndNothingGoesToTheFile) {
    ASSERT_TRUE(kc::setSecret("LoginUserList", "parent", "123456"));
    ASSERT_TRUE(KeyringDaemon::lockDefaultCollection());

    Error e;
    EXPECT_FALSE(kc::secret("LoginUserList", "parent", &e).has_value());
    EXPECT_TRUE(e.is(kc::kErrorDomain, kc::kLocked)) << e.text();
    e = {};
    EXPECT_FALSE(kc::setSecret("LoginUserList", "parent", "new", &e));
    EXPECT_TRUE(e.is(kc::kErrorDomain, kc::kLocked)) << e.text();
    e = {};
    EXPECT_FALSE(kc::setSecret("LoginUserList", "teacher", "new", &e));
    EXPECT_TRUE(e.is(kc::kErrorDomain, kc::kLocked)) << e.text();
    e = {};
    EXPECT_FALSE(kc::removeItem("LoginUserList", "parent", &e));
    EXPECT_TRUE(e) << "a kept item is a failure, not an absent one";
    e = {};
    // The result is not checked; only the error matters here.
    kc::accounts("LoginUserList", &e);
    EXPECT_TRUE(e);
    // Being locked is an error; the keychain does not fall back to the file.
    EXPECT_TRUE(fileHoldsNothing());
}

TEST_F(SecretServiceKeychain, ADaemonThatGoesAwayFailsTheCallsAndTheNextOneServes) {
    ASSERT_TRUE(kc::setSecret("LoginCache", "parent", "123456"));
    keyring.stop();

    Error e;
    EXPECT_FALSE(kc::secret("LoginCache", "parent", &e).has_value());
    // Once the daemon is gone, calls fail as unavailable and do not fall back to the file.
    EXPECT_TRUE(e.is(kc::kErrorDomain, kc::kUnavailable)) << e.text();
    e = {};
    EXPECT_FALSE(kc::setSecret("LoginCache", "teacher", "654321", &e));
    EXPECT_TRUE(e.is(kc::kErrorDomain, kc::kUnavailable)) << e.text();
    EXPECT_TRUE(fileHoldsNothing());

    // A restarted daemon finds the same keyrings. The calls below succeed with no kc::reset(), so
    // the keychain reconnects on its own.
    ASSERT_TRUE(keyring.start()) << keyring.error();
    EXPECT_EQ(kc::secret("LoginCache", "parent"), "123456");
    EXPECT_TRUE(kc::setSecret("LoginCache", "teacher", "654321"));
    EXPECT_EQ(lookup("LoginCache", "teacher"), "654321");
}

TEST_F(SecretServiceKeychain, WithoutASecretServiceTheSettingDecides) {
    keyring.stop();
    struct Case {
        const char* setting;
        kc::Backend backend;
        bool writes;
    };
    // With no daemon running, "auto" and "file" both write to the file. "secret-service" keeps its
    // choice and fails as unavailable.
    for (const Case& c : {Case{"auto", kc::Backend::File, true}, Case{"file", kc::Backend::File, true},
                          Case{"secret-service", kc::Backend::SecretService, false}}) {
        SCOPED_TRACE(c.setting);
        // Removes the store file before each case, so the check below sees only that case's write.
        platform::sandbox::removeItem(kc::storePath());
        choose(c.setting);
        const kc::StartReport& report = kc::start();
        EXPECT_EQ(report.backend, c.backend);
        Error e;
        EXPECT_EQ(kc::setSecret("LoginCache", "parent", "123456", &e), c.writes);
        EXPECT_EQ(fileHoldsNothing(), !c.writes);
        if (c.writes) continue;
        EXPECT_TRUE(report.error.is(kc::kErrorDomain, kc::kUnavailable)) << report.error.text();
        EXPECT_TRUE(e.is(kc::kErrorDomain, kc::kUnavailable)) << e.text();
    }
}

TEST_F(SecretServiceKeychain, WithoutASessionBusAutoUsesTheFile) {
    // SetUp's start() succeeded only on the private bus, so this variable is set here.
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer returned by getenv may not stay valid once setenv changes the
    // environment.
    const std::string runtimeBefore = runtime ? runtime : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", keyring.home().c_str(), 1);  // no "bus" there
    // With no address and no "bus" in the runtime folder, no session bus can be found.
    choose("auto");
    const kc::Backend backend = kc::start().backend;
    const bool written = kc::setSecret("LoginCache", "parent", "123456");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", runtimeBefore.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    // Both variables are restored before the checks, so a failed expectation does not leave the
    // environment changed.
    EXPECT_EQ(backend, kc::Backend::File);
    EXPECT_TRUE(written);
    EXPECT_FALSE(fileHoldsNothing());
}

}  // namespace
