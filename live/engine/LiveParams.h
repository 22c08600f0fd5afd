#pragma once
// What one broadcast's servers and ids are, handed from the broadcast pages to
// the engine and from the engine's own lookups to its socket clients. Plain
// values: readers copy them and never change them.
//
// Every value from a server reply is checked here, once: a port outside 1 to
// 65535 is refused rather than cut to 16 bits (70000 would otherwise become
// 4464, some other server's port), and a broadcast or recording id must fit the
// 32 bits it travels in on the media sockets (and not be 0, which names none).

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class Value;
}

namespace live::engine {

struct ServerAddress {
    std::string host;
    std::uint16_t port = 0;
    std::string token;  // what the server expects in its login packets

    // A host and a port a socket can be asked to connect to.
    bool isUsable() const { return !host.empty() && port != 0; }

    // From a reply's `Server` dictionary {Host, Port, Token}: nothing when Host is
    // missing or empty or Port is not a number from 1 to 65535. A missing Token
    // is the empty text.
    static std::optional<ServerAddress> fromServerRecord(const platform::Value& server);
    // A port value as a server sends it (number or decimal text): 1 to 65535,
    // else nothing.
    static std::optional<std::uint16_t> portFromValue(const platform::Value& port);
};

// Ids travel on the sockets as 32-bit little-endian integers.
inline constexpr std::uint64_t kMaxMediaID = 0xFFFFFFFFull;
inline bool isValidMediaID(std::uint64_t id) { return id != 0 && id <= kMaxMediaID; }

// Ids from 101 to 200 name broadcasts whose scheduling server is their media
// server: no lookup is made for them.
inline constexpr std::uint64_t kDirectLiveIDFirst = 101;
inline constexpr std::uint64_t kDirectLiveIDLast = 200;
inline bool isDirectLiveID(std::uint64_t liveID) { return liveID >= kDirectLiveIDFirst && liveID <= kDirectLiveIDLast; }

// A running broadcast, for the push client and the live player.
struct LiveParams {
    ServerAddress schedulingServer;
    std::uint64_t netType = 0;  // passed on unchanged to the media-server lookup
    std::uint64_t liveID = 0;

    // A scheduling server to reach and an id that fits the sockets.
    bool isPlayable() const { return schedulingServer.isUsable() && isValidMediaID(liveID); }

    // The broadcast pages' reading of a scheduling-server reply ("GetSS": a
    // dictionary with `Server` and `NetType`) and the broadcast's `LiveID`.
    // Nothing when the server or the id would not be usable.
    static std::optional<LiveParams> fromSchedulingReply(const platform::Value& reply, std::uint64_t liveID);
};

// A recorded broadcast, for the replayer, which fills it from its own lookup.
struct RecordParams {
    ServerAddress replayServer;
    std::uint64_t netType = 0;  // carried, never read
    std::uint64_t videoID = 0;
};

}  // namespace live::engine
