/*
 * Runs the device GetSS request for one broadcast and reports to a weakly held delegate: each
 * state change first, then an error message or the LiveParams built from the reply. The state gate
 * lets only one request run at a time. Every answer ends in idle, done or failed, so a later call
 * can start another.
 */
#include "live/LiveService.h"

#include "core/ServerReply.h"
#include "live/LiveRecord.h"
#include "live/LiveRequests.h"

namespace live {

using platform::Value;

void LiveService::setLiveServiceGetSSState(std::uint64_t state) {
    // Setting the current state again notifies nothing; the delegate gets the new and old states,
    // e.g. 1 and 0 when a request starts.
    if (state == state_) return;
    const std::uint64_t old = state_;
    state_ = state;
    if (auto d = delegate()) d->liveServiceGetSSStateDidChange(*this, state, old);
}

void LiveService::errorNotifyWithErrorCode(std::uint64_t code, const std::string& message) {
    if (auto d = delegate()) d->liveServiceErrorCode(*this, code, message);
}

void LiveService::finishedNotifyWithServer(const engine::LiveParams& params) {
    if (auto d = delegate()) d->liveServiceFinished(*this, params);
}

bool LiveService::getDeviceLiveAPI(const Value& record) {
    // Only a running request blocks; after done or failed a new call starts at once.
    if (state_ == kRequesting) return false;
    setLiveServiceGetSSState(kRequesting);
    const std::uint64_t id = liveID(record);
    Value fields = Value::dictionary({{"DeviceType", Value(1)}, {"LiveID", Value(std::to_string(id))}});
    // The completion keeps the service alive until it has run.
    auto self = shared_from_this();
    liveGet(
        "LiveAPI/Device/GetSS", fields, kLiveRequestTimeout,
        [self, id](const Value& reply) {
            auto outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::SignedOut) {
                // A sign-out returns to idle with no error message and no result.
                self->setLiveServiceGetSSState(kIdle);
                return;
            }
            std::optional<engine::LiveParams> params;
            if (outcome.kind == app::ServerReply::Kind::Success)
                params = engine::LiveParams::fromSchedulingReply(reply, id);
            // A failure reply and a success that LiveParams cannot read both end here, with the
            // same message.
            if (!params) {
                self->setLiveServiceGetSSState(kFailed);
                self->errorNotifyWithErrorCode(0, "直播计划正在准备，请稍后再试");
                return;
            }
            // The state becomes done before the delegate receives the params.
            self->setLiveServiceGetSSState(kDone);
            self->finishedNotifyWithServer(*params);
        },
        [self](const app::RequestError&) {
            // A transport error has its own message; the code is 0 in both error paths.
            self->setLiveServiceGetSSState(kFailed);
            self->errorNotifyWithErrorCode(0, "直播尚未开始或系统异常");
        });
    return true;
}

}  // namespace live
