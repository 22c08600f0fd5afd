/*
 * Interprets a server reply by its ResultCode and builds the timeout and failure texts shown to
 * the user for three kinds of operation. classify only reads the reply. handle adds one side
 * effect, posting the sign-out notification. The callback form of handle builds on handle, so a
 * sign-out is posted once for each handled reply.
 */
#include "core/ServerReply.h"

#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"

namespace app {

using platform::Value;

namespace {

struct Texts {
    const char* timeout;
    const char* failure;  // "%i": the error code
};

const Texts& textsFor(ServerReply::Operation op) {
    static const Texts kLogin{"登录超时.请再试。", "很抱歉，登录失败。\n错误码：%i"};
    static const Texts kOperate{"操作超时.请再试。", "很抱歉，操作失败。\n错误码：%i"};
    static const Texts kRequestData{"请求数据超时.请再试。", "很抱歉，请求数据失败。\n错误码：%i"};
    // RequestData breaks out of the switch to the shared return below, so any value outside the
    // three enumerators also gets the request-data texts.
    switch (op) {
        case ServerReply::Operation::Login:
            return kLogin;
        case ServerReply::Operation::Operate:
            return kOperate;
        case ServerReply::Operation::RequestData:
            break;
    }
    return kRequestData;
}

}  // namespace

std::int32_t ServerReply::resultCode(const Value& reply) { return intForKey(reply, "ResultCode"); }

ServerReply::Outcome ServerReply::classify(const Value& reply) {
    Outcome out;
    // Through intForKey, a reply with no ResultCode reads as 0, and a code given as text, such as
    // "12", is parsed.
    out.code = resultCode(reply);
    if (out.code == kSuccess) {
        out.kind = Kind::Success;
    } else if (out.code == kSignInInvalid) {
        out.kind = Kind::SignedOut;
    } else {
        out.kind = Kind::Failure;
        // Only failures carry a message; success and sign-out leave it empty.
        out.message = stringForKey(reply, "Message");
    }
    return out;
}

ServerReply::Outcome ServerReply::handle(const Value& reply) {
    Outcome out = classify(reply);
    if (out.kind == Kind::SignedOut) postSignOut();
    return out;
}

ServerReply::Kind ServerReply::handle(const Value& reply, const std::function<void(const Value&)>& onSuccess,
                                      const std::function<void(const std::string&)>& onFailureMessage) {
    const Outcome out = handle(reply);
    if (out.kind == Kind::Success) {
        // A sign-out calls neither callback, and an empty function is skipped rather than called.
        if (onSuccess) onSuccess(reply);
    } else if (out.kind == Kind::Failure) {
        if (onFailureMessage) onFailureMessage(out.message);
    }
    return out.kind;
}

void ServerReply::postSignOut() {
    platform::NotificationCenter::defaultCenter().post(LoginViewControllerLogoutNotification, Value(1));
}

std::string ServerReply::timeoutText(Operation op) { return textsFor(op).timeout; }

std::string ServerReply::failureText(Operation op, int code) {
    return platform::stringWithFormat(textsFor(op).failure, {code});
}

std::string ServerReply::transportFailureText(Operation op, const RequestError& error) {
    // Only the platform's timeout code selects the timeout text; any other code is shown inside
    // the failure text.
    if (error.code == platform::http::kTimedOut) return timeoutText(op);
    return failureText(op, error.code);
}

}  // namespace app
