/*
 * Tests settings lookup: an explicit set wins over an environment variable named by
 * environmentName, which wins over the JSON settings file, which wins over the caller's default.
 * SettingsFile writes a file, points SCHOOL_SETTINGS at it and calls reset so the next read loads
 * it; its destructor undoes both. The file is read once and cached until reset, so a test that
 * rewrites it must reset before reading again.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "tests/support/TempSandbox.h"

namespace st = platform::settings;
namespace sb = platform::sandbox;
using platform::Value;

namespace {

// Points SCHOOL_SETTINGS at a file for the test's length.
class SettingsFile {
public:
    // reset after setenv drops any cached file so the next read uses this path.
    SettingsFile(const std::string& path, const std::string& json) {
        EXPECT_TRUE(sb::writeFileAtomically(path, json));
        ::setenv("SCHOOL_SETTINGS", path.c_str(), 1);
        st::reset();
    }
    // Unset first, then reset, so later tests neither see nor keep this file.
    ~SettingsFile() {
        ::unsetenv("SCHOOL_SETTINGS");
        st::reset();
    }
};

}  // namespace

TEST(Settings, EnvironmentNames) {
    // Each key becomes SCHOOL_ plus upper snake case; as the rows show, a capital run keeps
    // together until its last letter starts a new word (HTTPTimeout gives HTTP_TIMEOUT), a digit
    // stays with the word before it, and underscores stay.
    const std::pair<const char*, const char*> cases[] = {
        {"AppServer", "SCHOOL_APP_SERVER"},        {"ChatServerPort", "SCHOOL_CHAT_SERVER_PORT"},
        {"SandboxRoot", "SCHOOL_SANDBOX_ROOT"},    {"HTTPTimeout", "SCHOOL_HTTP_TIMEOUT"},
        {"QQAppId", "SCHOOL_QQ_APP_ID"},           {"Port2Host", "SCHOOL_PORT2_HOST"},
        {"already_snake", "SCHOOL_ALREADY_SNAKE"},
    };
    for (auto [key, env] : cases) EXPECT_EQ(st::environmentName(key), env) << key;
}

TEST(Settings, SetBeatsEnvironmentBeatsFileBeatsDefault) {
    TempSandbox box;
    // The file supplies only the keys named in it; every other row relies on the environment, set
    // or the default.
    SettingsFile file(box / "settings.json",
                      R"({"OnlyFile": "file", "FileEnv": "file", "FileEnvSet": "file", "FilePort": 9004})");
    struct Case {
        const char* key;
        const char* env;  // nullptr: not in the environment
        const char* set;  // nullptr: not set
        const char* expected;
    };
    const Case cases[] = {
        {"Nowhere", nullptr, nullptr, "default"}, {"OnlyFile", nullptr, nullptr, "file"},
        {"FileEnv", "env", nullptr, "env"},       {"FileEnvSet", "env", "set", "set"},
        {"EnvOnly", "env", nullptr, "env"},       {"SetOnly", nullptr, "set", "set"},
    };
    // Each row adds only the sources it names and removes them afterwards, so rows do not leak
    // into each other.
    for (const auto& c : cases) {
        std::string env = st::environmentName(c.key);
        if (c.env) ::setenv(env.c_str(), c.env, 1);
        if (c.set) st::set(c.key, Value(c.set));
        EXPECT_EQ(st::string(c.key, "default"), c.expected) << c.key;
        ::unsetenv(env.c_str());
        st::unset(c.key);
    }
    // A number in the file reads as text and as a number.
    EXPECT_EQ(st::string("FilePort"), "9004");
    // The file's JSON number parses as an integer; 1 is only the fallback.
    EXPECT_EQ(st::integer("FilePort", 1), 9004);
}

TEST(Settings, TypedReadsFromEnvironmentText) {
    TempSandbox box;
    struct Case {
        const char* text;
        std::int64_t integer;
        double number;
        bool boolean;
    };
    // Defaults: 5, 0.5, true.
    const Case cases[] = {
        {"42", 42, 42, true},  {" -7 ", -7, -7, true},  {"1.5", 5, 1.5, true}, {"false", 5, 0.5, false},
        {"YES", 5, 0.5, true}, {"12abc", 5, 0.5, true}, {"0", 0, 0, false},
    };
    // Integer reads allow surrounding spaces but fall back to 5 on a fraction, a word or trailing
    // letters; number reads 1.5 but falls back on words. Boolean gives false only for "false" and
    // "0"; the other rows read true, which is also the default, so they do not tell a parsed true
    // from a fallback.
    for (const auto& c : cases) {
        ::setenv("SCHOOL_TYPED_VALUE", c.text, 1);
        EXPECT_EQ(st::integer("TypedValue", 5), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(st::number("TypedValue", 0.5), c.number) << c.text;
        EXPECT_EQ(st::boolean("TypedValue", true), c.boolean) << c.text;
    }
    ::unsetenv("SCHOOL_TYPED_VALUE");
}

TEST(Settings, FileIsReadOnceUntilResetAndBadFilesAreIgnored) {
    TempSandbox box;
    std::string path = box / "s.json";
    SettingsFile file(path, R"({"Key": "first"})");
    EXPECT_EQ(st::string("Key"), "first");
    EXPECT_TRUE(sb::writeFileAtomically(path, R"({"Key": "second"})"));
    // Still the first value, because the file was cached on the first read.
    EXPECT_EQ(st::string("Key"), "first");
    st::reset();
    EXPECT_EQ(st::string("Key"), "second");

    // Broken JSON, or JSON whose top level is not an object, counts as no file at all.
    for (const char* bad : {"{not json", "[1, 2]", "\"text\""}) {
        EXPECT_TRUE(sb::writeFileAtomically(path, bad));
        st::reset();
        EXPECT_EQ(st::string("Key", "default"), "default") << bad;
    }
}

TEST(Settings, FileDefaultsToTheBundleFolder) {
    TempSandbox box;
    std::string bundle = box / "bundle";
    sb::createDirectories(bundle);
    // With SCHOOL_SETTINGS unset, settings.json in the bundle folder is the file read after reset.
    EXPECT_TRUE(sb::writeFileAtomically(sb::join(bundle, "settings.json"), R"({"AppServer": "10.0.0.1:9004"})"));
    sb::setBundle(bundle);
    st::reset();
    EXPECT_EQ(st::string("AppServer"), "10.0.0.1:9004");
    // An empty bundle clears the override for later tests.
    sb::setBundle("");
}
