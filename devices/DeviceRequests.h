#pragma once
// The requests of the camera device servers, as bytes for the socket or a URL
// for the HTTP client.
//
// `Code` and `ACode` are percent-encoded as components wherever they go into a
// request line or a URL, and a value holding CR or LF is refused (nothing is
// built), so no value can end a line early or add one. The cloud request is
// binary and carries them raw, as its layout says.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "devices/DeviceProtocol.h"
#include "platform/foundation/Value.h"

namespace devices {

// LiveRequestLine: "GET /PlayE/<ID>/<ChannelPort>/0/1/<Code>/<ACode>?t HTTP/1.1" and
// a blank line, as UTF-8.
std::optional<platform::Bytes> liveRequestLine(std::int32_t deviceID, std::int32_t channelPort, std::string_view code,
                                               std::string_view acode);

// TalkRequestLine: "GET /ChatA/<DeviceID>/<Code>/<ACode>?t HTTP/1.1" and a blank line.
std::optional<platform::Bytes> talkRequestLine(std::int32_t deviceID, std::string_view code, std::string_view acode);

// CloudPlaybackRequest: header (magic, total length, 0x30000008), the device id,
// the channel port's low byte, Code raw, the byte 25, begin and end
// "yyyyMMddHHmmss", then ACode with a 32-bit length. Nothing when a time is not
// 14 characters without a zero byte (the layout has no room for another length).
std::optional<platform::Bytes> cloudPlaybackRequest(std::int32_t deviceID, std::int32_t channelPort,
                                                    std::string_view code, std::string_view beginTime,
                                                    std::string_view endTime, std::string_view acode);
// Where a seek writes its begin time into a kept request: offset 17 for play
// types 1 and 4; for 2 and 5 the begin time's place in the cloud layout, found
// from the request itself (18 + the length of its Code), so a Code of any length
// has its own begin time patched and never its Code or end time; nothing for the
// others, or for a cloud request whose layout does not hold.
std::optional<std::size_t> seekTimeOffset(DevicePlayType type, std::span<const std::uint8_t> request);
// Writes the 14 characters there; false (the request unchanged) when the type
// has no such place, the text is not 14 characters or the request is too short.
bool patchSeekTime(platform::Bytes& request, DevicePlayType type, std::string_view time);

// PtzUrl: "http://<host>:<port>/PTZ/<DeviceID>/<ChannelPort>/<command>/<Code>/<ACode>?t".
std::optional<std::string> ptzUrl(std::string_view host, std::uint16_t port, std::int32_t deviceID,
                                  std::int32_t channelPort, int command, std::string_view code, std::string_view acode);
// The reply is ignored: the request is sent with a time-out of 10 s.
inline constexpr double kPtzTimeout = 10;

// The "Check" probe of a channel: "http://<ServerIP>:<ServerPort>/Check/<ID>/<ChannelPort>/<Code>/<ACode>?t".
std::optional<std::string> checkUrl(std::string_view host, std::uint16_t port, std::int32_t deviceID,
                                    std::int32_t channelPort, std::string_view code, std::string_view acode);
// The "Count" probe of a channel's alarms above MaxAlarmID:
// "http://<ASIP>:<ASPort>/Count/<ID>/<ChannelPort>/<MaxAlarmID>/<Code>/<ACode>?t".
std::optional<std::string> countUrl(std::string_view host, std::uint16_t port, std::int32_t deviceID,
                                    std::int32_t channelPort, std::int64_t maxAlarmID, std::string_view code,
                                    std::string_view acode);
inline constexpr double kProbeTimeout = 5;

// Whether a value may go into a request line or URL (no CR, no LF).
bool isSafeRequestValue(std::string_view value);

}  // namespace devices
