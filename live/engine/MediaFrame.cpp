/*
 * Encodes and decodes the wire blocks declared in the header. Readers go through a bounded
 * ByteReader and answer nothing when the span runs short, and writers append field by field with
 * the rw_append helpers. The login helpers build the body first so the packet header's length can
 * include both the header and the body. checkLoginReply reads a reply header and then tests its
 * fields one by one.
 */
#include "live/engine/MediaFrame.h"

#include <algorithm>

#include "core/NSMutableDataSnapAdditions.h"

namespace live::engine {

std::uint16_t readLE16(const std::uint8_t* p) { return platform::loadLE16(p); }
std::uint32_t readLE32(const std::uint8_t* p) { return platform::loadLE32(p); }
std::uint64_t readLE64(const std::uint8_t* p) { return platform::loadLE64(p); }

std::optional<MediaPacketHeader> MediaPacketHeader::read(std::span<const std::uint8_t> bytes) {
    platform::ByteReader r(bytes);
    MediaPacketHeader h;
    // Field order is magic, length, command, each a little-endian u32.
    h.magic = r.u32le();
    h.length = r.u32le();
    h.command = r.u32le();
    if (!r.ok()) return std::nullopt;
    return h;
}

void MediaPacketHeader::appendTo(platform::Bytes& out) const {
    app::rw_appendInt32(out, std::int32_t(magic));
    app::rw_appendInt32(out, std::int32_t(length));
    app::rw_appendInt32(out, std::int32_t(command));
}

std::optional<MediaFrameHeader> MediaFrameHeader::read(std::span<const std::uint8_t> bytes) {
    platform::ByteReader r(bytes);
    MediaFrameHeader h;
    // One type byte, then the u32 payload length: 5 bytes in all.
    h.type = r.u8();
    h.length = r.u32le();
    if (!r.ok()) return std::nullopt;
    return h;
}

std::optional<std::uint64_t> recordPTS(std::span<const std::uint8_t> record) {
    platform::ByteReader r(record);
    // The first 8 bytes, little-endian, are the pts.
    const std::uint64_t pts = r.u64le();
    if (!r.ok()) return std::nullopt;
    return pts;
}

void appendMediaFrame(platform::Bytes& out, std::uint8_t type, std::uint64_t pts,
                      std::span<const std::uint8_t> payload) {
    // The length written excludes the pts, matching MediaFrameHeader::length. For example, a
    // 100-byte payload makes 5 + 8 + 100 = 113 bytes.
    app::rw_appendInt8(out, std::int8_t(type));
    app::rw_appendInt32(out, std::int32_t(std::uint32_t(payload.size())));
    app::rw_appendInt64(out, std::int64_t(pts));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::optional<MediaParams> MediaParams::read(std::span<const std::uint8_t> bytes) {
    platform::ByteReader r(bytes);
    MediaParams p;
    // Field sizes are 1 + 1 + 2 + 2 + 1 = 7 bytes, matching kSize.
    p.videoType = r.u8();
    p.fps = r.u8();
    p.videoWidth = r.u16le();
    p.videoHeight = r.u16le();
    p.audioType = r.u8();
    if (!r.ok()) return std::nullopt;
    return p;
}

void MediaParams::appendTo(platform::Bytes& out) const {
    app::rw_appendInt8(out, std::int8_t(videoType));
    app::rw_appendInt8(out, std::int8_t(fps));
    app::rw_appendInt16(out, std::int16_t(videoWidth));
    app::rw_appendInt16(out, std::int16_t(videoHeight));
    app::rw_appendInt8(out, std::int8_t(audioType));
}

std::optional<std::array<std::uint8_t, kAdtsHeaderSize>> adtsHeader(std::size_t aacBytes) {
    // The header-inclusive length l is spread over 13 bits: its top 2 bits go above the 0x40 in
    // byte 3, the next 8 go in byte 4, and the low 3 go in the top of byte 5. Example: 200 AAC
    // bytes gives l 207, so bytes 3 to 5 are 0x40, 0x19 and 0xFF. The largest accepted payload is
    // 8191 - 7 = 8184 bytes.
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
    // The mask ignores the version bit and the protection bit. A clear protection bit means a CRC
    // is present, which raises the minimum length by 2.
    if (bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0) return std::nullopt;  // sync word, layer 0
    const bool crc = (bytes[1] & 1) == 0;
    const std::size_t length = std::size_t(bytes[3] & 3) << 11 | std::size_t(bytes[4]) << 3 | bytes[5] >> 5;
    if (length < kAdtsHeaderSize + (crc ? 2 : 0) || length > bytes.size()) return std::nullopt;
    return length;
}

namespace {
// The body is the low 32 bits of the id, the optional params, then the token. For example, a
// live-play login with a 10-byte token has an 18-byte body and states a length of 30.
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
    // A short reply or a wrong magic keeps the default BadMagic check. The result is read from
    // bytes 12 to 15.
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
