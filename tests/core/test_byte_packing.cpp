/*
 * Checks the byte packing helpers and the DataReaderUtils cursor against exact byte sequences.
 * Each rw_append* call adds its value after the bytes already in the buffer, low byte first.
 * Strings are cut at their first zero byte and can be preceded by a 32- or 16-bit count of their
 * UTF-8 bytes. The reader is fed fixed bytes or packed output, and the tests check the values,
 * cursor position and overrun flag it reports. Reads that run past the end answer zero or empty
 * and leave the cursor at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/DataReaderUtils.h"
#include "core/NSMutableDataSnapAdditions.h"

using namespace app;
using platform::Bytes;

namespace {

// One table row: a label shown through SCOPED_TRACE, a call that appends to a buffer, and the
// bytes that call must add.
struct PackCase {
    const char* name;
    std::function<void(Bytes&)> pack;
    Bytes expected;
};

}  // namespace

TEST(BytePacking, AppendsExactBytes) {
    using namespace std::string_view_literals;
    // Source for the data rows, whose lambdas capture it by reference, so it must stay alive while
    // the table is used. Its last byte is zero, and the expected output keeps it: unlike text,
    // data is copied past a zero byte.
    const Bytes block{0xDE, 0xAD, 0x00};
    // Worked example: rw_appendInt32 of 0x01020304 adds 04 03 02 01, lowest byte first. The len32
    // rows put that same 4-byte count before the text, and a string_view holding a zero byte is
    // packed only up to it, so "AB\0CD" counts 2 and "\0A" counts 0.
    const PackCase cases[] = {
        {"int16 0x1234", [](Bytes& b) { rw_appendInt16(b, 0x1234); }, {0x34, 0x12}},
        {"int32 -1", [](Bytes& b) { rw_appendInt32(b, -1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"int32 0x01020304", [](Bytes& b) { rw_appendInt32(b, 0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
        {"int64 1", [](Bytes& b) { rw_appendInt64(b, 1); }, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"int64 min", [](Bytes& b) { rw_appendInt64(b, INT64_MIN); }, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"int8 -1", [](Bytes& b) { rw_appendInt8(b, -1); }, {0xFF}},
        {"string AB", [](Bytes& b) { rw_appendString(b, "AB"); }, {0x41, 0x42}},
        {"string empty", [](Bytes& b) { rw_appendString(b, ""); }, {}},
        {"string up to zero byte", [](Bytes& b) { rw_appendString(b, "A\0B"sv); }, {0x41}},
        {"len32 AB", [](Bytes& b) { rw_appendStringWithLength32(b, "AB"); }, {2, 0, 0, 0, 0x41, 0x42}},
        {"len32 zhong counts bytes",
         [](Bytes& b) { rw_appendStringWithLength32(b, "中"); },
         {3, 0, 0, 0, 0xE4, 0xB8, 0xAD}},
        {"len32 empty", [](Bytes& b) { rw_appendStringWithLength32(b, ""); }, {0, 0, 0, 0}},
        {"len32 embedded zero", [](Bytes& b) { rw_appendStringWithLength32(b, "AB\0CD"sv); }, {2, 0, 0, 0, 0x41, 0x42}},
        {"len32 leading zero is empty", [](Bytes& b) { rw_appendStringWithLength32(b, "\0A"sv); }, {0, 0, 0, 0}},
        {"len16 AB", [](Bytes& b) { rw_appendStringWithLength16(b, "AB"); }, {2, 0, 0x41, 0x42}},
        {"len16 empty", [](Bytes& b) { rw_appendStringWithLength16(b, ""); }, {0, 0}},
        {"older string name", [](Bytes& b) { rw_appendStringWithLength(b, "中"); }, {3, 0, 0, 0, 0xE4, 0xB8, 0xAD}},
        {"data len32", [&](Bytes& b) { rw_appendDataWithLength32(b, block); }, {3, 0, 0, 0, 0xDE, 0xAD, 0x00}},
        {"data len32 empty", [](Bytes& b) { rw_appendDataWithLength32(b, {}); }, {0, 0, 0, 0}},
        {"older data name", [&](Bytes& b) { rw_appendDataWithLength(b, block); }, {3, 0, 0, 0, 0xDE, 0xAD, 0x00}},
        {"fields follow without filler",
         [](Bytes& b) {
             // Three fields sharing one buffer land back to back: 1 byte, then 4, then the text's
             // bytes, with no alignment padding and no terminator after the string.
             rw_appendInt8(b, 7);
             rw_appendInt32(b, 1);
             rw_appendString(b, "x");
         },
         {7, 1, 0, 0, 0, 'x'}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out{0xAA};  // appends after what is there
        c.pack(out);
        // The expected result is the same leading byte followed by the row's bytes, so a call that
        // cleared or overwrote the buffer would fail here.
        Bytes expected{0xAA};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected);
    }
}

TEST(BytePacking, SixteenBitCountCutsLongTextToTheCount) {
    // 65539 bytes do not fit the 16-bit count, so only its low 16 bits survive: 65539 - 65536 = 3.
    // The body is cut to those same 3 bytes, so count and body still agree.
    const std::string text(65536 + 3, 'z');
    Bytes out;
    rw_appendStringWithLength16(out, text);
    EXPECT_EQ(out, (Bytes{3, 0, 'z', 'z', 'z'}));
}

TEST(BytePacking, DataAppendedToItself) {
    Bytes b{1, 2};
    // The buffer is its own source here, and the result shows the source is taken as it was before
    // the append: count 2, then the original two bytes.
    rw_appendDataWithLength32(b, b);
    EXPECT_EQ(b, (Bytes{1, 2, 2, 0, 0, 0, 1, 2}));
}

TEST(DataReader, ReadsWithItsOwnByteOrder) {
    // The reader does not use the packers' order at every width. 00 00 01 00 reads as 256 and FF
    // FE as -2, high byte first, while the eight bytes 01 00 … read as 1, low byte first. The
    // reads consume 4+2+1+8 = 15 bytes, exactly the length, so no overrun is flagged.
    DataReaderUtils r(Bytes{0, 0, 1, 0, 0xFF, 0xFE, 0x80, 1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r.getInt32(), 256);
    EXPECT_EQ(r.position(), 4u);
    EXPECT_EQ(r.getInt16(), -2);
    EXPECT_EQ(r.getInt8(), -128);
    EXPECT_EQ(r.getInt64(), 1);
    EXPECT_EQ(r.position(), r.length());
    EXPECT_FALSE(r.overrun());
    // reset returns the cursor to the start without touching the data, so the first byte reads
    // again.
    r.reset();
    EXPECT_EQ(r.position(), 0u);
    EXPECT_EQ(r.getInt8(), 0);
}

TEST(DataReader, PackedValuesReadBackReversedAtThirtyTwoAndSixteenBits) {
    Bytes b;
    rw_appendInt32(b, 0x01020304);
    rw_appendInt16(b, 0x0102);
    rw_appendInt64(b, 0x0102030405060708);
    DataReaderUtils r(std::move(b));
    // 0x01020304 was packed as 04 03 02 01 and is read high byte first, giving 0x04030201; the
    // 16-bit value turns around the same way. At 64 bits packer and reader agree, so that value
    // returns unchanged.
    EXPECT_EQ(r.getInt32(), 0x04030201);
    EXPECT_EQ(r.getInt16(), 0x0201);
    EXPECT_EQ(r.getInt64(), 0x0102030405060708);
}

TEST(DataReader, StringsAndBytes) {
    DataReaderUtils r(Bytes{0x41, 0x00, 0x42, 0xE4, 0xB8, 0xAD, 0xC3, 0x28, 9});
    // getString(0) reads nothing and leaves the cursor where it is.
    EXPECT_EQ(r.getString(0), std::optional<std::string>(""));
    EXPECT_EQ(r.position(), 0u);
    // getString(n) consumes all n bytes but the text stops at the first zero byte: 41 00 42 gives
    // "A" and moves the cursor to 3.
    EXPECT_EQ(r.getString(3), std::optional<std::string>("A"));
    EXPECT_EQ(r.position(), 3u);
    EXPECT_EQ(r.getString(3), std::optional<std::string>("中"));
    EXPECT_EQ(r.getString(2), std::nullopt);  // not UTF-8, still consumed
    EXPECT_EQ(r.position(), 8u);
    EXPECT_EQ(r.getBytes(1), (Bytes{9}));
    EXPECT_FALSE(r.overrun());

    // The three-argument getBytes copies from an absolute offset, so offset 1 with length 2 gives
    // 00 42. It leaves the cursor where it was, at 9.
    std::uint8_t dest[2] = {};
    EXPECT_TRUE(r.getBytes(dest, 1, 2));
    EXPECT_EQ(dest[0], 0x00);
    EXPECT_EQ(dest[1], 0x42);
    EXPECT_EQ(r.position(), 9u);
}

TEST(DataReader, SkipMovesBothWays) {
    DataReaderUtils r(Bytes{1, 2, 3, 4});
    r.skip(3);
    EXPECT_EQ(r.getInt8(), 4);
    // skip takes a signed count: from position 4, a skip of -2 lands on index 2, which holds 3.
    r.skip(-2);
    EXPECT_EQ(r.getInt8(), 3);
    // remaining is length minus position: 4 - 3 = 1.
    EXPECT_EQ(r.remaining(), 1u);
}

// Reads that do not fit answer the default, never bytes from outside the data
// (run under the address sanitizer), and stay flagged.
TEST(DataReader, ReadsPastTheEndAnswerDefaults) {
    struct Case {
        const char* name;
        std::function<bool(DataReaderUtils&)> readGivesDefault;
    };
    // The huge count is UINT64_MAX, which must not wrap when added to the position; it is answered
    // empty like any other oversized read.
    const Case cases[] = {
        {"int64", [](DataReaderUtils& r) { return r.getInt64() == 0; }},
        {"int32", [](DataReaderUtils& r) { return r.getInt32() == 0; }},
        {"int16", [](DataReaderUtils& r) { return r.getInt16() == 0; }},
        {"string", [](DataReaderUtils& r) { return r.getString(3) == std::optional<std::string>(""); }},
        {"bytes", [](DataReaderUtils& r) { return r.getBytes(3).empty(); }},
        {"huge count", [](DataReaderUtils& r) { return r.getBytes(UINT64_MAX).empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh two-byte reader placed at index 1. Only one byte is left, so every
        // read in the table asks for more than there is.
        auto data = std::make_shared<const Bytes>(Bytes{0x7F, 0x7F});
        DataReaderUtils r(data);
        r.skip(1);
        EXPECT_TRUE(c.readGivesDefault(r));
        EXPECT_TRUE(r.overrun());
        EXPECT_EQ(r.position(), 2u);
        EXPECT_EQ(r.getInt8(), 0);
    }

    DataReaderUtils r(Bytes{1, 2});
    std::uint8_t dest[4] = {9, 9, 9, 9};
    // The offset read of 4 bytes from index 1 needs 3 more bytes than the data holds. It answers
    // false and zero-fills dest instead of leaving the 9s.
    EXPECT_FALSE(r.getBytes(dest, 1, 4));
    EXPECT_EQ(dest[3], 0);
    EXPECT_TRUE(r.overrun());

    DataReaderUtils s(Bytes{1, 2});
    s.skip(5);
    EXPECT_EQ(s.position(), 2u);
    // skip clamps to the data: skip(5) stops at 2, and INT64_MIN stops at 0. After these clamped
    // skips the overrun flag is set.
    s.skip(INT64_MIN);
    EXPECT_EQ(s.position(), 0u);
    EXPECT_TRUE(s.overrun());
}

TEST(DataReader, KeepsItsDataAndACallerSlot) {
    auto data = std::make_shared<const Bytes>(Bytes{5});
    // dataWithNSData keeps the shared data: data() is the same pointer and bytes() points into
    // that same vector. buffer starts null, and setBuffer only stores a pointer without affecting
    // reads.
    auto r = DataReaderUtils::dataWithNSData(data);
    EXPECT_EQ(r->data(), data);
    EXPECT_EQ(r->bytes(), data->data());
    EXPECT_EQ(r->buffer(), nullptr);
    r->setBuffer(data);
    EXPECT_EQ(r->buffer(), data);
    EXPECT_EQ(r->getInt8(), 5);
}
