/*
 * Exercises the File wrapper and the sandbox helpers built on it against real descriptors:
 * positional and sequential reads, whole-file reads bounded by a byte limit, full writes through a
 * pipe under signal interruption, open modes and permissions, the errno left by failed calls,
 * descriptor ownership across moves, and uniquely named files. Each fixture test gets its own
 * TempSandbox, and files are prepared with sb::writeFileAtomically before File::open reads them
 * back. Results of read, readAt and size are checked both as success and as counts, so a failed
 * call and a zero-byte answer stay apart. A last test checks device::info against uname.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/File.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/TempSandbox.h"

using platform::File;
namespace sb = platform::sandbox;

namespace {

// Builds n bytes whose value is (i*131 + i/251) mod 256, e.g. i=1 gives 131 and i=2 gives
// 262-256=6; the i/251 term shifts the sequence every 251 bytes, so a chunk copied to the wrong
// place is unlikely to compare equal. Byte 0 is '\0', so the result must be handled by length,
// never as a C string.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return s;
}

// A failed read is recorded as a non-fatal failure naming the path and yields an empty string, so
// the caller's comparison still runs.
std::string contents(const std::string& path) {
    std::string out;
    EXPECT_TRUE(sb::readFile(path, out)) << path;
    return out;
}

class FileTest : public ::testing::Test {
protected:
    // A file of "0123456789".
    std::string digits() {
        // Rewrites the file on every call, so a test that calls it twice gets the same ten bytes
        // each time.
        std::string path = box_ / "digits";
        EXPECT_TRUE(sb::writeFileAtomically(path, "0123456789"));
        return path;
    }
    // Temporary sandbox owned by each test; paths under it are built with operator/ and path().
    TempSandbox box_;
};

TEST_F(FileTest, ReadAtAnswersWhatLiesAtTheOffsetAndLessOnlyAtTheEnd) {
    File f = File::open(digits(), File::Mode::Read);
    ASSERT_TRUE(f) << f.errorText("open", "digits");
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        const char* expected;
    };
    // Offsets at or past the end (10, 1000) and a zero size give an empty successful read, not a
    // failure; a request that crosses the end, 10 bytes at 6, is cut to the 4 left.
    const Case cases[] = {
        {0, 10, "0123456789"}, {3, 4, "3456"}, {6, 10, "6789"}, {9, 1, "9"}, {10, 5, ""}, {1000, 5, ""}, {4, 0, ""},
    };
    for (const Case& c : cases) {
        char buf[32] = {};
        auto got = f.readAt(c.offset, buf, c.size);
        // Failure and zero bytes differ: got must hold a value even in the empty cases.
        ASSERT_TRUE(got) << c.offset;
        EXPECT_EQ(std::string(buf, *got), c.expected) << "offset " << c.offset << " size " << c.size;
    }
    // The file position is not moved by readAt.
    char buf[4];
    // Sequential reads still start at offset 0 after seven readAt calls, and the ten bytes come
    // back as 4, 4, 2, then 0 at end of file.
    ASSERT_EQ(f.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    ASSERT_EQ(f.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "4567");
    EXPECT_EQ(f.read(buf, 4), 2u);
    EXPECT_EQ(f.read(buf, 4), 0u);
    EXPECT_EQ(f.size(), 10u);
    EXPECT_TRUE(f.isRegularFile());
}

TEST_F(FileTest, WholeFileReadsStopAtTheLimitWhateverSizeTheFileGives) {
    const std::string big = box_ / "big";
    ASSERT_TRUE(sb::writeFileAtomically(big, pattern(200'000)));
    struct Case {
        std::string path;
        std::size_t limit;
        bool read;
    };
    // A file exactly at the limit is read (10 of 10) while one byte over fails outright, so the
    // limit is inclusive and no truncated copy is ever returned.
    const Case cases[] = {
        {digits(), 10, true},
        {digits(), 9, false},
        {big, 1 << 20, true},
        {big, 199'999, false},
        {box_.path(), 1 << 20, false},  // a folder
        {"/dev/zero", 1 << 20, false},  // never ends: not a regular file
        {box_ / "missing", 1 << 20, false},
    };
    for (const Case& c : cases) {
        const auto bytes = platform::readWholeFile(c.path, c.limit);
        EXPECT_EQ(bytes.has_value(), c.read) << c.path << " limit " << c.limit;
        // Only the large file's bytes are compared, to catch chunks stitched together in the wrong
        // order.
        if (bytes && c.path == big) {
            EXPECT_EQ(*bytes, pattern(200'000));
        }
    }
    // /proc files give size 0 and hold more: the limit, not the size, ends the read.
    const auto maps = platform::readWholeFile<std::vector<std::uint8_t>>("/proc/self/maps", 1 << 24);
    ASSERT_TRUE(maps);
    EXPECT_GT(maps->size(), 64u);
    EXPECT_FALSE(platform::readWholeFile("/proc/self/maps", 64));
}

TEST_F(FileTest, WriteAllWritesLargeDataWhole) {
    const std::string path = box_ / "large";
    // An odd size past 8 MiB, so the data does not end on a power-of-two boundary.
    const std::string data = pattern((8u << 20) + 12345);
    File f = File::open(path, File::Mode::Truncate);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f.writeAll(data));
    EXPECT_TRUE(f.sync());
    EXPECT_EQ(f.size(), data.size());
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isOpen());
    EXPECT_TRUE(f.close());  // closing again is harmless
    EXPECT_TRUE(contents(path) == data);

    File back = File::open(path, File::Mode::Read);
    std::string tail(100, '\0');
    // Asking for 100 bytes 40 before the end answers 40, the same short-read rule as on the small
    // file.
    ASSERT_EQ(back.readAt(data.size() - 40, tail.data(), tail.size()), 40u);
    EXPECT_EQ(tail.substr(0, 40), data.substr(data.size() - 40));
}

// Signals without SA_RESTART interrupt a blocking pipe transfer part way (a short
// count) or before it starts (EINTR); either way every byte arrives, in order.
TEST_F(FileTest, InterruptedTransfersThroughAPipeLoseNothing) {
    // Static so the captureless handler lambda, which converts to the plain function pointer
    // sa_handler needs, can reach it.
    static std::atomic<int> signals{0};
    struct sigaction sa {
    }, old{};
    sa.sa_handler = [](int) { ++signals; };
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: blocked read and write calls return early instead of being restarted by the
    // kernel.
    sa.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    File readEnd(fds[0]), writeEnd(fds[1]);
    // 4 MiB is far more than a pipe buffer holds, so the writer blocks again and again and signals
    // land mid-transfer.
    const std::string data = pattern(4u << 20);
    std::atomic<bool> wrote{false}, writerDone{false};
    std::thread writer([&] {
        wrote = writeEnd.writeAll(data);
        // Closing the write end is what lets the reader's loop see a zero-byte read and stop.
        writeEnd.close();
        writerDone = true;
    });
    std::atomic<bool> readerDone{false};
    const pthread_t readerThread = ::pthread_self();
    std::thread pester([&] {
        while (!readerDone) {
            // The writer is signalled only until it reports done; the reader every 200
            // microseconds until it has seen end of file.
            if (!writerDone) ::pthread_kill(writer.native_handle(), SIGUSR1);
            ::pthread_kill(readerThread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::string got;
    char chunk[3000];
    for (;;) {
        auto n = readEnd.read(chunk, sizeof chunk);
        // An interrupted read must be retried inside read, never reported as a failure.
        ASSERT_TRUE(n) << readEnd.errorText("read", "pipe");
        if (*n == 0) break;
        got.append(chunk, *n);
    }
    // Set only after end of file so interruptions cover the whole read loop; the pester thread is
    // joined before the old handler returns, since SIGUSR1 under its default action ends the
    // process.
    readerDone = true;
    pester.join();
    writer.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
    // Proves signals were delivered, so the pass does not come from never being interrupted.
    EXPECT_GT(signals.load(), 0);
}

TEST_F(FileTest, ModesCreateTruncateAppendAndKeep) {
    const std::string path = box_ / "modes";
    // Each temporary File lives only until the end of its statement.
    ASSERT_TRUE(File::open(path, File::Mode::Truncate).writeAll("first"));
    ASSERT_TRUE(File::open(path, File::Mode::Append).writeAll("+more"));
    EXPECT_EQ(contents(path), "first+more");
    {
        // ReadWrite keeps the contents and starts at offset 0, so "FI" overwrites the first two
        // bytes; readAt 3 bytes at 8 of the 10 answers the 2 left, "re".
        File rw = File::open(path, File::Mode::ReadWrite);
        ASSERT_TRUE(rw.writeAll("FI"));
        char buf[3];
        ASSERT_EQ(rw.readAt(8, buf, 3), 2u);
        EXPECT_EQ(std::string(buf, 2), "re");
    }
    EXPECT_EQ(contents(path), "FIrst+more");
    // Truncate empties an existing file before writing.
    ASSERT_TRUE(File::open(path, File::Mode::Truncate).writeAll("x"));
    EXPECT_EQ(contents(path), "x");

    const std::string fresh = box_ / "fresh";
    // CreateNew takes the permission bits as its third argument; only the low nine bits of st_mode
    // are compared.
    File created = File::open(fresh, File::Mode::CreateNew, 0600);
    ASSERT_TRUE(created);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(created.setPermissions(0640));
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileTest, FailuresAnswerFalseWithTheReason) {
    const std::string existing = digits();
    struct Case {
        std::string path;
        File::Mode mode;
        int error;
    };
    // A missing parent folder also gives ENOENT, CreateNew refuses an existing file with EEXIST,
    // and a folder cannot be opened for writing (EISDIR).
    const Case opens[] = {
        {box_ / "missing", File::Mode::Read, ENOENT},
        {box_ / "no/folder/f", File::Mode::Truncate, ENOENT},
        {existing, File::Mode::CreateNew, EEXIST},
        {sb::documents(), File::Mode::Truncate, EISDIR},
    };
    for (const Case& c : opens) {
        File f = File::open(c.path, c.mode);
        EXPECT_FALSE(f) << c.path;
        EXPECT_EQ(f.error(), c.error) << c.path;
    }
    File missing = File::open(box_ / "missing", File::Mode::Read);
    // errorText holds the strerror text of the stored errno beside the given words.
    EXPECT_NE(missing.errorText("cannot open", "missing").find(std::strerror(ENOENT)), std::string::npos);

    // The wrong direction, a closed file, a full device.
    char buf[4];
    File readOnly = File::open(existing, File::Mode::Read);
    EXPECT_FALSE(readOnly.writeAll("x"));
    // Using a descriptor against its open direction fails with EBADF, as does every call on a
    // default-constructed File.
    EXPECT_EQ(readOnly.error(), EBADF);
    File writeOnly = File::open(box_ / "w", File::Mode::Truncate);
    EXPECT_FALSE(writeOnly.readAt(0, buf, 4));
    EXPECT_EQ(writeOnly.error(), EBADF);
    File closed;
    EXPECT_FALSE(closed.readAt(0, buf, 4));
    EXPECT_FALSE(closed.writeAll("x"));
    EXPECT_FALSE(closed.size());
    EXPECT_FALSE(closed.sync());
    EXPECT_EQ(closed.error(), EBADF);
    File full = File::open("/dev/full", File::Mode::Truncate);
    // /dev/full may be absent, so the check runs only when it opened; writes to it fail with
    // ENOSPC.
    if (full) {
        EXPECT_FALSE(full.writeAll(pattern(100000)));
        EXPECT_EQ(full.error(), ENOSPC);
    }
    // A folder opens for reading but is no regular file.
    File folder = File::open(sb::documents(), File::Mode::Read);
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder.isRegularFile());
    // Opening succeeds but reading fails, leaving EISDIR as the error.
    EXPECT_FALSE(folder.readAt(0, buf, 4));
    EXPECT_EQ(folder.error(), EISDIR);
}

TEST_F(FileTest, MovingHandsTheDescriptorOverAndClosesTheOldOne) {
    File a = File::open(digits(), File::Mode::Read);
    const int fd = a.fd();
    // Move construction leaves the source closed and hands over the same descriptor number.
    File b = std::move(a);
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(b.fd(), fd);
    File c = File::open(digits(), File::Mode::Read);
    const int replaced = c.fd();
    c = std::move(b);
    EXPECT_EQ(c.fd(), fd);
    EXPECT_EQ(::fcntl(replaced, F_GETFD), -1);  // closed by the assignment
    // release gives up ownership: the File is closed but the descriptor stays valid and carries
    // FD_CLOEXEC, so the test must close it itself.
    const int released = c.release();
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(::fcntl(released, F_GETFD), FD_CLOEXEC);
    ::close(released);
}

TEST_F(FileTest, UniqueFilesAreNewPrivateAndNamedAsAsked) {
    const std::string dir = sb::tmp();
    std::set<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        auto u = sb::uniqueFile(dir, "capture-", ".mp4");
        ASSERT_TRUE(u.file) << u.file.errorText("uniqueFile", dir);
        const std::string name = std::filesystem::path(u.path).filename().string();
        EXPECT_EQ(std::filesystem::path(u.path).parent_path().string(), dir);
        // The name length is prefix + 6 + suffix = 8 + 6 + 4 = 18, and the six middle characters
        // must differ from the template's Xs.
        ASSERT_EQ(name.size(), std::string("capture-XXXXXX.mp4").size()) << name;
        EXPECT_EQ(name.substr(0, 8), "capture-");
        EXPECT_EQ(name.substr(14), ".mp4");
        EXPECT_NE(name.substr(8, 6), "XXXXXX") << name;
        paths.insert(u.path);
        struct stat st {};
        ASSERT_EQ(::stat(u.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        // Open for reading and writing.
        ASSERT_TRUE(u.file.writeAll("abc"));
        char buf[3];
        ASSERT_EQ(u.file.readAt(0, buf, 3), 3u);
        EXPECT_EQ(std::string(buf, 3), "abc");
    }
    // Twenty calls gave twenty distinct paths.
    EXPECT_EQ(paths.size(), 20u);
    auto bare = sb::uniqueFile(dir, "plain");
    ASSERT_TRUE(bare.file);
    // With no suffix the name is "plain" plus six characters: 11.
    EXPECT_EQ(std::filesystem::path(bare.path).filename().string().size(), 11u);

    auto nowhere = sb::uniqueFile(box_ / "missing", "x-", ".tmp");
    EXPECT_FALSE(nowhere.file);
    // On failure the path is empty and the errno comes from the missing folder.
    EXPECT_TRUE(nowhere.path.empty());
    EXPECT_EQ(nowhere.file.error(), ENOENT);
}

TEST(DeviceInfo, ModelAndSystemVersionComeFromTheSystem) {
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    const auto& info = platform::device::info();
    EXPECT_EQ(info.model, u.machine);
    EXPECT_EQ(info.systemVersion, u.release);
    // info() answers the same object on every call.
    EXPECT_EQ(&platform::device::info(), &info);
}

}  // namespace
