/*
 * Turns raw bytes from a device server into verdicts. checkVideoReply judges the fixed-size reply
 * to a play request, checkFrameHeader judges each frame header of the stream that follows, and
 * checkTalkReply judges the reply to a talk request. Each returns a struct whose outcome tells the
 * caller what to do next. On failure the struct also carries an error code and overlay text from
 * the result-text helpers. For a frame, payloadLength and payloadTag give the length and tag of
 * the payload read that follows.
 */
#include "devices/DeviceReplies.h"

#include "devices/DeviceResultTexts.h"

namespace devices {

DeviceReplyCheck checkVideoReply(std::span<const std::uint8_t> bytes, DevicePlayType type,
                                 std::int64_t currentErrorCode) {
    DeviceReplyCheck c;
    c.reply = DeviceStreamReply::fromBytes(bytes);
    // Records the outcome, the code and the text for this play type, then returns a copy of the
    // check.
    auto refuse = [&](DeviceReplyCheck::Outcome outcome, std::int64_t code) {
        c.outcome = outcome;
        c.code = code;
        c.text = videoPlayerResultText(code, type);
        return c;
    };
    // A short buffer, wrong magic or a total length other than the reply size reports the caller's
    // current error code rather than anything read.
    if (!c.reply || c.reply->magic != kMediaPacketMagic || c.reply->totalLength != DeviceStreamReply::kSize)
        return refuse(DeviceReplyCheck::Outcome::BadHeader, currentErrorCode);
    const DeviceStreamReply& r = *c.reply;
    // When expectedReplyCommand gives nothing for a play type, any command passes.
    if (auto expected = expectedReplyCommand(type); expected && r.command != *expected)
        return refuse(DeviceReplyCheck::Outcome::BadHeader, currentErrorCode);
    if (r.result != DeviceResultCode::kAccepted) return refuse(DeviceReplyCheck::Outcome::Refused, r.result);
    // A size outside the limits gets the fixed resolution code and text instead of a play-type
    // text. The reply is kept, and readsFrames stays true for this outcome.
    if (r.width < 0 || r.width > kDeviceMaxPictureSide || r.height > kDeviceMaxPictureSide) {
        c.outcome = DeviceReplyCheck::Outcome::BadResolution;
        c.code = DevicePlayError::kResolution;
        c.text = kResolutionErrorText;
        return c;
    }
    c.outcome = DeviceReplyCheck::Outcome::Accepted;
    return c;
}

std::optional<std::size_t> DeviceFrameCheck::payloadLength() const {
    switch (outcome) {
        case Outcome::Audio:
        case Outcome::PFrame:
        case Outcome::KeyFrame:
            // Audio reaches this point only with its length already forced to
            // kDeviceAudioFrameLength.
            return std::size_t(header.length);
        default:
            return std::nullopt;
    }
}

long DeviceFrameCheck::payloadTag() const {
    switch (outcome) {
        case Outcome::PFrame:
            return DevicePlayTag::kPFrame;
        case Outcome::KeyFrame:
            return DevicePlayTag::kKeyFrame;
        case Outcome::Audio:
            return DevicePlayTag::kAudio;
        default:
            // End and failed outcomes have no payload, so their tag is 0.
            return 0;
    }
}

DeviceFrameCheck checkFrameHeader(std::span<const std::uint8_t> bytes) {
    DeviceFrameCheck c;
    const auto header = DeviceFrameHeader::fromBytes(bytes);
    // A buffer too short for a header keeps the default NoHeader outcome but reports the
    // unknown-type code and text.
    if (!header) {
        c.code = DevicePlayError::kUnknownFrameType;
        c.text = kUnknownFrameTypeText;
        return c;
    }
    c.header = *header;
    const std::int32_t length = header->length;
    auto fail = [&](DeviceFrameCheck::Outcome outcome, std::int64_t code, std::string text) {
        c.outcome = outcome;
        c.code = code;
        c.text = std::move(text);
        return c;
    };
    // A type value outside the listed cases falls out of the switch to the UnknownType failure
    // below.
    switch (DeviceFrameType(header->type)) {
        case DeviceFrameType::PFrame:
        case DeviceFrameType::KeyFrame:
            if (length < kDeviceMinVideoFrameLength || length > kDeviceMaxVideoFrameLength)
                return fail(DeviceFrameCheck::Outcome::BadVideoLength, DevicePlayError::kVideoFrameLength,
                            videoFrameLengthText(length));
            c.outcome = DeviceFrameType(header->type) == DeviceFrameType::KeyFrame ? DeviceFrameCheck::Outcome::KeyFrame
                                                                                   : DeviceFrameCheck::Outcome::PFrame;
            return c;
        case DeviceFrameType::Audio:
            if (length != kDeviceAudioFrameLength)
                return fail(DeviceFrameCheck::Outcome::BadAudioLength, DevicePlayError::kAudioFrameLength,
                            kAudioFrameLengthText);
            c.outcome = DeviceFrameCheck::Outcome::Audio;
            return c;
        // The end marker is accepted without any length check.
        case DeviceFrameType::End:
            c.outcome = DeviceFrameCheck::Outcome::End;
            return c;
    }
    return fail(DeviceFrameCheck::Outcome::UnknownType, DevicePlayError::kUnknownFrameType, kUnknownFrameTypeText);
}

DeviceTalkReplyCheck checkTalkReply(std::span<const std::uint8_t> bytes) {
    DeviceTalkReplyCheck c;
    const auto r = DeviceStreamReply::fromBytes(bytes);
    // The header counts only when the magic, the total length and the talk-reply command all
    // match.
    const bool header = r && r->magic == kMediaPacketMagic && r->totalLength == DeviceStreamReply::kSize &&
                        r->command == DeviceCommand::kTalkReply;
    if (header && r->result == DeviceResultCode::kAccepted) {
        c.accepted = true;
        return c;
    }
    // The code is 0 when the header did not match, otherwise the device's own result.
    c.code = header ? r->result : 0;
    c.text = talkResultText(c.code);
    return c;
}

}  // namespace devices
