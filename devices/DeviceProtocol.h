#pragma once
// The wire values of the camera device servers: play types, the commands of the
// 12-byte packet header, the 25-byte stream reply, the frame headers, the result
// codes, the pan-tilt-zoom commands, and the socket tags and time-outs of a video
// play and of a talk. Little-endian throughout.
//
// Readers take exactly the bytes a read delivered and never look past them: a
// short buffer is simply not a reply or a header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/foundation/Value.h"

namespace devices {

// A frame's payload as read from a device server, shared and never changed.
using DevicePayload = std::shared_ptr<const platform::Bytes>;

inline constexpr std::uint32_t kMediaPacketMagic = 0x87654321u;

// The kind of video play: it decides the request, the frame header and the reply
// command. Values other than these are carried as they are (5-byte headers, no
// command comparison).
enum class DevicePlayType : int {
    Live = 0,
    DevicePlayback = 1,
    CloudPlayback = 2,
    SharedLive = 3,
    SharedDevicePlayback = 4,
    SharedCloudPlayback = 5,
};

// Live and shared live have no period; the four playback types do.
bool isLivePlayType(DevicePlayType type);
bool isPlaybackPlayType(DevicePlayType type);

struct DeviceCommand {
    static constexpr std::uint32_t kLiveReply = 0x30000001u;
    static constexpr std::uint32_t kDevicePlaybackReply = 0x30000212u;
    static constexpr std::uint32_t kCloudPlaybackReply = 0x30000006u;
    static constexpr std::uint32_t kSharedDevicePlaybackReply = 0x30000211u;
    static constexpr std::uint32_t kSharedCloudPlaybackReply = 0x30000210u;
    static constexpr std::uint32_t kTalkReply = 0x30000100u;
    static constexpr std::uint32_t kCloudPlaybackRequest = 0x30000008u;
};

// The reply command a play type expects; nothing when it accepts any.
std::optional<std::uint32_t> expectedReplyCommand(DevicePlayType type);

// DeviceResultCode: 200 accepts a play or talk request; the others refuse it.
struct DeviceResultCode {
    static constexpr std::int32_t kAccepted = 200;
    static constexpr std::int32_t kNoRecording = 300;
    static constexpr std::int32_t kOffline = 400;
    static constexpr std::int32_t kWrongPassword = 401;
    static constexpr std::int32_t kExpired = 402;
    static constexpr std::int32_t kOutsideOpenHours = 403;
    static constexpr std::int32_t kTooManyUsers = 404;
};

// Codes the device player reports for stream and connection failures, beside
// the servers' result codes.
struct DevicePlayError {
    static constexpr std::int64_t kResolution = 500;
    static constexpr std::int64_t kUnknownFrameType = 501;
    static constexpr std::int64_t kVideoFrameLength = 502;
    static constexpr std::int64_t kAudioFrameLength = 503;
    static constexpr std::int64_t kConnectFailed = 600;
    static constexpr std::int64_t kNetworkBroken = 601;
    static constexpr std::int64_t kClosedByPeer = 10000;  // kept in errorCode, never reported
};

// DeviceStreamReply, the 25-byte answer to a play or talk request.
struct DeviceStreamReply {
    static constexpr std::size_t kSize = 25;

    std::uint32_t magic = 0;
    std::uint32_t totalLength = 0;
    std::uint32_t command = 0;
    std::int32_t result = 0;
    std::int16_t width = 0;  // signed on the wire: a top bit set reads below 0
    std::uint16_t height = 0;
    std::uint8_t audioFlag = 0;
    std::uint8_t frameRate = 0;

    // Exactly kSize bytes; anything else is no reply.
    static std::optional<DeviceStreamReply> fromBytes(std::span<const std::uint8_t> bytes);
    bool hasAudio() const { return audioFlag == 1; }
    // The frame rate a play runs at: 0 counts as 1.
    int effectiveFrameRate() const { return frameRate < 1 ? 1 : frameRate; }
};

enum class DeviceFrameType : std::uint8_t {
    Audio = 8,
    PFrame = 9,
    KeyFrame = 10,
    End = 0x63,
};

// DeviceFrameHeader (5 bytes), or CloudFrameHeader (23 bytes, cloud playback):
// the type and the payload length; the cloud header's last 18 bytes are skipped.
struct DeviceFrameHeader {
    static constexpr std::size_t kSize = 5;
    static constexpr std::size_t kCloudSize = 23;

    std::uint8_t type = 0;  // a DeviceFrameType when it is one of the four
    std::int32_t length = 0;

    // The header length of a play type.
    static std::size_t sizeFor(DevicePlayType type);
    // At least kSize bytes; only the first five are read.
    static std::optional<DeviceFrameHeader> fromBytes(std::span<const std::uint8_t> bytes);
};

// Payload bounds, checked before a payload is read.
inline constexpr std::int32_t kDeviceAudioFrameLength = 320;  // 40 ms of A-law at 8000 Hz
inline constexpr std::int32_t kDeviceMinVideoFrameLength = 5;
inline constexpr std::int32_t kDeviceMaxVideoFrameLength = 512000;

// Pictures larger than this either way are refused (code 500).
inline constexpr int kDeviceMaxPictureSide = 2000;

// DevicePtzCommand: the gestures of pan-tilt-zoom mode; 300 and above are further
// commands no control of the app sends.
enum class DevicePtzCommand : int {
    Up = 100,
    Down = 102,
    Left = 104,
    Right = 106,
    ZoomOut = 110,  // a pinch that ends at a scale of at most 1
    ZoomIn = 111,   // a pinch that ends above 1
};
// Commands below this are sent only in pan-tilt-zoom mode.
inline constexpr int kDeviceFreePtzCommand = 300;

// Socket use of a video play, one connection each.
struct DevicePlayTag {
    static constexpr long kReply = 1;    // the reply read
    static constexpr long kRequest = 1;  // the request write
    static constexpr long kFrameHeader = 100;
    static constexpr long kPFrame = 101;
    static constexpr long kKeyFrame = 102;
    static constexpr long kAudio = 103;
};
inline constexpr double kDeviceConnectTimeout = 10;
inline constexpr double kDeviceReplyTimeout = 10;
inline constexpr double kDeviceRequestTimeout = 10;

// Socket use of a talk: raw A-law both ways after the reply.
struct DeviceTalkTag {
    static constexpr long kRequest = 8888;  // the request write and the reply read
    static constexpr long kFirstChunk = 9998;
    static constexpr long kChunk = 9999;
    static constexpr long kSend = -1;
};
inline constexpr double kTalkRequestTimeout = 30;
inline constexpr double kTalkReplyTimeout = 60;
inline constexpr std::size_t kTalkChunkLength = 320;  // read from the device
inline constexpr std::size_t kTalkSendLength = 800;   // 100 ms written to it

}  // namespace devices
