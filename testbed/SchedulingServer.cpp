/*
 * Serves the scheduling HTTP endpoints on loopback. Every GET goes through Impl::handle, which
 * maps the path to one of the two known endpoints (anything else gets a 404), logs the request,
 * and answers with either a scripted result or a lookup of the broadcast named by LiveID. A
 * successful lookup returns the media server's host and port and a token derived from the id.
 * Scripts queue per lower-case endpoint or under "*", and can delay, drop, replace the body or
 * override the status; a delay ends early with a 503 once stop() runs. The mutex m guards the
 * scripts, the log, the media server settings and the stopping flag.
 */
#include "testbed/SchedulingServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/foundation/Json.h"
#include "testbed/LoopbackServer.h"

namespace testbed {

using platform::Value;

namespace {

// Cap on the request log; once it is exceeded the oldest entries are dropped first.
constexpr std::size_t kMaxLogged = 1000;
// Query fields after this many are ignored.
constexpr std::size_t kMaxFields = 100;
constexpr int kBadParameter = 400, kWrongToken = 403, kNoBroadcast = 404;
// Paths match these case-insensitively after a leading slash, and endpointForPath returns the
// spelling given here.
const char* const kEndpoints[] = {"LiveApi/Device/GetMS", "LiveApi/Client/GetMS"};

// Lowers ASCII letters only; any other byte, UTF-8 included, passes through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Splits on '&' and skips empty items; an item without '=' gets an empty value, and both halves
// are URL-decoded with '+' as space. For example, "a=1&&b" gives (a,"1") and (b,"").
FieldList parseQuery(std::string_view text) {
    FieldList out;
    std::size_t pos = 0;
    while (pos < text.size() && out.size() < kMaxFields) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) amp = text.size();
        const std::string_view item = text.substr(pos, amp - pos);
        if (!item.empty()) {
            const auto eq = item.find('=');
            out.emplace_back(
                httplib::detail::decode_url(std::string(item.substr(0, eq)), true),
                httplib::detail::decode_url(
                    eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1)), true));
        }
        // After the last item pos runs one past the end, which ends the loop.
        pos = amp + 1;
    }
    return out;
}

