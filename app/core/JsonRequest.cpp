/*
 * Turns a parameter Value into flat form fields, builds multipart bodies from them, and sends
 * requests whose JSON replies reach a success or failure block on the main queue. In
 * sendJsonRequest, the completion runs on the HTTP side. It parses the body only when the
 * transport reported no error. It then moves the blocks into a fresh box for the main-queue task,
 * which calls exactly one of them.
 */
#include "app/core/JsonRequest.h"

#include <memory>
#include <utility>

#include "platform/dispatch/Dispatch.h"

namespace app::detail {

namespace http = platform::http;
using platform::Value;

namespace {

// Recurses with bracketed names: {"a": {"b": [x, y]}} yields two fields named "a[b][]". Nil
// becomes an empty value, and other scalars use their description. An empty array or dictionary
// adds no field at all.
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

// The blocks of one request; handed from the HTTP thread to the main queue.
struct Blocks {
    RequestSuccess success;
    RequestFailure failure;
};
using BlocksBox = std::unique_ptr<Blocks>;

}  // namespace

// Each list is built once on first call, so the returned reference stays valid. This list differs
// from the next only by "application/x-javascript".
const std::vector<std::string>& commonHelperContentTypes() {
    static const std::vector<std::string> types{"application/json", "text/json", "text/javascript",
                                                "application/x-javascript"};
    return types;
}

const std::vector<std::string>& requestManagerContentTypes() {
    static const std::vector<std::string> types{"application/json", "text/json", "text/javascript"};
    return types;
}

// Parameters that are not a dictionary, nil included, give no fields.
http::Fields requestFields(const Value& parameters) {
    http::Fields out;
    if (!parameters.isDictionary()) return out;
    for (const auto& [name, v] : parameters.dictionaryRef()->items()) addField(out, name, v);
    return out;
}

// The parameter fields are added first, so any parts the block appends follow them.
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
    // Work on the queues must be copyable: the blocks travel in a shared box
    // that each stage empties, so whichever copy goes last holds nothing.
    auto box = std::make_shared<BlocksBox>(std::make_unique<Blocks>(Blocks{std::move(success), std::move(failure)}));
    r.completion = [box](const http::Response& resp) {
        http::Error error = resp.error;
        Value reply;
        // Parsing may itself set the error, which then takes precedence over the reply.
        if (!error) reply = http::parseJsonBody(resp.body, &error);
        // Emptying the shared box here means a repeated completion hands an empty box on, and that
        // task returns at once.
        auto onMain = std::make_shared<BlocksBox>(std::move(*box));
        platform::dispatch::mainQueue()->async([onMain, reply = std::move(reply), error = std::move(error)] {
            const std::unique_ptr<Blocks> blocks = std::move(*onMain);
            if (!blocks) return;
            // An error always goes to failure, never to success; a missing block makes the reply
            // go nowhere.
            if (error) {
                if (blocks->failure) blocks->failure(error);
            } else if (blocks->success) {
                blocks->success(reply);
            }
        });
    };
    http::send(std::move(r));
}

}  // namespace app::detail
