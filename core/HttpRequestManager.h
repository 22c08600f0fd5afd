#pragma once
// The request operations of the Api/ endpoints. Each operation is one request
// of its own (HttpRequestManager().POST(...)); URLs and parameters are handled
// as by CommonHelper's operations, but replies are accepted only as
// "application/json", "text/json" or "text/javascript". Success or failure runs
// on the main queue; neither runs for a reply that arrives after a sign-out.

#include <string>
#include <string_view>

#include "core/AppServer.h"

namespace app {

// Posted by checkResultCode with the ResultCode as object.
inline constexpr const char* JSONResultCodeErrorNotification = "JSONResultCodeErrorNotification";

class HttpRequestManager {
public:
    // POST of the parameters as an "application/x-www-form-urlencoded" form.
    void POST(const std::string& url, const platform::Value& parameters, double timeoutInterval, RequestSuccess success,
              RequestFailure failure) const;
    // GET with the parameters appended as the query.
    void GET(const std::string& url, const platform::Value& parameters, double timeoutInterval, RequestSuccess success,
             RequestFailure failure) const;
    // GET of the URL as it is.
    void GET(const std::string& url, double timeoutInterval, RequestSuccess success, RequestFailure failure) const;
    // Multipart POST: one part per parameter, then what the block appends.
    void POST(const std::string& url, const platform::Value& parameters, double timeoutInterval, FormDataBlock block,
              RequestSuccess success, RequestFailure failure) const;

    // false, after posting JSONResultCodeErrorNotification with the code, when
    // the reply is a dictionary whose ResultCode, a number or a text read as
    // one, is not 200; true otherwise (no dictionary, no ResultCode, null, 200).
    static bool checkResultCode(const platform::Value& reply);
    // Changes nothing: the types accepted are fixed.
    static void addAcceptableContentType(std::string_view contentType);
};

}  // namespace app
