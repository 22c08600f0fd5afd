// A-law as the camera sound uses it: every byte and every 16-bit sample against
// tables written here from the rules (its encoder's negation and limit
// included), the edge values, and the data conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/ALawCodec.h"

using devices::ALawCodec;

namespace {

// The expansion: even bits inverted, segment in bits 4 to 6, mantissa in 0 to 3.
int referenceDecode(int byte) {
    const int a = byte ^ 0x55;
    const int s = (a >> 4) & 7, q = a & 15;
    int magnitude = s == 0 ? q * 16 + 8 : (q * 16 + 264) * (1 << (s - 1));
    return (byte & 0x80) ? magnitude : -magnitude;
}

// The compression: sign 0x80 for a negative sample, whose magnitude is its
// negation held at 32767; segment from the highest bit among 8 to 14.
int referenceEncode(int sample) {
    int sign = 0, m = sample;
    if (sample < 0) {
        sign = 0x80;
        m = -sample > 32767 ? 32767 : -sample;
    }
    int e = 0;
    if (m >= 0x4000) {
        e = 7;
    } else {
        for (int k = 6; k >= 1; --k)
            if (m >= (1 << (k + 7))) {
                e = k;
                break;
            }
    }
    const int mantissa = e > 0 ? (m >> (e + 3)) & 15 : (m >> 4) & 15;
    return (sign | e << 4 | mantissa) ^ 0xD5;
}

TEST(ALawCodec, EveryByteAndEverySampleMatchTheTables) {
    for (int b = 0; b < 256; ++b) {
        ASSERT_EQ(ALawCodec::decode(std::uint8_t(b)), referenceDecode(b)) << b;
        ASSERT_EQ(ALawCodec::aLawDecode(std::uint8_t(b)), referenceDecode(b)) << b;
    }
    for (int s = -32768; s <= 32767; ++s) {
        ASSERT_EQ(ALawCodec::encode(s), referenceEncode(s)) << s;
        ASSERT_EQ(ALawCodec::aLawEncode(std::int16_t(s)), referenceEncode(s)) << s;
    }
}

TEST(ALawCodec, EdgeValues) {
    const std::pair<int, int> decodes[] = {{0xD5, 8},     {0x55, -8},    {0x80, 5504},
                                           {0x00, -5504}, {0xAA, 32256}, {0x2A, -32256}};
    for (auto [byte, sample] : decodes) EXPECT_EQ(ALawCodec::decode(std::uint8_t(byte)), sample) << byte;
    const std::pair<int, int> encodes[] = {{0, 0xD5},    {1, 0xD5},     {-1, 0x55},     {16, 0xD4},    {-16, 0x54},
                                           {1000, 0xFA}, {32767, 0xAA}, {-32767, 0x2A}, {-32768, 0x2A}};
    for (auto [sample, byte] : encodes) EXPECT_EQ(ALawCodec::encode(sample), byte) << sample;
}

TEST(ALawCodec, DataConversions) {
    std::vector<std::uint8_t> alaw(320);
    for (std::size_t i = 0; i < alaw.size(); ++i) alaw[i] = std::uint8_t(i * 7);
    const auto pcm = ALawCodec::decodeWithData(alaw);
    ASSERT_EQ(pcm.size(), 640u);
    for (std::size_t i = 0; i < alaw.size(); ++i) {
        const auto s = std::int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);  // little-endian
        ASSERT_EQ(s, referenceDecode(alaw[i])) << i;
    }
    // Decoded samples encode back to the same bytes.
    EXPECT_EQ(ALawCodec::encodeWithData(pcm), alaw);

    EXPECT_FALSE(ALawCodec::encodeWithData(std::vector<std::uint8_t>(3)));
    const auto none = ALawCodec::encodeWithData({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(ALawCodec::decodeWithData({}).empty());
    // 1600 bytes of talk become 800.
    EXPECT_EQ(ALawCodec::encodeWithData(std::vector<std::uint8_t>(1600))->size(), 800u);
}

}  // namespace
