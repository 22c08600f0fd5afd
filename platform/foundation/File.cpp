/*
 * Wraps a POSIX descriptor and owns it: the descriptor is closed on destruction and on move
 * assignment, and a moved-from File is left at -1 with error 0. Every I/O method first checks for
 * an open descriptor and sets EBADF when there is none. The loops retry on EINTR and keep going
 * after short transfers, and each failure stores errno in error_ through fail(). open maps each
 * Mode to open(2) flags and always adds O_CLOEXEC.
 */
#include "platform/foundation/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

// errno is read inside the constructor, so the File has to be built straight after the failing
// call, before anything else can change errno.
File::File(int fd) : fd_(fd < 0 ? -1 : fd), error_(fd < 0 ? errno : 0) {}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)) {}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close the descriptor it is about to take back.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

File File::open(const std::string& path, Mode mode, unsigned permissions) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::Truncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case Mode::CreateNew:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case Mode::ReadWrite:
            flags |= O_RDWR | O_CREAT;
            break;
        case Mode::Append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
    }
    File f;
    do {
        // Only the permission bits are passed on, so for example 0100644 becomes 0644.
        f.fd_ = ::open(path.c_str(), flags, static_cast<mode_t>(permissions & 07777));
    } while (f.fd_ < 0 && errno == EINTR);
    // On success error_ keeps its default of 0.
    if (f.fd_ < 0) f.error_ = errno;
    return f;
}

std::string File::errorText(std::string_view what, std::string_view path) const {
    std::string s(what);
    s += ' ';
    s += path;
    s += ": ";
    s += std::strerror(error_);
    return s;
}

bool File::fail() {
    error_ = errno;
    return false;
}

std::optional<std::size_t> File::readAt(std::uint64_t offset, void* out, std::size_t size) {
    if (fd_ < 0) {
        error_ = EBADF;
        return std::nullopt;
    }
    auto* p = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
        // The offset moves forward by what has been read, so after a short pread the next call
        // continues where it stopped and the shared file position is never touched.
        const ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail();
            return std::nullopt;
        }
        // A zero-byte read ends the loop, so a short count means the end of the file was reached.
        if (n == 0) break;  // the end of the file
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<std::size_t> File::read(void* out, std::size_t size) {
    if (fd_ < 0) {
        error_ = EBADF;
        return std::nullopt;
    }
    auto* p = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd_, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail();
            return std::nullopt;
        }
        // As with readAt, a zero-byte read is the end of the file and returns the bytes gathered
        // so far.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool File::writeAll(const void* data, std::size_t size) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (n == 0) {
            // Nothing taken and no reason given: the device is full.
            error_ = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::uint64_t> File::size() {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        error_ = fd_ < 0 ? EBADF : errno;
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool File::isRegularFile() {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        error_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    return S_ISREG(st.st_mode);
}

bool File::setPermissions(unsigned mode) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // fail() stores errno and returns false, so this one expression yields the call's result.
    return ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0 || fail();
}

bool File::sync() {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    return ::fsync(fd_) == 0 || fail();
}

bool File::close() {
    if (fd_ < 0) return true;
    // Never retried: on Linux the descriptor is gone even when close reports EINTR.
    const int r = ::close(std::exchange(fd_, -1));
    // fd_ is already -1 here, so even a failed close leaves the File not open.
    return r == 0 || fail();
}

// The caller owns the descriptor from now on, and error_ is left as it was.
int File::release() { return std::exchange(fd_, -1); }

}  // namespace platform
