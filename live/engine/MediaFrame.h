#pragma once
// The blocks the media and replay servers speak, all little-endian: the 12-byte
// packet header of logins and replies, the 5-byte header of each timed frame,
// the stream description, the ADTS header in front of every audio payload, and
// the push side's login and its reply check.
//
// Readers take exactly the bytes of one block and answer nothing when there are
// fewer; nothing here trusts a length from a peer: a frame's payload length is
// only a number until the caller has held it against kMaxFramePayload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "platform/foundation/ByteReader.h"
#include "platform/foundation/Value.h"

namespace live::engine {

// ---- Packet header (logins, replies, replay commands)
inline constexpr std::uint32_t kMediaPacketMagic = 0x87654321;
// A reply may say it is longer than the 16 bytes read, up to this.
inline constexpr std::uint32_t kMaxReplyLength = 1024;

struct MediaPacketHeader {
    static constexpr std::size_t kSize = 12;

    std::uint32_t magic = kMediaPacketMagic;
    std::uint32_t length = 0;  // of the whole packet, these 12 bytes included
    std::uint32_t command = 0;

    static std::optional<MediaPacketHeader> read(std::span<const std::uint8_t> bytes);
    void appendTo(platform::Bytes& out) const;
};

// ---- Frames
enum MediaFrameType : std::uint8_t {
    kMediaFrameEndOfData = 0,  // replay only: nothing follows the 5 bytes
    kMediaFrameAudio = 8,
    kMediaFrameVideo = 9,
    kMediaFrameKeyVideo = 10,
    kMediaFrameSeekDone = 13,  // replay only: 8 bytes follow
};

inline constexpr std::size_t kFramePTSSize = 8;
// The largest payload a client reads. A peer's length above it is refused before
// anything is allocated for it (the read is bounded by the socket).
inline constexpr std::uint32_t kMaxFramePayload = 4u << 20;
// What a client asks its socket for at most: the pts and the largest payload.
inline constexpr std::uint64_t kMaxFrameRead = kMaxFramePayload + kFramePTSSize;

struct MediaFrameHeader {
    static constexpr std::size_t kSize = 5;

    std::uint8_t type = 0;
    std::uint32_t length = 0;  // payload bytes, the 8 pts bytes not counted

    bool isVideo() const { return type == kMediaFrameVideo || type == kMediaFrameKeyVideo; }
    bool isAudio() const { return type == kMediaFrameAudio; }
    bool isMedia() const { return isVideo() || isAudio(); }
    // What follows the header for a media frame: the pts and the payload.
    std::uint64_t bodyLength() const { return std::uint64_t(length) + kFramePTSSize; }
    bool isWithinBounds() const { return length <= kMaxFramePayload; }

    static std::optional<MediaFrameHeader> read(std::span<const std::uint8_t> bytes);
};

// A frame record is what the clients queue for one frame: the u64 pts, then
// the payload. The pts of a record; nothing when it is shorter than 8 bytes.
std::optional<std::uint64_t> recordPTS(std::span<const std::uint8_t> record);
// A whole frame as it goes on the wire (header, pts, payload).
void appendMediaFrame(platform::Bytes& out, std::uint8_t type, std::uint64_t pts,
                      std::span<const std::uint8_t> payload);

// ---- Stream description (7 bytes)
struct MediaParams {
    static constexpr std::size_t kSize = 7;

    std::uint8_t videoType = 1;
    std::uint8_t fps = 25;
    std::uint16_t videoWidth = 1280;
    std::uint16_t videoHeight = 720;
    std::uint8_t audioType = 1;

    static std::optional<MediaParams> read(std::span<const std::uint8_t> bytes);
    void appendTo(platform::Bytes& out) const;
};

// ---- ADTS: AAC-LC, 44,100 Hz, mono, one raw block, no CRC.
inline constexpr std::size_t kAdtsHeaderSize = 7;
// The 13-bit frame length field bounds an ADTS frame, header included.
inline constexpr std::size_t kMaxAdtsFrame = 0x1FFF;
// The header for an AAC frame of `aacBytes`; nothing when the frame with its
// header would not fit the length field.
std::optional<std::array<std::uint8_t, kAdtsHeaderSize>> adtsHeader(std::size_t aacBytes);
// The frame length an ADTS header at the start of `bytes` states, header
// included: nothing without a sync word, for a length below the header's own
// (or below 9 with a CRC), or for one that runs past `bytes`.
std::optional<std::size_t> adtsFrameLength(std::span<const std::uint8_t> bytes);

// ---- Logins
inline constexpr std::uint32_t kPushLoginCommand = 0x13000001;
inline constexpr std::uint32_t kPushLoginReplyCommand = 0x31000001;
inline constexpr std::uint32_t kLivePlayLoginCommand = 0x43000001;
inline constexpr std::uint32_t kLivePlayLoginReplyCommand = 0x34000001;
inline constexpr std::int32_t kLoginAccepted = 200;
inline constexpr std::size_t kLoginReplySize = 16;

// The push login: header, the low 32 bits of the id, MediaParams (1, 25, 1280,
// 720, 1), the token with a 32-bit length.
platform::Bytes pushLoginPacket(std::uint64_t liveID, std::string_view token);
// The live-play login: header, the low 32 bits of the id, the token.
platform::Bytes livePlayLoginPacket(std::uint64_t liveID, std::string_view token);

// A 16-byte login reply, tested in this order: magic, length at most 1024 (the
// 16 bytes read are not compared with it), the command (one of `commands`),
// then the result.
enum class LoginReplyCheck { Accepted, BadMagic, BadLength, BadCommand, Refused };
struct LoginReply {
    LoginReplyCheck check = LoginReplyCheck::BadMagic;
    std::uint32_t command = 0;
    std::int32_t result = 0;
    // The command passed (Accepted or Refused).
    bool commandAccepted() const { return check == LoginReplyCheck::Accepted || check == LoginReplyCheck::Refused; }
};
LoginReply checkLoginReply(std::span<const std::uint8_t> reply, std::initializer_list<std::uint32_t> commands);

// ---- Little-endian reading for the engine's parsers (callers check sizes; the
// platform's loadLE functions, platform/foundation/ByteReader.h, which the
// readers above go through with its bounded reader).
std::uint16_t readLE16(const std::uint8_t* p);
std::uint32_t readLE32(const std::uint8_t* p);
std::uint64_t readLE64(const std::uint8_t* p);

}  // namespace live::engine
