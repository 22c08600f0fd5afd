/*
 * Builds the broadcast endpoints' addresses and request fields from the session's credentials and
 * sends them through the app's GET and POST helpers.
 */
#include "live/LiveRequests.h"

#include "core/CommonHelper.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "live/engine/ReplayClient.h"
#include "platform/http/Http.h"

namespace live {

using platform::Value;

// Reads the shared session on each call, so the fields follow whichever account is signed in at
// that moment.
Value credentialFields() { return credentialFields(app::SharedManager::manager().values()); }

Value credentialFields(const Value& session) {
    return Value::dictionary({{"ValidationUsername", Value(app::stringForKey(session, "ValidationUsername"))},
                              {"ValidationPassword", Value(app::stringForKey(session, "ValidationPassword"))}});
}

std::string liveAddress(std::string_view path) { return platform::http::joinUrl(app::AppServerBase(), path); }

void liveGet(std::string_view path, const Value& fields, double timeout, app::RequestSuccess success,
             app::RequestFailure failure) {
    app::CommonHelper::getJSON(liveAddress(path), timeout, fields, std::move(success), std::move(failure));
}

void livePost(std::string_view path, const Value& fields, double timeout, app::RequestSuccess success,
              app::RequestFailure failure) {
    app::HttpRequestManager().POST(liveAddress(path), fields, timeout, std::move(success), std::move(failure));
}

std::string replayLookupAddress(std::uint64_t videoID) {
    // Reads the same shared session as credentialFields and passes it to the overload that builds
    // the address.
    return replayLookupAddress(videoID, app::SharedManager::manager().values());
}

std::string replayLookupAddress(std::uint64_t videoID, const Value& session) {
    // The replay client forms the address from the server base, both credentials and the video id.
    return engine::ReplayClient::getRSUrl(app::AppServerBase(), app::stringForKey(session, "ValidationUsername"),
                                          app::stringForKey(session, "ValidationPassword"), videoID);
}

}  // namespace live
