// The box walker over files written here byte by byte (sizes of 0, 1 with a
// 64-bit size, below their own header, past their parent, 'uuid' boxes) and
// over an MP4 that the ffmpeg tool itself wrote, down to its avcC record; the
// encoder's reading of that record: the enabled track's, and its first SPS and
// PPS as the units sent before each key frame.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "EngineTestSupport.h"
#include "live/engine/EncoderHeaderFile.h"
#include "live/engine/H264Bitstream.h"
#include "live/engine/MP4Atom.h"

// Passed to posix_spawnp so the ffmpeg child runs with this process's environment.
extern char** environ;

using namespace live::engine;
using platform::Bytes;

namespace {

// Keeps only the low 32 bits, high byte first: 28 gives {0, 0, 0, 0x1C}, and any bits above 32 are
// cut off by the shifts and uint8_t casts.
Bytes be32(std::uint64_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
// The high word comes first, so 1ull << 63 gives 0x80 followed by seven zero bytes.
Bytes be64(std::uint64_t v) { return enginetest::cat({be32(v >> 32), be32(v)}); }
// Copies exactly four characters and no terminator, so t must hold at least four.
Bytes type(const char* t) { return Bytes(t, t + 4); }
// A box with the size field it says (not necessarily its real size).
Bytes box(const char* t, const Bytes& payload, std::optional<std::uint64_t> sizeField = {}) {
    // By default the size is 8 plus the payload, so an mvhd with 4 payload bytes says 12; a
    // sizeField larger than 32 bits is cut down by be32.
    return enginetest::cat({be32(sizeField.value_or(8 + payload.size())), type(t), payload});
}
Bytes wideBox(const char* t, const Bytes& payload, std::optional<std::uint64_t> sizeField = {}) {
    // A 32-bit size of 1 means the real size follows the type as 64 bits; by default that is 16
    // plus the payload, so 10 payload bytes give 26.
    return enginetest::cat({be32(1), type(t), be64(sizeField.value_or(16 + payload.size())), payload});
}

class MP4AtomTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir_ = std::filesystem::temp_directory_path() / ("mp4atom-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::shared_ptr<MP4Atom> open(const Bytes& bytes) {
        const auto path = (dir_ / "f.mp4").string();
        // The temporary stream is flushed and closed at the end of this statement, before openFile
        // reads the file; each call overwrites the same f.mp4.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return MP4Atom::openFile(path);
    }
    // The types of the children, in walk order.
    static std::vector<std::string> children(MP4Atom& a) {
        std::vector<std::string> out;
        // Rewinds to the first child, so a call made after earlier nextChild calls still lists
        // from the start.
        a.setChildOffset(0);
        while (auto c = a.nextChild()) {
            const std::uint32_t t = c->type();
            // Unpacks the code high byte first, the same order fourCC packs it in, as checked
            // against 0x6D6F6F76.
            out.push_back({char(t >> 24), char(t >> 16), char(t >> 8), char(t)});
        }
        return out;
    }

    std::filesystem::path dir_;
};

TEST_F(MP4AtomTest, WalksChildrenAndReadsPayloads) {
    // Sizes are 12 for ftyp, 28 for moov (8 + 12 + 8) and 11 for mdat, so the file is 51 bytes.
    const Bytes file = enginetest::cat({box("ftyp", type("isom")),
                                        box("moov", enginetest::cat({box("mvhd", Bytes(4, 7)), box("trak", {})})),
                                        box("mdat", Bytes{1, 2, 3})});
    auto root = open(file);
    ASSERT_TRUE(root);
    // The root spans the whole file, with no header of its own.
    EXPECT_EQ(root->length(), std::int64_t(file.size()));
    EXPECT_EQ(children(*root), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    auto moov = root->childOfType(fourCC("moov"));
    ASSERT_TRUE(moov);
    EXPECT_EQ(fourCC("moov"), 0x6D6F6F76u);
    EXPECT_EQ(children(*moov), (std::vector<std::string>{"mvhd", "trak"}));
    auto mvhd = moov->childOfType(fourCC("mvhd"));
    EXPECT_EQ(mvhd->readAt(0, 4), Bytes(4, 7));
    // Offset 1 plus 4 bytes would need 5 bytes from a 4-byte payload; a read of 0 bytes at the
    // payload's end (next check) still succeeds, with empty bytes.
    EXPECT_FALSE(mvhd->readAt(1, 4));  // past its payload
    EXPECT_FALSE(mvhd->readAt(-1, 1));
    EXPECT_EQ(mvhd->readAt(4, 0), Bytes{});
    EXPECT_FALSE(root->childOfType(fourCC("free")));
    // The second argument is where the children begin inside the payload, here at once.
    EXPECT_EQ(root->childOfType(fourCC("mdat"), 0)->readAt(0, 3), (Bytes{1, 2, 3}));
}

// The walk stops at the first header it cannot trust, so no box after it is listed: with size 2
// only the first free appears, though a valid free follows.
TEST_F(MP4AtomTest, SizesTheWalkMustNotTrust) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> walk;
    };
    const Case cases[] = {
        {"size 0 runs to the parent's end",
         enginetest::cat({box("free", {}), box("mdat", Bytes(20, 1), 0)}),
         {"free", "mdat"}},
        {"64-bit size", enginetest::cat({wideBox("mdat", Bytes(10, 1)), box("free", {})}), {"mdat", "free"}},
        {"child past its parent", enginetest::cat({box("free", {}), box("mdat", Bytes(4, 1), 100)}), {"free"}},
        {"64-bit size of 0", enginetest::cat({wideBox("mdat", {}, 0), box("free", {})}), {}},
        {"64-bit size below its 16-byte header", enginetest::cat({wideBox("mdat", {}, 12), box("free", {})}), {}},
        {"64-bit size with the top bit", enginetest::cat({wideBox("mdat", {}, 1ull << 63), box("free", {})}), {}},
        {"32-bit size 2", enginetest::cat({box("free", {}), box("mdat", {}, 2), box("free", {})}), {"free"}},
        {"32-bit size 7", enginetest::cat({box("mdat", {}, 7), box("free", {})}), {}},
        {"uuid takes 16 more header bytes",
         enginetest::cat({box("uuid", Bytes(20, 9)), box("free", {})}),
         {"uuid", "free"}},
        {"uuid smaller than its 24-byte header", enginetest::cat({box("uuid", Bytes(8, 9)), box("free", {})}), {}},
        {"truncated header", enginetest::cat({box("free", {}), Bytes{0, 0, 0}}), {"free"}},
        {"64-bit size cut off", enginetest::cat({box("free", {}), be32(1), type("mdat"), Bytes{0, 0}}), {"free"}},
    };
    for (const auto& c : cases) {
        auto root = open(c.file);
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(children(*root), c.walk) << c.name;
    }
    // 8 header bytes plus 20 payload bytes make 28; a uuid adds 16 bytes of extended type, so its
    // payload starts at 24 and is 4 long.
    auto root = open(enginetest::cat({box("uuid", Bytes(20, 9))}));
    auto uuid = root->nextChild();
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->length(), 4);  // 28 - 8 - 16
    EXPECT_EQ(uuid->offset(), 24);
}

