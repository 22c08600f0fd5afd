/*
 * Answers the account endpoints of the test application server from the School store. answer
 * handles sign-in, the SMS code, registration, reset and the permission list without credentials.
 * Every other name must first pass call.signedIn, and unknown names get code 400. Failures reply
 * with code 300 and a message; success replies with code 200 and extra fields.
 */
#include "testbed/AccountGroup.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/Text.h"
#include "testbed/AppServer.h"
#include "testbed/HttpRequests.h"
#include "testbed/Images.h"
#include "testbed/ServerDirectory.h"

namespace testbed {

using platform::Value;

namespace {

constexpr int kFailed = 300;
constexpr int kBadParameter = 400;
// 2 << 20 is 2 MiB, the largest avatar accepted.
constexpr std::size_t kMaxHeadBytes = std::size_t(2) << 20;
// The cap on user ids one GetUserInfoBaseList request may list.
constexpr std::size_t kMaxUserIds = 1000;

// Exactly eleven ASCII digits, the first one '1'.
bool isMobile(std::string_view s) {
    if (s.size() != 11 || s[0] != '1') return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool lengthBetween(std::string_view s, std::size_t lo, std::size_t hi) {
    // The length is counted in UTF-16 units, so a character outside the BMP counts twice toward
    // the limits.
    const auto n = platform::text::utf16Length(s);
    return n >= lo && n <= hi;
}

// For example, "13812345678" becomes "138****5678"; anything shorter than 7 bytes is fully
// replaced.
std::string maskMobile(std::string_view m) {
    if (m.size() < 7) return "***";
    return std::string(m.substr(0, 3)) + "****" + std::string(m.substr(m.size() - 4));
}

// An empty Value means no problem: callers test the result in an if and return it only when it is
// set. Length is checked before the two entries are compared.
Value passwordProblem(const std::string& password, const std::string& confirm) {
    if (!lengthBetween(password, 4, 20)) return resultReply(kFailed, "密码长度应为4-20位");
    if (password != confirm) return resultReply(kFailed, "两次输入的密码不一致");
    return Value();
}

class AccountGroup : public EndpointGroup {
public:
    AccountGroup(School& school, const ServerDirectory& servers, std::function<void(const std::string&)> log)
        : school_(school), servers_(servers), log_(std::move(log)) {}

    std::string_view id() const override { return "account"; }
    // True keeps this group's names out of the endpointKey lookup that the server uses for groups
    // without their own paths.
    bool ownPaths() const override { return true; }
    std::vector<std::string> names() const override {
        return {"Login",
                "Logout",
                "GetUserInfoBaseList",
                "GetMobileValidationCode",
                "Register",
                "ResetPasswordByMobile",
                "ChangeHead",
                "GetContacts",
                "ChangePassword",
                "ChangeDisplayName",
                "BuesnessPermissionList"};
    }

    // Login, the SMS code, registration and reset are answered before any sign-in check, since the
    // caller has no account session yet.
    Value answer(std::string_view e, const EndpointCall& call) override {
        if (e == "Login") return login(call.request);
        if (e == "GetMobileValidationCode") return sendCode(call.request);
        if (e == "Register") return registerAccount(call.request);
        if (e == "ResetPasswordByMobile") return resetPassword(call.request);
        if (e == "BuesnessPermissionList") {
            // The app sends session keys that nothing fills: empty credentials get
            // the list; given ones must be right.
            Value failure;
            const auto& r = call.request;
            // Only when either Verify field is non-empty is the credential check made, using those
            // two field names in place of the default ones.
            if (!r.field("VerifyUsername").empty() || !r.field("VerifyPassword").empty())
                if (!call.signedIn(failure, "VerifyUsername", "VerifyPassword")) return failure;
            Value v = resultReply(200);
            v.set("BuesnessPermissions", school_.businessPermissions());
            return v;
        }
        // Every endpoint below needs the request's own name and password to authenticate; a
        // failure returns the reply that signedIn filled in.
        Value failure;
        auto a = call.signedIn(failure);
        if (!a) return failure;
        if (e == "Logout") return resultReply(200);
        if (e == "GetUserInfoBaseList") return userInfos(call.request);
        if (e == "ChangeHead") return changeHead(*a, call.parts);
        if (e == "GetContacts") {
            Value v = resultReply(200);
            v.set("Contacts", school_.contacts(*a));
            return v;
        }
        if (e == "ChangePassword") {
            const auto& r = call.request;
            // The new password is validated before it is stored, so a mismatch changes nothing.
            if (Value p = passwordProblem(r.field("NewPassword"), r.field("NewPasswordConfirm"))) return p;
            if (!school_.setPassword(a->userId, r.field("NewPassword")))
                return resultReply(kFailed, "修改失败，请稍后再试");
            return resultReply(200);
        }
        if (e == "ChangeDisplayName") {
            const std::string name = call.request.field("NewDisplayName");
            if (!lengthBetween(name, 1, 10)) return resultReply(kFailed, "昵称长度应为1-10位");
            if (!school_.setDisplayName(a->userId, name)) return resultReply(kFailed, "修改失败，请稍后再试");
            // The rename hook runs only after the name is saved, and only when one is set.
            if (auto renamed = servers_.renameHook()) renamed(a->userId, name);
            return resultReply(200);
        }
        return resultReply(kBadParameter, "参数错误");
    }

private:
    // The client is recorded and a chat token issued only after authentication; an empty token is
    // treated as a failed sign-in. The reply carries the chat server's host and port together with
    // that token.
    Value login(const ReceivedRequest& r) {
        const std::string name = r.field("ValidationUsername"), password = r.field("ValidationPassword");
        if (name.empty() || password.empty()) return resultReply(kBadParameter, "请输入用户名和密码");
        Account a;
        if (school_.authenticate(name, password, &a) != School::Auth::Ok)
            return resultReply(kFailed, "用户名或密码错误");
        school_.recordClient(a.userId, r.field("Client"));
        const std::string token = school_.issueChatToken(a.userId);
        if (token.empty()) return resultReply(kFailed, "登录失败，请稍后再试");
        const auto chat = servers_.chat();
        Value v = resultReply(200);
        v.set("Profile", school_.profile(a));
        v.set("Permissions", school_.permissions(a));
        v.set("ChatServer",
              Value::dictionary({{"Host", Value(chat.host)}, {"Port", Value(chat.port)}, {"Token", Value(token)}}));
        v.set("UserGroups", school_.userGroups(a));
        v.set("RosterIDs", school_.rosterIds(a));
        return v;
    }

    Value userInfos(const ReceivedRequest& r) {
        Value users = Value::array();
        std::vector<std::int64_t> seen;
        const std::string ids = r.field("UserIDs");
        std::size_t pos = 0;
        // The !ids.empty() test makes an empty field answer with an empty list. Otherwise each
        // comma-separated piece goes to spacedId, including the empty piece a trailing comma
        // leaves, and a piece it rejects fails the whole request.
        while (pos <= ids.size() && !ids.empty()) {
            auto comma = ids.find(',', pos);
            if (comma == std::string::npos) comma = ids.size();
            const auto id = spacedId(std::string_view(ids).substr(pos, comma - pos));
            // The cap is checked before duplicates are skipped. Once 1000 distinct ids are held,
            // any further piece fails, even a repeat.
            if (!id || seen.size() >= kMaxUserIds) return resultReply(kBadParameter, "参数错误");
            if (std::find(seen.begin(), seen.end(), *id) == seen.end()) {
                seen.push_back(*id);
                // Ids with no record are left out of the list, not reported as errors.
                if (Value u = school_.userInfo(*id)) users.append(u);
            }
            pos = comma + 1;
        }
        Value v = resultReply(200);
        v.set("Users", users);
        return v;
    }

    Value sendCode(const ReceivedRequest& r) {
        const std::string mobile = r.field("Mobile");
        const auto type = spacedId(r.field("TypeID"));
        if (!isMobile(mobile)) return resultReply(kFailed, "手机号码格式不正确");
        // Type 1 is the code for registering and needs an unknown number; type 2 is for a reset
        // and needs a known one. registerAccount and resetPassword take the code with the same
        // type.
        if (!type || (*type != 1 && *type != 2)) return resultReply(kBadParameter, "参数错误");
        const bool known = school_.mobileRegistered(mobile);
        if (*type == 1 && known) return resultReply(kFailed, "该手机号码已注册");
        if (*type == 2 && !known) return resultReply(kFailed, "该手机号码未注册");
        school_.issueCode(mobile, int(*type));
        // Only the masked number reaches the log.
        if (log_) log_("SMS code sent to " + maskMobile(mobile));
        return resultReply(200);
    }

    Value registerAccount(const ReceivedRequest& r) {
        const std::string mobile = r.field("Mobile"), password = r.field("Password");
        if (!isMobile(mobile)) return resultReply(kFailed, "手机号码格式不正确");
        if (school_.mobileRegistered(mobile)) return resultReply(kFailed, "该手机号码已注册");
        if (Value p = passwordProblem(password, r.field("PasswordConfirm"))) return p;
        // The code is checked last, after the number and both passwords pass.
        if (!school_.takeCode(mobile, 1, r.field("ValidationCode"))) return resultReply(kFailed, "验证码错误或已过期");
        if (!school_.createAccount(mobile, password)) return resultReply(kFailed, "注册失败，请稍后再试");
        return resultReply(200);
    }

    Value resetPassword(const ReceivedRequest& r) {
        const std::string mobile = r.field("ValidationUsername"), password = r.field("NewPassword");
        if (!isMobile(mobile)) return resultReply(kFailed, "手机号码格式不正确");
        auto account = school_.accountByMobile(mobile);
        if (!account) return resultReply(kFailed, "该手机号码未注册");
        if (Value p = passwordProblem(password, r.field("NewPasswordConfirm"))) return p;
        if (!school_.takeCode(mobile, 2, r.field("ValidationCode"))) return resultReply(kFailed, "验证码错误或已过期");
        if (!school_.setPassword(account->userId, password)) return resultReply(kFailed, "重置密码失败，请稍后再试");
        return resultReply(200);
    }

    Value changeHead(const Account& a, const std::vector<UploadedPart>& parts) {
        const UploadedPart* file = nullptr;
        for (const auto& p : parts)
            if (!p.fileName.empty() && (!file || p.name == "head")) file = &p;
        if (!file) return resultReply(kFailed, "请选择头像图片");
        if (file->bytes.size() > kMaxHeadBytes) return resultReply(kFailed, "头像图片不能超过2M");
        // An empty kind means the bytes are not an image format that images::kindOf recognises.
        const std::string kind = images::kindOf(file->bytes);
        if (kind.empty()) return resultReply(kFailed, "头像图片格式不正确");
        auto url = school_.storeHead(a.userId, file->bytes, kind);
        if (!url) return resultReply(kFailed, "头像保存失败，请稍后再试");
        Value v = resultReply(200);
        v.set("HeadURL", Value(*url));
        return v;
    }

    School& school_;
    const ServerDirectory& servers_;
    std::function<void(const std::string&)> log_;
};

}  // namespace

std::unique_ptr<EndpointGroup> makeAccountGroup(School& school, const ServerDirectory& servers,
                                                std::function<void(const std::string&)> log) {
    return std::make_unique<AccountGroup>(school, servers, std::move(log));
}

}  // namespace testbed
