#pragma once
// What the device screens show for a device server's result codes, for stream
// and connection failures, and for the ways a play's connection ends.

#include <cstdint>
#include <optional>
#include <string>

#include "devices/DeviceProtocol.h"
#include "net/Error.h"

namespace devices {

// The video player's text for a refused reply (and for a wrong header, whose code
// is the player's own). 402 reads as an expired share for the shared types 3 to 5.
std::string videoPlayerResultText(std::int64_t code, DevicePlayType type);
// The talk client's text for a refused talk reply.
std::string talkResultText(std::int64_t code);

// "命令出错(%d).请稍后再试." with the code.
std::string commandErrorText(std::int64_t code);

inline constexpr const char* kResolutionErrorText = "Acquisition resolution of the videos error.";
inline constexpr const char* kUnknownFrameTypeText = "Read FrameHeader Error:Unknow FrameType.";
inline constexpr const char* kAudioFrameLengthText = "Read FrameHeader Error:Audio FrameLength error.";
// "Read FrameHeader Error:Video FrameLength is too large.(%d)" with the length.
std::string videoFrameLengthText(std::int64_t length);

// The connect call failed at once (600): the overlay text and the delegate's.
inline constexpr const char* kConnectFailedText = "连接服务器失败.请稍后再试.";
inline constexpr const char* kConnectFailedMessage = "连接服务器失败";
// The peer closed a connection that stood (601), and the playback types' close.
inline constexpr const char* kDisconnectedText = "连接断开.请再试.";
inline constexpr const char* kNetworkBrokenMessage = "网络中断";
// A channel whose service has ended is not played.
inline constexpr const char* kDeviceExpiredText = "设备已经到期,请续费.";

// How a play's connection ended, judged from the socket's error.
enum class DeviceDisconnectCause {
    None,            // a close the app asked for (no error)
    ConnectTimeout,  // the socket's code 3
    ReadTimeout,     // the socket's code 4
    Refused,         // ECONNREFUSED
    HostDown,        // EHOSTDOWN or EHOSTUNREACH
    ClosedByPeer,    // the socket's code 7
    Other,
};
// System errors are told by their errno constants, the socket's own by its codes.
DeviceDisconnectCause disconnectCause(const net::ErrorRef& error);
// The overlay text of a cause, where one is shown without further judgement
// (the time-outs, refused, host down); nothing for the others.
std::optional<std::string> disconnectText(DeviceDisconnectCause cause);

}  // namespace devices
