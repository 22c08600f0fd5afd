#pragma once
// A full or failing disk for the files whose path contains a pattern, in this
// process only: the program that links DiskFaults.cpp gets its own write,
// pwrite, pwrite64, writev, pwritev, fwrite, sendfile, fsync, fdatasync, rename
// and renameat, which stand in front of the C library's (the sanitizer
// runtime's interceptors included) and pass every call through unless a fault
// is armed and the file's path matches. Libraries that write through these
// calls (SQLite, FFmpeg, libstdc++ streams) meet the fault as they would on a
// full disk.

#include <cerrno>
#include <cstddef>
#include <string>

namespace diskfaults {

struct Fault {
    std::string pathContains;     // the files it hits (their path as /proc/self/fd names it)
    long long bytesAllowed = -1;  // written before writes fail; -1: writes pass
    int writeErrno = ENOSPC;      // what a write past the allowance fails with
    int syncErrno = 0;            // fsync and fdatasync fail with it (0: they pass)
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

}  // namespace diskfaults
