#pragma once
// A full or failing disk for the files whose path contains a pattern, in this
// process only: the program that links DiskFaults.cpp gets its own write,
// pwrite, pwrite64, writev, pwritev, fwrite, sendfile, fsync, fdatasync, rename
// and renameat, which stand in front of the C library's (the sanitizer
// runtime's interceptors included) and pass every call through unless a fault
// is armed and the file's path matches. Libraries that write through these
// calls (SQLite, FFmpeg, libstdc++ streams) meet the fault as they would on a
// full disk.
//
// SmallDisk is a real one: a small tmpfs, for the writers whose bytes leave
// through calls the stand-ins cannot see (the C library's streams flush
// through calls of their own).

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace diskfaults {

struct Fault {
    std::string pathContains;     // the files it hits (their path as /proc/self/fd names it)
    long long bytesAllowed = -1;  // written before writes fail; -1: writes pass
    int writeErrno = ENOSPC;      // what a write past the allowance fails with
    int syncErrno = 0;            // fsync and fdatasync fail with it (0: they pass)
    int syncsAllowed = 0;         // syncs that pass before they fail
    int renameErrno = 0;          // a rename from or to a matching path fails with it
};

// Armed until disarm() (or the next arm()); the allowance starts full.
void arm(Fault fault);
void disarm();
// Calls the fault refused since it was armed.
int refusals();

// Arms for its own lifetime.
class Scoped {
public:
    explicit Scoped(Fault fault) { arm(std::move(fault)); }
    ~Scoped() { disarm(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

// What the checks after a fault read: a file's bytes ("" when missing), and
// whether it still holds exactly these (told by size, not dumped).
std::string fileBytes(const std::string& path);
::testing::AssertionResult holds(const std::string& path, const std::string& bytes);
// The video frames ffprobe decodes in the file ("" when it reads none).
std::string videoFramesRead(const std::string& path);

// A tmpfs of its own size mounted on a folder, in a mount namespace of the
// program's own: every thread sees it, no other process does, and it goes
// with the program. The namespace is entered before any thread starts
// (prepare() from a static initializer of the test file), as root or through
// a user namespace; where the machine allows neither, available() is false.
class SmallDisk {
public:
    // The file that takes the room leaveRoom() takes, at the disk's top.
    static constexpr const char* kFillerName = ".filler";

    static bool prepare();
    static bool available();
    // Why the disk cannot be had ("" when it can).
    static const std::string& unavailableReason();

    // Mounted over the folder (made when missing; what it held is hidden
    // until the disk goes).
    SmallDisk(std::string folder, std::uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Bytes a file may still take (whole pages).
    std::uint64_t room() const;
    // Fills the disk until exactly `bytes` (whole pages) are left; false when
    // it had less.
    bool leaveRoom(std::uint64_t bytes);
    // Gives back what leaveRoom took.
    void makeRoom();

private:
    std::string folder_;
    std::string filler_;
    bool mounted_ = false;
};

}  // namespace diskfaults
