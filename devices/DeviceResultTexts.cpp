/*
 * Maps device server result codes and socket errors to the texts the device screens show.
 * videoPlayerResultText and talkResultText switch on a reply's code and fall back to
 * commandErrorText, which embeds the code itself. disconnectCause sorts a net::Error by its domain
 * and code, and disconnectText turns some of those causes into overlay text. The functions keep no
 * state and share only the file-local string constants.
 */
#include "devices/DeviceResultTexts.h"

#include <cerrno>

namespace devices {

namespace {

constexpr const char* kNoRecordingText = "该时段没有录像.";
constexpr const char* kOfflineText = "当前设备不在线.请稍后再试.";
constexpr const char* kWrongPasswordText = "设备密码核对错误.请核实.";
constexpr const char* kShareExpiredText = "分享已过期";
constexpr const char* kLoginExpiredText = "登录已超时.请重新登录.";
constexpr const char* kOutsideOpenHoursText = "视频不在开放时段内.";
constexpr const char* kTooManyUsersText = "用户连接数已超过上限.";

// True for the three shared play types; only the video player's code 402 consults it.
bool isSharedType(DevicePlayType type) {
    return type == DevicePlayType::SharedLive || type == DevicePlayType::SharedDevicePlayback ||
           type == DevicePlayType::SharedCloudPlayback;
}

}  // namespace

// The fallback for any code without its own text: the decimal code sits in the parentheses, e.g.
// code 7 gives "(7)" between the fixed halves.
std::string commandErrorText(std::int64_t code) { return "命令出错(" + std::to_string(code) + ").请稍后再试."; }

std::string videoPlayerResultText(std::int64_t code, DevicePlayType type) {
    switch (code) {
        // Each of these four codes gives the same no-recording text.
        case 300:
        case 1400:
        case 1403:
        case 2401:
            return kNoRecordingText;
        case 400:
            return kOfflineText;
        case 401:
        case 1401:
            return kWrongPasswordText;
        // 402 depends on the play type, but 1402 is always the login time-out whatever the type.
        case 402:
            return isSharedType(type) ? kShareExpiredText : kLoginExpiredText;
        case 1402:
            return kLoginExpiredText;
        case 403:
            return kOutsideOpenHoursText;
        case 404:
            return kTooManyUsersText;
        default:
            return commandErrorText(code);
    }
}

// A narrower table than the video player's: only 400 to 404 have texts, and 402 is always the
// login time-out. Codes such as 300 or 1401 fall to commandErrorText.
std::string talkResultText(std::int64_t code) {
    switch (code) {
        case 400:
            return kOfflineText;
        case 401:
            return kWrongPasswordText;
        case 402:
            return kLoginExpiredText;
        case 403:
            return kOutsideOpenHoursText;
        case 404:
            return kTooManyUsersText;
        default:
            return commandErrorText(code);
    }
}

std::string videoFrameLengthText(std::int64_t length) {
    return "Read FrameHeader Error:Video FrameLength is too large.(" + std::to_string(length) + ")";
}

DeviceDisconnectCause disconnectCause(const net::ErrorRef& error) {
    // An absent error, or one that tests false, yields None.
    if (!error || !*error) return DeviceDisconnectCause::None;
    const net::Error& e = *error;
    // POSIX errors are judged by errno alone; any other POSIX code is Other, so a POSIX code that
    // shares its number with a socket constant below never matches that constant.
    if (e.domain == net::kPOSIXErrorDomain) {
        if (e.code == ECONNREFUSED) return DeviceDisconnectCause::Refused;
        if (e.code == EHOSTDOWN || e.code == EHOSTUNREACH) return DeviceDisconnectCause::HostDown;
        return DeviceDisconnectCause::Other;
    }
    // Outside the POSIX domain, only the socket's own constants are compared; the domain itself is
    // not checked.
    switch (e.code) {
        case net::TidalSocketConnectTimeoutError:
            return DeviceDisconnectCause::ConnectTimeout;
        case net::TidalSocketReadTimeoutError:
            return DeviceDisconnectCause::ReadTimeout;
        case net::TidalSocketClosedError:
            return DeviceDisconnectCause::ClosedByPeer;
        default:
            return DeviceDisconnectCause::Other;
    }
}

// ClosedByPeer, None and Other get no text here, which leaves the caller to choose what to show.
std::optional<std::string> disconnectText(DeviceDisconnectCause cause) {
    switch (cause) {
        case DeviceDisconnectCause::ConnectTimeout:
            return std::string("连接超时.请再试.");
        case DeviceDisconnectCause::ReadTimeout:
            return std::string("获取数据超时.请再试.");
        case DeviceDisconnectCause::Refused:
            return std::string("连接被拒绝.请再试.");
        case DeviceDisconnectCause::HostDown:
            return std::string("服务器不在线.请再试.");
        default:
            return std::nullopt;
    }
}

}  // namespace devices
