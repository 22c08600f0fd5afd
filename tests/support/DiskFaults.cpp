// The stand-ins of DiskFaults.h. Each finds the C library's own function (or
// the sanitizer's interceptor in front of it) with RTLD_NEXT on first use.
#include "tests/support/DiskFaults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "tests/support/Tools.h"

namespace diskfaults {
namespace {

// `armed` lets each call skip the lock and the path lookup while no fault is set; `m` guards
// current, written and syncs.
std::atomic<bool> armed{false};
std::mutex m;
Fault current;
// Bytes let through to matching paths since the last arm, counted across every matching
// descriptor.
long long written = 0;
int syncs = 0;
std::atomic<int> refused{0};

// Finds the fd's path through its /proc link; readlink adds no terminator, so its length builds
// the string. On failure the path is empty, and an empty path matches no fault.
std::string fdPath(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, std::size_t(n)) : std::string();
}

// A fault with an empty pathContains matches nothing and never fires.
bool matches(const std::string& path) {
    return !current.pathContains.empty() && path.find(current.pathContains) != std::string::npos;
}

// How many of `n` bytes may go to fd: n when no fault applies, fewer when the
// allowance runs out, -1 (errno set) when it is gone.
long long allowance(int fd, std::size_t n) {
    if (!armed.load(std::memory_order_acquire)) return (long long)n;
    const std::string path = fdPath(fd);
    std::lock_guard lock(m);
    // A negative bytesAllowed means no byte limit.
    if (current.bytesAllowed < 0 || !matches(path)) return (long long)n;
    const long long left = current.bytesAllowed - written;
    // With bytesAllowed 10 and written 6, a write of 8 bytes is cut to 4 and written becomes 10;
    // the next write fails with writeErrno. A 0-byte write still passes.
    if (left <= 0 && n > 0) {
        ++refused;
        errno = current.writeErrno;
        return -1;
    }
    const long long take = std::min<long long>((long long)n, left);
    written += take;
    return take;
}

int syncError(int fd) {
    if (!armed.load(std::memory_order_acquire)) return 0;
    const std::string path = fdPath(fd);
    std::lock_guard lock(m);
    if (current.syncErrno == 0 || !matches(path)) return 0;
    // The first syncsAllowed matching syncs pass: with 1, the first fsync succeeds (syncs goes
    // from 0 to 1) and the second fails.
    if (syncs++ < current.syncsAllowed) return 0;
    ++refused;
    return current.syncErrno;
}

int renameError(const char* from, const char* to) {
    if (!armed.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(m);
    // The rename fails if either name matches; a null name counts as empty. No count applies, so
    // every matching rename fails.
    if (current.renameErrno == 0 || !(matches(from ? from : "") || matches(to ? to : ""))) return 0;
    ++refused;
    return current.renameErrno;
}

template <class F>
F real(const char* name) {
    // RTLD_NEXT skips this object's definition of the same name and finds the next one, so the
    // wrappers can call through.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Counters are reset before `armed` is set, all under the lock, so a writer that sees armed meets
// a fresh fault.
void arm(Fault fault) {
    std::lock_guard lock(m);
    current = std::move(fault);
    written = 0;
    syncs = 0;
    refused = 0;
    armed = true;
}

void disarm() {
    std::lock_guard lock(m);
    armed = false;
    current = {};
}

int refusals() { return refused.load(); }

// A file that cannot be opened reads as empty.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

::testing::AssertionResult holds(const std::string& path, const std::string& bytes) {
    const std::string now = fileBytes(path);
    if (now == bytes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " changed: " << now.size() << " bytes, were " << bytes.size();
}

std::string videoFramesRead(const std::string& path) {
    // The path is single-quoted for the shell, and stderr is merged so that ffprobe's errors come
    // back as the result.
    return testsupport::commandOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + path +
        "' 2>&1");
}

// ---- SmallDisk ----------------------------------------------------------------------------------

namespace {

std::string& reason() {
    // This message holds until prepare() has run.
    static std::string r = "SmallDisk::prepare() was not called before the program's threads started";
    return r;
}
bool prepared = false;

bool writeProcFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // Flushing before the state check makes a refused write to a /proc file show as failure.
    out.flush();
    return bool(out);
}

bool singleThreaded() {
    std::error_code ec;
    auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
    // /proc/self/task lists one entry per thread, so exactly one entry means single-threaded.
    return !ec && std::distance(it, std::filesystem::directory_iterator()) == 1;
}

}  // namespace

bool SmallDisk::prepare() {
    // The static lambda runs once, and later calls return its first answer.
    static const bool ok = [] {
        // A namespace entered later would hold only the calling thread.
        if (!singleThreaded()) {
            reason() = "the program already runs several threads";
            return false;
        }
        // A bare mount namespace needs privilege; failing that, the code falls back to a new user
        // namespace.
        if (::unshare(CLONE_NEWNS) != 0) {
            // Not root: a user namespace of our own, keeping our ids, lets us mount there.
            const unsigned uid = ::getuid(), gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                reason() = std::string("no mount namespace (not root, no user namespaces): ") + std::strerror(errno);
                return false;
            }
            // Without privilege, setgroups must be denied before gid_map can be written; each map
            // sends the user's own id to itself, one id wide.
            if (!writeProcFile("/proc/self/setgroups", "deny") ||
                !writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
                !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
                reason() = "the user namespace's ids cannot be mapped";
                return false;
            }
        }
        // What we mount stays in here.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason() = std::string("mounts cannot be made private: ") + std::strerror(errno);
            return false;
        }
        reason().clear();
        return true;
    }();
    prepared = ok;
    return ok;
}

