// The engine's values and wire blocks: handover parameters from replies, the
// login packets as bytes, the readers of replies, frame headers and ADTS
// headers over good and bad input, the replay packets, and the texts and codes
// the players report.

#include <gtest/gtest.h>

#include <cerrno>

#include "EngineTestSupport.h"
#include "live/engine/EngineLookup.h"
#include "live/engine/EngineMessages.h"
#include "live/engine/LiveParams.h"
#include "live/engine/MediaFrame.h"
#include "live/engine/ReplayClient.h"
#include "live/engine/ReplayPackets.h"
#include "platform/foundation/Json.h"

using namespace live::engine;
using enginetest::cat;
using enginetest::le32;
using enginetest::reply16;
using enginetest::text;
using platform::Bytes;
using platform::Value;

namespace {

// Parses each inline JSON text into the Value that the record readers take; the last server case
// is an array rather than an object, so the reader must cope with a value of the wrong shape.
Value json(const std::string& s) { return platform::json::parse(s); }

// ---- Handover parameters

TEST(LiveParamsTest, ServerPortsOutsideTheirRangeAreRefusedNotCut) {
    // A port of nullopt means the record must be refused; a value means it is accepted with
    // exactly that port, so a number or numeric string from 1 to 65535 passes and anything else
    // fails.
    struct Case {
        const char* server;
        std::optional<std::uint16_t> port;
    };
    // The out-of-range cases guard against cutting to 16 bits: 70000 − 65536 = 4464, which a cut
    // would accept as a real port, and 65536 would likewise become 0.
    const Case cases[] = {
        {R"({"Host":"media.example","Port":8080,"Token":"t"})", 8080},
        {R"({"Host":"media.example","Port":"8081","Token":"t"})", 8081},
        {R"({"Host":"media.example","Port":65535})", 65535},
        {R"({"Host":"media.example","Port":1})", 1},
        {R"({"Host":"media.example","Port":70000})", std::nullopt},  // not 4464
        {R"({"Host":"media.example","Port":65536})", std::nullopt},
        {R"({"Host":"media.example","Port":0})", std::nullopt},
        {R"({"Host":"media.example","Port":-1})", std::nullopt},
        {R"({"Host":"media.example","Port":"abc"})", std::nullopt},
        {R"({"Host":"media.example"})", std::nullopt},
        {R"({"Host":"","Port":8080})", std::nullopt},
        {R"({"Port":8080})", std::nullopt},
        {R"(["Host"])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto a = ServerAddress::fromServerRecord(json(c.server));
        // ASSERT ends the test on a mismatch before the dereference of a or *c.port, since one of
        // the two is empty in that case.
        ASSERT_EQ(a.has_value(), c.port.has_value()) << c.server;
        if (a) {
            EXPECT_EQ(a->port, *c.port) << c.server;
        }
    }
    const auto a = ServerAddress::fromServerRecord(json(R"({"Host":"h","Port":9})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->token, "");  // a missing token is empty, the address still usable
}

TEST(LiveParamsTest, SchedulingReplyGivesParamsOnlyForUsableServersAndIds) {
    const Value reply =
        json(R"({"ResultCode":200,"NetType":3,"Server":{"Host":"s.example","Port":8000,"Token":"tok"}})");
    // The second argument is the live id, checked apart from the reply, so the same reply yields
    // params or nothing depending on the id alone, as the lines below show.
    auto p = LiveParams::fromSchedulingReply(reply, 150);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->schedulingServer.host, "s.example");
    EXPECT_EQ(p->schedulingServer.port, 8000);
    EXPECT_EQ(p->schedulingServer.token, "tok");
    EXPECT_EQ(p->netType, 3u);
    EXPECT_EQ(p->liveID, 150u);
    EXPECT_TRUE(p->isPlayable());

    // Zero is refused and 0xFFFFFFFF, the largest 32-bit value, passes, while 0x100000000 has low
    // 32 bits of 0 and is refused just as zero is.
    EXPECT_FALSE(LiveParams::fromSchedulingReply(reply, 0));
    EXPECT_FALSE(LiveParams::fromSchedulingReply(reply, 0x100000000ull));  // would travel as 0
    EXPECT_TRUE(LiveParams::fromSchedulingReply(reply, 0xFFFFFFFFull));
    // A server the address reader refuses leaves the whole params absent, even with a usable id.
    EXPECT_FALSE(LiveParams::fromSchedulingReply(json(R"({"Server":{"Host":"s","Port":70000}})"), 150));
    // Without NetType, and without a token, the params still form, with netType 0.
    const auto noNetType = LiveParams::fromSchedulingReply(json(R"({"Server":{"Host":"s","Port":1}})"), 7);
    ASSERT_TRUE(noNetType);
    EXPECT_EQ(noNetType->netType, 0u);
}

TEST(LiveParamsTest, IdsFrom101To200NameTheirOwnMediaServer) {
    // The range is inclusive at both ends: 101 and 200 pass, their neighbours 100 and 201 do not.
    for (std::uint64_t id : {100ull, 201ull, 1ull, 1000ull}) EXPECT_FALSE(isDirectLiveID(id)) << id;
    for (std::uint64_t id : {101ull, 150ull, 200ull}) EXPECT_TRUE(isDirectLiveID(id)) << id;
}

TEST(LiveParamsTest, LookupAddressesEscapeEveryQueryValue) {
    LiveParams p;
    // The token holds a space, &, =, / and a non-ASCII letter; each is percent-escaped, the letter
    // as its two UTF-8 bytes C3 A9, so none of them can split or end the query.
    p.schedulingServer = {"sched.example", 8090, "a b&c=d/é"};
    p.liveID = 4321;
    p.netType = 2;
    EXPECT_EQ(EngineLookup::getMSUrl(p, false),
              "http://sched.example:8090/LiveApi/Client/GetMS?LiveID=4321&Token=a%20b%26c%3Dd%2F%C3%A9&NetType=2");
    // The first 46 characters cover scheme, host, port and path up to GetMS; the flag switches the
    // path segment from Client to Device.
    EXPECT_EQ(EngineLookup::getMSUrl(p, true).substr(0, 46), "http://sched.example:8090/LiveApi/Device/GetMS");
    EXPECT_EQ(ReplayClient::getRSUrl("http://app.example/API", "u 1", "p&w", 77),
              "http://app.example/API/ReplayApi/Client/GetRS?ValidationUsername=u%201&ValidationPassword=p%26w&"
              "VideoID=77&ClientType=1");
}

// ---- Login packets

TEST(MediaLoginTest, PushLoginCarriesParamsAndCountedToken) {
    // Layout: magic, length 30, command, id 0x96, the seven-byte params block, the token's byte
    // count 3, then its bytes; 16 + 7 + 4 + 3 = 30.
    const Bytes three = pushLoginPacket(0x1'0000'0096ull, "abc");  // the id's low 32 bits go out
    EXPECT_EQ(three, cat({le32(0x87654321), le32(30), le32(0x13000001), le32(0x96),
                          Bytes{1, 25, 0x00, 0x05, 0xD0, 0x02, 1}, le32(3), text("abc")}));
    // With no token the packet is 27 bytes, its length field says 27, and the count at offset 23
    // (16 header bytes + 7 params bytes) is 0.
    const Bytes empty = pushLoginPacket(5, "");
    EXPECT_EQ(empty.size(), 27u);
    EXPECT_EQ(enginetest::getLE(empty, 4, 4), 27u);
    EXPECT_EQ(enginetest::getLE(empty, 23, 4), 0u);  // the zero count is still sent
}

TEST(MediaLoginTest, LivePlayLoginIsTwentyBytesAndTheToken) {
    // The two characters take three UTF-8 bytes each, so the count is 6 and the length 20 + 6 =
    // 26.
    EXPECT_EQ(livePlayLoginPacket(150, "令牌"),
              cat({le32(0x87654321), le32(26), le32(0x43000001), le32(150), le32(6), text("令牌")}));
    EXPECT_EQ(livePlayLoginPacket(150, "").size(), 20u);
}

TEST(MediaLoginTest, RepliesAreCheckedInOrderMagicLengthCommandResult) {
    struct Case {
        Bytes reply;
        LoginReplyCheck check;
        std::int32_t result;
    };
    // Each case gives the expected check and result; the result is 0 whenever the check fails
    // before the result field is reached.
    const std::uint32_t ok = 0x34000001;
    // The length field is accepted up to 1024 and refused above it, and a result of 0xFFFFFFFF
    // comes back as −1, so the result is read as a signed 32-bit number.
    const Case cases[] = {
        {reply16(0x87654321, 16, ok, 200), LoginReplyCheck::Accepted, 200},
        {reply16(0x87654321, 1024, ok, 200), LoginReplyCheck::Accepted, 200},  // not compared with 16
        {reply16(0x87654321, 1025, ok, 200), LoginReplyCheck::BadLength, 0},
        {reply16(0x87654321, 0xFFFFFFFF, ok, 200), LoginReplyCheck::BadLength, 0},
        {reply16(0x12345678, 16, ok, 200), LoginReplyCheck::BadMagic, 0},
        {reply16(0x12345678, 5000, 7, 201), LoginReplyCheck::BadMagic, 0},   // magic first
        {reply16(0x87654321, 2000, 7, 201), LoginReplyCheck::BadLength, 0},  // then length
        {reply16(0x87654321, 16, 0x31000001, 200), LoginReplyCheck::BadCommand, 0},
        {reply16(0x87654321, 16, ok, 201), LoginReplyCheck::Refused, 201},
        {reply16(0x87654321, 16, ok, 0xFFFFFFFF), LoginReplyCheck::Refused, -1},
        {Bytes(15, 0), LoginReplyCheck::BadMagic, 0},  // short: nothing is read past it
        {Bytes{}, LoginReplyCheck::BadMagic, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The second argument lists every command accepted as the reply; a reply whose command is
        // not among them gets BadCommand.
        const LoginReply r = checkLoginReply(cases[i].reply, {ok});
        EXPECT_EQ(r.check, cases[i].check) << "case " << i;
        EXPECT_EQ(r.result, cases[i].result) << "case " << i;
    }
    // A replay login accepts any of its three replies.
    for (std::uint32_t command : {0x68000001u, 0x6800000Au, 0xB8000001u})
        EXPECT_EQ(checkLoginReply(reply16(0x87654321, 16, command, 200),
                                  {kReplayLoginReply, kReplayLoginSeekReply, kTimeRangeLoginReply})
                      .check,
                  LoginReplyCheck::Accepted);
}

// ---- Frames

TEST(MediaFrameTest, FrameHeadersReadTypeAndLengthAndBoundTheBody) {
    // read says whether a header could be taken at all; media and bounded are what isMedia() and
    // isWithinBounds() should report for that type and length.
    struct Case {
        Bytes bytes;
        bool read;
        std::uint8_t type;
        std::uint32_t length;
        bool media, bounded;
    };
    // Each header is one type byte and a 32-bit little-endian length, five bytes; types 8, 9 and
    // 10 count as media here, 0, 7 and 13 do not, and a length one past kMaxFramePayload is still
    // read but out of bounds.
    const Case cases[] = {
        {cat({Bytes{8}, le32(100)}), true, 8, 100, true, true},
        {cat({Bytes{9}, le32(5000)}), true, 9, 5000, true, true},
        {cat({Bytes{10}, le32(kMaxFramePayload)}), true, 10, kMaxFramePayload, true, true},
        {cat({Bytes{10}, le32(kMaxFramePayload + 1)}), true, 10, kMaxFramePayload + 1, true, false},
        {cat({Bytes{9}, le32(0xFFFFFFFF)}), true, 9, 0xFFFFFFFF, true, false},
        {cat({Bytes{0}, le32(0)}), true, 0, 0, false, true},
        {cat({Bytes{13}, le32(0)}), true, 13, 0, false, true},
        {cat({Bytes{7}, le32(1)}), true, 7, 1, false, true},
        {Bytes{8, 1, 0, 0}, false, 0, 0, false, false},  // truncated
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto h = MediaFrameHeader::read(cases[i].bytes);
        ASSERT_EQ(h.has_value(), cases[i].read) << "case " << i;
        if (!h) continue;
        EXPECT_EQ(h->type, cases[i].type) << "case " << i;
        EXPECT_EQ(h->length, cases[i].length) << "case " << i;
        EXPECT_EQ(h->isMedia(), cases[i].media) << "case " << i;
        EXPECT_EQ(h->isWithinBounds(), cases[i].bounded) << "case " << i;
        // For a length of 0xFFFFFFFF the body is 0x100000007 bytes; summed in 32 bits it would
        // come to 7.
        EXPECT_EQ(h->bodyLength(), std::uint64_t(cases[i].length) + 8) << "case " << i;  // no 32-bit wrap
    }
    // Seven bytes are one short of the eight-byte value, so no pts comes out; a record built
    // around 0x0102030405060708 gives it back unchanged, so all eight bytes are read in order.
    EXPECT_EQ(recordPTS(Bytes{1, 2, 3, 4, 5, 6, 7}), std::nullopt);
    EXPECT_EQ(recordPTS(*enginetest::record(0x0102030405060708ull)), 0x0102030405060708ull);
}

TEST(MediaFrameTest, AnAacFrameOfOneHundredBytes) {
    // adtsHeader(n) describes a frame of n + 7 bytes, here 107, split over the header as 0x40 (top
    // two bits 0), 0x0D (107 >> 3 = 13) and 0x7F ((107 & 7) << 5 = 0x60, plus 0x1F).
    const auto h = adtsHeader(100);
    ASSERT_TRUE(h);
    EXPECT_EQ(Bytes(h->begin(), h->end()), (Bytes{0xFF, 0xF1, 0x50, 0x40, 0x0D, 0x7F, 0xFC}));
    Bytes payload(h->begin(), h->end());
    payload.resize(107, 0x11);
    Bytes wire;
    appendMediaFrame(wire, kMediaFrameAudio, 42, payload);
    // The 120 bytes are one type byte, the length 107 at offset 1, eight more bytes, then the
    // 107-byte payload; the length field counts only the payload.
    EXPECT_EQ(wire.size(), 120u);
    EXPECT_EQ(enginetest::getLE(wire, 1, 4), 107u);
    EXPECT_EQ(adtsFrameLength(payload), 107u);
    // Since the header adds 7 bytes of its own, kMaxAdtsFrame − 7 is the largest payload whose
    // frame length still fits.
    EXPECT_FALSE(adtsHeader(kMaxAdtsFrame - 6));  // would not fit the 13-bit length
    EXPECT_TRUE(adtsHeader(kMaxAdtsFrame - 7));
}

TEST(MediaFrameTest, AdtsLengthsAreHeldAgainstTheBytesThere) {
    // Builds a seven-byte header whose 13-bit frame length l is split as two, eight and three bits
    // over bytes 3 to 5; for l = 20 they are 0x40, 0x02 and 0x9F. b1 = 0xF0 clears the no-CRC bit
    // and 0xE1 breaks the sync word.
    auto header = [](std::size_t l, std::uint8_t b1 = 0xF1) {
        return Bytes{
            0xFF, b1, 0x50, std::uint8_t(0x40 | l >> 11), std::uint8_t(l >> 3), std::uint8_t((l & 7) << 5 | 0x1F),
            0xFC};
    };
    // Pads or cuts the bytes to n, so the buffer can be shorter or longer than the length its
    // header claims.
    auto sized = [](Bytes b, std::size_t n) {
        b.resize(n, 0);
        return b;
    };
    struct Case {
        Bytes bytes;
        std::optional<std::size_t> length;
    };
    // A length comes back only when it is at least the header's own size (7, or 9 with a CRC) and
    // no more than the bytes present; bytes after it are left for the next frame.
    const Case cases[] = {
        {sized(header(20), 20), 20},
        {sized(header(20), 50), 20},            // two frames: the first one's length
        {sized(header(20), 19), std::nullopt},  // runs past the bytes
        {sized(header(7), 7), 7},               // a header alone
        {sized(header(6), 7), std::nullopt},    // below its own header
        {sized(header(0), 7), std::nullopt},
        {sized(header(8, 0xF0), 8), std::nullopt},  // with a CRC the header is 9 bytes
        {sized(header(9, 0xF0), 9), 9},
        {sized(header(20, 0xE1), 20), std::nullopt},  // no sync word
        {Bytes{0xFF, 0xF1, 0x50}, std::nullopt},      // truncated header
        {Bytes{}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(adtsFrameLength(cases[i].bytes), cases[i].length) << "case " << i;
}

TEST(MediaFrameTest, ParamsBlocksRoundTrip) {
    // The same seven-byte params block the push login carries; six bytes are too few to read.
    const Bytes b{1, 25, 0x00, 0x05, 0xD0, 0x02, 1};
    const auto p = MediaParams::read(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->fps, 25);
    EXPECT_EQ(p->videoWidth, 1280);
    EXPECT_EQ(p->videoHeight, 720);
    EXPECT_FALSE(MediaParams::read(Bytes(6, 0)));

    // A replay params header is video id, duration, an eight-byte start pts, then the params
    // block: 4 + 4 + 8 + 7 = 23 bytes, so 22 zeros fail and appendTo writes back exactly these
    // bytes.
    Bytes h = cat({le32(77), le32(60000)});
    enginetest::putLE(h, 123456789, 8);
    h.insert(h.end(), {1, 25, 0x00, 0x05, 0xD0, 0x02, 1});
    const auto r = ReplayParamsHeader::read(h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->videoID, 77u);
    EXPECT_EQ(r->duration, 60000u);
    EXPECT_EQ(r->startPTS, 123456789u);
    EXPECT_EQ(r->videoHeight, 720);
    Bytes back;
    r->appendTo(back);
    EXPECT_EQ(back, h);
    EXPECT_FALSE(ReplayParamsHeader::read(Bytes(22, 0)));
}

// ---- Replay packets

TEST(ReplayPacketsTest, EachPacketHasItsCommandAndLength) {
    const std::string token = "tok";  // 3 bytes
    struct Case {
        Bytes packet;
        std::uint32_t command;
        std::size_t length;
    };
    // Each expected length is the fixed part plus the three token bytes; the time-range login's 77
    // includes two 19-character times.
    const Case cases[] = {
        {replayLoginPacket(9, 10, 5000, token), 0x86000001, 29 + 3},
        {replayLoginSeekPacket(9, 58, token), 0x8600000A, 24 + 3},
        {timeRangeLoginPacket(9, "2024-01-02 03:04:05", "2024-01-02 04:04:05", token, kTimeRangeContinue, 9, 7, 0),
         0x8B000001, 77 + 3},
        {replayHeartPacket(ReplayFamily::Recording, 12), 0x86000005, 16},
        {replayHeartPacket(ReplayFamily::TimeRange, 12), 0x8B000005, 16},
        {replayPausePacket(ReplayFamily::Recording), 0x86000002, 12},
        {replayResumePacket(ReplayFamily::TimeRange), 0x8B000003, 12},
        {replaySeekPacket(ReplayFamily::Recording, 58), 0x86000004, 16},
    };
    // Every packet opens with the same magic, then its own total length, then its command, each
    // 32-bit little-endian; the family decides the command's top byte, 0x86 or 0x8B.
    for (const auto& c : cases) {
        EXPECT_EQ(c.packet.size(), c.length) << std::hex << c.command;
        EXPECT_EQ(enginetest::getLE(c.packet, 0, 4), 0x87654321u);
        EXPECT_EQ(enginetest::getLE(c.packet, 4, 4), c.length) << std::hex << c.command;
        EXPECT_EQ(enginetest::getLE(c.packet, 8, 4), c.command);
    }
    // The continue login: id, last frame's type and pts, the token.
    const Bytes login = replayLoginPacket(0x1'0000'0009ull, 10, 0x1122334455ull, token);
    // The id 0x1_0000_0009 is sent as its low 32 bits, 9; the type byte sits alone at 16, the
    // eight-byte pts at 17 and the token count at 25, so the token ends at 29 + 3 = 32.
    EXPECT_EQ(enginetest::getLE(login, 12, 4), 9u);
    EXPECT_EQ(login[16], 10);
    EXPECT_EQ(enginetest::getLE(login, 17, 8), 0x1122334455ull);
    EXPECT_EQ(enginetest::getLE(login, 25, 4), 3u);
    // The time-range login's tail: 15, kind, type, pts, seconds.
    const Bytes at =
        timeRangeLoginPacket(9, "2024-01-02 03:04:05", "2024-01-02 04:04:05", token, kTimeRangeAtSecond, 9, 7, 58);
    // 12 header bytes, 4 for the id, 38 for the two times, 4 for the token count and 3 token bytes
    // put the tail at 61; its 4 + 2 + 1 + 8 + 4 bytes end at 80, the 77 + 3 above.
    const std::size_t tail = 12 + 4 + 38 + 4 + 3;
    EXPECT_EQ(Bytes(at.begin() + 16, at.begin() + 35), text("2024-01-02 03:04:05"));
    EXPECT_EQ(enginetest::getLE(at, tail, 4), 15u);
    EXPECT_EQ(enginetest::getLE(at, tail + 4, 2), 4u);
    EXPECT_EQ(at[tail + 6], 0);  // no frame type for kind 4
    // Type and pts both go out as zero for this kind even though nonzero values were passed; only
    // the seconds, 58, are kept.
    EXPECT_EQ(enginetest::getLE(at, tail + 7, 8), 0u);
    EXPECT_EQ(enginetest::getLE(at, tail + 15, 4), 58u);
    EXPECT_EQ(enginetest::getLE(replaySeekPacket(ReplayFamily::Recording, 58), 12, 4), 58u);
    EXPECT_EQ(enginetest::getLE(replayHeartPacket(ReplayFamily::Recording, 12), 12, 4), 12u);
}

// ---- Reports

TEST(EngineMessagesTest, DisconnectCodesFollowTheTable) {
    using platform::Error;
    struct Case {
        Error error;
        std::int64_t code;
    };
    // Socket-domain codes 1 to 7 map to 20000 plus the code and any other to 20000; among system
    // errors only refused and host down or unreachable get their own codes, 20008 and 20009, while
    // net unreachable, EIO and any resolver error fall to 20000.
    const Case cases[] = {
        {Error::make(net::kTidalSocketErrorDomain, 1, "config"), 20001},
        {Error::make(net::kTidalSocketErrorDomain, 2, "param"), 20002},
        {Error::make(net::kTidalSocketErrorDomain, 3, "connect time-out"), 20003},
        {Error::make(net::kTidalSocketErrorDomain, 4, "read time-out"), 20004},
        {Error::make(net::kTidalSocketErrorDomain, 5, "write time-out"), 20005},
        {Error::make(net::kTidalSocketErrorDomain, 6, "maxed out"), 20006},
        {Error::make(net::kTidalSocketErrorDomain, 7, "closed"), 20007},
        {Error::make(net::kTidalSocketErrorDomain, 8, "other"), 20000},
        {Error::make(net::kPOSIXErrorDomain, ECONNREFUSED, "refused"), 20008},
        {Error::make(net::kPOSIXErrorDomain, EHOSTDOWN, "down"), 20009},
        {Error::make(net::kPOSIXErrorDomain, EHOSTUNREACH, "unreachable"), 20009},
        {Error::make(net::kPOSIXErrorDomain, ENETUNREACH, "net"), 20000},
        // 61 and 64 are ECONNREFUSED and EHOSTDOWN on BSD systems, not on Linux.
        {Error::make(net::kPOSIXErrorDomain, 61, "ENODATA"), 20000},
        {Error::make(net::kPOSIXErrorDomain, 64, "ENONET"), 20000},
        // A system error with a small number is not a socket code.
        {Error::make(net::kPOSIXErrorDomain, EIO, "io"), 20000},
        {Error::make(net::kResolverErrorDomain, 3, "lookup"), 20000},
    };
    for (const auto& c : cases) EXPECT_EQ(disconnectCode(c.error), c.code) << c.error.text();
}

TEST(EngineMessagesTest, TextsKeepTheirOwnPunctuation) {
    // The paused, lookup-failed and refused texts use a full-width comma, the stopped texts an
    // ASCII one, and each appends its code in brackets, negative codes included.
    EXPECT_EQ(livePausedText(10001), "直播暂停中，请稍后再试[10001]");
    EXPECT_EQ(livePlayStoppedText(20008), "播放停止,请重新播放[20008]");
    EXPECT_EQ(replayLookupFailedText(1007), "获取播放地址失败，请稍后再试[1007]");
    EXPECT_EQ(replayRefusedText(-1), "请求失败，请稍后再试[-1]");
    EXPECT_EQ(replayStoppedText(20003), "请求失败,请重新播放[20003]");
    EXPECT_STREQ(kBadHeaderText, "命令头错误");
    EXPECT_STREQ(kBadLengthText, "命令长度异常");
    EXPECT_STREQ(kBadCommandText, "命令错误");
    EXPECT_STREQ(kBadFrameTypeText, "帧类型错误");
    EXPECT_STREQ(kNoRecordingText, "该直播未生成录像,无法播放");
}

}  // namespace
