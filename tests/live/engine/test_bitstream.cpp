// The H.264 readers: bytes with emulation prevention, Exp-Golomb values,
// sequence parameter sets written bit by bit here and taken from x264's own
// stream, the avcC record over good and damaged bytes, units found in a
// buffer, and picture order counts across an LSB wrap.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "live/engine/H264Bitstream.h"

using namespace live::engine;
using platform::Bytes;

namespace {

// Bits most significant first, padded with a stop bit and zeros.
class BitWriter {
public:
    // Only the low bit of `b` is used. Every eighth bit flushes the byte, so `n_` stays between 0
    // and 7.
    void bit(unsigned b) {
        cur_ = std::uint8_t(cur_ << 1 | (b & 1));
        if (++n_ == 8) flushByte();
    }
    // Writes from the high bit down: bits(5, 3) gives 1, 0, 1.
    void bits(std::uint64_t v, int count) {
        for (int i = count - 1; i >= 0; --i) bit(unsigned(v >> i) & 1);
    }
    // Exp-Golomb: x = v + 1, and len is the position of x's top bit. Then come len zeros and x in
    // len + 1 bits. For example, v = 6 gives x = 7 and len = 2, so the bits are 00111.
    void ue(std::uint32_t v) {
        const std::uint64_t x = std::uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        bits(0, len);
        bits(x, len + 1);
    }
    // Maps positive v to 2v - 1 and the rest to -2v: +2 becomes 3, -1 becomes 2, 0 becomes 0. The
    // 64-bit product keeps -2 x INT32_MIN from overflowing.
    void se(std::int32_t v) { ue(v > 0 ? std::uint32_t(2 * v - 1) : std::uint32_t(-2 * std::int64_t(v))); }
    // The raw bytes with rbsp trailing bits.
    Bytes finish() {
        // The stop bit comes first, then zeros to the byte's end. Already on a boundary, this
        // still adds a whole 0x80 byte.
        bit(1);
        while (n_ != 0) bit(0);
        return out_;
    }

private:
    void flushByte() {
        out_.push_back(cur_);
        cur_ = 0;
        n_ = 0;
    }
    Bytes out_;
    std::uint8_t cur_ = 0;
    int n_ = 0;
};

// A NAL unit: header byte, then the payload with emulation prevention added.
Bytes nal(int refIdc, int type, const Bytes& rbsp) {
    // The reference idc sits above the five type bits: nal(3, 7) starts with 0x67, nal(3, 8) with
    // 0x68.
    Bytes out{std::uint8_t(refIdc << 5 | type)};
    int zeros = 0;
    for (std::uint8_t b : rbsp) {
        // After two zero bytes, any byte from 0 to 3 gets a 3 first, and the count starts again.
        // So 00 00 01 becomes 00 00 03 01.
        if (zeros == 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// The defaults give 120 x 16 = 1920 by 68 x 16 = 1088, with a 4-bit frame_num and POC LSB, since
// both minus-4 values are 0.
struct SpsSpec {
    int profile = 66;
    int widthMbs = 120;
    int heightMapUnits = 68;
    bool frameOnly = true;
    std::uint32_t log2FrameMinus4 = 0;
    std::uint32_t pocType = 0;
    std::uint32_t log2LsbMinus4 = 0;
    std::uint32_t pocCycle = 0;
    bool scaling = false;
};

Bytes sps(const SpsSpec& s) {
    BitWriter w;
    w.bits(std::uint64_t(s.profile), 8);
    w.bits(0, 8);   // constraint flags
    w.bits(40, 8);  // level
    w.ue(0);
    // Only profile 100 carries the chroma format, the bit depths and the scaling flag. Lists 0 to
    // 5 have 16 entries and lists 6 and 7 have 64. Each present list is written as a first delta
    // of 8, then 1s.
    if (s.profile == 100) {
        w.ue(1);  // 4:2:0
        w.ue(0);
        w.ue(0);
        w.bit(0);
        w.bit(s.scaling);
        if (s.scaling) {
            for (int i = 0; i < 8; ++i) {
                w.bit(i % 2 == 0);  // lists 0, 2, 4, 6 present
                if (i % 2 == 0) {
                    const int size = i < 6 ? 16 : 64;
                    for (int j = 0; j < size; ++j) w.se(j == 0 ? 8 : 1);
                }
            }
        }
    }
    w.ue(s.log2FrameMinus4);
    w.ue(s.pocType);
    if (s.pocType == 0) w.ue(s.log2LsbMinus4);
    // POC type 1 writes a flag, two offsets, the cycle length and one offset per cycle entry. At
    // most 300 entries are written, so a large count still ends.
    if (s.pocType == 1) {
        w.bit(0);
        w.se(-2);
        w.se(0);
        w.ue(s.pocCycle);
        for (std::uint32_t i = 0; i < s.pocCycle && i < 300; ++i) w.se(2);
    }
    // One reference frame, and the gaps flag 0.
    w.ue(1);  // num_ref_frames
    w.bit(0);
    // Sizes are written minus one: 120 macroblocks become ue(119).
    w.ue(std::uint32_t(s.widthMbs - 1));
    w.ue(std::uint32_t(s.heightMapUnits - 1));
    w.bit(s.frameOnly);
    // The adaptive frame/field flag follows only when not frame-only.
    if (!s.frameOnly) w.bit(0);
    w.bit(1);
    w.bit(0);  // no cropping
    w.bit(0);  // no VUI
    return nal(3, 7, w.finish());
}

// Writes the PPS and SPS ids, the entropy flag, the bottom-field POC flag and
// num_slice_groups_minus1 as 0.
Bytes pps(bool bottomFieldPocPresent) {
    BitWriter w;
    w.ue(0);
    w.ue(0);
    w.bit(0);  // CAVLC
    w.bit(bottomFieldPocPresent);
    w.ue(0);
    return nal(3, 8, w.finish());
}

// A slice of a 4-bit frame_num and POC LSB stream.
Bytes slice(int refIdc, int type, int frameNum, int lsb, bool bottomDelta = false) {
    BitWriter w;
    w.ue(0);  // first_mb_in_slice
    // Slice type 7 (I) for IDR units, 5 (P) otherwise.
    w.ue(type == 5 ? 7 : 5);
    w.ue(0);
    w.bits(std::uint64_t(frameNum), 4);
    // The idr_pic_id is present only in type 5 units, so the bit positions after it differ between
    // IDR and non-IDR slices.
    if (type == 5) w.ue(0);
    w.bits(std::uint64_t(lsb), 4);
    // The bottom delta is written only on request, to match a PPS made with pps(true).
    if (bottomDelta) w.se(-1);
    w.ue(0);
    return nal(refIdc, type, w.finish());
}

Bytes avcC(const Bytes& s, const Bytes& p) {
    // The header is the version, the profile taken from the SPS's first payload byte,
    // compatibility 0 and level 40. 0xFF carries length size minus one = 3 (4-byte lengths), and
    // 0xE1 a count of one SPS. The SPS length is at bytes 6 and 7 and the SPS at 8, so the PPS
    // count lands at 8 + the SPS size.
    Bytes r{1, s.size() > 1 ? s[1] : std::uint8_t(0), 0, 40, 0xFF, 0xE1};
    r.push_back(std::uint8_t(s.size() >> 8));
    r.push_back(std::uint8_t(s.size()));
    r.insert(r.end(), s.begin(), s.end());
    r.push_back(1);
    r.push_back(std::uint8_t(p.size() >> 8));
    r.push_back(std::uint8_t(p.size()));
    r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(NALUnitTest, EmulationPreventionBytesAreRemovedOnlyAfterTwoZeros) {
    // The 03 after 00 00 goes. The later 03 follows a single zero and stays, so 8 bytes read as 7.
    const Bytes a{0x65, 0x00, 0x00, 0x03, 0x01, 0x00, 0x03, 0x7F};
    NALUnit n(a);
    n.resetBitstream();
    Bytes got;
    for (int i = 0; i < 7; ++i) got.push_back(n.getBYTE());
    EXPECT_EQ(got, (Bytes{0x65, 0x00, 0x00, 0x01, 0x00, 0x03, 0x7F}));
    EXPECT_EQ(n.getBYTE(), 0);  // past the end: zeros
    EXPECT_TRUE(n.noMoreBits());
}

TEST(NALUnitTest, ExpGolombValues) {
    struct Case {
        Bytes bytes;
        std::uint32_t value;
    };
    // 0x00 01 FF FF holds 15 zeros, a 1 and 15 ones: 2^15 - 1 + 32767 = 0xFFFE. Zeros that run
    // out, or more than 32 of them, read as 0.
    const Case cases[] = {
        {{0x80}, 0},                         // 1
        {{0x40}, 1},                         // 010
        {{0x60}, 2},                         // 011
        {{0x38}, 6},                         // 00111
        {{0x00, 0x01, 0xFF, 0xFF}, 0xFFFE},  // 15 zeros, 1, 15 ones
        {{0x00}, 0},                         // runs out while counting
        {{0x00, 0x00, 0x00, 0x00, 0x00}, 0},
        {{0x00, 0x00, 0x00, 0x00, 0x01}, 0},  // 39 zeros: beyond 32 bits, not a shift past the width
    };
    for (const auto& c : cases) {
        NALUnit n(c.bytes);
        n.resetBitstream();
        EXPECT_EQ(n.getUE(), c.value) << int(c.bytes[0]);
    }
    // 0x23 is 0010 0011: ue 3 maps to +2, then ue 2 maps to -1.
    const Bytes signedBits{0x23};  // 00100 (3: +2), 011 (2: -1)
    NALUnit s(signedBits);
    s.resetBitstream();
    EXPECT_EQ(s.getSE(), 2);
    EXPECT_EQ(s.getSE(), -1);
}

TEST(NALUnitTest, SkippingUsesTheBitsLeftThenWholeBytes) {
    const Bytes b{0xAB, 0xCD, 0xEF, 0x12};
    NALUnit n(b);
    n.resetBitstream();
    // Skipping 4 bits and reading 4 gives B. Skipping 12 passes CD and E, so F comes next, then
    // 0x12.
    n.skip(4);
    EXPECT_EQ(n.getWord(4), 0xBu);
    n.skip(12);
    EXPECT_EQ(n.getWord(4), 0xFu);
    EXPECT_EQ(n.getWord(8), 0x12u);
    n.skip(100);  // past the end: nothing read out of bounds
    EXPECT_EQ(n.getWord(8), 0u);
}

TEST(NALUnitTest, UnitsAreFoundByStartCodeOrLength) {
    // Three- and four-byte start codes mixed, with a trailing zero after the last unit that is
    // dropped too. A third argument of 0 means start codes.
    const Bytes annexB{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 0, 1, 0x65, 4, 5, 0};
    std::size_t at = 0;
    std::vector<Bytes> units;
    while (auto u = NALUnit::next(annexB, at, 0)) units.emplace_back(u->bytes().begin(), u->bytes().end());
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0], (Bytes{0x67, 1, 2}));
    EXPECT_EQ(units[1], (Bytes{0x68, 3}));  // the zero before the next code is neither unit's
    EXPECT_EQ(units[2], (Bytes{0x65, 4, 5}));

    // Four-byte lengths: 2 takes 0x67 9, 0 is an empty unit, and 9 runs past the 2 bytes left.
    const Bytes prefixed{0, 0, 0, 2, 0x67, 9, 0, 0, 0, 0, 0, 0, 0, 9, 0x65, 1};
    at = 0;
    auto u = NALUnit::next(prefixed, at, 4);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->type(), 7);
    EXPECT_EQ(u->length(), 2);
    EXPECT_FALSE(NALUnit::next(prefixed, at, 4));  // an empty unit is skipped, the last one is cut short
    at = 0;
    // A length size of 5 gives no unit at all.
    EXPECT_FALSE(NALUnit::next(prefixed, at, 5));
}

TEST(SeqParamSetTest, SizesAndLimits) {
    struct Case {
        const char* name;
        SpsSpec spec;
        bool parses;
        std::int64_t width, height;
    };
    // The spec names the ways each case differs from 1080p. A width of 2016 is refused while 2000
    // by 2000 parses, and the 34 field map units double to 1088.
    SpsSpec hd;  // 1920x1080: 68 rows of macroblocks
    SpsSpec high = hd;
    high.profile = 100;
    high.scaling = true;
    SpsSpec wide = hd;
    wide.widthMbs = 126;  // 2016
    SpsSpec side = hd;
    side.widthMbs = 125;  // 2000
    side.heightMapUnits = 125;
    SpsSpec field = hd;
    field.frameOnly = false;
    field.heightMapUnits = 34;
    SpsSpec poc1 = hd;
    poc1.pocType = 1;
    poc1.pocCycle = 3;
    SpsSpec poc2 = hd;
    poc2.pocType = 2;
    SpsSpec poc3 = hd;
    poc3.pocType = 3;
    SpsSpec manyCycles = poc1;
    manyCycles.pocCycle = 256;
    SpsSpec longFrameNum = hd;
    longFrameNum.log2FrameMinus4 = 13;
    SpsSpec longLsb = hd;
    longLsb.log2LsbMinus4 = 13;
    const Case cases[] = {
        {"1080p", hd, true, 1920, 1088},
        {"high profile with scaling lists", high, true, 1920, 1088},
        {"2016 wide", wide, false, 0, 0},
        {"2000 square", side, true, 2000, 2000},
        {"interlaced", field, true, 1920, 1088},
        {"poc type 1", poc1, true, 1920, 1088},
        {"poc type 2", poc2, true, 1920, 1088},
        {"poc type 3", poc3, false, 0, 0},
        {"poc cycle of 256", manyCycles, false, 0, 0},
        {"frame_num of 17 bits", longFrameNum, false, 0, 0},
        {"poc lsb of 17 bits", longLsb, false, 0, 0},
    };
    for (const auto& c : cases) {
        const Bytes b = sps(c.spec);
        SeqParamSet s;
        ASSERT_EQ(s.parse(NALUnit(b)), c.parses) << c.name;
        if (!c.parses) continue;
        EXPECT_EQ(s.width(), c.width) << c.name;
        EXPECT_EQ(s.height(), c.height) << c.name;
        EXPECT_EQ(s.profile(), c.spec.profile) << c.name;
        EXPECT_EQ(s.level(), 40) << c.name;
        EXPECT_EQ(s.isFrameOnly(), c.spec.frameOnly) << c.name;
        EXPECT_EQ(s.pocType(), int(c.spec.pocType)) << c.name;
        // Every parsing case keeps log2FrameMinus4 at 0, so 4 bits.
        EXPECT_EQ(s.frameBits(), 4) << c.name;
    }
    SeqParamSet s;
    EXPECT_FALSE(s.parse(NALUnit(pps(false))));  // not an SPS
    const Bytes whole = sps(hd);
    // Only that each cut parses and returns matters here: the result is ignored.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        SeqParamSet t;
        t.parse(NALUnit({whole.data(), cut}));  // truncated: reads zeros, never past the unit
    }
}

TEST(SeqParamSetTest, X264StreamsDescribeTheirPictures) {
    const auto c = enginetest::clip(320, 180, 2, 1);
    ASSERT_TRUE(c);
    const Bytes first = enginetest::bytesOf(c->frames[0].bytes);
    std::size_t at = 0;
    std::optional<NALUnit> spsUnit;
    while (auto u = NALUnit::next(first, at, 0))
        if (u->type() == 7) spsUnit = u;
    ASSERT_TRUE(spsUnit);
    SeqParamSet s;
    ASSERT_TRUE(s.parse(*spsUnit));
    EXPECT_EQ(s.width(), 320);
    // 180 rounds up to 12 macroblock rows of 16.
    EXPECT_EQ(s.height(), 192);  // 180 rounded up to whole macroblocks
}

TEST(AvcCHeaderTest, RecordsGiveTheirFirstParameterSetsWithinTheirBytes) {
    const Bytes s = sps({}), p = pps(false);
    const Bytes good = avcC(s, p);
    struct Case {
        const char* name;
        Bytes record;
        int lengthSize;
        bool hasSPS, hasPPS;
    };
    // A copy of the record with one byte changed.
    auto with = [&good](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b.at(at) = value;
        return b;
    };
    // Byte 4's low two bits 01 mean lengths of 2 bytes.
    const Bytes short2 = with(4, 0xFD);  // two-byte lengths
    // 0x7F as the high byte of the SPS length makes it over 32,000.
    const Bytes spsPastEnd = with(6, 0x7F);
    // The PPS length's low byte is set one past the PPS's real size.
    const Bytes ppsPastEnd = with(6 + 2 + s.size() + 2, std::uint8_t(p.size() + 1));
    const Bytes noPPS = with(6 + 2 + s.size(), 0);
    // This keeps the PPS count and both length bytes, but none of the PPS.
    Bytes cutAfterSPS(good.begin(), good.begin() + std::ptrdiff_t(6 + 2 + s.size() + 3));
    const Case cases[] = {
        {"whole", good, 4, true, true},
        {"2-byte lengths", short2, 2, true, true},
        {"SPS length past the end", spsPastEnd, 4, false, false},
        {"PPS length past the end", ppsPastEnd, 4, true, false},
        {"no PPS", noPPS, 4, true, false},
        {"cut after the SPS", cutAfterSPS, 4, true, false},
        {"seven bytes", Bytes(good.begin(), good.begin() + 7), 0, false, false},
    };
    for (const auto& c : cases) {
        const avcCHeader h(c.record.data(), c.record.size());
        EXPECT_EQ(h.lengthSize(), c.lengthSize) << c.name;
        EXPECT_EQ(!h.sps().isEmpty(), c.hasSPS) << c.name;
        EXPECT_EQ(!h.pps().isEmpty(), c.hasPPS) << c.name;
        if (c.hasPPS) {
            EXPECT_EQ(h.pps().length(), int(p.size())) << c.name;
        }
    }
    // Null data with a nonzero size gives no parameter sets.
    const avcCHeader none(nullptr, 100);
    EXPECT_TRUE(none.sps().isEmpty());
}

TEST(POCStateTest, OrderCountsFollowTheLsbAcrossItsWrap) {
    SpsSpec spec;  // 4-bit frame_num and LSB: max 16
    const Bytes s = sps(spec), p = pps(false);
    const Bytes record = avcC(s, p);
    const avcCHeader header(record.data(), record.size());
    POCState poc;
    ASSERT_TRUE(poc.setHeader(header));
    struct Step {
        int refIdc, type, lsb, expected;
    };
    // The LSB wraps at 16. From 14 to 2 the LSB falls by 12, at least half of 16, so the MSB rises
    // by 16: 18. The non-reference 6 gives 22 but leaves 2 as the base. Then 4 gives 20, and the
    // IDR gives 2. From 2 up to 14 the LSB rises by 12, so the MSB drops by 16: -2.
    const Step steps[] = {
        {3, 5, 0, 0},   {2, 1, 4, 4},   {2, 1, 8, 8},
        {2, 1, 12, 12}, {2, 1, 14, 14}, {2, 1, 2, 18},  // previous reference 14, slice 2: MSB + 16
        {0, 1, 6, 22},                                  // not a reference: the next one still counts from 2
        {2, 1, 4, 20},  {3, 5, 2, 2},                   // an IDR starts again from 0
        {2, 1, 14, -2},                                 // a jump of more than half backwards
    };
    for (const auto& st : steps) {
        Bytes unit = slice(st.refIdc, st.type, 0, st.lsb);
        NALUnit n(unit);
        // The sentinel shows that getPOC really wrote the value.
        int value = 12345;
        ASSERT_TRUE(poc.getPOC(n, value));
        EXPECT_EQ(value, st.expected) << "lsb " << st.lsb;
        EXPECT_EQ(poc.lastLSB(), st.lsb);
    }
    // An SPS unit is not a slice, so no count comes back.
    Bytes notSlice = sps(spec);
    NALUnit n(notSlice);
    int value = 0;
    EXPECT_FALSE(poc.getPOC(n, value));
    POCState empty;
    Bytes unit = slice(2, 1, 0, 4);
    NALUnit u(unit);
    EXPECT_FALSE(empty.getPOC(u, value));  // no header set
}

TEST(POCStateTest, BottomFieldDeltaIsReadWhenThePpsSaysSo) {
    const Bytes s = sps({}), p = pps(true);
    const Bytes record = avcC(s, p);
    POCState poc;
    ASSERT_TRUE(poc.setHeader(avcCHeader(record.data(), record.size())));
    Bytes unit = slice(3, 5, 3, 6, true);
    NALUnit n(unit);
    int value = 0;
    ASSERT_TRUE(poc.getPOC(n, value));
    // The slice's LSB is 6 and its bottom delta of -1 is read past, so 6 is returned along with
    // frame_num 3.
    EXPECT_EQ(value, 6);
    EXPECT_EQ(poc.frameNum(), 3);
}

}  // namespace
