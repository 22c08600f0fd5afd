#include "testbed/SchedulingServer.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/foundation/Json.h"
#include "testbed/HttpRequests.h"
#include "testbed/LiveLookups.h"
#include "testbed/LogLine.h"
#include "testbed/LoopbackServer.h"

namespace testbed {

using platform::Value;

namespace {

constexpr std::size_t kMaxLogged = 1000;
constexpr std::size_t kMaxFields = 100;
constexpr int kBadParameter = 400, kWrongToken = 403, kNoBroadcast = 404;
const char* const kEndpoints[] = {"LiveApi/Device/GetMS", "LiveApi/Client/GetMS"};

}  // namespace

struct SchedulingServer::Impl {
    Options options;
    LoopbackServer http;
    bool running = false;

    mutable std::mutex m;
    EndpointScripts scripts;
    std::deque<ReceivedRequest> log;

    explicit Impl(Options o) : options(std::move(o)) {
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    }

    void say(const std::string& line) {
        if (options.log) logLine("scheduling " + line);
    }

    std::optional<Script> takeScript(const std::string& endpoint) {
        std::lock_guard lock(m);
        return takeEndpointScript(scripts, endpoint);
    }

    Value lookup(const ReceivedRequest& r, std::int64_t* liveIdOut) {
        const auto id = decimalId(r.field("LiveID"));
        if (!id) return resultReply(kBadParameter, "参数错误");
        const auto b = options.broadcast ? options.broadcast(*id) : std::nullopt;
        if (!b || !b->running()) return resultReply(kNoBroadcast, "直播不存在或已结束");
        if (r.field("Token") != b->token) return resultReply(kWrongToken, "Token错误");
        *liveIdOut = *id;
        std::lock_guard lock(m);
        Value v = resultReply(200);
        v.set("Server", serverEntry(options.mediaHost, options.mediaPort, mediaToken(*id)));
        return v;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.endpoint = SchedulingServer::endpointForPath(req.path);
        const auto q = req.target.find('?');
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        r.queryFields = parseFields(r.query, kMaxFields);
        if (r.endpoint.empty()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            say("GET " + req.path.substr(0, 120) + " -> 404");
            return;
        }
        auto script = takeScript(r.endpoint);
        std::int64_t liveId = 0;
        Value answer = script && script->resultCode
                           ? resultReply(*script->resultCode, script->message.value_or(std::string()))
                           : lookup(r, &liveId);
        r.resultCode = int(answer.get("ResultCode").int64Value());
        {
            std::lock_guard lock(m);
            log.push_back(r);
            while (log.size() > kMaxLogged) log.pop_front();
        }
        if (liveId && options.onLookup) options.onLookup(liveId);
        if (script && script->delaySeconds > 0 && !http.sleepFor(script->delaySeconds)) {
            res.status = 503;
            return;
        }
        std::string outcome = "ResultCode " + std::to_string(r.resultCode);
        if (script && script->drop) {
            // Headers go out, then the connection closes before the body.
            res.set_content_provider(64, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            outcome = "dropped";
        } else if (script && script->body) {
            res.set_content(*script->body, script->contentType.value_or("text/html").c_str());
            outcome = "scripted body";
        } else {
            res.set_content(platform::json::serialize(answer), script && script->contentType
                                                                   ? script->contentType->c_str()
                                                                   : "application/json; charset=utf-8");
        }
        if (script && script->httpStatus) res.status = *script->httpStatus;
        say("GET " + r.endpoint + " " + r.field("LiveID") + " -> " + outcome);
    }
};

SchedulingServer::SchedulingServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SchedulingServer::~SchedulingServer() { stop(); }

int SchedulingServer::start(int port) {
    auto& d = *impl_;
    if (d.running) return d.http.boundPort();
    if (d.http.bindLoopback(port) < 0) return -1;
    d.http.startServing();
    d.running = true;
    return d.http.boundPort();
}

void SchedulingServer::stop() {
    auto& d = *impl_;
    if (!d.running) return;
    d.http.shutdown();
    d.running = false;
}

int SchedulingServer::port() const { return impl_->running ? impl_->http.boundPort() : -1; }

void SchedulingServer::setMediaServer(std::string host, int port) {
    std::lock_guard lock(impl_->m);
    impl_->options.mediaHost = std::move(host);
    impl_->options.mediaPort = port;
}

void SchedulingServer::script(std::string_view endpoint, Script s) {
    std::lock_guard lock(impl_->m);
    impl_->scripts[lower(endpoint)].push_back(std::move(s));
}

void SchedulingServer::clearScripts() {
    std::lock_guard lock(impl_->m);
    impl_->scripts.clear();
}

std::vector<ReceivedRequest> SchedulingServer::requests() const {
    std::lock_guard lock(impl_->m);
    return {impl_->log.begin(), impl_->log.end()};
}

void SchedulingServer::clearRequests() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
}

std::string SchedulingServer::endpointForPath(std::string_view path) {
    std::string p;
    for (char c : path)
        if (!(c == '/' && !p.empty() && p.back() == '/')) p.push_back(c);
    for (const char* e : kEndpoints)
        if (lower(p) == "/" + lower(e)) return e;
    return {};
}

std::string SchedulingServer::mediaToken(std::int64_t liveId) { return "ms-" + std::to_string(liveId) + "-media"; }

}  // namespace testbed
