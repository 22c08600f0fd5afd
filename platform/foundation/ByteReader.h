#pragma once
// One small bounded reader for bytes from outside (packets, records, files):
// a cursor over a span that never reads past its end, with integer reads in
// either byte order and length fields that are held against the bytes left (and
// a caller's limit) before anything trusts them.
//
// A read that does not fit reads nothing, answers zero or empty, leaves the
// offset where it was and marks the reader failed; a failed reader stays failed
// (answering nothing more) until restart() moves it somewhere valid again.
//
// The loadLE/loadBE functions read exactly N bytes at a pointer the caller has
// already checked; everything else goes through the reader.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline std::uint16_t loadLE16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t loadLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t loadLE64(const std::uint8_t* p) {
    return std::uint64_t(loadLE32(p)) | std::uint64_t(loadLE32(p + 4)) << 32;
}
inline std::uint16_t loadBE16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline std::uint32_t loadBE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
inline std::uint64_t loadBE64(const std::uint8_t* p) {
    return std::uint64_t(loadBE32(p)) << 32 | std::uint64_t(loadBE32(p + 4));
}

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    std::size_t offset() const { return offset_; }
    // 0 once failed.
    std::size_t remaining() const { return failed_ ? 0 : bytes_.size() - offset_; }
    bool ok() const { return !failed_; }
    void fail() { failed_ = true; }
    // Whether n more bytes can be read.
    bool fits(std::size_t n) const { return !failed_ && n <= bytes_.size() - offset_; }

    // The next n bytes; empty (and failed) when they do not fit.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (!fits(n)) {
            failed_ = true;
            return {};
        }
        auto b = bytes_.subspan(offset_, n);
        offset_ += n;
        return b;
    }
    // Moves past n bytes; false (and failed) when they do not fit.
    bool skip(std::size_t n) {
        take(n);
        return ok();
    }
    // Moves to an absolute offset; past the end (or once failed) fails.
    void seek(std::size_t offset) {
        if (failed_ || offset > bytes_.size())
            failed_ = true;
        else
            offset_ = offset;
    }
    // Clears a failure and moves to `offset`, kept within [0, size].
    void restart(std::size_t offset) {
        failed_ = false;
        offset_ = offset < bytes_.size() ? offset : bytes_.size();
    }
    // A reader over the next n bytes (failed when they do not fit); this one
    // moves past them.
    ByteReader sub(std::size_t n) {
        ByteReader r(take(n));
        if (failed_) r.fail();
        return r;
    }

    std::uint8_t u8() {
        auto b = take(1);
        return b.empty() ? 0 : b[0];
    }
    std::uint16_t u16le() { return load<2>(loadLE16); }
    std::uint32_t u32le() { return load<4>(loadLE32); }
    std::uint64_t u64le() { return load<8>(loadLE64); }
    std::uint16_t u16be() { return load<2>(loadBE16); }
    std::uint32_t u32be() { return load<4>(loadBE32); }
    std::uint64_t u64be() { return load<8>(loadBE64); }
    std::int32_t i32le() { return std::int32_t(u32le()); }

    // A length field from outside, trusted only once it is known to fit: a signed
    // 32-bit little-endian count that is negative, above `max` or longer than the
    // bytes left after it fails the reader and answers 0.
    std::size_t lengthI32le(std::size_t max = SIZE_MAX) { return checkedLength(i32le(), max); }
    std::size_t lengthU32le(std::size_t max = SIZE_MAX) { return checkedLength(u32le(), max); }

private:
    template <std::size_t N, typename F>
    auto load(F f) -> decltype(f(nullptr)) {
        auto b = take(N);
        return b.empty() ? 0 : f(b.data());
    }
    std::size_t checkedLength(std::int64_t n, std::size_t max) {
        if (failed_ || n < 0 || std::uint64_t(n) > max || !fits(std::size_t(n))) {
            failed_ = true;
            return 0;
        }
        return std::size_t(n);
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace platform