// A decimal id of up to 18 digits; nullopt for anything else.
std::optional<std::int64_t> parseId(std::string_view s) {
    // Eighteen digits keep v*10 inside int64, since 999999999999999999 is below 9.22e18. Signs are
    // rejected and leading zeros are kept, so "007" gives 7.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

struct SchedulingServer::Impl {
    Options options;
    LoopbackServer http;
    bool running = false;

    mutable std::mutex m;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, std::deque<Script>> scripts;  // lower-case endpoint
    std::deque<ReceivedRequest> log;
    // Separate from m, so printing a line never waits on the state lock.
    std::mutex logLine;

    explicit Impl(Options o) : options(std::move(o)) {
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    }

    void say(const std::string& line) {
        if (!options.log) return;
        std::lock_guard lock(logLine);
        std::fprintf(stderr, "testbed: scheduling %s\n", line.c_str());
    }

    std::optional<Script> takeScript(const std::string& endpoint) {
        std::lock_guard lock(m);
        // The endpoint's own queue is tried before the "*" queue.
        for (const std::string& key : {lower(endpoint), std::string("*")}) {
            auto it = scripts.find(key);
            if (it == scripts.end() || it->second.empty()) continue;
            Script s = it->second.front();
            // A script with times <= 0 is never popped and applies until cleared; the returned
            // copy holds the count from before the decrement.
            if (s.times > 0 && --it->second.front().times == 0) it->second.pop_front();
            return s;
        }
        return std::nullopt;
    }

    // Checks run in order: an unparsable id gives 400, a missing or stopped broadcast gives 404,
    // and a token mismatch gives 403. liveIdOut is written only on success.
    Value lookup(const ReceivedRequest& r, std::int64_t* liveIdOut) {
        const auto id = parseId(r.field("LiveID"));
        if (!id) return resultReply(kBadParameter, "参数错误");
        const auto b = options.broadcast ? options.broadcast(*id) : std::nullopt;
        if (!b || !b->running()) return resultReply(kNoBroadcast, "直播不存在或已结束");
        if (r.field("Token") != b->token) return resultReply(kWrongToken, "Token错误");
        *liveIdOut = *id;
        // setMediaServer may change the host and port while requests are being served.
        std::lock_guard lock(m);
        Value v = resultReply(200);
        v.set("Server", Value::dictionary({{"Host", Value(options.mediaHost)},
                                           {"Port", Value(options.mediaPort)},
                                           {"Token", Value(mediaToken(*id))}}));
        return v;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.endpoint = SchedulingServer::endpointForPath(req.path);
        const auto q = req.target.find('?');
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        r.queryFields = parseQuery(r.query);
        if (r.endpoint.empty()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            say("GET " + req.path.substr(0, 120) + " -> 404");
            return;
        }
        auto script = takeScript(r.endpoint);
        std::int64_t liveId = 0;
        // A scripted resultCode skips the lookup entirely, so liveId stays 0 and onLookup is not
        // called.
        Value answer = script && script->resultCode
                           ? resultReply(*script->resultCode, script->message.value_or(std::string()))
                           : lookup(r, &liveId);
        // The logged code is the decided answer, recorded before any delay, drop or body override.
        r.resultCode = int(answer.get("ResultCode").int64Value());
        {
            std::lock_guard lock(m);
            log.push_back(r);
            while (log.size() > kMaxLogged) log.pop_front();
        }
        if (liveId && options.onLookup) options.onLookup(liveId);
        if (script && script->delaySeconds > 0) {
            std::unique_lock lock(m);
            // The predicate makes this return true once stopping is set, so stop() cuts the delay
            // short and the handler answers 503 with no body.
            if (wake.wait_for(lock, std::chrono::duration<double>(script->delaySeconds), [&] { return stopping; })) {
                res.status = 503;
                return;
            }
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
        // Applied after the content is set, so it also overrides the status of dropped or
        // scripted-body replies.
        if (script && script->httpStatus) res.status = *script->httpStatus;
        say("GET " + r.endpoint + " " + r.field("LiveID") + " -> " + outcome);
    }
};

SchedulingServer::SchedulingServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SchedulingServer::~SchedulingServer() { stop(); }

// Calling start again while running just returns the bound port. Clearing stopping keeps delays
// from a previous stop from ending at once; a failed bind returns -1.
int SchedulingServer::start(int port) {
    auto& d = *impl_;
    if (d.running) return d.http.boundPort();
    {
        std::lock_guard lock(d.m);
        d.stopping = false;
    }
    if (d.http.bindLoopback(port) < 0) return -1;
    d.http.startServing();
    d.running = true;
    return d.http.boundPort();
}

void SchedulingServer::stop() {
    auto& d = *impl_;
    if (!d.running) return;
    {
        std::lock_guard lock(d.m);
        d.stopping = true;
    }
    // Wakes delayed handlers before the HTTP server shuts down.
    d.wake.notify_all();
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

// Collapses runs of '/' but does not drop a trailing one, so "//LiveApi//device/getms" maps to
// "LiveApi/Device/GetMS" while "/LiveApi/Device/GetMS/" matches nothing.
std::string SchedulingServer::endpointForPath(std::string_view path) {
    std::string p;
    for (char c : path)
        if (!(c == '/' && !p.empty() && p.back() == '/')) p.push_back(c);
    for (const char* e : kEndpoints)
        if (lower(p) == "/" + lower(e)) return e;
    return {};
}

// For example, id 42 gives "ms-42-media".
std::string SchedulingServer::mediaToken(std::int64_t liveId) { return "ms-" + std::to_string(liveId) + "-media"; }

}  // namespace testbed
