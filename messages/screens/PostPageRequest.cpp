/*
 * POSTs the form and, on any answer, calls settle first; a null hud ends the handling there.
 * Otherwise ServerReply::handle passes a good reply to received and shows a refusal's message on
 * the hud.
 */
#include "messages/screens/PostPageRequest.h"

#include "core/HttpRequestManager.h"
#include "core/ServerReply.h"
#include "ui/ProgressHud.h"

namespace messages {

using platform::Value;

void requestPostPage(const std::string& address, const Value& params, double timeout,
                     std::function<std::shared_ptr<::ui::ProgressHud>()> settle,
                     std::function<void(const Value& reply)> received) {
    app::HttpRequestManager().POST(
        address, params, timeout,
        [settle, received = std::move(received)](const Value& reply) {
            auto hud = settle();
            if (!hud) return;
            app::ServerReply::handle(reply, received,
                                     [&](const std::string& message) { hud->showMsgThenHide2(message); });
        },
        [settle](const app::RequestError& error) {
            // A transport error shows the data-request failure text on the hud, but only if settle
            // still returns one.
            if (auto hud = settle())
                hud->showMsgThenHide2(
                    app::ServerReply::transportFailureText(app::ServerReply::Operation::RequestData, error));
        });
}

}  // namespace messages
