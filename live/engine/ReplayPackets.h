#pragma once
// The replay server's packets, little-endian, each behind a 12-byte packet
// header whose length is the packet's own. Two command families: 0x86 for
// recorded broadcasts (type 0) and 0x8B for a time range of a camera (type 1).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/foundation/Value.h"

namespace live::engine {

// What the server says about a recording, once after every accepted login.
struct ReplayParamsHeader {
    static constexpr std::size_t kSize = 23;

    std::uint32_t videoID = 0;
    std::uint32_t duration = 0;  // milliseconds
    std::uint64_t startPTS = 0;  // microseconds
    std::uint8_t videoType = 0;
    std::uint8_t fps = 0;
    std::uint16_t videoWidth = 0;
    std::uint16_t videoHeight = 0;
    std::uint8_t audioType = 0;

    static std::optional<ReplayParamsHeader> read(std::span<const std::uint8_t> bytes);
    void appendTo(platform::Bytes& out) const;
};

enum class ReplayFamily : std::uint32_t { Recording = 0x86, TimeRange = 0x8B };

// The low parts of the commands; a command is (family << 24) | low part.
enum ReplayCommand : std::uint32_t {
    kReplayLogin = 0x000001,
    kReplayPause = 0x000002,
    kReplayResume = 0x000003,
    kReplaySeek = 0x000004,
    kReplayHeart = 0x000005,
    kReplayLoginSeek = 0x00000A,
};
constexpr std::uint32_t replayCommand(ReplayFamily family, ReplayCommand low) {
    return std::uint32_t(family) << 24 | low;
}
// The replies that end a login (any of them, whichever login was sent).
inline constexpr std::uint32_t kReplayLoginReply = 0x68000001;
inline constexpr std::uint32_t kReplayLoginSeekReply = 0x6800000A;
inline constexpr std::uint32_t kTimeRangeLoginReply = 0xB8000001;

// Exactly this many bytes of each time of a time-range login.
inline constexpr std::size_t kTimeRangeTextSize = 19;

// Type 0: continue after the frame of that type and pts (0 and 0: from the start).
platform::Bytes replayLoginPacket(std::uint64_t videoID, std::uint8_t lastFrameType, std::uint64_t lastFramePTS,
                                  std::string_view token);
// Type 0: start at that second.
platform::Bytes replayLoginSeekPacket(std::uint64_t videoID, std::uint32_t seconds, std::string_view token);
// Type 1: kind 2 continues after the given frame, kind 4 starts at the second.
// The times are written as 19 bytes each (cut or padded with zeros).
inline constexpr std::int16_t kTimeRangeContinue = 2;
inline constexpr std::int16_t kTimeRangeAtSecond = 4;
platform::Bytes timeRangeLoginPacket(std::uint64_t videoID, std::string_view beginTime, std::string_view endTime,
                                     std::string_view token, std::int16_t kind, std::uint8_t lastFrameType,
                                     std::uint64_t lastFramePTS, std::uint32_t seconds);
// The number of frames waiting to be played.
platform::Bytes replayHeartPacket(ReplayFamily family, std::int32_t queuedFrames);
platform::Bytes replayPausePacket(ReplayFamily family);
platform::Bytes replayResumePacket(ReplayFamily family);
platform::Bytes replaySeekPacket(ReplayFamily family, std::uint32_t seconds);

}  // namespace live::engine
