/*
 * Turns server reply values into checked server addresses and broadcast parameters, giving nothing
 * where a host, port or id would be unusable.
 */
#include "live/engine/LiveParams.h"

#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Value.h"

namespace live::engine {

std::optional<std::uint16_t> ServerAddress::portFromValue(const platform::Value& port) {
    // The record getters read numbers and decimal texts alike.
    const long long n = app::longLongForKey(platform::Value::dictionary({{"Port", port}}), "Port");
    // Refuses 0 and anything above 16 bits rather than truncating.
    if (n < 1 || n > 65535) return std::nullopt;
    return std::uint16_t(n);
}

std::optional<ServerAddress> ServerAddress::fromServerRecord(const platform::Value& server) {
    if (!server.isDictionary()) return std::nullopt;
    ServerAddress a;
    a.host = app::stringForKey(server, "Host");
    a.token = app::stringForKey(server, "Token");
    const auto port = portFromValue(server.get("Port"));
    // The token may be empty, but the host and port may not.
    if (a.host.empty() || !port) return std::nullopt;
    a.port = *port;
    return a;
}

std::optional<LiveParams> LiveParams::fromSchedulingReply(const platform::Value& reply, std::uint64_t liveID) {
    // The id is checked before the reply is read, so an id of 0 or one above 32 bits gives
    // nothing, whatever the reply holds.
    if (!isValidMediaID(liveID)) return std::nullopt;
    auto server = ServerAddress::fromServerRecord(app::dictionaryForKey(reply, "Server"));
    if (!server) return std::nullopt;
    LiveParams p;
    p.schedulingServer = std::move(*server);
    p.netType = app::unsignedLongLongForKey(reply, "NetType");
    p.liveID = liveID;
    return p;
}

}  // namespace live::engine
