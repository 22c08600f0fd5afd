#pragma once
// What the binary servers (media, replay, device) share in acting out the
// scripts tests give them: picking the script for a request, the reply head a
// script bends, and its delay.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "testbed/LittleEndian.h"
#include "testbed/TcpServer.h"

namespace testbed {

// The first script that fits a request, in the order given; one of its times is
// spent (<= 0 times: it stays until cleared). The caller holds the lock that
// guards `scripts`.
template <class Script, class Fits>
std::optional<Script> takeFittingScript(std::deque<Script>& scripts, Fits&& fits) {
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        if (!fits(*it)) continue;
        Script s = *it;
        if (it->times > 0 && --it->times == 0) scripts.erase(it);
        return s;
    }
    return std::nullopt;
}

// A reply's head {magic, length, command, result}, each field as the script
// sets it where it does.
template <class Script>
std::string scriptedReplyHead(const std::optional<Script>& s, std::uint32_t magic, std::uint32_t length,
                              std::uint32_t command, std::int32_t result) {
    std::string out;
    le::put32(out, s && s->magic ? *s->magic : magic);
    le::put32(out, s && s->length ? *s->length : length);
    le::put32(out, s && s->command ? *s->command : command);
    le::put32(out, std::uint32_t(result));
    return out;
}

// Waits out a script's delay before its reply (what the client sends meanwhile
// goes to onData); false when the client leaves or the server stops.
template <class Script>
bool sitOutDelay(const TcpServer& tcp, int fd, const std::optional<Script>& s,
                 const std::function<void(std::string_view)>& onData = nullptr) {
    if (!s || s->delaySeconds <= 0) return true;
    return tcp.waitUntil(fd,
                         SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                  std::chrono::duration<double>(s->delaySeconds)),
                         onData);
}

}  // namespace testbed
