#pragma once
// An open file: the descriptor is closed when the File goes. Reads and writes
// carry on through interrupted calls and partial transfers, so a caller sees
// either everything or a failure. A failed call answers false (or nothing) and
// leaves its errno in error(); a File whose open failed is not open and keeps
// the open's errno.

#include <algorithm>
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
    [[nodiscard]] std::optional<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t size);
    // The same from the file position, which moves on.
    [[nodiscard]] std::optional<std::size_t> read(void* out, std::size_t size);
    // All of it, at the file position.
    [[nodiscard]] bool writeAll(const void* data, std::size_t size);
    [[nodiscard]] bool writeAll(std::string_view bytes) { return writeAll(bytes.data(), bytes.size()); }

    std::optional<std::uint64_t> size();
    bool isRegularFile();
    [[nodiscard]] bool setPermissions(unsigned mode);
    // Data and metadata reach the disk.
    [[nodiscard]] bool sync();
    // Closes now and reports a failed close (where a delayed write error shows).
    // Closing a File that is not open answers true.
    bool close();
    // Hands the descriptor over; the File is left not open.
    int release();

    // The rest of a regular file from the file position, when it holds at most
    // `limit` bytes (limit < SIZE_MAX): reading stops at limit + 1 whatever size
    // the file gave. Nothing when it is larger, not a regular file, or a read fails.
    template <class Bytes>
    [[nodiscard]] std::optional<Bytes> readToEnd(std::size_t limit);

private:
    bool fail();

    int fd_ = -1;
    int error_ = 0;
};

// A whole regular file of at most `limit` bytes (std::string or
// std::vector<std::uint8_t>); nothing otherwise.
template <class Bytes = std::string>
std::optional<Bytes> readWholeFile(const std::string& path, std::size_t limit) {
    File f = File::open(path, File::Mode::Read);
    if (!f) return std::nullopt;
    return f.readToEnd<Bytes>(limit);
}

template <class Bytes>
std::optional<Bytes> File::readToEnd(std::size_t limit) {
    if (!isRegularFile()) return std::nullopt;
    Bytes out;
    // A file that says it is larger is refused at once; one that says it is
    // smaller is still read only up to the limit, since it may grow meanwhile.
    const auto hint = size();
    if (!hint || *hint > limit) return std::nullopt;
    std::size_t chunk = std::max<std::size_t>(std::size_t(*hint) + 1, 4096);
    for (;;) {
        const std::size_t have = out.size();
        const std::size_t step = std::min(chunk, limit + 1 - have);
        out.resize(have + step);
        const auto n = read(out.data() + have, step);
        if (!n) return std::nullopt;
        out.resize(have + *n);
        if (*n < step) break;  // the end of the file
        if (out.size() > limit) return std::nullopt;
        chunk = std::max<std::size_t>(out.size(), 1 << 16);
    }
    return out;
}

}  // namespace platform
