// The device-server protocol without a socket: the requests as bytes, the reply
// and frame-header checks case by case with their codes and texts, the talk
// reply, the result texts and how a connection's end is judged.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "devices/ChannelThumbnail.h"
#include "devices/DeviceProtocol.h"
#include "devices/DeviceReplies.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceResultTexts.h"
#include "tests/devices/DeviceFixtures.h"

using namespace devices;
using devfix::Packer;
using devfix::ReplyFields;

namespace {

// ---- Requests ------------------------------------------------------------------------

TEST(DeviceRequests, LiveAndTalkLinesAreTheRequestLineAndABlankLine) {
    // The live request is one request line followed by a blank line, with the id and channel and
    // then the code and acode as path segments before ?t.
    const auto live = liveRequestLine(301, 1, "5f2c9a7e41d08b36e9a4c1f7d2b6083e", "739412");
    ASSERT_TRUE(live);
    EXPECT_EQ(devfix::text(*live), "GET /PlayE/301/1/0/1/5f2c9a7e41d08b36e9a4c1f7d2b6083e/739412?t HTTP/1.1\r\n\r\n");
    // An empty acode keeps its slash, so the talk line ends with a slash before ?t.
    const auto talk = talkRequestLine(301, "5f2c9a7e41d08b36e9a4c1f7d2b6083e", "");
    ASSERT_TRUE(talk);
    EXPECT_EQ(devfix::text(*talk), "GET /ChatA/301/5f2c9a7e41d08b36e9a4c1f7d2b6083e/?t HTTP/1.1\r\n\r\n");
    // The PTZ URL carries the command as a number, which is 111 for ZoomIn.
    const auto ptz = ptzUrl("127.0.0.1", 8090, 301, 2, int(DevicePtzCommand::ZoomIn), "abc", "12");
    ASSERT_TRUE(ptz);
    EXPECT_EQ(*ptz, "http://127.0.0.1:8090/PTZ/301/2/111/abc/12?t");
}

TEST(DeviceRequests, CodesArePercentEncodedAndLineBreaksAreRefused) {
    // Each case maps a code and acode to the expected live line, or to nullptr when a carriage
    // return or line feed in either value must refuse all three builders. A space becomes %20, and
    // a slash, ?, =, # and % are encoded too. ~-._ pass as they are, and a non-ASCII character is
    // encoded byte by byte in UTF-8.
    struct Case {
        const char* code;
        const char* acode;
        const char* line;  // nullptr: refused
    } cases[] = {
        {"a b", "1/2", "GET /PlayE/7/3/0/1/a%20b/1%2F2?t HTTP/1.1\r\n\r\n"},
        {"x?t=1#y", "50%", "GET /PlayE/7/3/0/1/x%3Ft%3D1%23y/50%25?t HTTP/1.1\r\n\r\n"},
        {"码", "~-._", "GET /PlayE/7/3/0/1/%E7%A0%81/~-._?t HTTP/1.1\r\n\r\n"},
        {"abc\r\nHost: evil", "1", nullptr},
        {"abc", "1\n", nullptr},
        {"abc\r", "1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The same inputs go to all three builders, so encoding and refusal can be compared across
        // them.
        const auto live = liveRequestLine(7, 3, c.code, c.acode);
        const auto talk = talkRequestLine(7, c.code, c.acode);
        const auto ptz = ptzUrl("h", 1, 7, 3, 100, c.code, c.acode);
        // A refused case must make every builder return nothing, not only the live one.
        if (!c.line) {
            EXPECT_FALSE(live);
            EXPECT_FALSE(talk);
            EXPECT_FALSE(ptz);
            continue;
        }
        ASSERT_TRUE(live && talk && ptz);
        EXPECT_EQ(devfix::text(*live), c.line);
        // The same encoded values in the other two.
        const std::string values = std::string(c.line).substr(19, std::string(c.line).find('?') - 19);
        // The talk line carries the same encoded pair right after the id.
        EXPECT_NE(devfix::text(*talk).find("/ChatA/7/" + values + "?t"), std::string::npos) << devfix::text(*talk);
        // The PTZ URL carries it after id, channel and command 100.
        EXPECT_NE(ptz->find("/PTZ/7/3/100/" + values + "?t"), std::string::npos) << *ptz;
    }
}

// The cloud request as its layout draws it, packed here field by field.
platform::Bytes cloudLayout(std::int32_t id, int port, std::string_view code, std::string_view begin,
                            std::string_view end, std::string_view acode) {
    Packer p;
    // Only the port's low 8 bits are packed, so 0x101 becomes 0x01. The length is packed as 0 and
    // patched once the size is known.
    p.u32(devfix::kMagic).u32(0).u32(0x30000008u).u32(std::uint32_t(id)).u8(unsigned(port) & 0xff);
    p.raw(code).u8(25).raw(begin).raw(end).u32(std::uint32_t(acode.size())).raw(acode);
    const auto n = std::uint32_t(p.b.size());
    // The total size is written little-endian into bytes 4 to 7, with the lowest byte at index 4.
    for (int i = 0; i < 4; ++i) p.b[4 + std::size_t(i)] = std::uint8_t(n >> (8 * i));
    return p.b;
}

TEST(DeviceRequests, CloudPlaybackRequestFollowsItsLayout) {
    const std::string code = "5f2c9a7e41d08b36e9a4c1f7d2b6083e";
    // Port 0x101 shows that the high bits are dropped: byte 16 (12 header bytes plus 4 for the id)
    // holds only 0x01.
    const auto r = cloudPlaybackRequest(301, 0x101, code, "20240301080000", "20240301083000", "739412");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, cloudLayout(301, 0x101, code, "20240301080000", "20240301083000", "739412"));
    // 50 fixed bytes, the 32-byte code and the 6-byte acode make 88.
    EXPECT_EQ(r->size(), 50u + code.size() + 6);
    EXPECT_EQ((*r)[16], 0x01);  // the port's low 8 bits
    // Index 17 plus the code's size is the byte right after the code, which holds 25.
    EXPECT_EQ((*r)[17 + code.size()], 25);

    // An empty access code ends the request with a zero length.
    const auto empty = cloudPlaybackRequest(302, 1, code, "20240301080000", "20240301083000", "");
    ASSERT_TRUE(empty);
    // The last four bytes are the acode's length field, and here they are all zero with nothing
    // after them.
    EXPECT_EQ(platform::Bytes(empty->end() - 4, empty->end()), (platform::Bytes{0, 0, 0, 0}));
    EXPECT_EQ(empty->size(), 50u + code.size());
    // A negative device id goes as its two's complement.
    EXPECT_EQ(*cloudPlaybackRequest(-5, 1, "", "20240301080000", "20240301083000", "1"),
              cloudLayout(-5, 1, "", "20240301080000", "20240301083000", "1"));

    // Times of another length (or with a zero byte) would move every later field.
    EXPECT_FALSE(cloudPlaybackRequest(301, 1, code, "2024030108000", "20240301083000", "1"));
    EXPECT_FALSE(cloudPlaybackRequest(301, 1, code, "20240301080000", "202403010830001", "1"));
    EXPECT_FALSE(cloudPlaybackRequest(301, 1, code, std::string_view("2024030108\0000", 14), "20240301083000", "1"));
}

TEST(DeviceRequests, SeekWritesTheBeginTimeWhereEachPlayTypeKeepsIt) {
    const std::string code(32, 'c');
    auto r = *cloudPlaybackRequest(301, 1, code, "20240301080000", "20240301083000", "739412");
    // The begin time is rewritten in place, with the end time, acode and length unchanged.
    ASSERT_TRUE(patchSeekTime(r, DevicePlayType::CloudPlayback, "20240301081500"));
    EXPECT_EQ(r, cloudLayout(301, 1, code, "20240301081500", "20240301083000", "739412"));
    // Shared cloud playback finds the begin time at the same place as cloud playback.
    ASSERT_TRUE(patchSeekTime(r, DevicePlayType::SharedCloudPlayback, "20240301082000"));
    EXPECT_EQ(r, cloudLayout(301, 1, code, "20240301082000", "20240301083000", "739412"));

    // 40 bytes of filler, enough for a device-playback begin time, which is written at offset 17
    // through 30.
    platform::Bytes other(40, 'x');
    ASSERT_TRUE(patchSeekTime(other, DevicePlayType::DevicePlayback, "20240301081500"));
    EXPECT_EQ(devfix::text(other).substr(17, 14), "20240301081500");
    // Shared device playback is patched the same way and is accepted.
    EXPECT_TRUE(patchSeekTime(other, DevicePlayType::SharedDevicePlayback, "20240301081501"));

    // The copy proves that the refused patches below leave r untouched.
    const platform::Bytes before = r;
    // Live plays have no begin time, so both live types refuse to seek.
    EXPECT_FALSE(patchSeekTime(r, DevicePlayType::Live, "20240301081500"));
    EXPECT_FALSE(patchSeekTime(r, DevicePlayType::SharedLive, "20240301081500"));
    // A time that is not 14 characters is refused.
    EXPECT_FALSE(patchSeekTime(r, DevicePlayType::CloudPlayback, "2024"));
    platform::Bytes shortRequest(60, 'x');
    // A 60-byte buffer is too short for the cloud layout with its 32-byte code, so the patch is
    // refused.
    EXPECT_FALSE(patchSeekTime(shortRequest, DevicePlayType::CloudPlayback, "20240301081500"));
    EXPECT_EQ(r, before);
}

// ---- Replies ---------------------------------------------------------------------------

TEST(DeviceReplies, VideoReplyChecksRunInOrderWithTheirCodesAndTexts) {
    using O = DeviceReplyCheck::Outcome;
    constexpr auto kLive = DevicePlayType::Live;
    constexpr auto kCloud = DevicePlayType::CloudPlayback;
    // Builds default reply fields, changed by one lambda; the unchanged defaults are accepted for
    // a live play.
    auto with = [](auto change) {
        ReplyFields f;
        change(f);
        return f;
    };
    // The table shows the order of the checks. Magic and length come before the result, so a wrong
    // magic with result 401 is a bad header. The command must match the play type, except
    // SharedLive and an unknown type, which take any. The result comes before the size, so -7 is
    // refused though its width is bad. Width over 2000 or with its top bit set fails; 2000 and 0
    // pass.
    struct Case {
        const char* name;
        DevicePlayType type;
        ReplyFields fields;
        O outcome;
        std::int64_t code;
        const char* text;  // nullptr: none
    } cases[] = {
        {"accepted", kLive, {}, O::Accepted, 0, nullptr},
        {"wrong magic", kLive, with([](auto& f) { f.magic = 0x12345678; }), O::BadHeader, 0, "命令出错(0).请稍后再试."},
        {"length 24", kLive, with([](auto& f) { f.length = 24; }), O::BadHeader, 0, "命令出错(0).请稍后再试."},
        {"length 26", kLive, with([](auto& f) { f.length = 26; }), O::BadHeader, 0, "命令出错(0).请稍后再试."},
        {"wrong magic before result", kLive, with([](auto& f) { f.magic = 0, f.result = 401; }), O::BadHeader, 0,
         "命令出错(0).请稍后再试."},
        {"cloud command on live", kLive, with([](auto& f) { f.command = 0x30000006; }), O::BadHeader, 0,
         "命令出错(0).请稍后再试."},
        {"live command on cloud", kCloud, with([](auto& f) { f.command = 0x30000001; }), O::BadHeader, 0,
         "命令出错(0).请稍后再试."},
        {"cloud", kCloud, with([](auto& f) { f.command = 0x30000006; }), O::Accepted, 0, nullptr},
        {"device playback", DevicePlayType::DevicePlayback, with([](auto& f) { f.command = 0x30000212; }), O::Accepted,
         0, nullptr},
        {"shared device playback", DevicePlayType::SharedDevicePlayback, with([](auto& f) { f.command = 0x30000211; }),
         O::Accepted, 0, nullptr},
        {"shared cloud", DevicePlayType::SharedCloudPlayback, with([](auto& f) { f.command = 0x30000210; }),
         O::Accepted, 0, nullptr},
        {"shared cloud, live command",
         DevicePlayType::SharedCloudPlayback,
         {},
         O::BadHeader,
         0,
         "命令出错(0).请稍后再试."},
        {"shared live takes any command", DevicePlayType::SharedLive, with([](auto& f) { f.command = 0xDEADBEEF; }),
         O::Accepted, 0, nullptr},
        {"unknown type takes any command", DevicePlayType(7), with([](auto& f) { f.command = 0x1; }), O::Accepted, 0,
         nullptr},
        {"refused 401", kLive, with([](auto& f) { f.result = 401; }), O::Refused, 401, "设备密码核对错误.请核实."},
        {"refused 400", kLive, with([](auto& f) { f.result = 400; }), O::Refused, 400, "当前设备不在线.请稍后再试."},
        {"refused 300 on cloud", kCloud, with([](auto& f) { f.command = 0x30000006, f.result = 300; }), O::Refused, 300,
         "该时段没有录像."},
        {"refused before the size", kLive, with([](auto& f) { f.result = -7, f.width = 0x8000; }), O::Refused, -7,
         "命令出错(-7).请稍后再试."},
        {"width top bit", kLive, with([](auto& f) { f.width = 0x8000; }), O::BadResolution, 500,
         "Acquisition resolution of the videos error."},
        {"width 2001", kLive, with([](auto& f) { f.width = 2001; }), O::BadResolution, 500,
         "Acquisition resolution of the videos error."},
        {"height 2001", kLive, with([](auto& f) { f.height = 2001; }), O::BadResolution, 500,
         "Acquisition resolution of the videos error."},
        {"height 65535", kLive, with([](auto& f) { f.height = 0xFFFF; }), O::BadResolution, 500,
         "Acquisition resolution of the videos error."},
        {"2000 by 2000", kLive, with([](auto& f) { f.width = 2000, f.height = 2000; }), O::Accepted, 0, nullptr},
        {"0 by 0", kLive, with([](auto& f) { f.width = 0, f.height = 0; }), O::Accepted, 0, nullptr},
        {"frame rate 0", kLive, with([](auto& f) { f.fps = 0; }), O::Accepted, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the reply's bytes on the heap: a read past them is a sanitizer's finding.
        const auto bytes = std::make_unique<platform::Bytes>(devfix::reply(c.fields));
        // The play type decides which reply command is accepted.
        const DeviceReplyCheck check = checkVideoReply(*bytes, c.type);
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.code, c.code);
        EXPECT_EQ(check.text, c.text ? c.text : "");
        // A bad resolution still reads frames, the same as an accepted reply; a bad header or a
        // refusal reads none.
        EXPECT_EQ(check.readsFrames(), c.outcome == O::Accepted || c.outcome == O::BadResolution);
    }
}

TEST(DeviceReplies, ReplyFieldsAreReadSignedWhereTheLayoutSaysSo) {
    ReplyFields f;
    // The same 0x8001 reads as -32767 for the width, which is signed, and as 0x8001 for the
    // height, which is not.
    f.width = 0x8001;
    f.height = 0x8001;
    // Only 1 means sound, so 2 does not, and a frame rate of 0 is taken as 1.
    f.audio = 2;
    f.fps = 0;
    f.result = -1;
    const auto r = DeviceStreamReply::fromBytes(devfix::reply(f));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, -32767);
    EXPECT_EQ(r->height, 0x8001);
    EXPECT_EQ(r->result, -1);
    EXPECT_FALSE(r->hasAudio());  // only 1 means sound
    EXPECT_EQ(r->effectiveFrameRate(), 1);
    f.audio = 1;
    f.fps = 30;
    EXPECT_TRUE(DeviceStreamReply::fromBytes(devfix::reply(f))->hasAudio());
    EXPECT_EQ(DeviceStreamReply::fromBytes(devfix::reply(f))->effectiveFrameRate(), 30);
}

