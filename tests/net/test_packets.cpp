// The read-ahead store and the read request arithmetic.

#include <gtest/gtest.h>

#include <cstring>

#include "net/TidalReadPacket.h"
#include "net/TidalSocketPreBuffer.h"

using net::TidalReadPacket;
using net::TidalSocketPreBuffer;
using platform::Bytes;

namespace {

void put(TidalSocketPreBuffer& pb, const std::string& s) {
    pb.ensureCapacityForWrite(s.size());
    std::memcpy(pb.writeBuffer(), s.data(), s.size());
    pb.didWrite(s.size());
}

std::string unread(const TidalSocketPreBuffer& pb) {
    return std::string(reinterpret_cast<const char*>(pb.readBuffer()), pb.availableBytes());
}

TidalReadPacket termPacket(const std::string& have, const std::string& term, std::uint64_t maxLength = 0) {
    TidalReadPacket p(nullptr, 0, maxLength, -1, 0, Bytes(term.begin(), term.end()), 0);
    p.ensureCapacityForAdditionalDataOfLength(have.size());
    if (!have.empty()) std::memcpy(p.writePosition(), have.data(), have.size());
    p.bytesDone = have.size();
    return p;
}

}  // namespace

TEST(PreBuffer, DrainingReturnsToTheStartAndKeepsSmallCapacity) {
    TidalSocketPreBuffer pb(16);
    put(pb, "0123456789");
    pb.didRead(10);
    EXPECT_EQ(pb.availableBytes(), 0u);
    EXPECT_EQ(pb.readBuffer(), pb.writeBuffer());
    EXPECT_EQ(pb.availableSpace(), 16u);
    EXPECT_EQ(pb.capacity(), 16u);
}

TEST(PreBuffer, ConsumedFrontIsReusedBeforeGrowing) {
    TidalSocketPreBuffer pb(16);
    put(pb, "0123456789");
    pb.didRead(3);
    EXPECT_EQ(pb.availableSpace(), 6u);  // only the space behind the write pointer
    pb.ensureCapacityForWrite(8);
    EXPECT_EQ(pb.capacity(), 16u);  // moved forward instead of grown
    EXPECT_EQ(unread(pb), "3456789");
    put(pb, "abcdefghi");  // 7 + 9 fills the block exactly
    EXPECT_EQ(pb.capacity(), 16u);
    EXPECT_EQ(unread(pb), "3456789abcdefghi");
}

TEST(PreBuffer, GrowsForABurstAndGivesItBackOnceDrained) {
    TidalSocketPreBuffer pb(4096);
    put(pb, "xy");
    std::string big(1 << 20, 'z');
    put(pb, big);
    EXPECT_GE(pb.capacity(), big.size() + 2);
    EXPECT_EQ(unread(pb).substr(0, 3), "xyz");
    pb.didRead(pb.availableBytes());
    EXPECT_EQ(pb.capacity(), 4096u);
}

// Terminator search over the pre-buffer: what the read takes and whether it is done.
struct TermCase {
    const char* name;
    std::string have, pre, term;
    std::uint64_t maxLength;
    std::uint64_t taken;
    int found;  // -1: flag untouched
};

class TermSearch : public ::testing::TestWithParam<TermCase> {};

