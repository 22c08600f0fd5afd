/*
 * Decodes the fixed little-endian layouts of the stream reply and the frame header from the bytes
 * of one read. It also sorts play types into live and playback and maps each to the reply command
 * it expects.
 */
#include "devices/DeviceProtocol.h"

namespace devices {

namespace {

// Assembles four bytes low first: 21 43 65 87 give 0x87654321. It does no bounds checking; the
// callers check the size first.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

}  // namespace

bool isLivePlayType(DevicePlayType type) { return type == DevicePlayType::Live || type == DevicePlayType::SharedLive; }

bool isPlaybackPlayType(DevicePlayType type) {
    switch (type) {
        case DevicePlayType::DevicePlayback:
        case DevicePlayType::CloudPlayback:
        case DevicePlayType::SharedDevicePlayback:
        case DevicePlayType::SharedCloudPlayback:
            return true;
        default:
            return false;
    }
}

std::optional<std::uint32_t> expectedReplyCommand(DevicePlayType type) {
    switch (type) {
        case DevicePlayType::Live:
            return DeviceCommand::kLiveReply;
        case DevicePlayType::DevicePlayback:
            return DeviceCommand::kDevicePlaybackReply;
        case DevicePlayType::CloudPlayback:
            return DeviceCommand::kCloudPlaybackReply;
        case DevicePlayType::SharedDevicePlayback:
            return DeviceCommand::kSharedDevicePlaybackReply;
        case DevicePlayType::SharedCloudPlayback:
            return DeviceCommand::kSharedCloudPlaybackReply;
        // Shared live, and any value outside the enum, fall through to nothing, so their reply
        // command is not compared.
        case DevicePlayType::SharedLive:
            break;
    }
    return std::nullopt;
}

std::optional<DeviceStreamReply> DeviceStreamReply::fromBytes(std::span<const std::uint8_t> b) {
    // Exactly 25 bytes are needed. Offsets 0 to 21 are read; the last three bytes are not.
    if (b.size() != kSize) return std::nullopt;
    DeviceStreamReply r;
    r.magic = le32(b, 0);
    r.totalLength = le32(b, 4);
    r.command = le32(b, 8);
    // The result is reinterpreted as signed, so a result of all ones reads as -1.
    r.result = std::int32_t(le32(b, 12));
    r.width = std::int16_t(le16(b, 16));
    r.height = le16(b, 18);
    r.audioFlag = b[20];
    r.frameRate = b[21];
    return r;
}

std::size_t DeviceFrameHeader::sizeFor(DevicePlayType type) {
    // Only CloudPlayback uses the 23-byte header; SharedCloudPlayback uses 5.
    return type == DevicePlayType::CloudPlayback ? kCloudSize : kSize;
}

std::optional<DeviceFrameHeader> DeviceFrameHeader::fromBytes(std::span<const std::uint8_t> b) {
    if (b.size() < kSize) return std::nullopt;
    DeviceFrameHeader h;
    h.type = b[0];
    // The length is signed, so a set top bit makes it negative; judging it is left to the frame
    // check.
    h.length = std::int32_t(le32(b, 1));
    return h;
}

}  // namespace devices
