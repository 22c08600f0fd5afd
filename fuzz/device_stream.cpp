// The device player's and the talk client's reading of a camera device server:
// the 25-byte reply to a play or talk request, then (when the play is
// accepted) frame headers, 5 bytes or the cloud playback's 23, each followed by
// the payload it announces. The first input byte picks the play type, values
// beyond the six known ones included (they are carried as they are).
//
// What must hold: an accepted reply has the magic, the length 25, the command
// its play type expects, result 200 and a picture inside the bounds; a refusal
// reports the result; a payload to read is never longer than its bound (320
// bytes of A-law, 5 to 512,000 bytes of video), and every failure carries its
// code and text.

#include "devices/ALawCodec.h"
#include "devices/DeviceReplies.h"
#include "fuzz/FuzzSupport.h"

using namespace devices;
using fuzz::Span;

namespace {

void checkReply(const DeviceReplyCheck& c, Span bytes, DevicePlayType type, std::int64_t currentErrorCode) {
    FUZZ_CHECK(c.reply.has_value() == (bytes.size() == DeviceStreamReply::kSize));
    if (c.reply) {
        const DeviceStreamReply& r = *c.reply;
        FUZZ_CHECK(r.magic == fuzz::le32(bytes, 0) && r.totalLength == fuzz::le32(bytes, 4));
        FUZZ_CHECK(r.command == fuzz::le32(bytes, 8) && r.result == std::int32_t(fuzz::le32(bytes, 12)));
        FUZZ_CHECK(r.audioFlag == bytes[20] && r.frameRate == bytes[21]);
        FUZZ_CHECK(r.effectiveFrameRate() >= 1);
    }
    const auto expected = expectedReplyCommand(type);
    switch (c.outcome) {
        case DeviceReplyCheck::Outcome::Accepted:
        case DeviceReplyCheck::Outcome::BadResolution: {
            FUZZ_CHECK(c.reply && c.reply->magic == kMediaPacketMagic);
            FUZZ_CHECK(c.reply->totalLength == DeviceStreamReply::kSize);
            FUZZ_CHECK(!expected || c.reply->command == *expected);
            FUZZ_CHECK(c.reply->result == DeviceResultCode::kAccepted);
            const bool inside = c.reply->width >= 0 && c.reply->width <= kDeviceMaxPictureSide &&
                                c.reply->height <= kDeviceMaxPictureSide;
            FUZZ_CHECK(inside == c.accepted());
            if (!inside) FUZZ_CHECK(c.code == DevicePlayError::kResolution && !c.text.empty());
            FUZZ_CHECK(c.readsFrames());
            break;
        }
        case DeviceReplyCheck::Outcome::Refused:
            FUZZ_CHECK(c.reply && c.reply->result != DeviceResultCode::kAccepted);
            FUZZ_CHECK(c.code == c.reply->result);
            FUZZ_CHECK(!c.readsFrames());
            break;
        case DeviceReplyCheck::Outcome::BadHeader:
            FUZZ_CHECK(c.code == currentErrorCode);
            FUZZ_CHECK(!c.reply || c.reply->magic != kMediaPacketMagic ||
                       c.reply->totalLength != DeviceStreamReply::kSize || (expected && c.reply->command != *expected));
            FUZZ_CHECK(!c.readsFrames());
            break;
    }
}

void checkTalk(Span bytes) {
    const DeviceTalkReplyCheck t = checkTalkReply(bytes);
    const auto r = DeviceStreamReply::fromBytes(bytes);
    const bool header = r && r->magic == kMediaPacketMagic && r->totalLength == DeviceStreamReply::kSize &&
                        r->command == DeviceCommand::kTalkReply;
    FUZZ_CHECK(t.accepted == (header && r->result == DeviceResultCode::kAccepted));
    if (t.accepted)
        FUZZ_CHECK(t.code == 0 && t.text.empty());
    else
        FUZZ_CHECK(t.code == (header ? r->result : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t pick = in.byte();
    const auto type = DevicePlayType(int(std::int8_t(pick)));
    const std::int64_t currentErrorCode = std::int32_t(in.le32());

    const Span replyBytes = in.take(DeviceStreamReply::kSize);
    checkTalk(replyBytes);
    const DeviceReplyCheck reply = checkVideoReply(replyBytes, type, currentErrorCode);
    checkReply(reply, replyBytes, type, currentErrorCode);
    if (!reply.readsFrames()) return 0;

    const std::size_t headerSize = DeviceFrameHeader::sizeFor(type);
    FUZZ_CHECK(headerSize ==
               (type == DevicePlayType::CloudPlayback ? DeviceFrameHeader::kCloudSize : DeviceFrameHeader::kSize));
    while (in.left() >= headerSize) {
        const Span headerBytes = in.take(headerSize);
        const DeviceFrameCheck f = checkFrameHeader(headerBytes);
        FUZZ_CHECK(f.header.type == headerBytes[0] && f.header.length == std::int32_t(fuzz::le32(headerBytes, 1)));
        if (f.failed()) {
            FUZZ_CHECK(f.code != 0 && !f.text.empty());
            FUZZ_CHECK(!f.payloadLength() && f.payloadTag() == 0);
            break;
        }
        if (f.outcome == DeviceFrameCheck::Outcome::End) {
            FUZZ_CHECK(!f.payloadLength());
            break;
        }
        const auto length = f.payloadLength();
        FUZZ_CHECK(length.has_value());
        switch (f.outcome) {
            case DeviceFrameCheck::Outcome::Audio:
                FUZZ_CHECK(*length == std::size_t(kDeviceAudioFrameLength) && f.payloadTag() == DevicePlayTag::kAudio);
                break;
            case DeviceFrameCheck::Outcome::PFrame:
            case DeviceFrameCheck::Outcome::KeyFrame:
                FUZZ_CHECK(*length >= std::size_t(kDeviceMinVideoFrameLength) &&
                           *length <= std::size_t(kDeviceMaxVideoFrameLength));
                FUZZ_CHECK(f.payloadTag() == (f.outcome == DeviceFrameCheck::Outcome::KeyFrame
                                                  ? DevicePlayTag::kKeyFrame
                                                  : DevicePlayTag::kPFrame));
                break;
            default:
                FUZZ_CHECK(false);
        }
        if (in.left() < *length) break;
        const Span payload = in.take(*length);
        if (f.outcome == DeviceFrameCheck::Outcome::Audio)
            FUZZ_CHECK(ALawCodec::decodeWithData(payload).size() == 2 * payload.size());
    }
    return 0;
}
