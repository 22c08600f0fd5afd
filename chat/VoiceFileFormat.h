#pragma once
// The voice message file: narrowband speex in one Ogg bitstream, named ".spx".
// Page one holds the 80-byte speex header packet alone, page two the comment
// packet alone, then one audio packet per 160-sample frame with granule
// positions counting samples. Other clients of the chat read these bytes, so
// the layout is fixed here for both the writer and the reader.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace chat::voicefile {

inline constexpr std::string_view kSpeexString = "Speex   ";
// Written as the exchange format has always carried it, whatever the library says.
inline constexpr std::string_view kVersionText = "speex-1.2beta3";
inline constexpr std::string_view kVendorText = "Encoded with:test by Zinth ";
inline constexpr int kHeaderPacketBytes = 80;
inline constexpr int kVersionBytes = 20;
inline constexpr int kSerialNumberRange = 8888;  // serial numbers 0 to 8887
inline constexpr int kFrameSamples = 160;        // one audio packet, 20 ms at 8000 Hz

// The 80-byte header packet: "Speex   ", the version text padded with zero
// bytes to 20 (cut at 20), then the fixed narrowband fields, little-endian.
platform::Bytes speexHeaderPacket(std::string_view versionText = kVersionText);
// u32 vendor length, the vendor bytes, u32 count of user comments (0).
platform::Bytes commentPacket(std::string_view vendorText = kVendorText);

// The fields a reader checks, from a packet of exactly 80 bytes that starts
// with "Speex   "; nothing otherwise.
struct SpeexHeaderFields {
    std::string version;  // up to the first zero byte
    std::int32_t versionId = 0, headerSize = 0, rate = 0, mode = 0, modeBitstreamVersion = 0;
    std::int32_t channels = 0, bitrate = 0, frameSize = 0, vbr = 0, framesPerPacket = 0;
    std::int32_t extraHeaders = 0;
};
std::optional<SpeexHeaderFields> parseSpeexHeader(std::span<const std::uint8_t> packet);

// A new stream serial number, 0 to 8887.
int randomSerialNumber();

// "Chat-" + a new UUID + ".spx" in the app's files folder: the name of a new
// recording.
std::string newVoiceMessagePath();

}  // namespace chat::voicefile
