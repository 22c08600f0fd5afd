#pragma once
// What the request operations of CommonHelper and HttpRequestManager share:
// parameters into fields, and one JSON request whose outcome reaches the main
// queue. Not for screens: they call the operations.

#include <string>
#include <vector>

#include "core/AppServer.h"

namespace app::detail {

// The reply types each family accepts.
const std::vector<std::string>& commonHelperContentTypes();    // four
const std::vector<std::string>& requestManagerContentTypes();  // the first three

// A dictionary's entries as name/value texts, by name: texts as they are,
// numbers in decimal, null as "", a list as repeated "name[]", a dictionary as
// "name[key]". Anything but a dictionary gives none.
platform::http::Fields requestFields(const platform::Value& parameters);

// The multipart body: one part per parameter, then what the block appends.
void setMultipartRequest(platform::http::Request& r, const platform::Value& parameters, const FormDataBlock& block);

// Sends the request (its URL finished here) accepting those types; on the main
// queue the body is parsed as JSON and success or failure runs, unless the
// session it was sent under has signed out meanwhile: then neither runs. The
// blocks are released on the main queue too, so a screen they hold never dies
// on the HTTP thread.
void sendJsonRequest(platform::http::Request r, const std::vector<std::string>& contentTypes, RequestSuccess success,
                     RequestFailure failure);

}  // namespace app::detail
