#include "testbed/LiveLookups.h"

#include <string_view>

#include "testbed/AppServer.h"
#include "testbed/HttpRequests.h"
#include "testbed/School.h"

namespace testbed {

using platform::Value;

namespace {

constexpr int kBadParameter = 400, kNoBroadcast = 404, kEnded = 300, kNoRecording = 1007;

}  // namespace

Value serverEntry(const std::string& host, int port, const std::string& token) {
    return Value::dictionary({{"Host", Value(host)}, {"Port", Value(port)}, {"Token", Value(token)}});
}

Value scheduleLookup(const ReceivedRequest& r, School& school, const LiveServers& servers, std::int64_t* liveId) {
    const auto id = decimalId(r.field("LiveID"));
    if (!id) return resultReply(kBadParameter, "参数错误");
    const auto b = school.broadcast(*id);
    if (!b) return resultReply(kNoBroadcast, "直播不存在");
    if (!b->running()) return resultReply(kEnded, "直播已结束");
    *liveId = *id;
    Value v = resultReply(200);
    v.set("Server", serverEntry(servers.host, skipsScheduling(*id) ? servers.media : servers.scheduling, b->token));
    v.set("NetType", Value(b->netType));
    return v;
}

Value replayLookup(const ReceivedRequest& r, School& school, const LiveServers& servers, std::int64_t* videoId) {
    const auto id = decimalId(r.field("VideoID"));
    if (!id) return resultReply(kBadParameter, "参数错误");
    const auto b = school.broadcast(*id);
    if (!b || !b->recorded()) return resultReply(kNoRecording, "该直播未生成录像");
    *videoId = *id;
    Value v = resultReply(200);
    v.set("Server", serverEntry(servers.host, servers.replay, b->replayToken));
    return v;
}

}  // namespace testbed