TEST_P(TermSearch, TakesUpToTheTerminator) {
    const TermCase& c = GetParam();
    TidalReadPacket p = termPacket(c.have, c.term, c.maxLength);
    TidalSocketPreBuffer pb(64);
    put(pb, c.pre);
    bool found = true;  // the search overwrites it only when it can run
    EXPECT_EQ(p.readLengthForTermWithPreBuffer(pb, &found), c.taken);
    if (c.found != -1) {
        EXPECT_EQ(found, c.found == 1);
    } else {
        EXPECT_TRUE(found);  // untouched
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TermSearch,
                         ::testing::Values(TermCase{"StraddlesTheBoundary", "abc\r", "\nxyz", "\r\n", 0, 1, 1},
                                           TermCase{"OnlyWindowFails", "a", "\r", "\r\n", 0, 1, 0},
                                           TermCase{"TooShortToSearch", "a", "bc", "WXYZ", 0, 2, -1},
                                           TermCase{"InsideThePreBuffer", "", "ab\r\ncd", "\r\n", 0, 4, 1},
                                           TermCase{"ThreeByteStraddle", "xx\r\n", "\r\nyy", "\r\n\r\n", 0, 2, 1},
                                           TermCase{"NotFoundTakesAll", "", "abcdef", "\r\n", 0, 6, 0},
                                           TermCase{"BoundedByMaxLength", "ab", "cdefgh\n", "\n", 5, 3, 0},
                                           TermCase{"FoundWithinMaxLength", "ab", "c\ndef", "\n", 5, 2, 1}),
                         [](const ::testing::TestParamInfo<TermCase>& i) { return i.param.name; });

TEST(ReadPacket, SearchAfterDirectReadCountsBytesBeyondTheTerminator) {
    TidalReadPacket p(nullptr, 0, 0, -1, 0, Bytes{'\n'}, 0);
    p.ensureCapacityForAdditionalDataOfLength(5);
    std::memcpy(p.writePosition(), "ab\ncd", 5);
    EXPECT_EQ(p.searchForTermAfterPreBuffering(5), 2);

    // A terminator that straddles earlier bytes and new ones.
    TidalReadPacket q = termPacket("xx\r", "\r\n");
    q.ensureCapacityForAdditionalDataOfLength(2);
    std::memcpy(q.writePosition(), "\nz", 2);
    EXPECT_EQ(q.searchForTermAfterPreBuffering(2), 1);
    TidalReadPacket none = termPacket("abc", "\r\n");
    none.ensureCapacityForAdditionalDataOfLength(2);
    std::memcpy(none.writePosition(), "de", 2);
    EXPECT_EQ(none.searchForTermAfterPreBuffering(2), -1);
}

TEST(ReadPacket, FixedLengthNeverAsksForMoreThanItNeedsNorForThePreBuffer) {
    TidalReadPacket p(nullptr, 0, 0, -1, 100, std::nullopt, 0);
    bool pre = true;
    EXPECT_EQ(p.optimalReadLengthWithDefault(32768, &pre), 100u);
    EXPECT_FALSE(pre);
    EXPECT_EQ(p.readLengthForNonTermWithHint(1000), 100u);
    p.bytesDone = 60;
    EXPECT_EQ(p.readLengthForNonTermWithHint(1000), 40u);
}

TEST(ReadPacket, AnnouncedLengthIsNotAllocatedUpFront) {
    // A length taken from a peer's header: the buffer grows only as bytes arrive.
    TidalReadPacket p(nullptr, 0, 0, -1, std::uint64_t(1) << 40, std::nullopt, 0);
    EXPECT_TRUE(p.bufferOwner);
    EXPECT_EQ(p.buffer->size(), 0u);
    EXPECT_LE(p.buffer->capacity(), 256u * 1024);
}

TEST(ReadPacket, CallerBufferIsKeptAndGrowsBehindTheOffset) {
    auto buffer = std::make_shared<Bytes>(100, 7);
    TidalReadPacket p(buffer, 100, 0, -1, 20, std::nullopt, 0);
    EXPECT_EQ(p.buffer, buffer);
    EXPECT_FALSE(p.bufferOwner);
    EXPECT_EQ(p.originalBufferLength, 100u);
    p.ensureCapacityForAdditionalDataOfLength(20);
    EXPECT_EQ(buffer->size(), 120u);
    EXPECT_EQ(p.writePosition(), buffer->data() + 100);
}

// A header read once its header is in: the body it goes on for, then the whole
// packets waiting behind it that join it. Headers are 4 bytes: the body's
// length, little-endian, where "~" stands for a length of all bits set less the
// digit after it ("~0" every bit, "~3" three less).
struct HeaderAndBodyCase {
    const char* name;
    std::vector<std::string> parts;  // the read's length, then each waiting packet's length and body
    std::uint64_t maxReadLength;     // 0: none
    std::uint64_t gatherUpTo;        // 0: gather nothing
    bool atEnd;
    std::uint64_t body;      // what the read goes on for
    std::uint64_t gathered;  // of the waiting bytes, once the body is in
};

namespace {

constexpr std::uint64_t kAllBits = ~std::uint64_t(0);

std::string lengthField(const std::string& s) {
    std::uint64_t v = s[0] == '~' ? kAllBits - std::uint64_t(s[1] - '0') : std::stoull(s);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[std::size_t(i)] = char(v >> (8 * i));
    return out;
}

// The body length a 4-byte header gives; a header beginning "~" (above) stands
// for the large ones.
std::uint64_t bodyOf(std::span<const std::uint8_t> h) {
    std::uint64_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint64_t(h[std::size_t(i)]) << (8 * i);
    return v >= 0xFFFFFFF0u ? kAllBits - (0xFFFFFFFFu - v) : v;
}

}  // namespace

void PrintTo(const HeaderAndBodyCase& c, std::ostream* os) { *os << c.name; }

class HeaderAndBody : public ::testing::TestWithParam<HeaderAndBodyCase> {};

TEST_P(HeaderAndBody, GoesOnForTheBodyAndGathersOnlyWholePacketsWithinTheBounds) {
    const HeaderAndBodyCase& c = GetParam();
    const std::string header = lengthField(c.parts[0]);
    const auto p = TidalReadPacket::headerAndBody(4, -1, bodyOf, -1, 1, c.gatherUpTo);
    p->ensureCapacityForAdditionalDataOfLength(4);
    std::memcpy(p->writePosition(), header.data(), 4);
    p->bytesDone = 4;

    const std::uint64_t body = p->goOnForBody(c.atEnd, c.maxReadLength);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(p->readLength, 4 + c.body);
    EXPECT_EQ(p->goOnForBody(c.atEnd, c.maxReadLength), 0u);  // asked once

    p->bytesDone += body;  // the body came
    std::string waiting;
    for (std::size_t i = 1; i < c.parts.size(); ++i) waiting += i % 2 ? lengthField(c.parts[i]) : c.parts[i];
    const auto* w = reinterpret_cast<const std::uint8_t*>(waiting.data());
    EXPECT_EQ(p->wholePacketsWaiting({w, waiting.size()}, c.maxReadLength), c.gathered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderAndBody,
    ::testing::Values(
        HeaderAndBodyCase{"WholePacketsBehindTheBodyAreGathered",
                          {"2", "3", "abc", "0", "", "1", "z", "5", "ab"},
                          0,
                          100,
                          false,
                          2,
                          7 + 4 + 5},
        HeaderAndBodyCase{"GatheringStopsAtItsBound", {"2", "3", "abc", "1", "z"}, 0, 13, false, 2, 7},
        HeaderAndBodyCase{
            "ABodyPastTheLongestReadIsLeftUnreadAndNothingGathered", {"20", "1", "z"}, 16, 100, false, 0, 0},
        HeaderAndBodyCase{"ABodyAfterTheEndOfTheStreamIsLeftUnread", {"2", "1", "z"}, 0, 100, true, 0, 0},
        HeaderAndBodyCase{"ABodyOfEveryBitIsLeftUnread", {"~0", "1", "z"}, 0, 100, false, 0, 0},
        HeaderAndBodyCase{"ABodyThatWouldWrapTheReadsLengthIsLeftUnread", {"~3", "1", "z"}, 0, 100, false, 0, 0},
        HeaderAndBodyCase{
            "AWaitingPacketThatWouldWrapIsNotGathered", {"0", "1", "z", "~2", "abcdef"}, 0, kAllBits, false, 0, 5}),
    [](const ::testing::TestParamInfo<HeaderAndBodyCase>& i) { return i.param.name; });
