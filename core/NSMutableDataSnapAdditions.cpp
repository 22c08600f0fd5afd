/*
 * Appends fixed-width little-endian integers and raw or length-prefixed byte runs to a growable
 * buffer, always at its end. Every public writer goes through one of two local helpers:
 * appendLittleEndian for integers, which also writes the counts in front of texts and data, and
 * appendBytes for text bytes cut at their first zero byte.
 */
#include "core/NSMutableDataSnapAdditions.h"

namespace app {

namespace {

// Byte i is the value shifted right by 8*i, lowest byte first: 0x01020304 with width 4 gives the
// bytes 04 03 02 01.
void appendLittleEndian(platform::Bytes& data, std::uint64_t bits, int width) {
    for (int i = 0; i < width; ++i) data.push_back(std::uint8_t(bits >> (8 * i)));
}

// The text's bytes up to its first zero byte.
std::string_view untilZero(std::string_view text) { return text.substr(0, text.find('\0')); }

void appendBytes(platform::Bytes& data, std::string_view bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }

}  // namespace

void rw_appendInt64(platform::Bytes& data, std::int64_t value) { appendLittleEndian(data, std::uint64_t(value), 8); }

void rw_appendInt32(platform::Bytes& data, std::int32_t value) { appendLittleEndian(data, std::uint32_t(value), 4); }

void rw_appendInt16(platform::Bytes& data, std::int16_t value) { appendLittleEndian(data, std::uint16_t(value), 2); }

void rw_appendInt8(platform::Bytes& data, std::int8_t value) { data.push_back(std::uint8_t(value)); }

void rw_appendString(platform::Bytes& data, std::string_view text) { appendBytes(data, untilZero(text)); }

void rw_appendStringWithLength32(platform::Bytes& data, std::string_view text) {
    const std::string_view bytes = untilZero(text);
    rw_appendInt32(data, std::int32_t(std::uint32_t(bytes.size())));
    appendBytes(data, bytes);
}

void rw_appendStringWithLength16(platform::Bytes& data, std::string_view text) {
    const std::string_view bytes = untilZero(text);
    // A 70000-byte text gives a count of 4464 (70000 mod 65536), and only its first 4464 bytes
    // follow, so the count always matches what is written.
    const std::uint16_t n = std::uint16_t(bytes.size());
    rw_appendInt16(data, std::int16_t(n));
    appendBytes(data, bytes.substr(0, n));
}

void rw_appendDataWithLength32(platform::Bytes& data, const platform::Bytes& block) {
    if (&block == &data) {  // appending a buffer to itself
        // Inserting a vector's own range while it grows would read through iterators the growth
        // has invalidated, so a copy is appended instead; the copy is a different object, so the
        // call does not take this branch again.
        const platform::Bytes copy = block;
        rw_appendDataWithLength32(data, copy);
        return;
    }
    rw_appendInt32(data, std::int32_t(std::uint32_t(block.size())));
    data.insert(data.end(), block.begin(), block.end());
}

void rw_appendStringWithLength(platform::Bytes& data, std::string_view text) {
    rw_appendStringWithLength32(data, text);
}

void rw_appendDataWithLength(platform::Bytes& data, const platform::Bytes& block) {
    rw_appendDataWithLength32(data, block);
}

}  // namespace app
