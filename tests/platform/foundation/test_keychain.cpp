/*
 * Tests the keychain store, which keeps secrets and attribute dictionaries keyed by service and
 * account in one file under the sandbox's Library folder. Each test makes a TempSandbox first, so
 * storePath resolves inside that temporary tree. Calls answer false or an empty result rather than
 * throwing, and setSecret and setAttributes can also fill a platform::Error in the keychain error
 * domain.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/foundation/Keychain.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/TempSandbox.h"

namespace kc = platform::keychain;
namespace sb = platform::sandbox;
using platform::Value;

TEST(Keychain, ItemsAreAddressedByServiceAndAccount) {
    TempSandbox box;
    // Nothing is stored yet, so the lookup answers an empty optional.
    EXPECT_FALSE(kc::secret("svc", "a").has_value());
    ASSERT_TRUE(kc::setSecret("svc", "a", "one"));
    ASSERT_TRUE(kc::setSecret("svc", "b", "two"));
    // Secrets are binary-safe: the 7-byte string keeps its embedded NUL.
    ASSERT_TRUE(kc::setSecret("other", "a", std::string("bin\0ary", 7)));
    ASSERT_TRUE(kc::setSecret("svc", "a", "uno"));  // replaces
    EXPECT_EQ(kc::secret("svc", "a"), "uno");
    EXPECT_EQ(kc::secret("svc", "b"), "two");
    EXPECT_EQ(kc::secret("other", "a"), std::string("bin\0ary", 7));

    EXPECT_TRUE(kc::removeItem("svc", "a"));
    // Removing an item that is already gone answers false.
    EXPECT_FALSE(kc::removeItem("svc", "a"));
    EXPECT_FALSE(kc::secret("svc", "a").has_value());
    EXPECT_EQ(kc::secret("svc", "b"), "two");
}

TEST(Keychain, AttributesAreKeptBesideTheSecret) {
    TempSandbox box;
    // An empty account name is a valid key.
    EXPECT_TRUE(kc::attributes("UUID", "").isAbsent());
    ASSERT_TRUE(kc::setAttributes("UUID", "", Value::dictionary({{"svce", "ABC"}, {"n", Value::null()}})));
    ASSERT_TRUE(kc::setSecret("UUID", "", "s"));
    Value a = kc::attributes("UUID", "");
    EXPECT_EQ(a.get("svce").string(), "ABC");
    // Null entries are dropped when attributes are stored, so n reads back absent; setting the
    // secret afterwards keeps the attributes.
    EXPECT_TRUE(a.get("n").isAbsent());
    EXPECT_EQ(kc::secret("UUID", ""), "s");
    // Attributes must be a dictionary.
    EXPECT_FALSE(kc::setAttributes("UUID", "", Value("not a dictionary")));
}

TEST(Keychain, StoreIsPrivateOutsideDocumentsAndSurvivesAWipedDocuments) {
    TempSandbox box;
    const std::string secret = "s3cret-Passw0rd";
    ASSERT_TRUE(kc::setSecret("login", "user", secret));
    EXPECT_EQ(kc::storePath(), box / "Library/Keychain/keychain.plist");

    struct stat st;
    ASSERT_EQ(::stat(kc::storePath().c_str(), &st), 0);
    // Owner-only permissions: 0600 for the file, 0700 for its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((box / "Library/Keychain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string docs = sb::documents();
    ASSERT_TRUE(sb::writeFileAtomically(sb::join(docs, "other.dat"), "unrelated"));
    // The secret's plain text must appear in no regular file under documents, including one
    // written there on purpose.
    for (auto& e : std::filesystem::recursive_directory_iterator(docs)) {
        if (!e.is_regular_file()) continue;
        std::string bytes;
        ASSERT_TRUE(sb::readFile(e.path().string(), bytes));
        EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path();
    }

    ASSERT_TRUE(sb::removeItem(docs));
    // The secret survives because the store lives under Library, not documents.
    EXPECT_EQ(kc::secret("login", "user"), secret);
}

TEST(Keychain, DamagedStoreReadsAsEmptyAndIsRewritten) {
    TempSandbox box;
    ASSERT_TRUE(kc::setSecret("svc", "a", "x"));
    ASSERT_TRUE(sb::writeFileAtomically(kc::storePath(), "garbage", 0600));
    // A store that cannot be read answers as empty instead of failing; the next write replaces it.
    EXPECT_FALSE(kc::secret("svc", "a").has_value());
    ASSERT_TRUE(kc::setSecret("svc", "a", "y"));
    EXPECT_EQ(kc::secret("svc", "a"), "y");
}

TEST(Keychain, AccountsAreListedByServiceAndTheLastRemovalTakesTheFile) {
    TempSandbox box;
    ASSERT_TRUE(kc::setSecret("svc", "b", "2"));
    ASSERT_TRUE(kc::setSecret("svc", "a", "1"));
    ASSERT_TRUE(kc::setAttributes("other", "c", Value::dictionary({{"k", "v"}})));
    // Accounts come back sorted, "b" having been set before "a", and an item holding only
    // attributes counts.
    EXPECT_EQ(kc::accounts("svc"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(kc::accounts("other"), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(kc::accounts("none").empty());

    for (auto [service, account] : {std::pair{"svc", "a"}, {"svc", "b"}, {"other", "c"}})
        ASSERT_TRUE(kc::removeItem(service, account));
    // Removing the last item deletes the store file.
    EXPECT_FALSE(sb::fileExists(kc::storePath()));
}

TEST(Keychain, AFileThatCannotBeWrittenIsAnError) {
    TempSandbox box;
    // A file where the store's folder belongs.
    ASSERT_TRUE(sb::writeFileAtomically(sb::join(sb::library(), "Keychain"), "in the way"));
    platform::Error e;
    // The store's folder cannot be created, so the write fails and fills e with kFailed in the
    // keychain domain.
    EXPECT_FALSE(kc::setSecret("svc", "a", "x", &e));
    EXPECT_TRUE(e.is(kc::kErrorDomain, kc::kFailed)) << e.text();
    // Reset so the second check sees only setAttributes' error.
    e = {};
    EXPECT_FALSE(kc::setAttributes("svc", "a", Value::dictionary(), &e));
    EXPECT_TRUE(e.is(kc::kErrorDomain, kc::kFailed)) << e.text();
}
