#pragma once
// The application server's addresses and the vocabulary of its requests.
//
// The host comes from the setting "AppServer" ("host" or "host:port", an IPv6
// address in brackets; environment SCHOOL_APP_SERVER), port 9004 when none is
// given; the scheme from "AppServerScheme", "http" unless "https" is asked for.
// Request URLs carry credentials in their queries: nothing here or in the
// request operations ever logs one.

#include <functional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/http/Http.h"

namespace app {

// "http://host:9004", without a trailing "/".
std::string AppServerBase();
// AppServerBase() + "/API".
std::string AppServerAPIBase();

// A request's transport failure: domain and numeric code (-1001 time-out ...).
using RequestError = platform::http::Error;
// The parsed reply: a changeable dictionary (or list) as the server sent it;
// absent when the body was empty.
using RequestSuccess = std::function<void(const platform::Value& reply)>;
using RequestFailure = std::function<void(const RequestError& error)>;
// Appends the parts that follow the parameters of a multipart request (files).
using FormDataBlock = std::function<void(platform::http::MultipartBody& formData)>;

}  // namespace app
