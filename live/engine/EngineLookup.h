#pragma once
// The engine's server lookups (the media server of a broadcast, the replay
// server of a recording): one HTTP GET with a 5 s time-out whose JSON reply is
// read into changeable containers. A `ResultCode` other than 200 is a failure of
// the caller's own, 10000 included (it does not sign anyone out here); a request
// that fails, or a reply that is not a JSON dictionary, is a failed request.
//
// The completion runs on the main queue, once, unless the lookup is cancelled
// first (or destroyed): a player that stops never hears a late reply. Nothing
// here logs the URL, which may carry credentials.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "live/engine/LiveParams.h"
#include "platform/foundation/Value.h"

namespace live::engine {

class EngineLookup {
public:
    static constexpr double kTimeout = 5;
    static constexpr std::int64_t kSuccess = 200;

    struct Result {
        enum class Kind { Success, Failure, RequestFailed };
        Kind kind = Kind::RequestFailed;
        std::int64_t code = 0;  // the reply's ResultCode (Success, Failure)
        platform::Value reply;  // the reply dictionary (Success, Failure)

        // The "Server" of a successful reply, when a socket can reach it.
        std::optional<ServerAddress> server() const;
    };
    using Completion = std::function<void(const Result&)>;

    EngineLookup() = default;
    ~EngineLookup();
    EngineLookup(const EngineLookup&) = delete;
    EngineLookup& operator=(const EngineLookup&) = delete;

    // Cancels a lookup still running and starts this one.
    void start(const std::string& url, Completion completion);
    void cancel();
    bool isRunning() const { return token_ != nullptr; }

    // "http://host:port/LiveApi/Client/GetMS" (viewers) or ".../Device/GetMS"
    // (the push side) with LiveID, Token and NetType, each escaped as a query
    // component.
    static std::string getMSUrl(const LiveParams& params, bool device);

private:
    std::shared_ptr<bool> token_;  // set to false when cancelled
    std::uint64_t requestID_ = 0;
};

}  // namespace live::engine
