// What the broadcast servers send, made here: ADTS headers, access units in the
// shape pushers send them, the AAC sound and its cache, and a recording's order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "testbed/BroadcastMedia.h"
#include "testbed/MediaClips.h"
#include "tests/support/TempDir.h"
#include "tests/testbed/DeviceWireClient.h"

namespace media = testbed::media;
using namespace std::string_literals;

namespace {

// Checks the media pieces that the broadcast test servers build. These are the 7-byte ADTS header
// for a given payload size, H.264 access units rewritten with four-byte start codes and parameter
// sets first, the AAC clip cache on disk and its handling of damaged files, and the timestamp
// order of a recording that mixes pictures and sound. The local hex helper turns bytes into
// lowercase hex pairs, so a byte mismatch prints in a readable form. The AAC test also runs
// ffprobe to confirm that the generated frames decode as AAC LC mono at 44100 Hz.
std::string hex(std::string_view b) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) out += {d[c >> 4], d[c & 15]};
    return out;
}

using testsupport::TempDir;

TEST(BroadcastMedia, AdtsHeadersSayAacLcMono44100AndTheFrameLength) {
    // The header is 7 bytes long, and its length field counts the header plus the payload, so a
    // payload of 100 gives 107 and a payload of 8184 gives 8191.
    EXPECT_EQ(hex(media::adtsHeader(100)), "fff150400d7ffc");  // L = 107
    EXPECT_EQ(hex(media::adtsHeader(0)), "fff1504000fffc");
    EXPECT_EQ(hex(media::adtsHeader(8184)), "fff15043fffffc");  // L = 8191, the largest the 13 bits hold
    // 8185 plus 7 is 8192, one more than the 13-bit field can hold, so no header is made and an
    // empty string comes back.
    EXPECT_EQ(media::adtsHeader(8185), "");
}

TEST(BroadcastMedia, AccessUnitsGetLongStartCodesParameterSetsFirstAndNoSeiOrDelimiter) {
    // The NAL type is the low five bits of the first byte: 0x67 is an SPS (7), 0x68 a PPS (8),
    // 0x06 an SEI (6), 0x09 a delimiter (9), 0x65 an IDR slice (5) and 0x41 a non-IDR slice (1).
    const std::string sps = "\x67\x42\xc0\x1e"s, pps = "\x68\xce\x3c\x80"s, sei = "\x06\x05\x01\x80"s,
                      aud = "\x09\xf0"s, idr = "\x65\x88\x84\x00\x03\x01"s, slice = "\x41\x9a\x20"s;
    const std::string code3 = "\0\0\1"s, code4 = "\0\0\0\1"s;
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"x264's key frame", code4 + sps + code4 + pps + code4 + sei + code3 + idr,
         code4 + sps + code4 + pps + code4 + idr},
        {"delimiter and SEI dropped", code4 + aud + code4 + sei + code3 + slice, code4 + slice},
        {"parameter sets moved first", code3 + idr + code3 + pps + code3 + sps,
         code4 + sps + code4 + pps + code4 + idr},
        {"zeros before a start code are not the unit's", code3 + slice + "\0\0"s + code4 + slice,
         code4 + slice + code4 + slice},
        {"an emulation prevention byte stays", code3 + idr, code4 + idr},
        {"no start code", slice, ""},
        {"empty", "", ""},
    };
    // Both sides go through hex so that a mismatch prints byte by byte. The idr unit's inner 00 03
    // 01 must pass through untouched, and zeros just before a start code must be dropped rather
    // than kept on the previous unit.
    for (const auto& c : cases) EXPECT_EQ(hex(media::mediaAccessUnit(c.in)), hex(c.out)) << c.name;
}

