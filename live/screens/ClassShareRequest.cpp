/*
 * Sends one share request for a record's LiveID and a list of classes, then reports the outcome on
 * a progress overlay. The shared sending_ flag is set before the request and cleared by whichever
 * callback runs, success or error. Both callbacks hold the overlay only weakly, so a closed page
 * gets no messages. On success the caller's pop runs after a delay, leaving the success text
 * visible for that time.
 */
#include "live/screens/ClassShareRequest.h"

#include "core/ServerReply.h"
#include "live/LiveMenu.h"
#include "live/LiveRecord.h"
#include "live/LiveRequests.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/ProgressHud.h"

namespace live {

using platform::Value;

bool ClassShareRequest::send(const Value& record, const Value& classList, const std::shared_ptr<::ui::ProgressHud>& hud,
                             std::function<void()> pop) {
    // While a request is in flight, a new send returns false and shows nothing.
    if (*sending_) return false;
    // An empty class list never reaches the server; the hint shows for kMessageShown seconds
    // instead.
    if (classList.count() == 0) {
        hud->showMsgThenHide("请选择要分享到的班级.", kMessageShown);
        return false;
    }
    *sending_ = true;
    hud->showIndeterminate();
    Value fields = credentialFields();
    fields.set("LiveID", Value(std::to_string(liveID(record))));
    fields.set("UserGroupIDs", Value(extractClassIDList(classList)));
    std::weak_ptr<::ui::ProgressHud> weakHud = hud;
    // The callbacks copy the shared_ptr to the flag, not this object, so the flag can be cleared
    // whether or not the ClassShareRequest still exists.
    auto sending = sending_;
    liveGet(
        "LiveApi/Client/Share", fields, kTimeout,
        [weakHud, sending, pop = std::move(pop)](const Value& reply) {
            *sending = false;
            auto outcome = app::ServerReply::handle(reply);
            auto overlay = weakHud.lock();
            // A signed-out outcome leaves the overlay as it is, still showing the indeterminate
            // state set above.
            if (!overlay || outcome.kind == app::ServerReply::Kind::SignedOut) return;
            if (outcome.kind == app::ServerReply::Kind::Failure) {
                overlay->showMsgThenHide(outcome.message, kMessageShown);
                return;
            }
            // showMsg does not hide the text by itself; it stays up until the pop, kPopDelay
            // seconds later.
            overlay->showMsg("分享成功.");
            platform::dispatch::after(kPopDelay, pop);
        },
        [weakHud, sending](const app::RequestError&) {
            *sending = false;
            // A transport error shows the fixed failure text. A reply the server rejected shows
            // the server's own message instead.
            if (auto overlay = weakHud.lock()) overlay->showMsgThenHide("分享失败.", kMessageShown);
        });
    return true;
}

}  // namespace live