TEST(DeviceReplies, ShortOrLongReplyBuffersAreNoReply) {
    const platform::Bytes full = devfix::reply({});
    // Buffer sizes from empty to partial headers, plus 24 and 26 bytes, none of them a whole
    // reply.
    for (std::size_t n : {0u, 1u, 12u, 24u, 26u}) {
        SCOPED_TRACE(n);
        auto bytes =
            std::make_unique<platform::Bytes>(full.begin(), full.begin() + std::ptrdiff_t(std::min(n, full.size())));
        // For n past the reply's size, zero bytes are added; shorter n cut the reply.
        bytes->resize(n, 0);
        EXPECT_FALSE(DeviceStreamReply::fromBytes(*bytes));
        // A buffer of the wrong size is a bad header with code 0, never a refusal.
        const auto check = checkVideoReply(*bytes, DevicePlayType::Live, 0);
        EXPECT_EQ(check.outcome, DeviceReplyCheck::Outcome::BadHeader);
        EXPECT_EQ(check.code, 0);
    }
}

TEST(DeviceReplies, FrameHeaderChecksGiveTheirCodesTextsAndPayloadReads) {
    using O = DeviceFrameCheck::Outcome;
    // Audio (type 8) must be exactly 320 bytes. Video (9 and 10) must be 5 to 512000 bytes, and a
    // bad length is shown as a signed 32-bit number, so 0xFFFFFFFF gives -1. Type 0x63 ends the
    // play whatever its length, and any other type is unknown.
    struct Case {
        unsigned type;
        std::uint32_t length;
        O outcome;
        std::int64_t code;
        const char* text;
        // The payload tag is 101 for a P frame, 102 for a key frame and 103 for audio; 0 means no
        // payload is read.
        long tag;
    } cases[] = {
        {8, 320, O::Audio, 0, "", 103},
        {8, 319, O::BadAudioLength, 503, "Read FrameHeader Error:Audio FrameLength error.", 0},
        {8, 321, O::BadAudioLength, 503, "Read FrameHeader Error:Audio FrameLength error.", 0},
        {8, 0, O::BadAudioLength, 503, "Read FrameHeader Error:Audio FrameLength error.", 0},
        {9, 5, O::PFrame, 0, "", 101},
        {9, 512000, O::PFrame, 0, "", 101},
        {9, 4, O::BadVideoLength, 502, "Read FrameHeader Error:Video FrameLength is too large.(4)", 0},
        {9, 512001, O::BadVideoLength, 502, "Read FrameHeader Error:Video FrameLength is too large.(512001)", 0},
        {10, 5, O::KeyFrame, 0, "", 102},
        {10, 512000, O::KeyFrame, 0, "", 102},
        {10, 4, O::BadVideoLength, 502, "Read FrameHeader Error:Video FrameLength is too large.(4)", 0},
        {10, 512001, O::BadVideoLength, 502, "Read FrameHeader Error:Video FrameLength is too large.(512001)", 0},
        {10, 0xFFFFFFFFu, O::BadVideoLength, 502, "Read FrameHeader Error:Video FrameLength is too large.(-1)", 0},
        {9, 0x80000000u, O::BadVideoLength, 502, "Read FrameHeader Error:Video FrameLength is too large.(-2147483648)",
         0},
        {7, 5, O::UnknownType, 501, "Read FrameHeader Error:Unknow FrameType.", 0},
        {0, 320, O::UnknownType, 501, "Read FrameHeader Error:Unknow FrameType.", 0},
        {0xFF, 0, O::UnknownType, 501, "Read FrameHeader Error:Unknow FrameType.", 0},
        {0x62, 0, O::UnknownType, 501, "Read FrameHeader Error:Unknow FrameType.", 0},
        {0x63, 0, O::End, 0, "", 0},
        {0x63, 0xFFFFFFFFu, O::End, 0, "", 0},  // no payload follows, whatever the length says
    };
    // 18 extra bytes make the 23-byte cloud header (5 + 18); the outcomes stay the same, so only
    // the first five bytes decide the check.
    for (std::size_t extra : {std::size_t(0), std::size_t(18)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.length) + " +" + std::to_string(extra));
            const auto bytes = std::make_unique<platform::Bytes>(devfix::frameHeader(c.type, c.length, extra));
            const DeviceFrameCheck check = checkFrameHeader(*bytes);
            EXPECT_EQ(check.outcome, c.outcome);
            EXPECT_EQ(check.code, c.code);
            EXPECT_EQ(check.text, c.text);
            EXPECT_EQ(check.payloadTag(), c.tag);
            // A payload's length is the declared length; an outcome with no payload has no length
            // at all.
            if (c.tag)
                EXPECT_EQ(check.payloadLength(), std::optional<std::size_t>(c.length));
            else
                EXPECT_FALSE(check.payloadLength());
        }
    }
    // Four bytes are one short of the five-byte header and fail.
    EXPECT_TRUE(checkFrameHeader(platform::Bytes{8, 0x40, 1, 0}).failed());  // four bytes are no header
    EXPECT_EQ(DeviceFrameHeader::sizeFor(DevicePlayType::CloudPlayback), 23u);
    // Every listed type other than cloud playback uses the five-byte header.
    for (int t : {0, 1, 3, 4, 5, 9}) EXPECT_EQ(DeviceFrameHeader::sizeFor(DevicePlayType(t)), 5u) << t;
}

