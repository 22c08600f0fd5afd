#pragma once
// The camera device servers' wire values, as the device server speaks them: the
// 25-byte stream reply, the frame headers, the binary cloud request and the
// result codes. Little-endian throughout.

#include <cstddef>
#include <cstdint>

namespace testbed::devicewire {

inline constexpr std::uint32_t kMagic = 0x87654321u;

// Commands of the MediaPacketHeader.
inline constexpr std::uint32_t kCloudRequest = 0x30000008u;
inline constexpr std::uint32_t kLiveReply = 0x30000001u;
inline constexpr std::uint32_t kCloudReply = 0x30000006u;
inline constexpr std::uint32_t kTalkReply = 0x30000100u;

// DeviceStreamReply: header, result, width (i16), height (u16), audio flag,
// frame rate, three spare bytes.
inline constexpr std::size_t kReplyLength = 25;

// DeviceFrameHeader: type and payload length; CloudFrameHeader adds 18 bytes
// (here: the recorded time "yyyyMMddHHmmss" and u32 milliseconds into the period).
inline constexpr std::size_t kFrameHeaderLength = 5;
inline constexpr std::size_t kCloudFrameHeaderLength = 23;

enum class DeviceFrameType : std::uint8_t {
    Audio = 8,
    PFrame = 9,
    KeyFrame = 10,
    End = 0x63,
};

inline constexpr std::size_t kAudioFrameBytes = 320;  // 40 ms of A-law at 8000 Hz
inline constexpr std::size_t kMinVideoFrame = 5;
inline constexpr std::size_t kMaxVideoFrame = 512000;

// CloudPlaybackRequest: header, i32 device id, u8 channel port, Code (no
// length), the byte 25, begin and end "yyyyMMddHHmmss", u32 m, ACode (m bytes).
inline constexpr std::size_t kCloudFixedBytes = 50;  // everything but the two codes
inline constexpr std::uint8_t kCloudMarker = 25;
inline constexpr std::size_t kMaxCloudRequest = 4096;

// DeviceResultCode values the servers answer with.
namespace result {
inline constexpr std::int32_t kAccepted = 200;
inline constexpr std::int32_t kNoRecording = 300;
inline constexpr std::int32_t kOffline = 400;  // also: no such device or channel
inline constexpr std::int32_t kWrongCode = 401;
inline constexpr std::int32_t kBadRequest = 405;  // a request that does not parse
}  // namespace result

// DevicePtzCommand values sent by gestures; 300 and above are further commands.
inline constexpr bool isPtzCommand(std::int64_t c) {
    return c == 100 || c == 102 || c == 104 || c == 106 || c == 110 || c == 111 || (c >= 300 && c <= 0x7FFFFFFF);
}

}  // namespace testbed::devicewire
