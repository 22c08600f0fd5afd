/*
 * Builds the players' texts with their code in square brackets, picks the text for an unreadable
 * login reply, and maps socket errors to the codes they are reported with.
 */
#include "live/engine/EngineMessages.h"

#include <cerrno>

#include "live/engine/MediaFrame.h"

namespace live::engine {

namespace {
// For example, code 1007 gives the text followed by "[1007]".
std::string bracketed(const char* text, std::int64_t code) { return text + ("[" + std::to_string(code) + "]"); }
}  // namespace

const char* unreadableLoginReplyText(LoginReplyCheck check) {
    if (check == LoginReplyCheck::BadMagic) return kBadHeaderText;
    if (check == LoginReplyCheck::BadLength) return kBadLengthText;
    // Any check other than BadMagic or BadLength, BadCommand included, gets the command text.
    return kBadCommandText;
}

std::string livePausedText(std::int64_t code) { return bracketed("直播暂停中，请稍后再试", code); }
std::string livePlayStoppedText(std::int64_t code) { return bracketed("播放停止,请重新播放", code); }
std::string replayLookupFailedText(std::int64_t code) { return bracketed("获取播放地址失败，请稍后再试", code); }
std::string replayRefusedText(std::int64_t code) { return bracketed("请求失败，请稍后再试", code); }
std::string replayStoppedText(std::int64_t code) { return bracketed("请求失败,请重新播放", code); }

std::int64_t disconnectCode(const net::Error& error) {
    // Only the socket's own domain, from BadConfig to Closed, is offset, so code 3 becomes 20003.
    if (error.domain == net::kTidalSocketErrorDomain && error.code >= net::TidalSocketBadConfigError &&
        error.code <= net::TidalSocketClosedError)
        return 20000 + error.code;
    // isPOSIX compares by errno name, so the numbers stay right on every system.
    if (net::isPOSIX(error, ECONNREFUSED)) return kDisconnectRefused;
    if (net::isPOSIX(error, EHOSTDOWN) || net::isPOSIX(error, EHOSTUNREACH)) return kDisconnectHostDown;
    return kDisconnectOther;
}

}  // namespace live::engine
