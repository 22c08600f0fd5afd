// What the camera servers send: the clips made with libx264 and their cache, the
// frame stamp, and the A-law sound.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/foundation/Sandbox.h"
#include "testbed/ALaw.h"
#include "testbed/FrameStamp.h"
#include "testbed/MediaClips.h"
#include "tests/support/TempDir.h"
#include "tests/testbed/DeviceWireClient.h"

namespace media = testbed::media;

namespace {

using testsupport::TempDir;

// The return value of readFile is not checked, so a failed read gives back whatever it left in the
// string; callers judge the bytes with parseClip.
std::string readAll(const std::string& path) {
    std::string bytes;
    platform::sandbox::readFile(path, bytes);
    return bytes;
}

// Twelve frames with a key frame every five puts the keys at frames 0, 5 and 10, and 320 by 180
// keeps each encode short.
media::ClipSpec smallSpec() {
    media::ClipSpec s;
    s.width = 320;
    s.height = 180;
    s.frames = 12;
    s.keyInterval = 5;
    return s;
}

// The clip comes three ways: encoded by one cache, read from its file by a second cache, and
// decoded by ffmpeg, which must find the stamped frame numbers 0 to 11.
TEST(DeviceMedia, ClipIsMadeOnceKeptInTheFolderAndDecodesWithItsNumbers) {
    TempDir dir;
    const auto spec = smallSpec();
    // Declared outside the block so the clip outlives the first cache; the next cache must then
    // find it on disk, not in memory.
    std::shared_ptr<const media::H264Clip> clip;
    {
        media::ClipCache cache(dir.path());
        std::string error;
        clip = cache.h264(spec, &error);
        ASSERT_TRUE(clip) << error;
        // Pointer equality shows the second call skipped the encoder and handed back the object
        // already held.
        EXPECT_EQ(cache.h264(spec), clip);  // the same object from memory
    }
    ASSERT_EQ(clip->frames.size(), 12u);
    std::string annexB;
    for (std::size_t i = 0; i < clip->frames.size(); ++i) {
        // With keyInterval 5, i % 5 == 0 is true only for frames 0, 5 and 10.
        EXPECT_EQ(clip->frames[i].key, i % 5 == 0) << i;
        annexB += clip->frames[i].bytes;
    }
    const std::string file = dir.path() + "/h264-" + spec.key() + ".clip";
    ASSERT_TRUE(std::filesystem::exists(file));
    // Kept so the check after the second cache shows that cache read the file without writing it
    // again.
    const auto written = std::filesystem::last_write_time(file);

    // A new cache on the same folder reads the file back instead of encoding.
    media::ClipCache again(dir.path());
    auto back = again.h264(spec);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->frames.size(), clip->frames.size());
    for (std::size_t i = 0; i < clip->frames.size(); ++i) {
        EXPECT_EQ(back->frames[i].bytes, clip->frames[i].bytes);
        EXPECT_EQ(back->frames[i].key, clip->frames[i].key);
    }
    EXPECT_EQ(std::filesystem::last_write_time(file), written);

    const std::string path = dir.path() + "/clip.h264";
    // Joining every frame's bytes gives one raw H.264 stream that ffmpeg reads with -f h264.
    std::ofstream(path, std::ios::binary) << annexB;
    const std::string gray = devicetest::run("ffmpeg -v error -f h264 -i '" + path + "' -f rawvideo -pix_fmt gray -");
    // Gray output is one byte a pixel, so twelve decoded pictures are 320 × 180 × 12 = 691200
    // bytes.
    ASSERT_EQ(gray.size(), 320u * 180 * 12);
    for (std::size_t i = 0; i < 12; ++i) {
        // Picture i starts i × 320 × 180 bytes in; its row stride and width are both 320.
        auto n =
            testbed::stamp::read(reinterpret_cast<const std::uint8_t*>(gray.data()) + i * 320 * 180, 320, 320, 180);
        ASSERT_TRUE(n) << i;
        EXPECT_EQ(*n, i);
    }
}

