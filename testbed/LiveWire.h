#pragma once
// The broadcast servers' wire values, as the media and replay servers speak
// them: the 12-byte packet header, the logins and their replies, the stream
// descriptions and the frame layout. Little-endian throughout.

#include <cstddef>
#include <cstdint>

namespace testbed::livewire {

inline constexpr std::uint32_t kMagic = 0x87654321u;
inline constexpr std::size_t kHeaderLength = 12;  // magic, total length, command
inline constexpr std::size_t kReplyLength = 16;   // header and an i32 result

// Media server: the push login (header, i32 live id, MediaParams, token with a
// u32 byte count) and the viewer login (header, i32 live id, token).
inline constexpr std::uint32_t kPushLogin = 0x13000001u, kPushReply = 0x31000001u;
inline constexpr std::uint32_t kViewLogin = 0x43000001u, kViewReply = 0x34000001u;
inline constexpr std::size_t kPushLoginFixed = 27;
inline constexpr std::size_t kViewLoginFixed = 20;

// MediaParams: u8 videoType, u8 fps, u16 width, u16 height, u8 audioType.
inline constexpr std::size_t kMediaParamsLength = 7;

// Replay server, recorded-broadcast family (0x86) and time-range family (0x8B).
inline constexpr std::uint32_t kReplayLogin = 0x86000001u, kReplayLoginReply = 0x68000001u;
inline constexpr std::uint32_t kReplayLoginSeek = 0x8600000Au, kReplayLoginSeekReply = 0x6800000Au;
inline constexpr std::uint32_t kRangeLogin = 0x8B000001u, kRangeLoginReply = 0xB8000001u;
inline constexpr std::uint32_t kPause = 2, kResume = 3, kSeek = 4, kHeartbeat = 5;  // low byte of a command
inline constexpr std::uint32_t kRecordedFamily = 0x86000000u, kRangeFamily = 0x8B000000u;
inline constexpr std::size_t kReplayLoginFixed = 29;      // header, i32 id, u8 type, u64 pts, u32 count
inline constexpr std::size_t kReplayLoginSeekFixed = 24;  // header, i32 id, i32 seconds, u32 count
inline constexpr std::size_t kRangeLoginFixed = 77;       // header, id, two times, count, i32 15, i16, u8, u64, i32
inline constexpr std::size_t kRangeTimeLength = 19;       // "yyyy-MM-dd HH:mm:ss"

// ReplayParamsHeader: u32 videoID, u32 duration (ms), u64 startPTS (µs), then
// the five MediaParams fields.
inline constexpr std::size_t kReplayParamsLength = 23;

// MediaFrame: u8 type, u32 payload length, u64 pts (µs), payload. The end of
// data is its 5 bytes alone; a seek's answer is its 5 bytes and 8 more.
inline constexpr std::size_t kFrameHeaderLength = 5;
inline constexpr std::size_t kPtsLength = 8;
enum FrameType : std::uint8_t {
    kEndOfData = 0,
    kAudio = 8,
    kVideo = 9,
    kKeyFrame = 10,
    kSeekDone = 13,
};

// Bounds on what a client sends: a login or a command never takes more than
// this (the clients refuse replies longer than 1024 bytes too), and a pushed
// frame's payload is at most this long (an ADTS frame cannot say more than 8191).
inline constexpr std::size_t kMaxPacketLength = 1024;
inline constexpr std::size_t kMaxPushedVideo = std::size_t(4) << 20;
inline constexpr std::size_t kMaxPushedAudio = 8191;

// Login results.
namespace result {
inline constexpr std::int32_t kAccepted = 200;
inline constexpr std::int32_t kBadRequest = 400;  // the token's byte count does not fit the packet
inline constexpr std::int32_t kWrongToken = 403;
inline constexpr std::int32_t kNotFound = 404;  // no such running broadcast, or no such recording
inline constexpr std::int32_t kTaken = 409;     // someone (or the testbed) feeds it already
}  // namespace result

}  // namespace testbed::livewire
