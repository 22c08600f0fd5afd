// The stand-ins of DiskFaults.h. Each finds the C library's own function (or
// the sanitizer's interceptor in front of it) with RTLD_NEXT on first use.
#include "tests/support/DiskFaults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <string>

namespace diskfaults {
namespace {

std::atomic<bool> armed{false};
std::mutex m;
Fault current;
long long written = 0;
std::atomic<int> refused{0};

std::string fdPath(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, std::size_t(n)) : std::string();
}

bool matches(const std::string& path) {
    return !current.pathContains.empty() && path.find(current.pathContains) != std::string::npos;
}

// How many of `n` bytes may go to fd: n when no fault applies, fewer when the
// allowance runs out, -1 (errno set) when it is gone.
long long allowance(int fd, std::size_t n) {
    if (!armed.load(std::memory_order_acquire)) return (long long)n;
    const std::string path = fdPath(fd);
    std::lock_guard lock(m);
    if (current.bytesAllowed < 0 || !matches(path)) return (long long)n;
    const long long left = current.bytesAllowed - written;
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
    ++refused;
    return current.syncErrno;
}

int renameError(const char* from, const char* to) {
    if (!armed.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(m);
    if (current.renameErrno == 0 || !(matches(from ? from : "") || matches(to ? to : ""))) return 0;
    ++refused;
    return current.renameErrno;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void arm(Fault fault) {
    std::lock_guard lock(m);
    current = std::move(fault);
    written = 0;
    refused = 0;
    armed = true;
}

void disarm() {
    std::lock_guard lock(m);
    armed = false;
    current = {};
}

int refusals() { return refused.load(); }

}  // namespace diskfaults

using diskfaults::allowance;
using diskfaults::real;

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    const long long take = allowance(fd, n);
    if (take < 0) return -1;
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
    for (int i = 0; i < count; ++i) n += iov[i].iov_len;
    const long long take = allowance(fd, n);
    if (take < 0) return -1;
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
    if (size == 0 || count == 0) return next(buf, size, count, f);
    const long long take = allowance(fileno(f), size * count);
    if (take < 0) return 0;
    return next(buf, size, size_t(take) / size, f);
}

// libstdc++'s filesystem::copy_file hands the bytes over in the kernel.
ssize_t sendfile(int out, int in, off_t* at, size_t n) {
    static auto next = real<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    const long long take = allowance(out, n);
    if (take < 0) return -1;
    return next(out, in, at, size_t(take));
}

int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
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
    if (const int e = diskfaults::renameError(from, to)) {
        errno = e;
        return -1;
    }
    return next(fromDir, from, toDir, to);
}

}  // extern "C"
