/*
 * Answers the check-in endpoint GetNewest with 302 and RedirectURL when the request has a Client
 * field and the setting is non-empty, otherwise with 200.
 */
#include "testbed/CheckInGroup.h"

#include "platform/foundation/Settings.h"
#include "testbed/AppServer.h"

namespace testbed {

using platform::Value;

namespace {

class CheckInGroup : public EndpointGroup {
public:
    std::string_view id() const override { return "checkin"; }
    std::vector<std::string> names() const override { return {"GetNewest"}; }

    Value answer(std::string_view, const EndpointCall& call) override {
        const auto& r = call.request;
        // Read on each call, so a test can change the setting between requests.
        const std::string successor = platform::settings::string("TestbedSuccessorURL");
        if (!successor.empty() && r.hasField("Client")) {
            Value v = resultReply(302);
            v.set("RedirectURL", Value(successor));
            return v;
        }
        return resultReply(200);
    }
};

}  // namespace

std::unique_ptr<EndpointGroup> makeCheckInGroup(School&) { return std::make_unique<CheckInGroup>(); }

}  // namespace testbed
