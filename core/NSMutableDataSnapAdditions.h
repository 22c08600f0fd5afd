#pragma once
// Packing of the app's binary protocol messages into a growable byte buffer.
//
// Integers are two's complement, little-endian, in exactly 1, 2, 4 or 8 bytes.
// Fields follow each other without filler; everything is appended at the end.
// Text is its UTF-8 bytes up to the first zero byte, without a terminator; a
// count in front of it counts bytes. Empty text (or empty data) counts as
// absent: plain text then writes nothing, the counted forms a zero count.

#include <cstdint>
#include <string_view>

#include "platform/foundation/Value.h"

namespace app {

void rw_appendInt64(platform::Bytes& data, std::int64_t value);
void rw_appendInt32(platform::Bytes& data, std::int32_t value);
void rw_appendInt16(platform::Bytes& data, std::int16_t value);
void rw_appendInt8(platform::Bytes& data, std::int8_t value);

void rw_appendString(platform::Bytes& data, std::string_view text);
// 32-bit byte count, then the bytes.
void rw_appendStringWithLength32(platform::Bytes& data, std::string_view text);
// Low 16 bits of the byte count, then only as many bytes as that count says.
void rw_appendStringWithLength16(platform::Bytes& data, std::string_view text);
// 32-bit byte count, then the bytes unchanged.
void rw_appendDataWithLength32(platform::Bytes& data, const platform::Bytes& block);

// Older names, kept by the chat and device clients.
void rw_appendStringWithLength(platform::Bytes& data, std::string_view text);
void rw_appendDataWithLength(platform::Bytes& data, const platform::Bytes& block);

}  // namespace app
