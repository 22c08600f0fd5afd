/*
 * Builds the replay protocol's outgoing packets and reads the recording's description. Each packet
 * is a MediaPacketHeader followed by a body written with the rw_append helpers. The header carries
 * the magic, the total length with the header included, and the command that replayCommand makes
 * from the family and the operation. ReplayParamsHeader is read at fixed little-endian offsets and
 * written back in the same field order.
 */
#include "live/engine/ReplayPackets.h"

#include <algorithm>

#include "core/NSMutableDataSnapAdditions.h"
#include "live/engine/MediaFrame.h"

namespace live::engine {

using app::rw_appendInt16;
using app::rw_appendInt32;
using app::rw_appendInt64;
using app::rw_appendInt8;

std::optional<ReplayParamsHeader> ReplayParamsHeader::read(std::span<const std::uint8_t> b) {
    // Layout: id (4), duration in milliseconds (4), start PTS (8) from offset 8, video type at 16,
    // fps at 17, width at 18, height at 20, audio type at 22. Input shorter than kSize gives no
    // header.
    if (b.size() < kSize) return std::nullopt;
    ReplayParamsHeader h;
    h.videoID = readLE32(b.data());
    h.duration = readLE32(b.data() + 4);
    h.startPTS = readLE64(b.data() + 8);
    h.videoType = b[16];
    h.fps = b[17];
    h.videoWidth = readLE16(b.data() + 18);
    h.videoHeight = readLE16(b.data() + 20);
    h.audioType = b[22];
    return h;
}

void ReplayParamsHeader::appendTo(platform::Bytes& out) const {
    // Written in the order and widths that read() takes them; the signed casts keep each value's
    // low bits.
    rw_appendInt32(out, std::int32_t(videoID));
    rw_appendInt32(out, std::int32_t(duration));
    rw_appendInt64(out, std::int64_t(startPTS));
    rw_appendInt8(out, std::int8_t(videoType));
    rw_appendInt8(out, std::int8_t(fps));
    rw_appendInt16(out, std::int16_t(videoWidth));
    rw_appendInt16(out, std::int16_t(videoHeight));
    rw_appendInt8(out, std::int8_t(audioType));
}

namespace {
platform::Bytes packet(std::uint32_t command, const platform::Bytes& body) {
    platform::Bytes out;
    // The length counts the header too: a 4-byte body gives MediaPacketHeader::kSize + 4.
    MediaPacketHeader{kMediaPacketMagic, std::uint32_t(MediaPacketHeader::kSize + body.size()), command}.appendTo(out);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void appendFixedText(platform::Bytes& out, std::string_view text) {
    // Always exactly kTimeRangeTextSize bytes: a 10-byte text gets 9 zero bytes after it, and a
    // 25-byte text keeps only its first 19.
    const std::size_t n = std::min(text.size(), kTimeRangeTextSize);
    out.insert(out.end(), text.begin(), text.begin() + std::ptrdiff_t(n));
    out.insert(out.end(), kTimeRangeTextSize - n, 0);
}
}  // namespace

platform::Bytes replayLoginPacket(std::uint64_t videoID, std::uint8_t lastFrameType, std::uint64_t lastFramePTS,
                                  std::string_view token) {
    platform::Bytes body;
    // Only the low 32 bits of the id are sent; play() refuses larger ids.
    rw_appendInt32(body, std::int32_t(std::uint32_t(videoID)));
    rw_appendInt8(body, std::int8_t(lastFrameType));
    rw_appendInt64(body, std::int64_t(lastFramePTS));
    // The token is preceded by its length as a 32-bit value.
    app::rw_appendStringWithLength32(body, token);
    return packet(replayCommand(ReplayFamily::Recording, kReplayLogin), body);
}

platform::Bytes replayLoginSeekPacket(std::uint64_t videoID, std::uint32_t seconds, std::string_view token) {
    platform::Bytes body;
    rw_appendInt32(body, std::int32_t(std::uint32_t(videoID)));
    rw_appendInt32(body, std::int32_t(seconds));
    app::rw_appendStringWithLength32(body, token);
    return packet(replayCommand(ReplayFamily::Recording, kReplayLoginSeek), body);
}

platform::Bytes timeRangeLoginPacket(std::uint64_t videoID, std::string_view beginTime, std::string_view endTime,
                                     std::string_view token, std::int16_t kind, std::uint8_t lastFrameType,
                                     std::uint64_t lastFramePTS, std::uint32_t seconds) {
    const bool resume = kind == kTimeRangeContinue;
    platform::Bytes body;
    rw_appendInt32(body, std::int32_t(std::uint32_t(videoID)));
    appendFixedText(body, beginTime);
    appendFixedText(body, endTime);
    app::rw_appendStringWithLength32(body, token);
    rw_appendInt32(body, 15);
    rw_appendInt16(body, kind);
    // Only a continuing login carries the last frame type and PTS, and only a login at a second
    // carries the seconds; other kinds send zeros there.
    rw_appendInt8(body, std::int8_t(resume ? lastFrameType : 0));
    rw_appendInt64(body, std::int64_t(resume ? lastFramePTS : 0));
    rw_appendInt32(body, std::int32_t(kind == kTimeRangeAtSecond ? seconds : 0));
    return packet(replayCommand(ReplayFamily::TimeRange, kReplayLogin), body);
}

platform::Bytes replayHeartPacket(ReplayFamily family, std::int32_t queuedFrames) {
    platform::Bytes body;
    rw_appendInt32(body, queuedFrames);
    return packet(replayCommand(family, kReplayHeart), body);
}

// Pause and resume are a header alone, with an empty body.
platform::Bytes replayPausePacket(ReplayFamily family) { return packet(replayCommand(family, kReplayPause), {}); }

platform::Bytes replayResumePacket(ReplayFamily family) { return packet(replayCommand(family, kReplayResume), {}); }

platform::Bytes replaySeekPacket(ReplayFamily family, std::uint32_t seconds) {
    platform::Bytes body;
    rw_appendInt32(body, std::int32_t(seconds));
    return packet(replayCommand(family, kReplaySeek), body);
}

}  // namespace live::engine
