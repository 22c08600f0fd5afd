/*
 * Checks FileManagerUtils paths and file operations inside a TempSandbox, and ProjectUtils'
 * hardware names, percent escaping and shake test. The sandbox supplies the Documents and tmp
 * roots. Its / operator builds the full paths that results are compared with.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/FileManagerUtils.h"
#include "core/ProjectUtils.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/TempSandbox.h"

using namespace app;
namespace fs = std::filesystem;

namespace {
// Creates or truncates a file holding one byte.
void touch(const std::string& path) { std::ofstream(path) << "x"; }
}  // namespace

TEST(FileManagerUtils, PathsUnderTheSandbox) {
    TempSandbox box;
    EXPECT_EQ(FileManagerUtils::documentPath("a.txt"), box / "Documents/a.txt");
    EXPECT_EQ(FileManagerUtils::tempPath("b"), box / "tmp/b");
    EXPECT_EQ(FileManagerUtils::bundlePath("Face.plist"),
              platform::sandbox::join(platform::sandbox::bundle(), "Face.plist"));
}

TEST(FileManagerUtils, AppFilesIsCreatedEvenWhenOnlyTesting) {
    TempSandbox box;
    const std::string appFiles = box / "Documents/AppFiles";
    EXPECT_FALSE(fs::exists(appFiles));
    // Asking whether a file exists in AppFiles creates the AppFiles folder, even though the answer
    // is false.
    EXPECT_FALSE(FileManagerUtils::fileExistsAtAppFiles("UpdateData.dat"));
    EXPECT_TRUE(fs::is_directory(appFiles));
    EXPECT_EQ(FileManagerUtils::pathAtAppFiles("UpdateData.dat"), appFiles + "/UpdateData.dat");
    touch(FileManagerUtils::pathAtAppFiles("UpdateData.dat"));
    EXPECT_TRUE(FileManagerUtils::fileExistsAtAppFiles("UpdateData.dat"));
    EXPECT_TRUE(FileManagerUtils::removeFileAtAppFiles("UpdateData.dat"));
    EXPECT_FALSE(FileManagerUtils::fileExistsAtAppFiles("UpdateData.dat"));
}

TEST(FileManagerUtils, RemoveAnswersWhetherSomethingWasThereAndIsGone) {
    TempSandbox box;
    EXPECT_FALSE(FileManagerUtils::removeFileAtPath(box / "missing"));
    // An empty path answers false, like a missing one.
    EXPECT_FALSE(FileManagerUtils::removeFileAtPath(""));

    fs::create_directories(box / "tree/inner");
    touch(box / "tree/inner/f");
    // A directory is removed together with its contents.
    EXPECT_TRUE(FileManagerUtils::removeFileAtPath(box / "tree"));
    EXPECT_FALSE(fs::exists(box / "tree"));

    // Something there that cannot be removed (even by root): a failure, said so.
    EXPECT_FALSE(FileManagerUtils::removeFileAtPath("/proc/self/status"));
    EXPECT_TRUE(fs::exists("/proc/self/status"));
}

TEST(FileManagerUtils, FilesAtPathListsFilesOnly) {
    TempSandbox box;
    fs::create_directories(box / "d/sub");
    touch(box / "d/one");
    touch(box / "d/two");
    fs::create_symlink(box / "d/nowhere", box / "d/dangling");
    // Only regular files come back, as full paths; the subfolder and the link whose target is
    // missing are left out. The list is sorted so the comparison does not depend on listing order.
    std::vector<std::string> files = FileManagerUtils::filesAtPath(box / "d");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{box / "d/one", box / "d/two"}));
    // A missing folder gives an empty list.
    EXPECT_TRUE(FileManagerUtils::filesAtPath(box / "no-such-folder").empty());
}

TEST(ProjectUtils, HardwareType) {
    struct utsname info {};
    ASSERT_EQ(::uname(&info), 0);
    const std::string machine = info.machine;
    // Without an argument the name comes from uname's machine field, and x86_64 and i386 are both
    // reported as the simulator.
    const std::string expected = machine == "x86_64" || machine == "i386" ? "iPhone Simulator" : machine;
    EXPECT_EQ(ProjectUtils::hardwareType(), expected);

    // Mapped ids must match their text exactly. Ids the table lacks, and the empty id, come back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone7,1", "iPhone 6+ (A1522/A1524)"},
        {"iPad4,4", "iPad mimi 2 (A1489)"},
        {"iPod5,1", "iPod touch 5G (1421/A1509)"},
        {"AppleTV3,1", "Apple TV 2G (A1427)"},
        {"iPad5,4", "iPad Air (A1567)"},
        {"iPhone8,1", "iPhone8,1"},
        {"", ""},
    };
    for (auto [id, text] : cases) EXPECT_EQ(ProjectUtils::hardwareType(id), text) << id;
}

TEST(ProjectUtils, PercentEscaping) {
    // Encoding escapes every byte except letters, digits and -._~, using upper-case hex and the
    // UTF-8 bytes of non-ASCII text. Each row must also decode back to its input.
    const std::pair<const char*, const char*> encode[] = {
        {"a&b=c", "a%26b%3Dc"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {" <>\"{}|\\^`", "%20%3C%3E%22%7B%7D%7C%5C%5E%60"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"中\n", "%E4%B8%AD%0A"},
        {"", ""},
    };
    for (auto [in, out] : encode) {
        EXPECT_EQ(ProjectUtils::encodeToPercentEscapeString(in), out) << in;
        EXPECT_EQ(ProjectUtils::decodeFromPercentEscapeString(out), std::optional<std::string>(in)) << out;
    }
    // Decoding reads + as a space and %2B as a plus. It answers nullopt when the decoded bytes are
    // not valid UTF-8, as with a cut-off character or a lone FF.
    const std::pair<const char*, std::optional<std::string>> decode[] = {
        {"a+b%2B", "a b+"},
        {"%E4%B8%AD", "中"},
        {"%E4%B8", std::nullopt},  // not UTF-8
        {"%FF", std::nullopt},
    };
    for (const auto& [in, out] : decode) EXPECT_EQ(ProjectUtils::decodeFromPercentEscapeString(in), out) << in;
}

TEST(ProjectUtils, ShakeNeedsTwoAxesStrictlyOverTheThreshold) {
    using A = ProjectUtils::Acceleration;
    const A rest{0, 0, 0};
    struct Case {
        A second;
        bool shaken;
    };
    // With threshold 1, two axes must each change by more than 1; {2,1,0} has only one such axis.
    const Case cases[] = {
        {{2, 0, 0}, false}, {{2, 0, 2}, true},  {{2, 2, 0}, true},
        {{0, -2, 2}, true}, {{1, 1, 1}, false},  // exactly the threshold does not count
        {{2, 1, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectUtils::accelerationIsShaked(rest, c.second, 1.0), c.shaken)
            << c.second.x << "," << c.second.y << "," << c.second.z;
    EXPECT_EQ(ProjectUtils::uuid(), "uuid");
}