TEST(DeviceReplies, TalkReplyNeedsItsHeaderAndResult) {
    // The defaults with the talk command 0x30000100 make an accepted talk reply.
    auto with = [](auto change) {
        ReplyFields f;
        f.command = 0x30000100;
        change(f);
        return devfix::reply(f);
    };
    // A refused result keeps its code and takes the talk text, which for 1401 and 300 is the
    // generic text with the code. Header faults, a live command and a short buffer all give code
    // 0.
    struct Case {
        const char* name;
        platform::Bytes bytes;
        bool accepted;
        std::int64_t code;
        const char* text;
    } cases[] = {
        {"accepted", with([](auto&) {}), true, 0, ""},
        {"404", with([](auto& f) { f.result = 404; }), false, 404, "用户连接数已超过上限."},
        {"403", with([](auto& f) { f.result = 403; }), false, 403, "视频不在开放时段内."},
        {"1401", with([](auto& f) { f.result = 1401; }), false, 1401, "命令出错(1401).请稍后再试."},
        {"300", with([](auto& f) { f.result = 300; }), false, 300, "命令出错(300).请稍后再试."},
        {"wrong magic", with([](auto& f) { f.magic = 1; }), false, 0, "命令出错(0).请稍后再试."},
        {"length 24", with([](auto& f) { f.length = 24; }), false, 0, "命令出错(0).请稍后再试."},
        {"live command, 200", with([](auto& f) { f.command = 0x30000001; }), false, 0, "命令出错(0).请稍后再试."},
        {"short", platform::Bytes(10, 0), false, 0, "命令出错(0).请稍后再试."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = checkTalkReply(c.bytes);
        EXPECT_EQ(check.accepted, c.accepted);
        EXPECT_EQ(check.code, c.code);
        EXPECT_EQ(check.text, c.text);
    }
}

// ---- Texts and disconnects -------------------------------------------------------------

TEST(DeviceResultTexts, PlayerAndTalkTextsPerCode) {
    // Player texts group related codes: 300, 1400, 1403 and 2401 share one text, as do 401 and
    // 1401, and 402 and 1402. Talk texts exist only for 400 to 404; every other code gets the
    // generic text with the code in parentheses.
    struct Case {
        std::int64_t code;
        const char* player;
        const char* talk;
    } cases[] = {
        {300, "该时段没有录像.", "命令出错(300).请稍后再试."},
        {1400, "该时段没有录像.", "命令出错(1400).请稍后再试."},
        {1403, "该时段没有录像.", "命令出错(1403).请稍后再试."},
        {2401, "该时段没有录像.", "命令出错(2401).请稍后再试."},
        {400, "当前设备不在线.请稍后再试.", "当前设备不在线.请稍后再试."},
        {401, "设备密码核对错误.请核实.", "设备密码核对错误.请核实."},
        {1401, "设备密码核对错误.请核实.", "命令出错(1401).请稍后再试."},
        {402, "登录已超时.请重新登录.", "登录已超时.请重新登录."},
        {1402, "登录已超时.请重新登录.", "命令出错(1402).请稍后再试."},
        {403, "视频不在开放时段内.", "视频不在开放时段内."},
        {404, "用户连接数已超过上限.", "用户连接数已超过上限."},
        {0, "命令出错(0).请稍后再试.", "命令出错(0).请稍后再试."},
        {405, "命令出错(405).请稍后再试.", "命令出错(405).请稍后再试."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Live and cloud playback give the same player text for each code.
        EXPECT_EQ(videoPlayerResultText(c.code, DevicePlayType::Live), c.player);
        EXPECT_EQ(videoPlayerResultText(c.code, DevicePlayType::CloudPlayback), c.player);
        EXPECT_EQ(talkResultText(c.code), c.talk);
    }
    // Types 3, 4 and 5 give their own text for 402 instead of the login text.
    for (int t : {3, 4, 5}) EXPECT_EQ(videoPlayerResultText(402, DevicePlayType(t)), "分享已过期") << t;
    EXPECT_EQ(videoFrameLengthText(512001), "Read FrameHeader Error:Video FrameLength is too large.(512001)");
}

TEST(DeviceScreenshots, OnlyALivePlayTakesOneByItselfOnceAtItsTenthPicture) {
    // Every type from 0 to 5, counts on both sides of 10 and both asked states are checked; only
    // type 0 with at least 10 shown and not yet asked is due.
    for (int t = 0; t <= 5; ++t)
        for (std::int64_t shown : {0, 9, 10, 11, 20})
            for (bool asked : {false, true})
                EXPECT_EQ(automaticScreenshotDue(DevicePlayType(t), shown, asked), t == 0 && shown >= 10 && !asked)
                    << t << " " << shown << " " << asked;
}

TEST(DeviceResultTexts, DisconnectsAreJudgedByNamedErrnoAndTheSocketsOwnCodes) {
    // A null error is no cause. The socket's own time-out and closed errors map to their causes,
    // and the named errno values map to Refused or HostDown. A write time-out, a reset and plain
    // numbers are Other.
    struct Case {
        net::ErrorRef error;
        DeviceDisconnectCause cause;
        const char* text;  // nullptr: none
    } cases[] = {
        {nullptr, DeviceDisconnectCause::None, nullptr},
        {net::connectTimeoutError(), DeviceDisconnectCause::ConnectTimeout, "连接超时.请再试."},
        {net::readTimeoutError(), DeviceDisconnectCause::ReadTimeout, "获取数据超时.请再试."},
        {net::connectionClosedError(), DeviceDisconnectCause::ClosedByPeer, nullptr},
        {net::writeTimeoutError(), DeviceDisconnectCause::Other, nullptr},
        {net::posixError(ECONNREFUSED, "refused"), DeviceDisconnectCause::Refused, "连接被拒绝.请再试."},
        {net::posixError(EHOSTDOWN, "down"), DeviceDisconnectCause::HostDown, "服务器不在线.请再试."},
        {net::posixError(EHOSTUNREACH, "unreachable"), DeviceDisconnectCause::HostDown, "服务器不在线.请再试."},
        // Other platforms' numbers mean something else here, and system errors
        // are never taken for the socket's own codes.
        {net::posixError(61, "ENODATA here"), DeviceDisconnectCause::Other, nullptr},
        {net::posixError(64, "ENONET here"), DeviceDisconnectCause::Other, nullptr},
        {net::posixError(4, "EINTR"), DeviceDisconnectCause::Other, nullptr},
        {net::posixError(7, "E2BIG"), DeviceDisconnectCause::Other, nullptr},
        {net::posixError(ECONNRESET, "reset"), DeviceDisconnectCause::Other, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error ? c.error->text() : "no error");
        EXPECT_EQ(disconnectCause(c.error), c.cause);
        // disconnectText gives a text only for ConnectTimeout, ReadTimeout, Refused and HostDown.
        // None, ClosedByPeer and Other give no text.
        const auto text = disconnectText(c.cause);
        EXPECT_EQ(text.has_value(), c.text != nullptr);
        if (text && c.text) {
            EXPECT_EQ(*text, c.text);
        }
    }
}

}  // namespace