// Each damaged file must fail parseClip, and a cache opened on it must still give twelve frames
// and leave a file that parses.
TEST(DeviceMedia, DamagedCacheFilesAreRefusedAndMadeAgain) {
    TempDir dir;
    const auto spec = smallSpec();
    // A cache with an empty folder name gives the reference bytes without touching the test
    // folder.
    const std::string good = media::serializeClip(*media::ClipCache("").h264(spec));
    ASSERT_TRUE(media::parseClip(good, spec));
    auto with32 = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        // Writes v little endian, low byte first, over the four bytes starting at offset at.
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    // With a 28-byte header and a 1-byte key flag, the first frame's 32-bit length starts at
    // offset 29.
    const std::size_t firstLength = 28 + 1;  // after the header, behind the first key flag
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "x"},
        {"length past the end", with32(firstLength, 0x7fffffffu)},
        {"length below a start code", with32(firstLength, 4)},
        {"other size", with32(8, 640)},
        {"other count", with32(24, 13)},
        {"not a clip", "TBCLIP02" + good.substr(8)},
        {"empty", ""},
    };
    // The case file is written over the cache's own file name, the one the first test found after
    // encoding.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(media::parseClip(c.bytes, spec));
        std::ofstream(dir.path() + "/h264-" + spec.key() + ".clip", std::ios::binary) << c.bytes;
        media::ClipCache cache(dir.path());
        auto clip = cache.h264(spec);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->frames.size(), 12u);
        // After the cache opens the damaged file, the file parses again, so the damaged bytes were
        // replaced on disk.
        EXPECT_TRUE(media::parseClip(readAll(dir.path() + "/h264-" + spec.key() + ".clip"), spec));
    }
}

// The cases are odd width, odd height, width 4000, and zero frame rate, frame count and key
// interval, each refused with an error text.
TEST(DeviceMedia, SpecsOutsideWhatTheEncoderTakesAreRefused) {
    struct Case {
        int width, height, fps, frames, keyInterval;
    } cases[] = {
        {641, 360, 25, 100, 25}, {640, 361, 25, 100, 25}, {4000, 360, 25, 100, 25},
        {640, 360, 0, 100, 25},  {640, 360, 25, 0, 25},   {640, 360, 25, 100, 0},
    };
    media::ClipCache cache("");
    for (const auto& c : cases) {
        // Aggregate order is width, height, fps, frames, keyInterval, matching the Case fields.
        media::ClipSpec s{c.width, c.height, c.fps, c.frames, c.keyInterval};
        std::string error;
        EXPECT_FALSE(cache.h264(s, &error)) << s.key();
        EXPECT_FALSE(error.empty());
    }
}

TEST(DeviceMedia, StampReadsBackEveryNumberAndRefusesAPlainPicture) {
    const int w = 640, h = 360;
    // A flat mid-grey 640 by 360 picture, with chroma planes half as wide and half as high.
    std::vector<std::uint8_t> y(std::size_t(w) * h, 128), u(std::size_t(w / 2) * (h / 2), 128), v = u;
    // The numbers cover zero, small values, one with the top bit set and the all-ones maximum, so
    // all 32 bits are exercised.
    for (std::uint32_t n : {0u, 1u, 99u, 0x80000001u, 0xFFFFFFFFu}) {
        // Each draw writes over the last stamp in the same planes, so every read must give the
        // latest number.
        testbed::stamp::draw(y.data(), w, u.data(), v.data(), w / 2, w, h, n);
        EXPECT_EQ(testbed::stamp::read(y.data(), w, w, h), n);
    }
    // With the luma back to flat grey, read must find no stamp.
    std::fill(y.begin(), y.end(), std::uint8_t(128));
    EXPECT_FALSE(testbed::stamp::read(y.data(), w, w, h));
    // A 200-wide picture is too narrow for the stamp, whatever its height.
    EXPECT_FALSE(testbed::stamp::fits(200, 360));
}

TEST(DeviceMedia, ALawMatchesTheG711Table) {
    const std::pair<std::uint8_t, int> decoded[] = {
        {0xD5, 8}, {0x55, -8}, {0x80, 5504}, {0x00, -5504}, {0xAA, 32256}, {0x2A, -32256},
    };
    // 0xD5 and 0x55 differ only in the top bit and decode to +8 and −8, the smallest magnitudes.
    for (const auto& [byte, sample] : decoded) EXPECT_EQ(testbed::alaw::decode(byte), sample) << int(byte);
    const std::pair<int, std::uint8_t> encoded[] = {
        {0, 0xD5},    {1, 0xD5},     {-1, 0x55},     {16, 0xD4},     {-16, 0x54},
        {1000, 0xFA}, {32767, 0xAA}, {-32767, 0x2A}, {-32768, 0x2A},
    };
    // 0 and 1 both encode to 0xD5, and −32768 encodes like −32767 to 0x2A, the most negative code.
    for (const auto& [sample, byte] : encoded) EXPECT_EQ(testbed::alaw::encode(sample), byte) << sample;
    // Every byte survives a decode and encode.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(testbed::alaw::encode(testbed::alaw::decode(std::uint8_t(b))), b);
    // 320 A-law bytes become 320 samples of two bytes each, so 640 bytes.
    EXPECT_EQ(testbed::alaw::decodeToPcm(std::string(320, '\xd5')).size(), 640u);
}

}  // namespace
