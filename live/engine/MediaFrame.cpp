#include "live/engine/MediaFrame.h"

#include <algorithm>

#include "core/NSMutableDataSnapAdditions.h"

namespace live::engine {

std::uint16_t readLE16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t readLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t readLE64(const std::uint8_t* p) { return std::uint64_t(readLE32(p)) | std::uint64_t(readLE32(p + 4)) << 32; }

std::optional<MediaPacketHeader> MediaPacketHeader::read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    return MediaPacketHeader{readLE32(bytes.data()), readLE32(bytes.data() + 4), readLE32(bytes.data() + 8)};
}

void MediaPacketHeader::appendTo(platform::Bytes& out) const {
    app::rw_appendInt32(out, std::int32_t(magic));
    app::rw_appendInt32(out, std::int32_t(length));
    app::rw_appendInt32(out, std::int32_t(command));
}

std::optional<MediaFrameHeader> MediaFrameHeader::read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    return MediaFrameHeader{bytes[0], readLE32(bytes.data() + 1)};
}

std::optional<std::uint64_t> recordPTS(std::span<const std::uint8_t> record) {
    if (record.size() < kFramePTSSize) return std::nullopt;
    return readLE64(record.data());
}

void appendMediaFrame(platform::Bytes& out, std::uint8_t type, std::uint64_t pts,
                      std::span<const std::uint8_t> payload) {
    app::rw_appendInt8(out, std::int8_t(type));
    app::rw_appendInt32(out, std::int32_t(std::uint32_t(payload.size())));
    app::rw_appendInt64(out, std::int64_t(pts));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::optional<MediaParams> MediaParams::read(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    return MediaParams{bytes[0], bytes[1], readLE16(bytes.data() + 2), readLE16(bytes.data() + 4), bytes[6]};
}

void MediaParams::appendTo(platform::Bytes& out) const {
    app::rw_appendInt8(out, std::int8_t(videoType));
    app::rw_appendInt8(out, std::int8_t(fps));
    app::rw_appendInt16(out, std::int16_t(videoWidth));
    app::rw_appendInt16(out, std::int16_t(videoHeight));
    app::rw_appendInt8(out, std::int8_t(audioType));
}

std::optional<std::array<std::uint8_t, kAdtsHeaderSize>> adtsHeader(std::size_t aacBytes) {
    if (aacBytes > kMaxAdtsFrame - kAdtsHeaderSize) return std::nullopt;
    const std::size_t l = aacBytes + kAdtsHeaderSize;
    return std::array<std::uint8_t, kAdtsHeaderSize>{0xFF,
            0xF1,
            0x50,
            std::uint8_t(0x40 + (l >> 11)),
            std::uint8_t((l >> 3) & 0xFF),
            std::uint8_t(((l & 7) << 5) + 0x1F),
            0xFC};
}

std::optional<std::size_t> adtsFrameLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kAdtsHeaderSize) return std::nullopt;
    if (bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0) return std::nullopt;  // sync word, layer 0
    const bool crc = (bytes[1] & 1) == 0;
    const std::size_t length = std::size_t(bytes[3] & 3) << 11 | std::size_t(bytes[4]) << 3 | bytes[5] >> 5;
    if (length < kAdtsHeaderSize + (crc ? 2 : 0) || length > bytes.size()) return std::nullopt;
    return length;
}

namespace {
platform::Bytes loginPacket(std::uint32_t command, std::uint64_t liveID, const MediaParams* params,
                            std::string_view token) {
    platform::Bytes body;
    app::rw_appendInt32(body, std::int32_t(std::uint32_t(liveID)));
    if (params) params->appendTo(body);
    app::rw_appendStringWithLength32(body, token);
    platform::Bytes packet;
    MediaPacketHeader{kMediaPacketMagic, std::uint32_t(MediaPacketHeader::kSize + body.size()), command}.appendTo(
        packet);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}
}  // namespace

platform::Bytes pushLoginPacket(std::uint64_t liveID, std::string_view token) {
    const MediaParams params;  // the defaults are the push login's values
    return loginPacket(kPushLoginCommand, liveID, &params, token);
}

platform::Bytes livePlayLoginPacket(std::uint64_t liveID, std::string_view token) {
    return loginPacket(kLivePlayLoginCommand, liveID, nullptr, token);
}

LoginReply checkLoginReply(std::span<const std::uint8_t> reply, std::initializer_list<std::uint32_t> commands) {
    LoginReply r;
    const auto header = MediaPacketHeader::read(reply);
    if (!header || reply.size() < kLoginReplySize || header->magic != kMediaPacketMagic) return r;
    r.command = header->command;
    if (header->length > kMaxReplyLength) {
        r.check = LoginReplyCheck::BadLength;
        return r;
    }
    if (std::find(commands.begin(), commands.end(), header->command) == commands.end()) {
        r.check = LoginReplyCheck::BadCommand;
        return r;
    }
    r.result = std::int32_t(readLE32(reply.data() + MediaPacketHeader::kSize));
    r.check = r.result == kLoginAccepted ? LoginReplyCheck::Accepted : LoginReplyCheck::Refused;
    return r;
}

}  // namespace live::engine