TEST_F(MP4AtomTest, FindsTheAvcCRecordOfAnMp4TheFfmpegToolWrote) {
    const std::string path = (dir_ / "clip.mp4").string();
    // Needs ffmpeg with libx264 on the PATH; 0.2 s at 25 fps is 5 frames of video only.
    const char* argv[] = {
        "ffmpeg", "-v",  "error", "-y",      "-f",       "lavfi",   "-i",         "testsrc=size=320x240:rate=25",
        "-t",     "0.2", "-c:v",  "libx264", "-pix_fmt", "yuv420p", path.c_str(), nullptr};
    pid_t pid = 0;
    // The const_cast only fits posix_spawnp's char* const[] parameter; the strings are not
    // changed.
    ASSERT_EQ(posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // Fails unless ffmpeg exited normally with code 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto root = MP4Atom::openFile(path);
    ASSERT_TRUE(root);
    std::shared_ptr<MP4Atom> a = root;
    // Takes the first box of each type on the way down, so the first trak's sample table.
    for (std::uint32_t t :
         {fourCC("moov"), fourCC("trak"), fourCC("mdia"), fourCC("minf"), fourCC("stbl"), fourCC("stsd")}) {
        a = a->childOfType(t);
        ASSERT_TRUE(a) << std::hex << t;
    }
    // Skips the 4 bytes of version and flags and the 4-byte entry count of stsd.
    auto avc1 = a->childOfType(fourCC("avc1"), 8);  // after version, flags and the entry count
    ASSERT_TRUE(avc1);
    // 78 bytes: 6 reserved, 2 of data reference index, then 70 of visual fields (sizes,
    // resolutions, frame count, a 32-byte compressor name, depth).
    auto avcCBox = avc1->childOfType(fourCC("avcC"), 78);  // after the visual sample entry's fields
    ASSERT_TRUE(avcCBox);
    // Reads the whole avcC payload as the decoder configuration record.
    const auto record = avcCBox->readAt(0, std::uint32_t(avcCBox->length()));
    ASSERT_TRUE(record);
    const avcCHeader header(record->data(), record->size());
    EXPECT_EQ(header.lengthSize(), 4);
    SeqParamSet sps;
    ASSERT_TRUE(sps.parse(header.sps()));
    EXPECT_EQ(sps.width(), 320);
    EXPECT_EQ(sps.height(), 240);
    POCState poc;
    EXPECT_TRUE(poc.setHeader(header));

    // The encoder's reading finds the same record and sends its SPS and PPS.
    root = MP4Atom::openFile(path);
    // Reads a freshly opened root, not the one already walked above.
    EXPECT_EQ(avcCOfEnabledTrack(*root), record);
    const Bytes start = {0, 0, 0, 1};
    const auto spsBytes = header.sps().bytes(), ppsBytes = header.pps().bytes();
    // Each parameter set is sent after a 4-byte Annex B start code.
    EXPECT_EQ(parameterSetsOfAvcC(*record), enginetest::cat({start, Bytes(spsBytes.begin(), spsBytes.end()), start,
                                                             Bytes(ppsBytes.begin(), ppsBytes.end())}));
}

// An avcC record: version, profile, compatibility, level, 0xFC | (length size - 1),
// 0xE0 | SPS count, each SPS with its 16-bit length, the PPS count, each PPS.
Bytes avcCRecord(int lengthSize, std::vector<Bytes> spss, std::vector<Bytes> ppss) {
    // With lengthSize 4 the fifth byte is 0xFF; the sixth holds the SPS count, so one SPS gives
    // 0xE1.
    Bytes r = {1, 0x42, 0xC0, 0x1E, std::uint8_t(0xFC | (lengthSize - 1)), std::uint8_t(0xE0 | spss.size())};
    // Each set is preceded by its 16-bit big-endian length: the 5-byte SPS below gets {0, 5}.
    for (const auto& s : spss) r = enginetest::cat({r, {std::uint8_t(s.size() >> 8), std::uint8_t(s.size())}, s});
    r.push_back(std::uint8_t(ppss.size()));
    for (const auto& p : ppss) r = enginetest::cat({r, {std::uint8_t(p.size() >> 8), std::uint8_t(p.size())}, p});
    return r;
}

// Cuts the final PPS short, so its stated length runs past the record.
Bytes withoutLastByte(Bytes b) {
    b.pop_back();
    return b;
}

TEST(EncoderHeaderFile, TheUnitsSentBeforeKeyFramesAreTheRecordsFirstSpsAndPps) {
    // Header bytes 0x67 and 0x68 are NAL types 7 (SPS) and 8 (PPS); sps2 also serves as the second
    // PPS in the two-PPS case.
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA}, sps2 = {0x67, 0x4D, 0x40, 0x1F}, pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes sent = enginetest::cat({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps});
    struct Case {
        const char* name;
        Bytes record;
        std::optional<Bytes> sent;
    };
    // Only the first SPS and the first PPS are sent; in "no PPS" the trailing bytes that look like
    // a PPS lie beyond the stated count of zero and are not used.
    const Case cases[] = {
        {"one of each", avcCRecord(4, {sps}, {pps}), sent},
        {"a second SPS before the PPS", avcCRecord(4, {sps, sps2}, {pps}), sent},
        {"two PPS", avcCRecord(4, {sps}, {pps, sps2}), sent},
        {"no PPS", enginetest::cat({avcCRecord(4, {sps}, {}), Bytes{0, 4, 0x68, 1, 2, 3}}), std::nullopt},
        {"no SPS", avcCRecord(4, {}, {pps}), std::nullopt},
        {"2-byte lengths", avcCRecord(2, {sps}, {pps}), std::nullopt},
        {"a PPS past the record", withoutLastByte(avcCRecord(4, {sps}, {pps})), std::nullopt},
        {"an empty SPS", avcCRecord(4, {Bytes{}}, {pps}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parameterSetsOfAvcC(c.record), c.sent) << c.name;
}

// A folder opens nothing, just as a path that does not exist.
TEST_F(MP4AtomTest, MissingFilesAndFoldersOpenNothing) {
    EXPECT_FALSE(MP4Atom::openFile((dir_ / "none.mp4").string()));
    EXPECT_FALSE(MP4Atom::openFile(dir_.string()));
}

}  // namespace