TEST(BroadcastMedia, SoundIsMadeOnceKeptAndDecodesAsAacLcMono) {
    media::quietMediaLogs();
    TempDir dir;
    media::AacSpec spec;
    spec.frames = 50;
    std::shared_ptr<const media::AacClip> clip;
    {
        // The first cache lives only inside this scope, so the later ClipCache objects must find
        // the sound through the file. The shared_ptr keeps the first clip alive after the cache is
        // gone.
        media::ClipCache cache(dir.path());
        std::string error;
        clip = cache.aac(spec, &error);
        ASSERT_TRUE(clip) << error;
        // A second request on the same cache returns the very same pointer instead of making the
        // sound again.
        EXPECT_EQ(cache.aac(spec), clip);
    }
    ASSERT_EQ(clip->frames.size(), 50u);
    // The cache stores the clip in its directory under the spec's key with a .clip suffix.
    const std::string file = dir.path() + "/" + spec.key() + ".clip";
    ASSERT_TRUE(std::filesystem::exists(file));
    media::ClipCache again(dir.path());
    auto back = again.aac(spec);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frames, clip->frames);

    std::string adts;
    // Each raw frame gets its own ADTS header so that ffprobe can read the stream, and 50 frames
    // must come out as 50 packets.
    for (const auto& f : clip->frames) adts += media::adtsHeader(f.size()) + f;
    std::ofstream(dir.path() + "/s.aac", std::ios::binary) << adts;
    const std::string probe = devicetest::run(
        "ffprobe -v error -count_packets -show_entries stream=codec_name,profile,sample_rate,channels,nb_read_packets "
        "-of csv=p=0 '" +
        dir.path() + "/s.aac'");
    EXPECT_EQ(probe, "aac,LC,44100,1,50\n");

    // Damaged files are refused and the sound made again.
    const std::string good = media::serializeAac(*clip);
    // Copies the good serialisation and writes v little-endian over the four bytes starting at
    // offset at.
    auto with32 = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
        return b;
    };
    // Each variant is cut short, has an extra byte, has one 32-bit field overwritten, or has its
    // first eight bytes replaced. parseAac must refuse each one, and a fresh cache reading that
    // file must still produce 50 frames.
    for (const std::string& bad : {good.substr(0, good.size() - 1), good + "x", with32(8, 51), with32(12, 0),
                                   with32(12, 0x7fffffff), "TBAAC002" + good.substr(8)}) {
        EXPECT_FALSE(media::parseAac(bad, spec));
        std::ofstream(file, std::ios::binary) << bad;
        media::ClipCache cache(dir.path());
        auto made = cache.aac(spec);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->frames.size(), 50u);
    }
    // A cache with an empty path, asked for AacSpec{0}, gives no clip.
    EXPECT_FALSE(media::ClipCache("").aac(media::AacSpec{0}));
}

TEST(BroadcastMedia, ARecordingInterleavesPicturesAndTheSoundThatCoversThem) {
    media::quietMediaLogs();
    media::ClipCache cache("");
    std::string error;
    // 50 pictures at 25 a second make 2 s of video.
    auto p = media::makeProgramme(cache, 320, 180, 25, 50, &error);
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(p->video.size(), 50u);
    ASSERT_EQ(p->audio.size(), 87u);  // 2 s of 44.1 kHz in frames of 1024, rounded up
    // Times are in microseconds: a picture lasts 40000, and a sound frame lasts
    // 1024*1000000/44100, about 23219.
    const auto frames = media::recordingFrames(*p, media::kFirstPts);
    std::uint64_t last = 0;
    std::size_t pictures = 0, sounds = 0;
    for (const auto& f : frames) {
        EXPECT_GE(f.pts, last);
        last = f.pts;
        if (f.type == 8) {
            // Integer division is applied to each frame's time, so the third sound frame sits at
            // kFirstPts + 46439 rather than at twice 23219.
            EXPECT_EQ(f.pts, media::kFirstPts + sounds * 1024 * 1'000'000 / 44100);
            ++sounds;
        } else {
            // Every 25th picture, counting from the first, is type 10, and the rest are type 9.
            EXPECT_EQ(f.type, pictures % 25 == 0 ? 10 : 9);
            EXPECT_EQ(f.pts, media::kFirstPts + pictures * 40000);
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 50u);
    // Sound frame 86 starts at about 1996916 µs, before 2000000 where the last picture ends, so it
    // is included. An 88th frame would start at about 2020136 µs, after the video ends.
    EXPECT_EQ(sounds, 87u);  // the last one begins before the end of the last picture
    EXPECT_EQ(frames[0].type, 10);
    EXPECT_EQ(frames[1].type, 8);  // a picture before sound of the same time
}

}  // namespace
