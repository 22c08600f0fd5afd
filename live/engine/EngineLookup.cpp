/*
 * Runs at most one HTTP lookup at a time and turns its JSON reply into a Result. start cancels any
 * earlier lookup, makes a fresh shared token that the completion closure also holds, and sends the
 * request. The completion acts only while that token is still true, clears token_ so isRunning
 * turns false, and hands the caller the Result. cancel sets the shared token to false, so a reply
 * already queued does nothing.
 */
#include "live/engine/EngineLookup.h"

#include "core/NSDictionaryHelper.h"
#include "platform/http/Http.h"

namespace live::engine {

// The completion captures `this`, so a reply that arrives after destruction must find its token
// already false.
EngineLookup::~EngineLookup() { cancel(); }

std::optional<ServerAddress> EngineLookup::Result::server() const {
    // Only a Success reply has a server, and fromServerRecord decides whether its "Server" entry
    // is usable.
    if (kind != Kind::Success) return std::nullopt;
    return ServerAddress::fromServerRecord(reply.get("Server"));
}

void EngineLookup::cancel() {
    // A null token means no lookup is in flight.
    if (!token_) return;
    *token_ = false;
    token_.reset();
    // The completion may already be on its way to the main queue; the token
    // keeps it from acting.
    platform::http::cancel(requestID_);
}

void EngineLookup::start(const std::string& url, Completion completion) {
    // The earlier lookup's closure keeps the old token, which cancel sets to false.
    cancel();
    auto token = std::make_shared<bool>(true);
    token_ = token;
    platform::http::Request r;
    r.url = platform::http::finishUrl(url);
    r.timeout = kTimeout;
    r.completion = [this, token, completion = std::move(completion)](const platform::http::Response& response) {
        if (!*token) return;
        token_.reset();
        // Stays RequestFailed with code 0 when the response is not ok, the body is not JSON or the
        // reply is not a dictionary.
        Result result;
        if (response.ok()) {
            platform::Error error;
            platform::Value reply = platform::http::parseJsonBody(response.body, &error);
            if (!error && reply.isDictionary()) {
                result.code = app::longLongForKey(reply, "ResultCode");
                // For example, ResultCode 200 gives Success and 10000 gives Failure with code
                // 10000.
                result.kind = result.code == kSuccess ? Result::Kind::Success : Result::Kind::Failure;
                result.reply = reply;
            }
        }
        completion(result);
    };
    requestID_ = platform::http::send(std::move(r));
}

std::string EngineLookup::getMSUrl(const LiveParams& params, bool device) {
    const ServerAddress& s = params.schedulingServer;
    // An IPv6 literal needs its brackets in a URL.
    const std::string host =
        s.host.find(':') != std::string::npos && s.host.front() != '[' ? "[" + s.host + "]" : s.host;
    const std::string base = "http://" + host + ":" + std::to_string(s.port);
    return platform::http::makeUrl(
        base, device ? "LiveApi/Device/GetMS" : "LiveApi/Client/GetMS",
        {{"LiveID", std::to_string(params.liveID)}, {"Token", s.token}, {"NetType", std::to_string(params.netType)}});
}

}  // namespace live::engine