bool SmallDisk::available() { return prepared; }

const std::string& SmallDisk::unavailableReason() { return reason(); }

SmallDisk::SmallDisk(std::string folder, std::uint64_t bytes) : folder_(std::move(folder)) {
    // Without prepare() nothing is mounted, and mounted_ stays false.
    if (!prepared) return;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    // tmpfs caps the folder at `bytes`, with 0700 access and no setuid or device files.
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    filler_ = folder_ + "/" + kFillerName;
}

SmallDisk::~SmallDisk() {
    // A lazy detach unmounts even while files inside are still open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::room() const {
    struct statvfs st {};
    if (!mounted_ || ::statvfs(folder_.c_str(), &st) != 0) return 0;
    // Free space is blocks available to unprivileged users times the fragment size; it is 0 when
    // nothing is mounted.
    return std::uint64_t(st.f_bavail) * st.f_frsize;
}

bool SmallDisk::leaveRoom(std::uint64_t bytes) {
    const std::uint64_t have = room();
    if (!mounted_ || have < bytes) return false;
    const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok =
        ::fstat(fd, &st) == 0 && ::fallocate(fd, 0, 0, off_t(std::uint64_t(st.st_size) + have - bytes)) == 0;
    ::close(fd);
    // Success requires the free space to be exactly `bytes` afterwards.
    return ok && room() == bytes;
}

// Removing the filler gives its space back.
void SmallDisk::makeRoom() { ::unlink(filler_.c_str()); }

}  // namespace diskfaults

using diskfaults::allowance;
using diskfaults::real;

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
    // Each wrapper resolves the next definition on its first call and keeps it in a function-local
    // static.
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    const long long take = allowance(fd, n);
    if (take < 0) return -1;
    // A cut allowance reaches the real call as a shorter count, so the caller sees a short write.
    return next(fd, buf, size_t(take));
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const long long take = allowance(fd, n);
    if (take < 0) return -1;
    return next(fd, buf, size_t(take), at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const long long take = allowance(fd, n);
    if (take < 0) return -1;
    return next(fd, buf, size_t(take), at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    std::size_t n = 0;
    // The allowance is asked for the total of all buffers.
    for (int i = 0; i < count; ++i) n += iov[i].iov_len;
    const long long take = allowance(fd, n);
    if (take < 0) return -1;
    // When the allowance is short, only the first buffer goes out, cut to it: with buffers of 4
    // and 6 bytes and 7 allowed, 4 bytes are written.
    if (std::size_t(take) == n) return next(fd, iov, count);
    // Only the first bytes fit: the first buffer, cut short.
    struct iovec first = {iov[0].iov_base, std::min(iov[0].iov_len, std::size_t(take))};
    return next(fd, &first, 1);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
    static auto next = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    std::size_t n = 0;
    for (int i = 0; i < count; ++i) n += iov[i].iov_len;
    const long long take = allowance(fd, n);
    if (take < 0) return -1;
    if (std::size_t(take) == n) return next(fd, iov, count, at);
    struct iovec first = {iov[0].iov_base, std::min(iov[0].iov_len, std::size_t(take))};
    return next(fd, &first, 1, at);
}

// The C library's streams write through calls of its own: the fault is met as
// the stream hands its bytes over.
size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
    static auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    // Empty requests pass straight through, which also keeps size out of the division below.
    if (size == 0 || count == 0) return next(buf, size, count, f);
    const long long take = allowance(fileno(f), size * count);
    if (take < 0) return 0;
    // The allowance in bytes becomes whole items: with size 4, count 3 and 10 bytes allowed, 2
    // items are written. A refusal returns 0 items.
    return next(buf, size, size_t(take) / size, f);
}

// libstdc++'s filesystem::copy_file hands the bytes over in the kernel.
ssize_t sendfile(int out, int in, off_t* at, size_t n) {
    static auto next = real<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    // The limit applies to the destination descriptor.
    const long long take = allowance(out, n);
    if (take < 0) return -1;
    return next(out, in, at, size_t(take));
}

int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    // The error comes before the real call, so nothing is synced and the caller gets errno set to
    // the fault's error.
    if (const int e = diskfaults::syncError(fd)) {
        errno = e;
        return -1;
    }
    return next(fd);
}

int fdatasync(int fd) {
    static auto next = real<int (*)(int)>("fdatasync");
    if (const int e = diskfaults::syncError(fd)) {
        errno = e;
        return -1;
    }
    return next(fd);
}

int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    if (const int e = diskfaults::renameError(from, to)) {
        errno = e;
        return -1;
    }
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    // Only the two names are matched; the directory descriptors are not resolved.
    if (const int e = diskfaults::renameError(from, to)) {
        errno = e;
        return -1;
    }
    return next(fromDir, from, toDir, to);
}

}  // extern "C"
