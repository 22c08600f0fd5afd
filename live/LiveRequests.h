#pragma once
// The broadcast endpoints' requests. Credentials and ids go in as query or form
// values, each escaped as a component (a password may hold "&" or "#"), and
// no address that carries them is ever logged. Completions run on the main queue.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/AppServer.h"
#include "platform/foundation/Value.h"

namespace live {

inline constexpr double kLiveRequestTimeout = 10.0;

// {ValidationUsername, ValidationPassword} of the session, as texts.
platform::Value credentialFields();
platform::Value credentialFields(const platform::Value& session);
// AppServerBase + "/" + path ("LiveApi/Client/GetList").
std::string liveAddress(std::string_view path);

// GET of AppServerBase/path with the fields as query.
void liveGet(std::string_view path, const platform::Value& fields, double timeout, app::RequestSuccess success,
             app::RequestFailure failure);
// Form POST of the fields to AppServerBase/path.
void livePost(std::string_view path, const platform::Value& fields, double timeout, app::RequestSuccess success,
              app::RequestFailure failure);

// The replayer's GetRS address with the session's credentials and the video id,
// each escaped as a component.
std::string replayLookupAddress(std::uint64_t videoID);
std::string replayLookupAddress(std::uint64_t videoID, const platform::Value& session);

}  // namespace live
