#pragma once
// The texts the engine's players show and report, and the codes that go with
// them. The punctuation differs from text to text (full-width and plain commas):
// each text is shown and reported exactly as written here.

#include <cstdint>
#include <string>

#include "net/Error.h"

namespace live::engine {

enum class LoginReplyCheck;

// A reply that does not begin with the packet magic.
inline constexpr const char* kBadHeaderText = "命令头错误";
// A reply whose length field is above 1024.
inline constexpr const char* kBadLengthText = "命令长度异常";
// A reply with a command that does not answer the login.
inline constexpr const char* kBadCommandText = "命令错误";
// Which of the three above a login reply that is no answer to the login
// (BadMagic, BadLength, BadCommand) shows.
const char* unreadableLoginReplyText(LoginReplyCheck check);
// A frame header of a type the stream does not carry.
inline constexpr const char* kBadFrameTypeText = "帧类型错误";
// What the replay overlay keeps on screen for a broadcast without a recording.
inline constexpr const char* kNoRecordingText = "该直播未生成录像,无法播放";

// A lookup whose request failed (transport, time-out, unreadable reply).
inline constexpr std::int64_t kLookupRequestFailedCode = 10001;
// The replay lookup's code for a broadcast that was not recorded.
inline constexpr std::int64_t kNoRecordingCode = 1007;

// "直播暂停中，请稍后再试[code]": the live lookup's failures and a refused login.
std::string livePausedText(std::int64_t code);
// "播放停止,请重新播放[code]": the live player's lost connection.
std::string livePlayStoppedText(std::int64_t code);
// "获取播放地址失败，请稍后再试[code]": the replay lookup's failures.
std::string replayLookupFailedText(std::int64_t code);
// "请求失败，请稍后再试[code]": a replay login refused with that result.
std::string replayRefusedText(std::int64_t code);
// "请求失败,请重新播放[code]": the replayer's lost connection.
std::string replayStoppedText(std::int64_t code);

// The code a socket failure is reported with: the socket's own codes 1 to 7
// become 20001 to 20007, a refused connection 20008, a host that is down or
// unreachable 20009, anything else 20000. System errors are told apart by
// their names, never by the numbers another system gives them.
inline constexpr std::int64_t kDisconnectOther = 20000;
inline constexpr std::int64_t kDisconnectRefused = 20008;
inline constexpr std::int64_t kDisconnectHostDown = 20009;
std::int64_t disconnectCode(const net::Error& error);

}  // namespace live::engine
