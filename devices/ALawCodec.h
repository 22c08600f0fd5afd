#pragma once
// G.711 A-law for the cameras' sound (8000 Hz, mono, a byte a sample) and 16-bit
// linear PCM. The conversions of single samples follow the A-law rules; the data
// conversions look each sample up in two tables made from them once, on first
// use (256 samples to decode, 65,536 bytes to encode), and only read afterwards,
// so any thread may use them.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Value.h"

namespace devices {

class ALawCodec {
public:
    ALawCodec() = delete;

    // The expansion of one byte.
    static std::int16_t decode(std::uint8_t alaw);
    // The compression of one sample (a 16-bit value held in 32 bits).
    static std::uint8_t encode(std::int32_t sample);
    // The same, from the table.
    static std::uint8_t aLawEncode(std::int16_t sample);
    static std::int16_t aLawDecode(std::uint8_t alaw);

    // Each byte becomes one 16-bit little-endian sample: n bytes give 2n.
    static platform::Bytes decodeWithData(std::span<const std::uint8_t> alaw);
    // Each little-endian sample becomes one byte: 2n bytes give n; nothing for an
    // odd count.
    static std::optional<platform::Bytes> encodeWithData(std::span<const std::uint8_t> pcm);
};

}  // namespace devices
