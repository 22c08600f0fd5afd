/*
 * Builds the speex header and comment packets that begin a voice file, and reads a header packet
 * back into its fields. It also supplies a random serial number and a new file path for an own
 * voice message.
 */
#include "chat/VoiceFileFormat.h"

#include <algorithm>
#include <random>

#include "chat/ChatFiles.h"
#include "core/NSMutableDataSnapAdditions.h"

namespace chat::voicefile {

platform::Bytes speexHeaderPacket(std::string_view versionText) {
    platform::Bytes p;
    p.reserve(kHeaderPacketBytes);
    p.insert(p.end(), kSpeexString.begin(), kSpeexString.end());
    // A version text longer than kVersionBytes is cut. A shorter one is padded with zero bytes
    // below, so the numeric fields always start at the same offset.
    const std::size_t n = std::min<std::size_t>(versionText.size(), kVersionBytes);
    p.insert(p.end(), versionText.begin(), versionText.begin() + n);
    p.resize(p.size() + (kVersionBytes - n), 0);
    for (std::int32_t v : {1,      // speex_version_id
                           80,     // header_size
                           8000,   // rate
                           0,      // mode: narrowband
                           4,      // mode_bitstream_version
                           1,      // nb_channels
                           -1,     // bitrate
                           160,    // frame_size
                           1,      // vbr (as always written, although the encoder runs at a constant rate)
                           1,      // frames_per_packet
                           0,      // extra_headers
                           0, 0})  // reserved
        app::rw_appendInt32(p, v);
    return p;
}

platform::Bytes commentPacket(std::string_view vendorText) {
    platform::Bytes p;
    // The vendor text's length, the text, then a comment count of zero, in the layout speex
    // comment packets share with Vorbis.
    app::rw_appendInt32(p, static_cast<std::int32_t>(vendorText.size()));
    p.insert(p.end(), vendorText.begin(), vendorText.end());
    app::rw_appendInt32(p, 0);
    return p;
}

namespace {
std::int32_t readInt32(std::span<const std::uint8_t> p, std::size_t at) {
    // Little-endian: the bytes 01 00 00 00 read as 1.
    return static_cast<std::int32_t>(std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 |
                                     std::uint32_t(p[at + 2]) << 16 | std::uint32_t(p[at + 3]) << 24);
}
}  // namespace

std::optional<SpeexHeaderFields> parseSpeexHeader(std::span<const std::uint8_t> packet) {
    if (packet.size() != kHeaderPacketBytes) return std::nullopt;
    if (!std::equal(kSpeexString.begin(), kSpeexString.end(), packet.begin())) return std::nullopt;
    SpeexHeaderFields h;
    const auto* version = packet.data() + kSpeexString.size();
    // The version stops at its first zero byte, or after kVersionBytes when it has none.
    h.version.assign(version, std::find(version, version + kVersionBytes, 0));
    std::size_t at = kSpeexString.size() + kVersionBytes;
    // Eleven fields are read in the order they are written. The two reserved words are not read.
    for (std::int32_t* f : {&h.versionId, &h.headerSize, &h.rate, &h.mode, &h.modeBitstreamVersion, &h.channels,
                            &h.bitrate, &h.frameSize, &h.vbr, &h.framesPerPacket, &h.extraHeaders}) {
        *f = readInt32(packet, at);
        at += 4;
    }
    return h;
}

int randomSerialNumber() {
    static thread_local std::mt19937 engine{std::random_device{}()};
    // Each thread seeds its own engine once from std::random_device. The result lies from 0 to
    // kSerialNumberRange minus 1.
    return static_cast<int>(engine() % kSerialNumberRange);
}

std::string newVoiceMessagePath() { return ChatFiles::newOwnFilePath(true); }

}  // namespace chat::voicefile
