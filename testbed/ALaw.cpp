/*
 * Converts between linear samples and G.711 A-law bytes, one byte per sample, and builds A-law
 * sine tones.
 */
#include "testbed/ALaw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace testbed::alaw {

std::uint8_t encode(std::int32_t sample) {
    const std::uint8_t sign = sample < 0 ? 0x80 : 0x00;
    const std::int32_t m = sample < 0 ? std::min<std::int32_t>(-sample, 32767) : std::min<std::int32_t>(sample, 32767);
    int e = 0;
    if (m & 0x4000) {
        e = 7;
    } else {
        for (int k = 6; k >= 1; --k)
            if (m & (1 << (k + 7))) {
                e = k;
                break;
            }
    }
    // For example, 1000 has bit 9 as its highest set bit, so e is 2 and the mantissa is (1000 >>
    // 5) & 15 = 15. The byte is 0x2F ^ 0xD5 = 0xFA, and decode turns that back into 1008.
    const int mantissa = e > 0 ? (m >> (e + 3)) & 15 : (m >> 4) & 15;
    return std::uint8_t((sign | e << 4 | mantissa) ^ 0xD5);
}

std::int16_t decode(std::uint8_t byte) {
    const int b = byte ^ 0x55;
    const int s = (b >> 4) & 7, q = b & 15;
    const int magnitude = s == 0 ? q * 16 + 8 : (q * 16 + 264) << (s - 1);
    // A set bit 7 means positive, because encode's 0xD5 mask sets it when the sign is 0.
    return std::int16_t((byte & 0x80) ? magnitude : -magnitude);
}

std::string decodeToPcm(std::string_view alaw) {
    std::string out;
    out.reserve(alaw.size() * 2);
    for (unsigned char c : alaw) {
        const auto v = std::uint16_t(decode(c));
        out.push_back(char(v & 0xff));
        out.push_back(char(v >> 8));
    }
    return out;
}

// first lets a caller continue the same sine across calls without a jump in phase.
std::string tone(double hz, int amplitude, std::size_t count, std::size_t first) {
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(first + i) / 8000.0;
        out[i] = char(encode(std::int32_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * t)))));
    }
    return out;
}

}  // namespace testbed::alaw
