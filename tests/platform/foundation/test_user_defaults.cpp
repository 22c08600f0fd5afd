/*
 * Exercises the key-value preferences store, which keeps its values in a property-list file inside
 * a temporary sandbox. Each test creates a TempSandbox first, so every path resolves under that
 * sandbox, the standard instance's path included. Values go in through setObject and are usually
 * read back through a second instance on the same path, which proves they reached the file rather
 * than only memory. The tests cover the standard file's location, round trips of scalars and
 * nested records, null handling, copy-on-store, typed getter conversions, and behaviour on a
 * corrupt file or an unwritable path. The format check shells out to plistutil after
 * SF_REQUIRE_TOOL.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempSandbox.h"
#include "tests/support/Tools.h"

using platform::UserDefaults;
using platform::Value;

namespace {

// Standard output of a command, and whether it exited with 0.
bool runCommand(const std::string& cmd, std::string& out) {
    int status = 0;
    out += testsupport::commandOutput(cmd, &status);
    // A status of -1 means the command could not be run or waited for. WIFEXITED rules out a death
    // by signal, so only a normal exit with code 0 counts as success. Output is appended to out,
    // not assigned.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(UserDefaults, StandardFileIsInLibraryPreferencesNamedByBundleIdentifier) {
    TempSandbox box;
    // The expected path is built from the sandbox root, so the standard instance must resolve its
    // path from the sandbox that is live at this point.
    EXPECT_EQ(UserDefaults::standard().path(), box / "Library/Preferences/cn.school.family.plist");
    UserDefaults::standard().setObject("k", Value("v"));
    // The file exists once a value is set, with no explicit synchronize call.
    EXPECT_TRUE(platform::sandbox::fileExists(UserDefaults::standard().path()));
}

TEST(UserDefaults, ValuesSurviveAFreshInstanceAndTheFileIsXml) {
    TempSandbox box;
    std::string path = box / "Library/Preferences/test.plist";
    {
        UserDefaults d(path);
        d.setObject("Name", Value("张三"));
        d.setObject("Count", Value(42));
        d.setObject("Ratio", Value(2.5));
        d.setObject("Auto", Value(true));
        d.setObject("LoginUserList", Value::array({Value::dictionary({{"Username", "u1"}, {"AutoLogin", false}})}));
        d.setObject("Gone", Value("x"));
        // Writing and then removing a key means the removal itself must reach the file: Gone is
        // expected to be absent after the reload.
        d.removeObject("Gone");
    }
    // The scope above has ended, so the writing instance is gone and this one can only find the
    // values in the file.
    UserDefaults fresh(path);
    EXPECT_EQ(fresh.stringForKey("Name"), "张三");
    EXPECT_EQ(fresh.integerForKey("Count"), 42);
    EXPECT_DOUBLE_EQ(fresh.doubleForKey("Ratio"), 2.5);
    EXPECT_TRUE(fresh.boolForKey("Auto"));
    EXPECT_EQ(fresh.objectForKey("LoginUserList").at(0).get("Username").string(), "u1");
    EXPECT_TRUE(fresh.objectForKey("Gone").isAbsent());
    // A key that was never written reads as absent, the same as a removed one.
    EXPECT_TRUE(fresh.objectForKey("Missing").isAbsent());

    SF_REQUIRE_TOOL("plistutil");
    // plistutil turns XML into binary and binary into XML: binary out means XML in.
    std::string bin, xml;
    ASSERT_TRUE(runCommand("plistutil -i '" + path + "' -o -", bin));
    // A binary property list begins with the magic bytes bplist00, so the first eight bytes of the
    // output are compared.
    EXPECT_EQ(bin.substr(0, 8), "bplist00");
    ASSERT_TRUE(runCommand("plistutil -i '" + path + "' -f xml -o -", xml));
    EXPECT_NE(xml.find("<key>LoginUserList</key>"), std::string::npos);
    // 42 must be stored as an integer element, not as a real or a string.
    EXPECT_NE(xml.find("<integer>42</integer>"), std::string::npos);
}

TEST(UserDefaults, NullInsideARecordDoesNotLoseTheWrite) {
    TempSandbox box;
    std::string path = box / "Library/Preferences/nulls.plist";
    {
        UserDefaults d(path);
        d.setObject("Before", Value(1));
        // Null appears both as a dictionary value and as an array element.
        d.setObject("Record",
                    Value::dictionary({{"a", 1}, {"b", Value::null()}, {"c", Value::array({Value::null(), 2})}}));
        // The write must succeed even though a property list has no null type.
        EXPECT_TRUE(d.synchronize());
    }
    UserDefaults fresh(path);
    EXPECT_EQ(fresh.integerForKey("Before"), 1);
    Value rec = fresh.objectForKey("Record");
    EXPECT_EQ(rec.get("a").int64Value(), 1);
    // The nulls are dropped on the round trip: the dictionary key reads as absent, and the
    // two-element array comes back with one element.
    EXPECT_TRUE(rec.get("b").isAbsent());
    EXPECT_EQ(rec.get("c").count(), 1u);
}

TEST(UserDefaults, StoredRecordIsACopy) {
    TempSandbox box;
    UserDefaults d(box / "Library/Preferences/copy.plist");
    Value rec = Value::dictionary({{"a", 1}});
    d.setObject("Rec", rec);
    // Value containers are otherwise shared by reference, so this checks that setObject stored its
    // own copy and that the caller's later change does not show through.
    rec.set("a", 2);
    EXPECT_EQ(d.objectForKey("Rec").get("a").int64Value(), 1);
}

TEST(UserDefaults, TypedGettersConvert) {
    TempSandbox box;
    UserDefaults d(box / "Library/Preferences/conv.plist");
    d.setObject("s12", Value("12"));
    d.setObject("sYes", Value("YES"));
    d.setObject("n7", Value(7));
    d.setObject("list", Value::array({1}));
    // Strings parse as numbers, and YES counts as true.
    EXPECT_EQ(d.integerForKey("s12"), 12);
    EXPECT_TRUE(d.boolForKey("sYes"));
    // A number turns into its decimal text.
    EXPECT_EQ(d.stringForKey("n7"), "7");
    // A container converts to 0 and to the empty string instead of failing.
    EXPECT_EQ(d.integerForKey("list"), 0);
    EXPECT_EQ(d.stringForKey("list"), "");
    EXPECT_FALSE(d.boolForKey("missing"));
}

TEST(UserDefaults, UnreadableFileStartsEmptyAndWriteFailureIsReported) {
    TempSandbox box;
    std::string path = box / "Library/Preferences/bad.plist";
    ASSERT_TRUE(platform::sandbox::createDirectories(box / "Library/Preferences"));
    // The file's content is not a property list, yet the constructor must not fail, and the
    // instance starts empty.
    ASSERT_TRUE(platform::sandbox::writeFileAtomically(path, "not a plist"));
    UserDefaults d(path);
    EXPECT_TRUE(d.objectForKey("x").isAbsent());
    d.setObject("x", Value(1));
    // The first write replaces the unreadable content completely, so a new instance reads the
    // value.
    EXPECT_EQ(UserDefaults(path).integerForKey("x"), 1);

    // A folder where the file should be: the write cannot succeed.
    UserDefaults blocked(box.path());
    // box.path() is the sandbox directory itself, so saving over it cannot work, and synchronize
    // reports this by returning false.
    EXPECT_FALSE(blocked.synchronize());
}
