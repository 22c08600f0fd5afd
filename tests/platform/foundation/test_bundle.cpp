/*
 * Checks bundle lookups against a temporary folder that the fixture creates in its own sandbox and
 * sets as the bundle. Tests write files there through put and expect values read from Info.plist,
 * settings or defaults, and resource paths that never leave the folder.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "tests/support/TempSandbox.h"

namespace bd = platform::bundle;
namespace sb = platform::sandbox;
using platform::Value;

namespace {

// A temporary bundle folder inside the test's sandbox.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = box / "Bundle";
        sb::createDirectories(dir);
        sb::setBundle(dir);
    }
    // Clearing the bundle keeps this folder, which is deleted with the sandbox, out of later
    // tests.
    void TearDown() override { sb::setBundle(""); }
    void put(const std::string& rel, std::string_view bytes) {
        std::string p = sb::join(dir, rel);
        // The parent folders are made first, so a nested name like "Images.bundle/new.png" is
        // written in one call.
        sb::createDirectories(p.substr(0, p.rfind('/')));
        ASSERT_TRUE(sb::writeFileAtomically(p, bytes));
    }

    TempSandbox box;
    std::string dir;
};

}  // namespace

TEST_F(BundleTest, InfoComesFromInfoPlistElseSettingsElseDefaults) {
    EXPECT_EQ(bd::version(), "1.0");
    EXPECT_EQ(bd::identifier(), "cn.school.family");

    // With no Info.plist yet, a settings value replaces the default "1.0".
    platform::settings::set("BundleVersion", Value("2.3"));
    EXPECT_EQ(bd::version(), "2.3");

    ASSERT_TRUE(platform::plist::writeFileAtomically(Value::dictionary({{"CFBundleVersion", "3.1.4"},
                                                                        {"CFBundleIdentifier", "org.example.school"},
                                                                        {"CFBundleDisplayName", "家校"}}),
                                                     sb::join(dir, "Info.plist")));
    // Once Info.plist exists, it wins over the setting made above.
    EXPECT_EQ(bd::version(), "3.1.4");
    EXPECT_EQ(bd::identifier(), "org.example.school");
    EXPECT_EQ(bd::displayName(), "家校");
}

TEST_F(BundleTest, PathForResourceStaysInsideTheBundle) {
    put("Face.plist", "x");
    put("Images.bundle/new.png", "x");
    // Through "..", this file lands beside the bundle folder, so every case that reaches it must
    // come back empty.
    put("../outside.txt", "x");  // beside the bundle folder
    struct Case {
        const char *name, *ext;
        bool found;
        const char* rel;
    };
    const Case cases[] = {
        {"Face", "plist", true, "Face.plist"},
        {"Face", ".plist", true, "Face.plist"},
        {"Face.plist", "", true, "Face.plist"},
        {"Images.bundle/new", "png", true, "Images.bundle/new.png"},
        {"Area", "plist", false, ""},
        {"../outside", "txt", false, ""},
        {"Images.bundle/../../outside", "txt", false, ""},
        {"/etc/passwd", "", false, ""},
        {"", "", false, ""},
    };
    for (const auto& c : cases) {
        std::string p = bd::pathForResource(c.name, c.ext);
        // A found name gives the folder joined with its relative path, and a leading dot on the
        // extension is accepted; anything missing or outside gives "".
        EXPECT_EQ(p, c.found ? sb::join(dir, c.rel) : "") << c.name << " . " << c.ext;
    }
}

TEST_F(BundleTest, LocalizedStringFallsBackToDefaultThenKey) {
    EXPECT_EQ(bd::localizedString("Read Message", ""), "Read Message");
    EXPECT_EQ(bd::localizedString("Read Message", "Fallback"), "Fallback");
    put("Localizable.json", R"({"Read Message": "阅读消息", "Number": 3})");
    EXPECT_EQ(bd::localizedString("Read Message", ""), "阅读消息");
    // A key whose value is not text counts as missing, so the default is returned.
    EXPECT_EQ(bd::localizedString("Number", "d"), "d");  // not a text
    EXPECT_EQ(bd::localizedString("取消", ""), "取消");
}
