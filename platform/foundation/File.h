#pragma once
// An open file: the descriptor is closed when the File goes. Reads and writes
// carry on through interrupted calls and partial transfers, so a caller sees
// either everything or a failure. A failed call answers false (or nothing) and
// leaves its errno in error(); a File whose open failed is not open and keeps
// the open's errno.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class File {
public:
    enum class Mode {
        Read,       // existing file, read only
        Truncate,   // write only; created, or emptied when it exists
        CreateNew,  // write only; fails (EEXIST) when the path exists
        ReadWrite,  // created when missing, kept as it is otherwise
        Append,     // write only at the end; created when missing
    };

    File() = default;
    // Takes over what a call that opens a descriptor answered: a negative one
    // leaves the File not open, with the call's errno as its error.
    explicit File(int fd);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Descriptors are close-on-exec. `permissions` applies when the file is
    // created (less the process's umask).
    static File open(const std::string& path, Mode mode, unsigned permissions = 0644);

    bool isOpen() const { return fd_ >= 0; }
    explicit operator bool() const { return isOpen(); }
    int fd() const { return fd_; }
    // errno of the last failure, 0 when none.
    int error() const { return error_; }
    // "what path: reason" for messages.
    std::string errorText(std::string_view what, std::string_view path) const;

    // Up to `size` bytes from `offset` (the file position is left alone). Fewer
    // only at the end of the file; nothing on failure.
    std::optional<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t size);
    // The same from the file position, which moves on.
    std::optional<std::size_t> read(void* out, std::size_t size);
    // All of it, at the file position.
    bool writeAll(const void* data, std::size_t size);
    bool writeAll(std::string_view bytes) { return writeAll(bytes.data(), bytes.size()); }

    std::optional<std::uint64_t> size();
    bool isRegularFile();
    bool setPermissions(unsigned mode);
    // Data and metadata reach the disk.
    bool sync();
    // Closes now and reports a failed close (where a delayed write error shows).
    // Closing a File that is not open answers true.
    bool close();
    // Hands the descriptor over; the File is left not open.
    int release();

private:
    bool fail();

    int fd_ = -1;
    int error_ = 0;
};

}  // namespace platform
