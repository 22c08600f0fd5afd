#pragma once
// How every screen reads an application-server reply, and the texts it shows
// when a request fails on the way.
//
// ResultCode, read as an integer (missing or null: 0, a text by its digits):
// 200 is success and the reply carries the payload; 10000 means the sign-in is
// no longer valid, and the whole app signs out on the notification posted here;
// anything else is a failure explained by Message (empty when absent).

#include <cstdint>
#include <functional>
#include <string>

#include "core/AppServer.h"

namespace app {

// Posted with the number 1 as object; the application delegate signs out.
inline constexpr const char* LoginViewControllerLogoutNotification = "LoginViewControllerLogoutNotification";

class ServerReply {
public:
    ServerReply() = delete;

    static constexpr std::int32_t kSuccess = 200;
    static constexpr std::int32_t kSignInInvalid = 10000;

    enum class Kind { Success, SignedOut, Failure };
    struct Outcome {
        Kind kind = Kind::Failure;
        std::int32_t code = 0;
        std::string message;  // Failure only: the reply's Message, "" when absent
    };

    static std::int32_t resultCode(const platform::Value& reply);
    // The reading alone, nothing posted.
    static Outcome classify(const platform::Value& reply);
    // The reading, with the sign-out posted for 10000.
    static Outcome handle(const platform::Value& reply);
    // As above; 200 calls onSuccess with the reply, a failure calls
    // onFailureMessage with Message, 10000 calls neither.
    static Kind handle(const platform::Value& reply, const std::function<void(const platform::Value&)>& onSuccess,
                       const std::function<void(const std::string& message)>& onFailureMessage);
    static void postSignOut();

    // The screens' operation word in the transport-failure texts.
    enum class Operation {
        Login,        // 登录
        Operate,      // 操作
        RequestData,  // 请求数据
    };
    // "登录超时.请再试。" ...
    static std::string timeoutText(Operation op);
    // "很抱歉，登录失败。\n错误码：-1004" ...
    static std::string failureText(Operation op, int code);
    // The time-out text for -1001, else the failure text with the error's code.
    static std::string transportFailureText(Operation op, const RequestError& error);
};

}  // namespace app
