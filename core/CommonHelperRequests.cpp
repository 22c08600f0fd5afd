// CommonHelper's application-server requests.
#include "core/CommonHelper.h"
#include "core/JsonRequest.h"

namespace app {

namespace http = platform::http;
using platform::Value;

namespace {
// Timeout in seconds that the five-argument postData passes on to the six-argument overload.
constexpr double kUploadTimeout = 60;
}

void CommonHelper::getJSON(const std::string& url, double timeoutInterval, RequestSuccess success,
                           RequestFailure failure) {
    http::Request r;
    r.url = url;
    r.timeout = timeoutInterval;
    // Both GETs hand over to detail::sendJsonRequest with the same accepted content types. They
    // differ only in how the URL is built.
    detail::sendJsonRequest(std::move(r), detail::commonHelperContentTypes(), std::move(success), std::move(failure));
}

void CommonHelper::getJSON(const std::string& url, double timeoutInterval, const Value& parameters,
                           RequestSuccess success, RequestFailure failure) {
    http::Request r;
    // detail::requestFields turns the parameters into query fields, and appendQuery adds them to
    // the URL. The URL passed in must already be escaped.
    r.url = http::appendQuery(url, detail::requestFields(parameters));
    r.timeout = timeoutInterval;
    detail::sendJsonRequest(std::move(r), detail::commonHelperContentTypes(), std::move(success), std::move(failure));
}

void CommonHelper::postData(const std::string& url, const Value& parameters, FormDataBlock block,
                            RequestSuccess success, RequestFailure failure) {
    postData(url, parameters, kUploadTimeout, std::move(block), std::move(success), std::move(failure));
}

void CommonHelper::postData(const std::string& url, const Value& parameters, double timeoutInterval,
                            FormDataBlock block, RequestSuccess success, RequestFailure failure) {
    http::Request r;
    r.url = url;
    r.timeout = timeoutInterval;
    // url and timeout are set first. setMultipartRequest then builds the body from the parameters
    // and whatever the block appends.
    detail::setMultipartRequest(r, parameters, block);
    // Upload progress is not reported anywhere: no observer to attach.
    detail::sendJsonRequest(std::move(r), detail::commonHelperContentTypes(), std::move(success), std::move(failure));
}

// The argument is ignored. The accepted types always come from commonHelperContentTypes.
void CommonHelper::addAcceptableContentType(std::string_view) {}

}  // namespace app
