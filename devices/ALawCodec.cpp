/*
 * Converts between A-law bytes and 16-bit samples. decode and encode apply the
 * segment-and-mantissa rules to one value; Tables runs them over every possible input once, and
 * the table-backed calls and the buffer conversions only index into that result. The tables are
 * built by the first call that needs them, and a function-local static is initialised once even
 * when threads reach it together.
 */
#include "devices/ALawCodec.h"

#include <array>

namespace devices {

namespace {

struct Tables {
    std::array<std::int16_t, 256> decode{};
    std::array<std::uint8_t, 65536> encode{};
    Tables() {
        for (int b = 0; b < 256; ++b) decode[std::size_t(b)] = ALawCodec::decode(std::uint8_t(b));
        // Indexed by the sample's bit pattern, so -1 lands at 65535 and negative samples fill the
        // upper half.
        for (int s = -32768; s < 32768; ++s) encode[std::uint16_t(s)] = ALawCodec::encode(s);
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

std::int16_t ALawCodec::decode(std::uint8_t alaw) {
    const int a = alaw ^ 0x55;
    const int segment = (a >> 4) & 7;
    const int mantissa = a & 15;
    // For 0xD5, a = 0x80, giving segment 0, mantissa 0 and magnitude 8; the byte's top bit is set,
    // so it decodes to +8.
    const int magnitude = segment == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 264) << (segment - 1);
    return std::int16_t((alaw & 0x80) ? magnitude : -magnitude);
}

std::uint8_t ALawCodec::encode(std::int32_t sample) {
    const std::int16_t s = std::int16_t(sample);
    int sign = 0;
    int m = s;
    if (s < 0) {
        sign = 0x80;
        m = -m;  // two's-complement negation; -32768 is held at 32767
        if (m > 32767) m = 32767;
    }
    int segment = 0;
    if (m & 0x4000) {
        segment = 7;
    } else {
        for (int k = 6; k >= 1; --k) {
            // Bits 13 down to 8 pick segments 6 to 1, and below 256 the segment stays 0. For 1000,
            // bit 9 is the highest, so the segment is 2 and the mantissa is (1000 >> 5) & 15 = 15,
            // which decodes back to 1008.
            if (m & (1 << (k + 7))) {
                segment = k;
                break;
            }
        }
    }
    const int mantissa = segment > 0 ? (m >> (segment + 3)) & 15 : (m >> 4) & 15;
    return std::uint8_t((sign | segment << 4 | mantissa) ^ 0xD5);
}

std::uint8_t ALawCodec::aLawEncode(std::int16_t sample) { return tables().encode[std::uint16_t(sample)]; }

std::int16_t ALawCodec::aLawDecode(std::uint8_t alaw) { return tables().decode[alaw]; }

platform::Bytes ALawCodec::decodeWithData(std::span<const std::uint8_t> alaw) {
    const std::int16_t* table = tables().decode.data();
    platform::Bytes pcm(alaw.size() * 2);
    // Plain pointers: byte stores through the vector would make the compiler
    // reload its pointers at every sample.
    std::uint8_t* out = pcm.data();
    const std::uint8_t* in = alaw.data();
    for (std::size_t i = 0, n = alaw.size(); i < n; ++i) {
        // Written low byte first: a sample of 8 becomes 08 00.
        const auto s = std::uint16_t(table[in[i]]);
        out[2 * i] = std::uint8_t(s & 0xff);
        out[2 * i + 1] = std::uint8_t(s >> 8);
    }
    return pcm;
}

std::optional<platform::Bytes> ALawCodec::encodeWithData(std::span<const std::uint8_t> pcm) {
    if (pcm.size() % 2) return std::nullopt;
    const std::uint8_t* table = tables().encode.data();
    platform::Bytes alaw(pcm.size() / 2);
    std::uint8_t* out = alaw.data();
    const std::uint8_t* in = pcm.data();
    for (std::size_t i = 0, n = alaw.size(); i < n; ++i) out[i] = table[std::uint16_t(in[2 * i] | in[2 * i + 1] << 8)];
    return alaw;
}

}  // namespace devices
