/*
 * Tests SharedManager's session cache: writing the signed-in session to a file, restoring it into
 * a new manager, clearing it on sign-out, and the shared instance. Every fixture test runs inside
 * a TempSandbox, and SetUp loads signedInSession() into memory only, so each test that reads the
 * file calls writeSessionCache first. The file must be an XML plist with mode 0600 that holds
 * neither the password nor JSON nulls. Restore still brings the password back. clearSession
 * removes the file and the keychain entry stored under kPasswordService for kUser.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/TempSandbox.h"
#include "tests/support/Tools.h"

namespace {

using app::SharedManager;
using platform::Value;

// Used as ValidationUsername and as the keychain account checked after clearSession.
constexpr const char* kUser = "13800000000";
// The raw file bytes are searched for this exact text, so it must not occur in the file by chance.
constexpr const char* kPassword = "s3cret-Pw!42";

// What a sign-in leaves in the session, including a chat opened since and a
// server record holding a JSON null.
Value signedInSession() {
    // Mixes unsigned, signed, string, bool, null, nested dictionaries and arrays so that one round
    // trip covers each kind. CRType, CRID, CRName, UserData and bLiveChat are the chat keys that
    // restore drops.
    return Value::dictionary({
        {"ValidationUsername", kUser},
        {"ValidationPassword", kPassword},
        {"UserID", 42u},
        {"Profile", Value::dictionary({{"UserID", 42}, {"DisplayName", "张老师"}, {"HeadURL", Value::null()}})},
        {"Permissions", Value::dictionary({{"22", "Y"}})},
        {"ChatServer", Value::dictionary({{"Host", "127.0.0.1"}, {"Port", 9100}, {"Token", "tok"}})},
        {"UserGroups", Value::array({Value::dictionary({{"UserGroupID", 3}, {"UserGroupRoleID", 2}})})},
        {"RosterIDs", Value::array({7, 8})},
        {"CRType", 2},
        {"CRID", 101},
        {"CRName", "直播间"},
        {"UserData", 0},
        {"bLiveChat", true},
    });
}

// readFile's result is not checked, so an unreadable file gives an empty string. The "<?xml"
// prefix check would then fail.
std::string fileBytes(const std::string& path) {
    std::string bytes;
    platform::sandbox::readFile(path, bytes);
    return bytes;
}

// Output and exit status of a shell command.
std::pair<std::string, int> run(const std::string& command) {
    // commandOutput reports the exit status through the out-parameter.
    int status = 0;
    std::string out = testsupport::commandOutput(command, &status);
    return {out, status};
}

// Members initialise in declaration order, so the TempSandbox exists before the manager is created
// and outlives it.
class SessionCacheTest : public ::testing::Test {
protected:
    TempSandbox sandbox_;
    std::shared_ptr<SharedManager> signedIn_ = SharedManager::create();
    void SetUp() override { signedIn_->setValues(signedInSession()); }
};

TEST_F(SessionCacheTest, WrittenAsPrivateXmlWithoutPasswordOrNulls) {
    ASSERT_TRUE(signedIn_->writeSessionCache());
    // The path is static, so a manager made later reads the same file.
    std::string path = SharedManager::sessionCachePath();
    EXPECT_NE(path.find("/Documents/AppFiles/LoginCache"), std::string::npos);

    std::string bytes = fileBytes(path);
    // rfind with position 0 can only match at the start, which makes this a starts-with check that
    // a binary plist would fail.
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
    EXPECT_EQ(bytes.find(kPassword), std::string::npos);
    // The key must be dropped as well as its value.
    EXPECT_EQ(bytes.find("ValidationPassword"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared. 0600 means read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Value stored = platform::plist::readFile(path);
    EXPECT_EQ(stored.get("Profile").get("DisplayName").string(), "张老师");
    // The null HeadURL is left out of the file rather than stored as a value.
    EXPECT_TRUE(stored.get("Profile").get("HeadURL").isAbsent());
    EXPECT_EQ(stored.get("ChatServer").get("Port").int64Value(), 9100);
    // The session in memory keeps what the file leaves out.
    EXPECT_EQ(signedIn_->values().get("ValidationPassword").string(), kPassword);

    // All checks below need the external plistutil tool.
    SF_REQUIRE_TOOL("plistutil");
    // Converts the file to XML on standard output. The path is single-quoted for the shell.
    auto [xml, status] = run("plistutil -i '" + path + "' -f xml -o -");
    EXPECT_EQ(status, 0);
    EXPECT_NE(xml.find("<key>ValidationUsername</key>"), std::string::npos);
    EXPECT_NE(xml.find("张老师"), std::string::npos);
}

TEST_F(SessionCacheTest, RestoreBringsPasswordBackDropsChatKeysAndAllowsInPlaceChanges) {
    ASSERT_TRUE(signedIn_->writeSessionCache());

    auto restarted = SharedManager::create();
    ASSERT_TRUE(restarted->restoreSessionCache());
    const Value& session = restarted->values();
    // The restored root dictionary can be edited.
    EXPECT_TRUE(session.isChangeable());
    EXPECT_EQ(session.get("ValidationPassword").string(), kPassword);
    EXPECT_EQ(session.get("UserID").uint64Value(), 42u);
    // These keys were written but do not survive a restore.
    for (const char* key : {"CRType", "CRID", "CRName", "UserData", "bLiveChat"})
        EXPECT_TRUE(session.get(key).isAbsent()) << key;

    for (const char* key : {"Profile", "Permissions", "ChatServer", "UserGroups", "RosterIDs"})
        EXPECT_TRUE(session.get(key).isChangeable()) << key;
    EXPECT_TRUE(session.get("UserGroups").at(0).isChangeable());

    // The nickname change edits Profile in place, then rewrites the cache.
    Value profile = app::mutableDictionaryForKey(session, "Profile");
    ASSERT_TRUE(profile.set("DisplayName", "李老师"));
    EXPECT_EQ(restarted->values().get("Profile").get("DisplayName").string(), "李老师");
    ASSERT_TRUE(restarted->writeSessionCache());
    Value stored = platform::plist::readFile(SharedManager::sessionCachePath());
    EXPECT_EQ(stored.get("Profile").get("DisplayName").string(), "李老师");
    // Rewriting after an edit still keeps the password out of the file.
    EXPECT_EQ(fileBytes(SharedManager::sessionCachePath()).find(kPassword), std::string::npos);
}

// No file has been written yet. Restore fails and discards the values set just before it rather
// than keeping them.
TEST_F(SessionCacheTest, UnreadableOrMissingFileGivesEmptyChangeableSession) {
    auto restarted = SharedManager::create();
    restarted->setValues(signedInSession());
    EXPECT_FALSE(restarted->restoreSessionCache());
    EXPECT_EQ(restarted->values().count(), 0u);

    // A file that is not a plist gives the same outcome: false, and an empty changeable
    // dictionary.
    ASSERT_TRUE(platform::sandbox::writeFileAtomically(SharedManager::sessionCachePath(), "not a plist"));
    restarted->setValues(signedInSession());
    EXPECT_FALSE(restarted->restoreSessionCache());
    EXPECT_TRUE(restarted->values().isDictionary());
    EXPECT_TRUE(restarted->values().isChangeable());
    EXPECT_EQ(restarted->values().count(), 0u);
}

TEST_F(SessionCacheTest, ClearEmptiesTheSameObjectAndKeepsUserRecords) {
    ASSERT_TRUE(signedIn_->writeSessionCache());
    signedIn_->userInfoList().append(Value::dictionary({{"UserID", 9}}));
    // held is a second handle on the session dictionary itself.
    Value held = signedIn_->values();

    signedIn_->clearSession();
    // clearSession empties the dictionary in place, so every earlier holder sees it empty.
    EXPECT_TRUE(held.isIdentical(signedIn_->values()));
    EXPECT_EQ(held.count(), 0u);
    // The cached user records are not part of what clearSession empties.
    EXPECT_EQ(signedIn_->userInfoList().count(), 1u);
    EXPECT_FALSE(platform::sandbox::fileExists(SharedManager::sessionCachePath()));
    EXPECT_FALSE(platform::keychain::secret(SharedManager::kPasswordService, kUser).has_value());

    // A second sign-out finds nothing to remove and still leaves a usable session.
    signedIn_->clearSession();
    EXPECT_TRUE(signedIn_->values().isChangeable());
}

// manager() returns one object on every call. shared_from_this works on it, so it is owned by a
// shared_ptr. create() makes a separate manager that starts empty and changeable, with no video
// list.
TEST(SharedManagerTest, SharedInstanceIsOneObjectAndCreateMakesAnother) {
    SharedManager& a = SharedManager::manager();
    EXPECT_EQ(&a, &SharedManager::manager());
    EXPECT_EQ(a.shared_from_this().get(), &a);
    auto other = SharedManager::create();
    EXPECT_NE(other.get(), &a);
    EXPECT_TRUE(other->values().isChangeable());
    EXPECT_EQ(other->values().count(), 0u);
    EXPECT_TRUE(other->videoList().isAbsent());
}

}  // namespace
