/*
 * Answers the broadcast server lookups from the school's broadcasts. scheduleLookup and
 * replayLookup each parse one id, check the broadcast's state and build a 200 reply whose "Server"
 * comes from serverEntry; they write the id out only on success. LiveLookupGroup picks one by
 * endpoint name, asks for sign-in only on the replay lookup and reports each written id to the
 * directory's lookup hook.
 */
#include "testbed/LiveLookups.h"

#include <string_view>

#include "testbed/AppServer.h"
#include "testbed/EndpointGroup.h"
#include "testbed/HttpRequests.h"
#include "testbed/School.h"
#include "testbed/ServerDirectory.h"

namespace testbed {

using platform::Value;

namespace {

constexpr int kBadParameter = 400, kNoBroadcast = 404, kEnded = 300, kNoRecording = 1007;

}  // namespace

Value serverEntry(const std::string& host, int port, const std::string& token) {
    return Value::dictionary({{"Host", Value(host)}, {"Port", Value(port)}, {"Token", Value(token)}});
}

// Checks run in order (unparsable id 400, unknown 404, not running 300), and `*liveId` is written
// only after all pass. LiveID 150 gets the media port, because skipsScheduling covers 101 to 200,
// while LiveID 250 gets the scheduling port; both carry the broadcast's token.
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

// An unknown id and a broadcast without a recording both answer 1007, so the reply cannot tell
// them apart. The replay port is paired with the recording's own token.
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

namespace {

class LiveLookupGroup : public EndpointGroup {
public:
    LiveLookupGroup(School& school, const ServerDirectory& servers) : school_(school), servers_(servers) {}

    std::string_view id() const override { return "lookups"; }
    bool ownPaths() const override { return true; }
    std::vector<std::string> names() const override {
        return {"LiveAPI/Device/GetSS", "LiveAPI/Client/GetSS", "ReplayApi/Client/GetRS"};
    }

    Value answer(std::string_view e, const EndpointCall& call) override {
        const bool replay = e == "ReplayApi/Client/GetRS";
        Value failure;
        // Only GetRS needs credentials; both GetSS lookups answer without a sign-in check.
        if (replay && !call.signedIn(failure)) return failure;
        // The server addresses and hook are read again on each call, so directory changes apply to
        // the next request.
        const LiveServers servers = servers_.live();
        const auto hook = servers_.lookupHook();
        std::int64_t id = 0;
        Value v = replay ? replayLookup(call.request, school_, servers, &id)
                         : scheduleLookup(call.request, school_, servers, &id);
        // `id` stays 0 on every failure, so the hook hears only lookups that succeeded.
        if (id && hook) hook(e, id);
        return v;
    }

private:
    School& school_;
    const ServerDirectory& servers_;
};

}  // namespace

std::unique_ptr<EndpointGroup> makeLiveLookupGroup(School& school, const ServerDirectory& servers) {
    return std::make_unique<LiveLookupGroup>(school, servers);
}

}  // namespace testbed
