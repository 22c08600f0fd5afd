#pragma once
// The checks of what a device server sends, each in the order the clients run
// them: the video play's reply, the frame headers of its stream and the talk
// reply. Every verdict carries the code and the text the player shows for it
// (DeviceResultTexts.h); a refusal of result 400 carries the plain text, which
// the player blanks when its delegate asks for that.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "devices/DeviceProtocol.h"

namespace devices {

struct DeviceReplyCheck {
    enum class Outcome {
        Accepted,
        BadHeader,      // magic, total length or command wrong (or not 25 bytes)
        Refused,        // result other than 200
        BadResolution,  // accepted, but the picture size is out of range (code 500)
    };
    Outcome outcome = Outcome::BadHeader;
    std::optional<DeviceStreamReply> reply;  // as read, when 25 bytes came
    std::int64_t code = 0;                   // BadHeader: the code given; Refused: the result; BadResolution: 500
    std::string text;                        // the overlay text

    bool accepted() const { return outcome == Outcome::Accepted; }
    // A result of 200 queues the first frame-header read before the size is
    // looked at: true for Accepted and BadResolution.
    bool readsFrames() const { return outcome == Outcome::Accepted || outcome == Outcome::BadResolution; }
};

// A video play's reply, checked in order: magic and total length, the command
// the play type expects, the result, then the picture size (width below 0 or
// above 2000, height above 2000). `currentErrorCode` is what a wrong header
// reports: the player's error code at that moment (0 once connected).
DeviceReplyCheck checkVideoReply(std::span<const std::uint8_t> bytes, DevicePlayType type,
                                 std::int64_t currentErrorCode = 0);

struct DeviceFrameCheck {
    enum class Outcome {
        Audio,           // read 320 bytes, tag 103
        PFrame,          // read `length` bytes, tag 101
        KeyFrame,        // read `length` bytes, tag 102
        End,             // the stream ends in order; nothing follows
        UnknownType,     // 501
        BadVideoLength,  // 502
        BadAudioLength,  // 503
        NoHeader,        // fewer bytes than a header (not sent by a socket read of the header's length)
    };
    Outcome outcome = Outcome::NoHeader;
    DeviceFrameHeader header;
    std::int64_t code = 0;  // failures only
    std::string text;       // failures only

    bool failed() const {
        return outcome == Outcome::UnknownType || outcome == Outcome::BadVideoLength ||
               outcome == Outcome::BadAudioLength || outcome == Outcome::NoHeader;
    }
    // The payload to read next: its length and read tag; nothing for End and failures.
    std::optional<std::size_t> payloadLength() const;
    long payloadTag() const;
};

// A frame header, checked in order: known type, video length 5 to 512,000, audio
// length exactly 320, end marker. Only the first five bytes are read.
DeviceFrameCheck checkFrameHeader(std::span<const std::uint8_t> bytes);

struct DeviceTalkReplyCheck {
    bool accepted = false;
    std::int64_t code = 0;  // the result when the header matched, else 0
    std::string text;       // the talk client's text for the code (empty when accepted)
};

// A talk reply: magic, total length 25 and command 0x30000100 make the header;
// with it, result 200 accepts and any other result refuses with that result;
// without it, the talk is refused with code 0.
DeviceTalkReplyCheck checkTalkReply(std::span<const std::uint8_t> bytes);

}  // namespace devices
