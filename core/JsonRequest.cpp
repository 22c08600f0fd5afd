#include "core/JsonRequest.h"

#include <cstdint>
#include <utility>

#include "core/SharedManager.h"

namespace app::detail {

namespace http = platform::http;
using platform::Value;

namespace {

void addField(http::Fields& out, const std::string& name, const Value& v) {
    if (v.isArray()) {
        for (const Value& item : v.arrayRef()->items()) addField(out, name + "[]", item);
    } else if (v.isDictionary()) {
        for (const auto& [key, item] : v.dictionaryRef()->items()) addField(out, name + "[" + key + "]", item);
    } else if (v.isString()) {
        out.emplace_back(name, v.string());
    } else if (v.isNil()) {
        out.emplace_back(name, std::string());
    } else {
        out.emplace_back(name, v.description());
    }
}

}  // namespace

const std::vector<std::string>& commonHelperContentTypes() {
    static const std::vector<std::string> types{"application/json", "text/json", "text/javascript",
                                                "application/x-javascript"};
    return types;
}

const std::vector<std::string>& requestManagerContentTypes() {
    static const std::vector<std::string> types{"application/json", "text/json", "text/javascript"};
    return types;
}

http::Fields requestFields(const Value& parameters) {
    http::Fields out;
    if (!parameters.isDictionary()) return out;
    for (const auto& [name, v] : parameters.dictionaryRef()->items()) addField(out, name, v);
    return out;
}

void setMultipartRequest(http::Request& r, const Value& parameters, const FormDataBlock& block) {
    http::MultipartBody body;
    for (auto& [name, value] : requestFields(parameters)) body.addField(std::move(name), std::move(value));
    if (block) block(body);
    http::setMultipartBody(r, body);
}

void sendJsonRequest(http::Request r, const std::vector<std::string>& contentTypes, RequestSuccess success,
                     RequestFailure failure) {
    r.url = http::finishUrl(r.url);
    r.acceptableContentTypes = contentTypes;
    // A reply for a session that has signed out meanwhile runs no block: it
    // would write into the next session, its cache or its drafts, or sign
    // out again.
    const std::uint64_t session = SharedManager::manager().sessionGeneration();
    // On the main queue, which is also where the blocks (and the screens they
    // hold) are let go of.
    r.completion = [session, success = std::move(success), failure = std::move(failure)](const http::Response& resp) {
        if (SharedManager::manager().sessionGeneration() != session) return;
        http::Error error = resp.error;
        Value reply;
        if (!error) reply = http::parseJsonBody(resp.body, &error);
        if (error) {
            if (failure) failure(error);
        } else if (success) {
            success(reply);
        }
    };
    http::send(std::move(r));
}

}  // namespace app::detail
