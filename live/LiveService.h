#pragma once
// Fetches the scheduling server of the teacher's own broadcast (device GetSS)
// and hands it back as the LiveParams the push screen starts with. Its state:
// 0 idle, 1 requesting, 2 done, 3 failed; changes are reported before results.
//
// The delegate is held weakly (an owner that holds the service must not be
// kept alive by it). A sign-out reply puts the service back to idle, so it
// stays usable for the next account.

#include <cstdint>
#include <memory>
#include <string>

#include "live/engine/LiveParams.h"
#include "platform/foundation/Value.h"

namespace live {

class LiveService;

class LiveServiceDelegate {
public:
    virtual ~LiveServiceDelegate() = default;
    virtual void liveServiceGetSSStateDidChange(LiveService& service, std::uint64_t state, std::uint64_t fromState) {}
    virtual void liveServiceErrorCode(LiveService& service, std::uint64_t code, const std::string& message) {}
    virtual void liveServiceFinished(LiveService& service, const engine::LiveParams& params) {}
};

class LiveService : public std::enable_shared_from_this<LiveService> {
public:
    enum State : std::uint64_t { kIdle = 0, kRequesting = 1, kDone = 2, kFailed = 3 };

    static std::shared_ptr<LiveService> create() { return std::make_shared<LiveService>(); }

    // Starts a request unless one is under way; false when nothing was sent.
    bool getDeviceLiveAPI(const platform::Value& record);

    std::uint64_t liveServiceGetSSState() const { return state_; }
    void setLiveServiceGetSSState(std::uint64_t state);
    void errorNotifyWithErrorCode(std::uint64_t code, const std::string& message);
    void finishedNotifyWithServer(const engine::LiveParams& params);

    std::shared_ptr<LiveServiceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LiveServiceDelegate> d) { delegate_ = std::move(d); }

private:
    std::uint64_t state_ = kIdle;
    std::weak_ptr<LiveServiceDelegate> delegate_;
};

}  // namespace live
