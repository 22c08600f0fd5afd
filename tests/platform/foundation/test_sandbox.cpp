#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "tests/support/TempSandbox.h"

namespace sb = platform::sandbox;

TEST(Sandbox, FoldersLiveUnderTheRootAndAreCreatedOnUse) {
    TempSandbox box;
    EXPECT_EQ(sb::root(), box.path());
    struct Case {
        std::string (*get)();
        const char* name;
    };
    for (const Case& c : {Case{sb::documents, "Documents"}, Case{sb::library, "Library"}, Case{sb::tmp, "tmp"}}) {
        std::string p = c.get();
        EXPECT_EQ(p, box.path() + "/" + c.name);
        EXPECT_TRUE(sb::isDirectory(p)) << p;
    }
}

TEST(Sandbox, EmptyRootGoesBackToTheConfiguredOne) {
    TempSandbox box;
    std::string configured = box / "configured";
    ::setenv("SCHOOL_SANDBOX", configured.c_str(), 1);
    sb::setRoot("");
    EXPECT_EQ(sb::root(), configured);
    EXPECT_TRUE(sb::isDirectory(configured));
    // The setting beats the environment variable.
    platform::settings::set("SandboxRoot", box / "fromSetting");
    sb::setRoot("");
    EXPECT_EQ(sb::root(), box / "fromSetting");
    ::unsetenv("SCHOOL_SANDBOX");
    sb::setRoot(box.path());
}

TEST(Sandbox, JoinPutsExactlyOneSlash) {
    struct Case {
        const char *a, *b, *expected;
    };
    const Case cases[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a//", "//b", "a/b"},
        {"/", "b", "/b"},  {"", "b", "b"},     {"a", "", "a"},     {"/x/y", "z/w.plist", "/x/y/z/w.plist"},
    };
    for (const auto& c : cases) EXPECT_EQ(sb::join(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(Sandbox, AtomicWriteReplacesWholeFileWithModeAndLeavesNoTemporary) {
    TempSandbox box;
    std::string dir = sb::documents();
    std::string path = sb::join(dir, "f.dat");
    for (unsigned mode : {0600u, 0644u}) {
        std::string bytes = "content " + std::to_string(mode) + std::string(1, '\0') + "tail";
        ASSERT_TRUE(sb::writeFileAtomically(path, bytes, mode));
        std::string back;
        ASSERT_TRUE(sb::readFile(path, back));
        EXPECT_EQ(back, bytes);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(Sandbox, FailedWritesAndReadsReportFailure) {
    TempSandbox box;
    std::string out = "keep";
    EXPECT_FALSE(sb::writeFileAtomically(box / "missing/folder/f", "x"));
    EXPECT_FALSE(sb::fileExists(box / "missing"));
    EXPECT_FALSE(sb::writeFileAtomically(sb::documents(), "x"));  // a folder
    EXPECT_FALSE(sb::readFile(box / "nope", out));
    EXPECT_FALSE(sb::readFile(sb::documents(), out));
    EXPECT_EQ(out, "keep");
}

TEST(Sandbox, RemoveItemReportsWhetherSomethingWentAway) {
    TempSandbox box;
    std::string tree = sb::join(sb::documents(), "a/b");
    ASSERT_TRUE(sb::createDirectories(tree));
    ASSERT_TRUE(sb::writeFileAtomically(sb::join(tree, "f"), "x"));
    EXPECT_TRUE(sb::removeItem(sb::join(sb::documents(), "a")));
    EXPECT_FALSE(sb::fileExists(tree));
    EXPECT_FALSE(sb::removeItem(sb::join(sb::documents(), "a")));
    ASSERT_TRUE(sb::writeFileAtomically(box / "file", "x"));
    EXPECT_TRUE(sb::removeItem(box / "file"));
    EXPECT_FALSE(sb::removeItem(""));
}

TEST(Sandbox, BundleComesFromOverrideThenSettingThenSourceTree) {
    TempSandbox box;
    if (const char* src = std::getenv("SF_SOURCE_DIR")) {
        EXPECT_EQ(sb::bundle(), sb::join(src, "resources"));
    }
    platform::settings::set("BundlePath", box / "fromSetting");
    EXPECT_EQ(sb::bundle(), box / "fromSetting");
    sb::setBundle(box / "override");
    EXPECT_EQ(sb::bundle(), box / "override");
    sb::setBundle("");
    EXPECT_EQ(sb::bundle(), box / "fromSetting");
}

// A hold stands for one running app on the root it was made for: another hold
// there (another process, or this one's second) means it is not alone, until
// that one goes; a hold on another root does not count.
TEST(Sandbox, AHoldIsAloneOnlyWhileNoOtherHoldsItsRoot) {
    TempSandbox box;
    sb::Hold first;
    EXPECT_TRUE(first.isAlone());
    EXPECT_TRUE(first.isAlone()) << "asking keeps the hold";
    {
        auto second = std::make_unique<sb::Hold>();
        EXPECT_FALSE(first.isAlone());
        EXPECT_FALSE(second->isAlone());
        second.reset();
        EXPECT_TRUE(first.isAlone());
    }
    sb::setRoot(box / "other");
    sb::Hold elsewhere;
    EXPECT_TRUE(elsewhere.isAlone());
    EXPECT_TRUE(first.isAlone());
    sb::setRoot(box.path());
}

namespace {

// Another open file of the hold's lock file, as another app has it: a whole
// lock taken or tried without waiting, or let go.
struct OtherApp {
    platform::File file = platform::File::open(sb::Hold::path(), platform::File::Mode::ReadWrite, 0600);
    bool lock(short type) {
        struct flock l {};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        return ::fcntl(file.fd(), F_OFD_SETLK, &l) == 0;
    }
};

}  // namespace

// Another app that asks whether it is alone holds the whole lock for a moment:
// a hold asked for in that moment waits for it, and is then there for a third
// to see.
TEST(Sandbox, AHoldAskedForWhileAnotherLooksIsStillTaken) {
    TempSandbox box;
    OtherApp looking;
    ASSERT_TRUE(looking.file);
    ASSERT_TRUE(looking.lock(F_WRLCK));
    std::thread done([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        looking.lock(F_UNLCK);
    });
    sb::Hold second;
    done.join();
    sb::Hold third;
    EXPECT_FALSE(third.isAlone()) << "the second hold is lost";
    EXPECT_FALSE(second.isAlone());
}

// Work done while alone keeps the whole lock to its end: no app can take a hold
// halfway through. With another hold there, the work does not run.
TEST(Sandbox, WorkWhileAloneKeepsEveryOtherHoldOutUntilItEnds) {
    TempSandbox box;
    sb::Hold hold;
    OtherApp starting;
    bool ran = false, keptOut = false;
    EXPECT_TRUE(hold.whileAlone([&] {
        ran = true;
        keptOut = !starting.lock(F_RDLCK);
    }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(keptOut);
    // Once done, others hold as before, and nothing runs while they do.
    ASSERT_TRUE(starting.lock(F_RDLCK));
    ran = false;
    EXPECT_FALSE(hold.whileAlone([&] { ran = true; }));
    EXPECT_FALSE(ran);
}
