// The bounded byte reader: both byte orders, reads that do not fit, lengths
// from outside held against the bytes left and a limit, sub-readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/foundation/ByteReader.h"

using platform::ByteReader;

TEST(ByteReader, ReadsBothByteOrders) {
    const std::vector<std::uint8_t> b{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ByteReader r(b);
    EXPECT_EQ(r.u8(), 1);
    // Little-endian puts the first byte lowest, so bytes 2, 3 give 0x0302; big-endian bytes 4, 5
    // give 0x0405.
    EXPECT_EQ(r.u16le(), 0x0302);
    EXPECT_EQ(r.u16be(), 0x0405);
    EXPECT_EQ(r.u32le(), 0x09080706u);
    EXPECT_EQ(r.u32be(), 0x0A0B0C0Du);
    EXPECT_TRUE(r.ok());
    // 13 of the 15 bytes have been read, leaving 2.
    EXPECT_EQ(r.remaining(), 2u);
    // The 64-bit loaders read a raw pointer from its start and move no reader.
    EXPECT_EQ(platform::loadLE64(b.data()), 0x0807060504030201ull);
    EXPECT_EQ(platform::loadBE64(b.data()), 0x0102030405060708ull);
}

TEST(ByteReader, AReadThatDoesNotFitReadsNothingAndStaysFailed) {
    const std::vector<std::uint8_t> b{1, 2, 3};
    ByteReader r(b);
    EXPECT_EQ(r.u16le(), 0x0201);
    // Only one byte is left, so the 4-byte read returns 0, keeps the offset at 2 and fails the
    // reader.
    EXPECT_EQ(r.u32le(), 0u);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.offset(), 2u);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.u8(), 0);  // one byte is there, but the reader has failed
    EXPECT_TRUE(r.take(0).empty());
    // restart clears the failure and moves to the offset; 99 is past the end, so the offset is
    // clamped to the size, 3.
    r.restart(1);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u8(), 2);
    r.restart(99);
    EXPECT_EQ(r.offset(), 3u);
}

TEST(ByteReader, LengthsFromOutsideAreBoundedBeforeUse) {
    const std::vector<std::uint8_t> fits{3, 0, 0, 0, 'a', 'b', 'c'};
    ByteReader ok(fits);
    EXPECT_EQ(ok.lengthI32le(), 3u);
    EXPECT_TRUE(ok.ok());
    ByteReader limited(fits);
    // The length 3 fits the bytes left but exceeds the limit 2.
    EXPECT_EQ(limited.lengthI32le(2), 0u);
    EXPECT_FALSE(limited.ok());

    const std::vector<std::uint8_t> tooLong{4, 0, 0, 0, 'a', 'b', 'c'};
    ByteReader r(tooLong);
    EXPECT_EQ(r.lengthU32le(), 0u);
    EXPECT_FALSE(r.ok());

    const std::vector<std::uint8_t> negative{0xFF, 0xFF, 0xFF, 0xFF};
    ByteReader n(negative);
    // As a signed value these bytes are -1, which no length may be.
    EXPECT_EQ(n.lengthI32le(), 0u);
    EXPECT_FALSE(n.ok());
}

TEST(ByteReader, SubReadersAndSeeks) {
    const std::vector<std::uint8_t> b{1, 2, 3, 4, 5};
    ByteReader r(b);
    // sub takes the next 3 bytes as its own reader and moves the parent past them; the second sub
    // finds only 2 bytes left and both readers fail.
    ByteReader s = r.sub(3);
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(r.offset(), 3u);
    ByteReader past = r.sub(3);
    EXPECT_FALSE(past.ok());
    EXPECT_FALSE(r.ok());

    ByteReader t(b);
    t.seek(5);
    EXPECT_TRUE(t.ok());
    EXPECT_TRUE(t.skip(0));
    EXPECT_FALSE(t.skip(1));
    ByteReader u(b);
    u.seek(6);
    EXPECT_FALSE(u.ok());
}
