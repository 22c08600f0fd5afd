/*
 * Builds one HTTP request per call (a form body, a query string, a bare URL or a multipart body)
 * and hands it to detail::sendJsonRequest with the three accepted JSON types. checkResultCode
 * stands apart: a caller passes it a parsed reply to learn whether the server reported 200.
 */
#include "core/HttpRequestManager.h"

#include "core/JsonRequest.h"
#include "core/NSDictionaryHelper.h"
#include "platform/foundation/NotificationCenter.h"

namespace app {

namespace http = platform::http;
using platform::Value;

void HttpRequestManager::POST(const std::string& url, const Value& parameters, double timeoutInterval,
                              RequestSuccess success, RequestFailure failure) const {
    http::Request r;
    r.url = url;
    r.timeout = timeoutInterval;
    // requestFields flattens the parameters, so a nested dictionary {"a": {"b": 1}} becomes the
    // field "a[b]" with the value "1".
    http::setFormBody(r, detail::requestFields(parameters));
    detail::sendJsonRequest(std::move(r), detail::requestManagerContentTypes(), std::move(success), std::move(failure));
}

void HttpRequestManager::GET(const std::string& url, const Value& parameters, double timeoutInterval,
                             RequestSuccess success, RequestFailure failure) const {
    http::Request r;
    // The same flattened fields become the query string instead of a body.
    r.url = http::appendQuery(url, detail::requestFields(parameters));
    r.timeout = timeoutInterval;
    detail::sendJsonRequest(std::move(r), detail::requestManagerContentTypes(), std::move(success), std::move(failure));
}

void HttpRequestManager::GET(const std::string& url, double timeoutInterval, RequestSuccess success,
                             RequestFailure failure) const {
    http::Request r;
    r.url = url;
    r.timeout = timeoutInterval;
    detail::sendJsonRequest(std::move(r), detail::requestManagerContentTypes(), std::move(success), std::move(failure));
}

void HttpRequestManager::POST(const std::string& url, const Value& parameters, double timeoutInterval,
                              FormDataBlock block, RequestSuccess success, RequestFailure failure) const {
    http::Request r;
    r.url = url;
    r.timeout = timeoutInterval;
    detail::setMultipartRequest(r, parameters, block);
    detail::sendJsonRequest(std::move(r), detail::requestManagerContentTypes(), std::move(success), std::move(failure));
}

bool HttpRequestManager::checkResultCode(const Value& reply) {
    if (!reply.isDictionary()) return true;
    const Value code = reply.get("ResultCode");
    if (!code.isNumber() && !code.isString()) return true;
    // The code is read the way intForKey reads it, so the text "200 OK" or " 200" counts as 200,
    // and so does the number 200.0.
    if (intForKey(reply, "ResultCode") == 200) return true;
    // The notification carries the raw ResultCode value, text or number, just as it came.
    platform::NotificationCenter::defaultCenter().post(JSONResultCodeErrorNotification, code);
    return false;
}

void HttpRequestManager::addAcceptableContentType(std::string_view) {}

}  // namespace app
