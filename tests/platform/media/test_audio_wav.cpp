// The WAV helper: what it writes sox reads back, and what it refuses.

#include <array>
#include <cstdio>

#include "platform/media/WavFile.h"
#include "test_audio_support.h"

namespace {

using namespace platform::media;
using audiotest::AudioTest;

using Bytes = std::vector<std::uint8_t>;

// Appends x lowest byte first, as RIFF stores integers: 8000 (0x1F40) becomes 40 1F 00 00.
void put32(Bytes& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void put16(Bytes& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
// Appends exactly four characters of t, so the tag must have at least four.
void tag(Bytes& v, const char* t) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(t[i]));
}

// RIFF/WAVE with a format chunk (plain or extensible), extra chunks, then data.
Bytes wav(std::uint16_t formatTag, std::uint16_t channels, std::uint16_t bits, std::uint32_t dataSize,
          const Bytes& data, bool extensible = false, bool oddChunkFirst = false) {
    Bytes v;
    tag(v, "RIFF");
    // The RIFF size is written as 0 in every case, including those expected to parse.
    put32(v, 0);
    tag(v, "WAVE");
    if (oddChunkFirst) {
        tag(v, "LIST");
        // A 3-byte LIST body plus one pad byte, since RIFF chunks are padded to even length; the
        // parser must skip 4 bytes, not 3.
        put32(v, 3);
        v.insert(v.end(), {'a', 'b', 'c', 0});  // padded to even
    }
    tag(v, "fmt ");
    // 16 bytes for the plain format chunk; 40 for the extensible one (16 plus a 2-byte extra size
    // plus 22 extra bytes).
    put32(v, extensible ? 40 : 16);
    put16(v, extensible ? 0xFFFE : formatTag);
    put16(v, channels);
    put32(v, 8000);
    // Byte rate and block align come from the fields at 8000 Hz: stereo 16-bit gives 32000 and 4.
    put32(v, 8000u * channels * bits / 8);
    put16(v, static_cast<std::uint16_t>(channels * bits / 8));
    put16(v, bits);
    if (extensible) {
        // 22 extension bytes: valid bits (2), a channel mask of 4 (4), then a 16-byte sub-format
        // whose first two bytes hold the real tag and whose rest is zero.
        put16(v, 22);
        put16(v, bits);
        put32(v, 4);
        put16(v, formatTag);  // the sub-format GUID begins with the plain tag
        v.insert(v.end(), 14, 0);
    }
    tag(v, "data");
    // dataSize is written as given, even when it disagrees with the bytes that follow, so cases
    // can claim more data than exists.
    put32(v, dataSize);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

TEST_F(AudioTest, WavWrittenIsReadBackBySoxAndByUs) {
    // Half a second of interleaved stereo at 8000 Hz: 4000 frames, 8000 samples.
    auto samples = audiotest::sine(1000, 0.5, 8000, 0.5, 2);
    ASSERT_TRUE(writeWavFile(path("a.wav"), {8000, 2, 16}, samples));
    // sox's own view of the file: rate, channels, bits, length in frames.
    std::string text;
    for (const char* flag : {"-r", "-c", "-b", "-s"}) {
        FILE* p = popen(("soxi " + std::string(flag) + " " + path("a.wav")).c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::array<char, 128> line{};
        while (fgets(line.data(), line.size(), p)) text += line.data();
        ASSERT_EQ(pclose(p), 0);
    }
    // soxi prints one value per call, in flag order: rate, channels, bits, and length in frames.
    EXPECT_EQ(text, "8000\n2\n16\n4000\n");

    WavAudio back;
    ASSERT_TRUE(readWavFile(path("a.wav"), back));
    EXPECT_EQ(back.format, (AudioFormat{8000, 2, 16}));
    EXPECT_EQ(back.samples, samples);
    EXPECT_DOUBLE_EQ(back.duration(), 0.5);
}

TEST(WavFile, ReadsWhatItShouldAndRefusesTheRest) {
    Bytes four = {1, 0, 2, 0, 3, 0, 4, 0};
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
        std::size_t samples;
    };
    Bytes notRiff = wav(1, 1, 16, 8, four);
    notRiff[0] = 'X';
    Bytes noData = wav(1, 1, 16, 8, four);
    noData.resize(36);  // ends after the format chunk
    // Offset 16 is the low byte of the format chunk's size (12 bytes of RIFF header plus the
    // 4-byte tag), so only the claimed size changes.
    Bytes shortFormat = wav(1, 1, 16, 8, four);
    shortFormat[16] = 8;  // format chunk claims 8 bytes
    // A claimed size beyond the file yields only the bytes present. A 6-byte stereo block keeps
    // one whole frame (2 samples) and drops the half frame. 8-bit, float and three-channel data
    // are refused.
    const Case cases[] = {
        {"plain 16-bit mono", wav(1, 1, 16, 8, four), true, 4},
        {"extensible 16-bit stereo", wav(1, 2, 16, 8, four, true), true, 4},
        {"an odd-sized chunk before the format", wav(1, 1, 16, 8, four, false, true), true, 4},
        {"data longer than the file: what is there", wav(1, 1, 16, 1000, four), true, 4},
        {"data size 0xFFFFFFFF", wav(1, 1, 16, 0xFFFFFFFF, four), true, 4},
        {"a half frame at the end is dropped", wav(1, 2, 16, 6, {1, 0, 2, 0, 3, 0}), true, 2},
        {"8-bit", wav(1, 1, 8, 8, four), false, 0},
        {"float", wav(3, 1, 32, 8, four), false, 0},
        {"extensible float", wav(3, 1, 32, 8, four, true), false, 0},
        {"three channels", wav(1, 3, 16, 6, {1, 0, 2, 0, 3, 0}), false, 0},
        {"not RIFF", notRiff, false, 0},
        {"no data chunk", noData, false, 0},
        {"format chunk too short", shortFormat, false, 0},
        {"empty", {}, false, 0},
    };
    for (const auto& c : cases) {
        WavAudio out;
        std::string error;
        // The error text is printed for every case and must be non-empty whenever parsing fails.
        EXPECT_EQ(parseWav(c.bytes, out, &error), c.ok) << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(out.samples.size(), c.samples) << c.what;
        } else {
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}

}  // namespace
