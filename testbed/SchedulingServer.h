#pragma once
// The broadcasts' scheduling server on loopback (HTTP): the media-server lookups
//   GET /LiveApi/Device/GetMS?LiveID=&Token=&NetType=   (a pusher's)
//   GET /LiveApi/Client/GetMS?LiveID=&Token=&NetType=   (a viewer's)
// answered {"ResultCode": 200, "Server": {"Host", "Port", "Token"}} for a running
// broadcast whose scheduling token is given, else a code with a "Message". The
// token handed out here is the media server's own and no login accepts it: the
// logins carry the scheduling token. Scripts and the request log work as the
// application server's do (AppServer.h), by the endpoint names above.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/AppServer.h"
#include "testbed/Broadcast.h"

namespace testbed {

class SchedulingServer {
public:
    struct Options {
        std::function<std::optional<Broadcast>(std::int64_t liveId)> broadcast;
        std::string mediaHost = "127.0.0.1";
        int mediaPort = 0;
        // Told of every lookup answered 200 (to start a broadcast's media early).
        std::function<void(std::int64_t liveId)> onLookup;
        bool log = false;
    };

    explicit SchedulingServer(Options options);
    ~SchedulingServer();
    SchedulingServer(const SchedulingServer&) = delete;
    SchedulingServer& operator=(const SchedulingServer&) = delete;

    int start(int port = 0);
    void stop();
    int port() const;
    void setMediaServer(std::string host, int port);

    // "LiveApi/Client/GetMS" or "LiveApi/Device/GetMS" (any case), or "*".
    void script(std::string_view endpoint, Script s);
    void clearScripts();
    std::vector<ReceivedRequest> requests() const;
    void clearRequests();

    // The endpoint a path names ("" for none): the two above, any case.
    static std::string endpointForPath(std::string_view path);
    // The token the lookups hand out for a broadcast's media server.
    static std::string mediaToken(std::int64_t liveId);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
