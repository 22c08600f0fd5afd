#pragma once
// The application server's broadcast lookups, answered from the demo school:
//   GET /LiveAPI/Device/GetSS?DeviceType=1&LiveID=N   (the owner's push)
//   GET /LiveAPI/Client/GetSS?ClientType=1&LiveID=N   (a viewer's)
//     {"ResultCode": 200, "Server": {"Host", "Port", "Token"}, "NetType": n} for a
//     running broadcast: the scheduling server with the broadcast's token, or for
//     ids 101 to 200 (which skip the scheduling lookup) the media server itself;
//   GET /ReplayApi/Client/GetRS?ValidationUsername=&ValidationPassword=&VideoID=N&ClientType=1
//     {"ResultCode": 200, "Server": {...}} with the replay server and the
//     recording's token, or 1007 for a broadcast without a recording.
// The caller checks the credentials of GetRS.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace testbed {

class EndpointGroup;
class School;
class ServerDirectory;
struct LiveServers;
struct ReceivedRequest;

// `*liveId` is set when the answer is 200.
platform::Value scheduleLookup(const ReceivedRequest& r, School& school, const LiveServers& servers,
                               std::int64_t* liveId);
platform::Value replayLookup(const ReceivedRequest& r, School& school, const LiveServers& servers,
                             std::int64_t* videoId);

// The three lookups as a group ("lookups"): every answer 200 is told to the
// directory's lookup hook with its id.
std::unique_ptr<EndpointGroup> makeLiveLookupGroup(School& school, const ServerDirectory& servers);

// A lookup answer's "Server": {"Host", "Port", "Token"}.
platform::Value serverEntry(const std::string& host, int port, const std::string& token);

// Live ids the app watches on the media server directly.
inline bool skipsScheduling(std::int64_t liveId) { return liveId >= 101 && liveId <= 200; }

}  // namespace testbed
