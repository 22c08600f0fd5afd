/*
 * Builds the requests sent to device servers. Live play and talk use text request lines, cloud
 * playback uses a binary packet, and the PTZ, Check and Count probes use HTTP URLs. Every text
 * form refuses a Code, ACode or host holding CR or LF, and percent-encodes Code and ACode as
 * components. seekTimeOffset and patchSeekTime work on a request already built: they find where
 * its begin time sits and overwrite it with a new 14-character time, so a seek reuses the kept
 * request.
 */
#include "devices/DeviceRequests.h"

#include <algorithm>

#include "core/NSMutableDataSnapAdditions.h"
#include "platform/foundation/Text.h"

namespace devices {

namespace {

// The length of a "yyyyMMddHHmmss" time.
constexpr std::size_t kPeriodTextLength = 14;

platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

std::string component(std::string_view value) { return platform::text::percentEncodeComponent(value); }

}  // namespace

// Only CR and LF are rejected; Code and ACode are made safe for a line by percent-encoding.
bool isSafeRequestValue(std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; }

std::optional<platform::Bytes> liveRequestLine(std::int32_t deviceID, std::int32_t channelPort, std::string_view code,
                                               std::string_view acode) {
    if (!isSafeRequestValue(code) || !isSafeRequestValue(acode)) return std::nullopt;
    return bytesOf("GET /PlayE/" + std::to_string(deviceID) + "/" + std::to_string(channelPort) + "/0/1/" +
                   component(code) + "/" + component(acode) + "?t HTTP/1.1\r\n\r\n");
}

std::optional<platform::Bytes> talkRequestLine(std::int32_t deviceID, std::string_view code, std::string_view acode) {
    if (!isSafeRequestValue(code) || !isSafeRequestValue(acode)) return std::nullopt;
    return bytesOf("GET /ChatA/" + std::to_string(deviceID) + "/" + component(code) + "/" + component(acode) +
                   "?t HTTP/1.1\r\n\r\n");
}

std::optional<platform::Bytes> cloudPlaybackRequest(std::int32_t deviceID, std::int32_t channelPort,
                                                    std::string_view code, std::string_view beginTime,
                                                    std::string_view endTime, std::string_view acode) {
    // Texts are appended up to a zero byte: a time holding one would shift every later field.
    auto isPeriodText = [](std::string_view t) {
        // A time must be exactly 14 bytes with no zero byte, so the fixed layout that
        // cloudBeginOffset expects holds.
        return t.size() == kPeriodTextLength && t.find('\0') == std::string_view::npos;
    };
    if (!isPeriodText(beginTime) || !isPeriodText(endTime)) return std::nullopt;
    platform::Bytes r;
    app::rw_appendInt32(r, std::int32_t(kMediaPacketMagic));
    // A zero placeholder, overwritten once the whole packet's size is known.
    app::rw_appendInt32(r, 0);  // the total length, written last
    app::rw_appendInt32(r, std::int32_t(DeviceCommand::kCloudPlaybackRequest));
    app::rw_appendInt32(r, deviceID);
    // Only the channel port's low byte is sent.
    app::rw_appendInt8(r, std::int8_t(channelPort & 0xff));
    app::rw_appendString(r, code);
    // The separator byte 25 that cloudBeginOffset searches for when locating the begin time.
    app::rw_appendInt8(r, 25);
    app::rw_appendString(r, beginTime);
    app::rw_appendString(r, endTime);
    // ACode carries a length prefix, unlike Code, and that length lets cloudBeginOffset check its
    // guess against the packet size.
    app::rw_appendStringWithLength(r, acode);
    const auto total = std::uint32_t(r.size());
    // Writes the total little-endian into bytes 4 to 7; a 60-byte packet gets 3C 00 00 00.
    for (int i = 0; i < 4; ++i) r[4 + std::size_t(i)] = std::uint8_t(total >> (8 * i));
    return r;
}

namespace {

// A little-endian read; the caller keeps at + 3 inside the span.
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The begin time of a cloud request: the first Code length n for which the byte
// 25 stands at 17 + n, two 14-digit times follow it, and the ACode length at
// 46 + n accounts for the rest of the request exactly.
std::optional<std::size_t> cloudBeginOffset(std::span<const std::uint8_t> r) {
    // The fixed part is 17 header and port bytes, 1 separator, 28 time digits and a 4-byte ACode
    // length.
    constexpr std::size_t kFixed = 50;  // everything but Code and ACode
    if (r.size() < kFixed || u32At(r, 0) != kMediaPacketMagic) return std::nullopt;
    // Tries each possible Code length in turn. A 6-byte Code with an 8-byte ACode gives a 64-byte
    // packet: at n = 6, byte 23 is 25 and the length at 52 reads 8 = 64 - 50 - 6, so the begin
    // time is at 24.
    for (std::size_t n = 0; n + kFixed <= r.size(); ++n) {
        if (r[17 + n] != 25) continue;
        if (u32At(r, 46 + n) != r.size() - kFixed - n) continue;
        bool digits = true;
        // Both times together must be ASCII digits, which rejects a false match of the separator
        // inside Code.
        for (std::size_t i = 18 + n; i < 46 + n && digits; ++i) digits = r[i] >= '0' && r[i] <= '9';
        if (digits) return 18 + n;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> seekTimeOffset(DevicePlayType type, std::span<const std::uint8_t> request) {
    switch (type) {
        case DevicePlayType::DevicePlayback:
        case DevicePlayType::SharedDevicePlayback:
            // Device playback keeps its begin time at a fixed offset of 17.
            return 17;
        case DevicePlayType::CloudPlayback:
        case DevicePlayType::SharedCloudPlayback:
            return cloudBeginOffset(request);
        default:
            return std::nullopt;
    }
}

bool patchSeekTime(platform::Bytes& request, DevicePlayType type, std::string_view time) {
    const auto at = seekTimeOffset(type, request);
    // Any failed condition returns false before anything is written, so the request stays
    // unchanged.
    if (!at || time.size() != kPeriodTextLength || request.size() < *at + kPeriodTextLength) return false;
    std::copy(time.begin(), time.end(), request.begin() + std::ptrdiff_t(*at));
    return true;
}

std::optional<std::string> ptzUrl(std::string_view host, std::uint16_t port, std::int32_t deviceID,
                                  std::int32_t channelPort, int command, std::string_view code,
                                  std::string_view acode) {
    if (!isSafeRequestValue(host) || !isSafeRequestValue(code) || !isSafeRequestValue(acode)) return std::nullopt;
    return "http://" + std::string(host) + ":" + std::to_string(port) + "/PTZ/" + std::to_string(deviceID) + "/" +
           std::to_string(channelPort) + "/" + std::to_string(command) + "/" + component(code) + "/" +
           component(acode) + "?t";
}

std::optional<std::string> checkUrl(std::string_view host, std::uint16_t port, std::int32_t deviceID,
                                    std::int32_t channelPort, std::string_view code, std::string_view acode) {
    // Unlike ptzUrl, an empty host is also refused here.
    if (host.empty() || !isSafeRequestValue(host) || !isSafeRequestValue(code) || !isSafeRequestValue(acode))
        return std::nullopt;
    return "http://" + std::string(host) + ":" + std::to_string(port) + "/Check/" + std::to_string(deviceID) + "/" +
           std::to_string(channelPort) + "/" + component(code) + "/" + component(acode) + "?t";
}

std::optional<std::string> countUrl(std::string_view host, std::uint16_t port, std::int32_t deviceID,
                                    std::int32_t channelPort, std::int64_t maxAlarmID, std::string_view code,
                                    std::string_view acode) {
    if (host.empty() || !isSafeRequestValue(host) || !isSafeRequestValue(code) || !isSafeRequestValue(acode))
        return std::nullopt;
    // maxAlarmID goes into the path as a decimal number.
    return "http://" + std::string(host) + ":" + std::to_string(port) + "/Count/" + std::to_string(deviceID) + "/" +
           std::to_string(channelPort) + "/" + std::to_string(maxAlarmID) + "/" + component(code) + "/" +
           component(acode) + "?t";
}

}  // namespace devices
