#include "testbed/LiveLookups.h"

#include <string_view>

#include "testbed/AppServer.h"
#include "testbed/School.h"

namespace testbed {

using platform::Value;

namespace {

constexpr int kBadParameter = 400, kNoBroadcast = 404, kEnded = 300, kNoRecording = 1007;

std::optional<std::int64_t> parseId(std::string_view s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

Value server(const std::string& host, int port, const std::string& token) {
    return Value::dictionary({{"Host", Value(host)}, {"Port", Value(port)}, {"Token", Value(token)}});
}

}  // namespace

Value scheduleLookup(const ReceivedRequest& r, School& school, const LiveServers& servers, std::int64_t* liveId) {
    const auto id = parseId(r.field("LiveID"));
    if (!id) return resultReply(kBadParameter, "参数错误");
    const auto b = school.broadcast(*id);
    if (!b) return resultReply(kNoBroadcast, "直播不存在");
    if (!b->running()) return resultReply(kEnded, "直播已结束");
    *liveId = *id;
    Value v = resultReply(200);
    v.set("Server", server(servers.host, skipsScheduling(*id) ? servers.media : servers.scheduling, b->token));
    v.set("NetType", Value(b->netType));
    return v;
}

Value replayLookup(const ReceivedRequest& r, School& school, const LiveServers& servers, std::int64_t* videoId) {
    const auto id = parseId(r.field("VideoID"));
    if (!id) return resultReply(kBadParameter, "参数错误");
    const auto b = school.broadcast(*id);
    if (!b || !b->recorded()) return resultReply(kNoRecording, "该直播未生成录像");
    *videoId = *id;
    Value v = resultReply(200);
    v.set("Server", server(servers.host, servers.replay, b->replayToken));
    return v;
}

}  // namespace testbed
