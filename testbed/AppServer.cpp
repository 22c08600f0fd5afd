#include "testbed/AppServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "testbed/EndpointGroup.h"
#include "testbed/HttpRequests.h"
#include "testbed/Images.h"
#include "testbed/LiveLookups.h"
#include "testbed/LogLine.h"
#include "testbed/LoopbackServer.h"
#include "testbed/Passwords.h"
#include "testbed/School.h"
#include "testbed/VideoUpload.h"

namespace testbed {

using platform::Value;

namespace {

constexpr std::size_t kMaxPayload = std::size_t(16) << 20;
constexpr std::size_t kMaxParts = 64;
constexpr std::size_t kMaxFields = 1000;
constexpr std::size_t kMaxLoggedRequests = 10000;
constexpr std::size_t kMaxHeadBytes = std::size_t(2) << 20;
constexpr std::size_t kMaxUserIds = 1000;

// Result codes besides 200 and 10000.
constexpr int kFailed = 300;
constexpr int kBadParameter = 400;
constexpr int kSignInInvalid = 10000;

const char* const kLiveEndpoints[] = {"LiveAPI/Device/GetSS", "LiveAPI/Client/GetSS", "ReplayApi/Client/GetRS"};

const char* const kEndpoints[] = {
    "Login",         "Logout",         "GetUserInfoBaseList", "GetMobileValidationCode",
    "Register",      "ResetPasswordByMobile", "ChangeHead",   "GetContacts",
    "StudentCheck",  "ChangePassword", "ChangeDisplayName",   "BuesnessPermissionList", "Upload",
    "VuskDeviceList",
};

bool isSecretName(std::string_view name) {
    const std::string n = lower(name);
    return n.find("password") != std::string::npos || n.find("token") != std::string::npos;
}

const char* const kMask = "******";

std::string collapseSlashes(std::string_view path) {
    std::string out;
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
    return out;
}

bool isMobile(std::string_view s) {
    if (s.size() != 11 || s[0] != '1') return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool lengthBetween(std::string_view s, std::size_t lo, std::size_t hi) {
    const auto n = platform::text::utf16Length(s);
    return n >= lo && n <= hi;
}

std::optional<std::int64_t> parseId(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty() || s.size() > 15) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string maskMobile(std::string_view m) {
    if (m.size() < 7) return "***";
    return std::string(m.substr(0, 3)) + "****" + std::string(m.substr(m.size() - 4));
}

// What the log shows of a path: printable ASCII, bounded.
std::string printablePath(std::string_view path) {
    std::string out;
    for (unsigned char c : path.substr(0, 120)) out.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    return out;
}

Value fieldsValue(const FieldList& fields) {
    Value list = Value::array();
    for (const auto& [n, v] : fields) list.append(Value::dictionary({{"name", Value(n)}, {"value", Value(v)}}));
    return list;
}

}  // namespace

Value resultReply(int code, std::string_view message) {
    Value v = Value::dictionary({{"ResultCode", Value(code)}});
    if (!message.empty()) v.set("Message", Value(message));
    return v;
}

// ---- ReceivedRequest ---------------------------------------------------------------

std::string ReceivedRequest::field(std::string_view name) const {
    for (const auto& [n, v] : queryFields)
        if (n == name) return v;
    for (const auto& [n, v] : formFields)
        if (n == name) return v;
    for (const auto& p : parts)
        if (p.fileName.empty() && p.name == name) return p.value;
    return {};
}

bool ReceivedRequest::hasField(std::string_view name) const {
    for (const auto& [n, v] : queryFields)
        if (n == name) return true;
    for (const auto& [n, v] : formFields)
        if (n == name) return true;
    for (const auto& p : parts)
        if (p.fileName.empty() && p.name == name) return true;
    return false;
}

ReceivedRequest ReceivedRequest::masked() const {
    ReceivedRequest m = *this;
    auto maskList = [](FieldList& fields) {
        for (auto& [n, v] : fields)
            if (isSecretName(n)) v = kMask;
    };
    maskList(m.queryFields);
    maskList(m.formFields);
    for (auto& p : m.parts)
        if (isSecretName(p.name) && p.fileName.empty()) p.value = kMask;
    // The raw query may hold a secret too: rebuild it from the masked fields.
    std::string q;
    for (const auto& [n, v] : m.queryFields) {
        if (!q.empty()) q.push_back('&');
        q += platform::text::percentEncodeComponent(n) + "=" +
             (v == kMask ? std::string(kMask) : platform::text::percentEncodeComponent(v));
    }
    m.query = q;
    return m;
}

Value ReceivedRequest::toValue() const {
    Value list = Value::array();
    for (const auto& p : parts) {
        Value d = Value::dictionary({{"name", Value(p.name)},
                                     {"fileName", Value(p.fileName)},
                                     {"contentType", Value(p.contentType)},
                                     {"size", Value(std::uint64_t(p.size))}});
        if (p.fileName.empty()) d.set("value", Value(p.value));
        list.append(d);
    }
    return Value::dictionary({{"method", Value(method)},
                              {"path", Value(path)},
                              {"endpoint", Value(endpoint)},
                              {"query", Value(query)},
                              {"queryFields", fieldsValue(queryFields)},
                              {"formFields", fieldsValue(formFields)},
                              {"contentType", Value(contentType)},
                              {"parts", list},
                              {"resultCode", Value(resultCode)}});
}

// ---- Script -------------------------------------------------------------------------

Value Script::toValue() const {
    Value v = Value::dictionary({{"delay", Value(delaySeconds)}, {"drop", Value(drop)}, {"times", Value(times)}});
    if (resultCode) v.set("resultCode", Value(*resultCode));
    if (message) v.set("message", Value(*message));
    if (contentType) v.set("contentType", Value(*contentType));
    if (body) v.set("body", Value(*body));
    if (httpStatus) v.set("httpStatus", Value(*httpStatus));
    return v;
}

std::optional<Script> Script::fromValue(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    Script s;
    auto number = [&](const char* key, auto& out) {
        Value x = v.get(key);
        if (x.isNil()) return true;
        if (!x.isNumber()) return false;
        using T = std::decay_t<decltype(out)>;
        if constexpr (std::is_same_v<T, double>) out = x.doubleValue();
        else out = int(x.int64Value());
        return true;
    };
    auto text = [&](const char* key, std::optional<std::string>& out) {
        Value x = v.get(key);
        if (x.isNil()) return true;
        if (!x.isString()) return false;
        out = x.string();
        return true;
    };
    int code = 0, status = 0;
    const bool hasCode = v.get("resultCode").isNumber(), hasStatus = v.get("httpStatus").isNumber();
    if (!number("resultCode", code) || !number("httpStatus", status) || !number("delay", s.delaySeconds) ||
        !number("times", s.times) || !text("message", s.message) || !text("contentType", s.contentType) ||
        !text("body", s.body))
        return std::nullopt;
    if (hasCode) s.resultCode = code;
    if (hasStatus) {
        if (status < 100 || status > 599) return std::nullopt;
        s.httpStatus = status;
    }
    if (s.delaySeconds < 0 || s.delaySeconds > 600) return std::nullopt;
    s.drop = v.get("drop").boolValue();
    return s;
}

// ---- Paths ------------------------------------------------------------------------------

std::string endpointForPath(std::string_view rawPath) {
    const std::string path = collapseSlashes(rawPath);
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (pos < path.size()) {
        auto next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        if (next > pos) segments.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    std::size_t prefixes = 0;
    while (prefixes < segments.size() && prefixes < 2 && lower(segments[prefixes]) == "api") ++prefixes;
    if (prefixes > 0 && segments.size() == prefixes + 2 && lower(segments[prefixes]) == "sendvideo" &&
        lower(segments.back()) == "upload")
        return "SendVideo/Upload";
    if (prefixes > 0 && segments.size() == prefixes + 2 && lower(segments[prefixes]) == "createchattingroom" &&
        lower(segments.back()) == "privatechat")
        return "CreateChattingRoom/PrivateChat";
    if (prefixes > 0 && segments.size() == prefixes + 2 && lower(segments[prefixes]) == "managerapi" &&
        lower(segments.back()) == "devicelist")
        return "ManagerApi/DeviceList";
    if (prefixes == 0 && segments.size() == 3) {
        const std::string named = lower(segments[0] + "/" + segments[1] + "/" + segments[2]);
        for (const char* e : kLiveEndpoints)
            if (lower(e) == named) return e;
    }
    if (prefixes == 0 || segments.size() != prefixes + 1) return {};
    const std::string name = lower(segments.back());
    for (const char* e : kEndpoints)
        if (lower(e) == name) return e;
    return {};
}

// ---- The server ---------------------------------------------------------------------------

struct AppServer::Impl {
    Options options;
    std::unique_ptr<School> school;
    std::unique_ptr<VideoUploads> videos;
    LoopbackServer http;
    std::string error;
    int port = -1;
    bool running = false;

    std::mutex m;  // scripts, log, chat settings
    EndpointScripts scripts;
    std::deque<std::pair<std::uint64_t, ReceivedRequest>> log;
    std::uint64_t nextSeq = 0;
    // By lower-case endpoint: the requests being answered now, and the most at once.
    std::map<std::string, std::pair<std::size_t, std::size_t>> inFlight;
    std::map<std::string, std::int64_t> chatTokens;
    // Private chat rooms by the pair of members (smaller id first).
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> privateRooms;
    std::int64_t nextRoomId = 5001;
    std::string deviceHost;  // device, record and alarm servers of every device
    int devicePort = 0, recordPort = 0, alarmPort = 0;
    LiveServers live;
    std::function<void(std::string_view, std::int64_t)> onLiveLookup;
    std::vector<std::unique_ptr<EndpointGroup>> groups;  // made when the school opens
    std::map<std::string, std::pair<std::string, EndpointGroup*>> groupNames;  // by endpointKey

    explicit Impl(Options o) : options(std::move(o)) {
        routes();
        if (options.chatHost.empty()) options.chatHost = platform::settings::string("TestbedChatHost", "127.0.0.1");
        if (options.chatPort < 0) options.chatPort = int(platform::settings::integer("TestbedChatPort", 9005));
        deviceHost = platform::settings::string("TestbedDeviceHost", "127.0.0.1");
        devicePort = int(platform::settings::integer("TestbedDevicePort", 9024));
        recordPort = int(platform::settings::integer("TestbedRecordPort", 9025));
        alarmPort = int(platform::settings::integer("TestbedAlarmPort", 9026));
    }

    void routes() {
        http.set_payload_max_length(kMaxPayload);
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::vector<Impl::RawPart> none;
            handle(req, res, std::string(), none);
        });
        http.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
            std::string body;
            std::vector<Impl::RawPart> parts;
            bool ok;
            if (req.is_multipart_form_data()) {
                ok = reader(
                    [&](const httplib::MultipartFormData& f) {
                        if (parts.size() >= kMaxParts) return false;
                        parts.push_back({f.name, f.filename, f.content_type, {}});
                        return true;
                    },
                    [&](const char* data, std::size_t n) {
                        if (parts.empty()) return false;
                        parts.back().bytes.append(data, n);
                        return true;
                    });
            } else {
                ok = reader([&](const char* data, std::size_t n) {
                    body.append(data, n);
                    return true;
                });
            }
            if (!ok) {
                res.status = 400;
                res.set_content("bad request", "text/plain");
                return;
            }
            handle(req, res, body, parts);
        });
    }

    std::optional<Script> takeScript(const std::string& endpoint) {
        std::lock_guard lock(m);
        return takeEndpointScript(scripts, endpoint);
    }

    std::uint64_t record(const ReceivedRequest& r) {
        std::lock_guard lock(m);
        const auto seq = ++nextSeq;
        log.emplace_back(seq, r);
        while (log.size() > kMaxLoggedRequests) log.pop_front();
        return seq;
    }

    // Counts one request of an endpoint while it is being answered.
    class Answering {
    public:
        Answering(Impl& impl, std::string key) : impl_(impl), key_(std::move(key)) {
            std::lock_guard lock(impl_.m);
            auto& [now, most] = impl_.inFlight[key_];
            most = std::max(most, ++now);
        }
        ~Answering() {
            std::lock_guard lock(impl_.m);
            --impl_.inFlight[key_].first;
        }
        Answering(const Answering&) = delete;
        Answering& operator=(const Answering&) = delete;

    private:
        Impl& impl_;
        std::string key_;
    };

    void recordResult(std::uint64_t seq, int code) {
        std::lock_guard lock(m);
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->first == seq) {
                it->second.resultCode = code;
                break;
            }
    }

    // False when the server is stopping.
    bool waitFor(double seconds) { return http.sleepFor(seconds); }

    void logLineOut(const std::string& line) {
        if (options.log) logLine(line);
    }

    // ---- Requests ----------------------------------------------------------------------

    using RawPart = UploadedPart;

    void makeGroups() {
        groups = makeEndpointGroups(*school);
        for (auto& g : groups)
            for (const auto& name : g->names()) groupNames.try_emplace(endpointKey(name), name, g.get());
    }

    EndpointGroup* groupFor(const std::string& path, std::string& endpoint) {
        const auto it = groupNames.find(endpointKey(path));
        if (it == groupNames.end()) return nullptr;
        endpoint = it->second.first;
        return it->second.second;
    }

    void handle(const httplib::Request& req, httplib::Response& res, const std::string& body,
                std::vector<RawPart>& rawParts) {
        const auto started = std::chrono::steady_clock::now();
        ReceivedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.endpoint = endpointForPath(req.path);
        EndpointGroup* group = r.endpoint.empty() ? groupFor(req.path, r.endpoint) : nullptr;
        const auto q = req.target.find('?');
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        r.queryFields = parseFields(r.query, kMaxFields);
        r.contentType = req.get_header_value("Content-Type");
        if (lower(r.contentType).starts_with("application/x-www-form-urlencoded")) r.formFields = parseFields(body, kMaxFields);
        for (auto& p : rawParts) {
            ReceivedRequest::Part part{p.name, p.fileName, p.contentType, p.bytes.size(), {}};
            if (p.fileName.empty()) part.value = p.bytes;
            r.parts.push_back(std::move(part));
        }

        if (r.endpoint.empty()) {
            if (req.method == "GET" && (serveHead(req.path, res) || serveVideo(req.path, res))) return;
            record(r);
            res.status = 404;
            res.set_content("not found", "text/plain");
            logLineOut(req.method + " " + printablePath(req.path) + " -> 404");
            return;
        }

        const auto seq = record(r);
        // Chunk requests of the video upload can be scripted apart from its Init.
        const bool chunk = r.endpoint.ends_with("Upload") && r.field("Command") == "Upload";
        const Answering answering(*this, lower(chunk ? "UploadChunk" : r.endpoint));
        auto script = chunk ? takeScript("UploadChunk") : std::nullopt;
        if (!script) script = takeScript(r.endpoint);
        if (script && script->delaySeconds > 0 && !waitFor(script->delaySeconds)) {
            res.status = 503;
            return;
        }
        Value answer = script && script->resultCode
                           ? resultReply(*script->resultCode, script->message.value_or(std::string()))
                           : group ? answerInGroup(*group, r, rawParts) : dispatch(r, rawParts);
        if (script && script->resultCode && script->message && script->message->empty())
            answer.set("Message", Value(""));
        const int code = int(answer.get("ResultCode").int64Value());
        recordResult(seq, code);

        std::string outcome = "ResultCode " + std::to_string(code);
        if (script && script->drop) {
            // Headers go out, then the connection closes before the body.
            res.set_content_provider(
                64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            outcome = "dropped";
        } else if (script && script->body) {
            res.set_content(*script->body, script->contentType.value_or("text/html").c_str());
            outcome = "scripted body";
        } else {
            res.set_content(platform::json::serialize(answer),
                            script && script->contentType ? script->contentType->c_str()
                                                          : "application/json; charset=utf-8");
        }
        if (script && script->httpStatus) res.status = *script->httpStatus;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logLineOut(req.method + " " + r.endpoint + " -> " + std::to_string(res.status == -1 ? 200 : res.status) + " " +
                   outcome + " (" + std::to_string(ms.count()) + " ms)");
    }

    bool serveHead(const std::string& rawPath, httplib::Response& res) {
        const std::string path = collapseSlashes(rawPath);
        const std::string prefix = "/upload/head/";
        if (!lower(path).starts_with(prefix)) return false;
        const std::string file = path.substr(prefix.size());
        // Only names the server itself gives out: letters, digits, "_", "-", one extension.
        const auto dot = file.find('.');
        if (file.empty() || file.size() > 80 || dot == std::string::npos || dot == 0) return false;
        for (std::size_t i = 0; i < file.size(); ++i) {
            const char c = file[i];
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                            c == '-' || (c == '.' && i == dot);
            if (!ok) return false;
        }
        const std::string ext = lower(file.substr(dot + 1));
        if (ext != "png" && ext != "jpg") return false;
        std::string bytes;
        if (!platform::sandbox::readFile(platform::sandbox::join(school->headDir(), file), bytes)) return false;
        res.set_content(std::move(bytes), ext == "png" ? "image/png" : "image/jpeg");
        logLineOut("GET " + printablePath(rawPath) + " -> 200");
        return true;
    }

    bool serveVideo(const std::string& rawPath, httplib::Response& res) {
        std::string bytes, type;
        if (!videos || !videos->serve(collapseSlashes(rawPath), bytes, type)) return false;
        res.set_content(std::move(bytes), type);
        logLineOut("GET " + printablePath(rawPath) + " -> 200");
        return true;
    }

    // Signed-in endpoints: the credentials travel with every request; a name or
    // password that no longer fits answers 10000.
    std::optional<Account> signedIn(const ReceivedRequest& r, Value& failure, const char* userField = "ValidationUsername",
                                    const char* passField = "ValidationPassword") {
        Account a;
        if (school->authenticate(r.field(userField), r.field(passField), &a) == School::Auth::Ok) return a;
        failure = resultReply(kSignInInvalid, "登录信息已失效，请重新登录");
        return std::nullopt;
    }

    Value answerInGroup(EndpointGroup& group, const ReceivedRequest& r, const std::vector<RawPart>& rawParts) {
        EndpointCall call{r, rawParts, *school,
                          [this, &r](Value& failure, const char* user, const char* pass) {
                              return signedIn(r, failure, user, pass);
                          }};
        return group.answer(r.endpoint, call);
    }

    Value passwordProblem(const std::string& password, const std::string& confirm) {
        if (!lengthBetween(password, 4, 20)) return resultReply(kFailed, "密码长度应为4-20位");
        if (password != confirm) return resultReply(kFailed, "两次输入的密码不一致");
        return Value();
    }

    Value dispatch(const ReceivedRequest& r, const std::vector<RawPart>& rawParts) {
        const std::string& e = r.endpoint;
        Value failure;

        if (e == "Login") {
            const std::string name = r.field("ValidationUsername"), password = r.field("ValidationPassword");
            if (name.empty() || password.empty()) return resultReply(kBadParameter, "请输入用户名和密码");
            Account a;
            if (school->authenticate(name, password, &a) != School::Auth::Ok) return resultReply(kFailed, "用户名或密码错误");
            school->recordClient(a.userId, r.field("Client"));
            const std::string token = passwords::randomHex(16);
            Value chat;
            {
                std::lock_guard lock(m);
                chatTokens[token] = a.userId;
                chat = Value::dictionary({{"Host", Value(options.chatHost)},
                                          {"Port", Value(options.chatPort)},
                                          {"Token", Value(token)}});
            }
            Value v = resultReply(200);
            v.set("Profile", school->profile(a));
            v.set("Permissions", school->permissions(a));
            v.set("ChatServer", chat);
            v.set("UserGroups", school->userGroups(a));
            v.set("RosterIDs", school->rosterIds(a));
            return v;
        }
        if (e == "Logout") {
            if (!signedIn(r, failure)) return failure;
            return resultReply(200);
        }
        if (e == "GetUserInfoBaseList") {
            if (!signedIn(r, failure)) return failure;
            Value users = Value::array();
            std::vector<std::int64_t> seen;
            const std::string ids = r.field("UserIDs");
            std::size_t pos = 0;
            while (pos <= ids.size() && !ids.empty()) {
                auto comma = ids.find(',', pos);
                if (comma == std::string::npos) comma = ids.size();
                const auto id = parseId(std::string_view(ids).substr(pos, comma - pos));
                if (!id || seen.size() >= kMaxUserIds) return resultReply(kBadParameter, "参数错误");
                if (std::find(seen.begin(), seen.end(), *id) == seen.end()) {
                    seen.push_back(*id);
                    if (Value u = school->userInfo(*id)) users.append(u);
                }
                pos = comma + 1;
            }
            Value v = resultReply(200);
            v.set("Users", users);
            return v;
        }
        if (e == "GetMobileValidationCode") {
            const std::string mobile = r.field("Mobile");
            const auto type = parseId(r.field("TypeID"));
            if (!isMobile(mobile)) return resultReply(kFailed, "手机号码格式不正确");
            if (!type || (*type != 1 && *type != 2)) return resultReply(kBadParameter, "参数错误");
            const bool known = school->mobileRegistered(mobile);
            if (*type == 1 && known) return resultReply(kFailed, "该手机号码已注册");
            if (*type == 2 && !known) return resultReply(kFailed, "该手机号码未注册");
            school->issueCode(mobile, int(*type));
            logLineOut("SMS code sent to " + maskMobile(mobile));
            return resultReply(200);
        }
        if (e == "Register") {
            const std::string mobile = r.field("Mobile"), password = r.field("Password");
            if (!isMobile(mobile)) return resultReply(kFailed, "手机号码格式不正确");
            if (school->mobileRegistered(mobile)) return resultReply(kFailed, "该手机号码已注册");
            if (Value p = passwordProblem(password, r.field("PasswordConfirm"))) return p;
            if (!school->takeCode(mobile, 1, r.field("ValidationCode"))) return resultReply(kFailed, "验证码错误或已过期");
            if (!school->createAccount(mobile, password)) return resultReply(kFailed, "注册失败，请稍后再试");
            return resultReply(200);
        }
        if (e == "ResetPasswordByMobile") {
            const std::string mobile = r.field("ValidationUsername"), password = r.field("NewPassword");
            if (!isMobile(mobile)) return resultReply(kFailed, "手机号码格式不正确");
            auto account = school->accountByMobile(mobile);
            if (!account) return resultReply(kFailed, "该手机号码未注册");
            if (Value p = passwordProblem(password, r.field("NewPasswordConfirm"))) return p;
            if (!school->takeCode(mobile, 2, r.field("ValidationCode"))) return resultReply(kFailed, "验证码错误或已过期");
            if (!school->setPassword(account->userId, password)) return resultReply(kFailed, "重置密码失败，请稍后再试");
            return resultReply(200);
        }
        if (e == "ChangeHead") {
            auto a = signedIn(r, failure);
            if (!a) return failure;
            const RawPart* file = nullptr;
            for (const auto& p : rawParts)
                if (!p.fileName.empty() && (!file || p.name == "head")) file = &p;
            if (!file) return resultReply(kFailed, "请选择头像图片");
            if (file->bytes.size() > kMaxHeadBytes) return resultReply(kFailed, "头像图片不能超过2M");
            const std::string kind = images::kindOf(file->bytes);
            if (kind.empty()) return resultReply(kFailed, "头像图片格式不正确");
            auto url = school->storeHead(a->userId, file->bytes, kind);
            if (!url) return resultReply(kFailed, "头像保存失败，请稍后再试");
            Value v = resultReply(200);
            v.set("HeadURL", Value(*url));
            return v;
        }
        if (e == "GetContacts") {
            auto a = signedIn(r, failure);
            if (!a) return failure;
            Value v = resultReply(200);
            v.set("Contacts", school->contacts(*a));
            return v;
        }
        if (e == "StudentCheck") {
            auto a = signedIn(r, failure);
            if (!a) return failure;
            if (r.hasField("UpdatingAccountName")) {
                const auto cls = parseId(r.field("NewClassID"));
                if (!cls) return resultReply(kBadParameter, "参数错误");
                switch (school->movePupil(*a, r.field("UpdatingAccountName"), *cls)) {
                case School::Move::Moved: return resultReply(200);
                case School::Move::SameClass: return resultReply(kFailed, "学生已在该班级");
                case School::Move::NotAllowed: return resultReply(kFailed, "您没有调班的权限");
                case School::Move::NoSuchClass: return resultReply(kFailed, "班级不存在");
                case School::Move::NoSuchPupil: return resultReply(kFailed, "学生不存在");
                }
            }
            // Attendance notices are kept by their own group.
            if (r.hasField("UserCheckTypeID")) {
                for (auto& g : groups)
                    if (g->id() == "attendance") return answerInGroup(*g, r, rawParts);
                return resultReply(200);
            }
            return resultReply(kBadParameter, "参数错误");
        }
        if (e == "ChangePassword") {
            auto a = signedIn(r, failure);
            if (!a) return failure;
            if (Value p = passwordProblem(r.field("NewPassword"), r.field("NewPasswordConfirm"))) return p;
            if (!school->setPassword(a->userId, r.field("NewPassword"))) return resultReply(kFailed, "修改失败，请稍后再试");
            return resultReply(200);
        }
        if (e == "ChangeDisplayName") {
            auto a = signedIn(r, failure);
            if (!a) return failure;
            const std::string name = r.field("NewDisplayName");
            if (!lengthBetween(name, 1, 10)) return resultReply(kFailed, "昵称长度应为1-10位");
            if (!school->setDisplayName(a->userId, name)) return resultReply(kFailed, "修改失败，请稍后再试");
            return resultReply(200);
        }
        if (e == "Upload" || e == "SendVideo/Upload") {
            // The older address signs in with AccountName/AccountPassword, same accounts.
            const bool older = e != "Upload";
            if (!signedIn(r, failure, older ? "AccountName" : "ValidationUsername",
                          older ? "AccountPassword" : "ValidationPassword"))
                return failure;
            const std::string* file = nullptr;
            for (const auto& p : rawParts)
                if (p.name == "file" && !p.fileName.empty()) file = &p.bytes;
            return videos->handle(r, file);
        }
        if (e == "CreateChattingRoom/PrivateChat") {
            // Signed in by user id and account password; the room of a pair is
            // made once and answered 201 every time.
            const auto user = parseId(r.field("UserID"));
            const auto partner = parseId(r.field("PartenerUserID"));
            if (!user || !partner) return resultReply(kBadParameter, "参数错误");
            auto account = school->account(*user);
            Account checked;
            if (!account || school->authenticate(account->accountName, r.field("AccountPassword"), &checked) !=
                                School::Auth::Ok)
                return resultReply(kSignInInvalid, "登录信息已失效，请重新登录");
            if (*partner == *user || !school->account(*partner)) return resultReply(kFailed, "该用户不存在");
            std::int64_t room = 0;
            {
                std::lock_guard lock(m);
                auto key = std::minmax(*user, *partner);
                auto [it, added] = privateRooms.try_emplace({key.first, key.second}, nextRoomId);
                if (added) ++nextRoomId;
                room = it->second;
            }
            Value v = resultReply(201);
            v.set("ChattingRoomID", Value(room));
            return v;
        }
        if (e == "VuskDeviceList") {
            auto a = signedIn(r, failure);
            if (!a) return failure;
            Value devices = school->deviceRecords(*a);
            {
                // Every device is served by this testbed's device, record and alarm servers.
                std::lock_guard lock(m);
                for (std::size_t i = 0; i < devices.count(); ++i) {
                    Value d = devices.at(i);
                    d.set("ServerIP", Value(deviceHost));
                    d.set("ServerPort", Value(devicePort));
                    d.set("RSIP", Value(deviceHost));
                    d.set("RSPort", Value(recordPort));
                    d.set("ASIP", Value(deviceHost));
                    d.set("ASPort", Value(alarmPort));
                }
            }
            Value v = resultReply(200);
            v.set("Devices", devices);
            // Teachers and administrators take alarms; every account's service runs to the end of 2099.
            v.set("CanRecevieAlarm", Value(a->rosterTypeId == 1 || a->rosterTypeId == 3));
            v.set("ExpirationTime", Value("2099-12-31 23:59:59"));
            return v;
        }
        if (e == "ManagerApi/DeviceList") {
            // The app sends session keys that sign-in never fills: empty credentials
            // get the list; given ones must be right.
            if (!r.field("VerifyUsername").empty() || !r.field("VerifyPassword").empty())
                if (!signedIn(r, failure, "VerifyUsername", "VerifyPassword")) return failure;
            const auto group = parseId(r.field("MemberGroupID"));
            Value devices = group ? school->groupDevices(*group) : Value();
            if (!devices) return resultReply(kFailed, "分店不存在");
            Value v = resultReply(200);
            v.set("Devices", devices);
            return v;
        }
        if (e == "BuesnessPermissionList") {
            // The app sends session keys that nothing fills: empty credentials get
            // the list; given ones must be right.
            if (!r.field("VerifyUsername").empty() || !r.field("VerifyPassword").empty())
                if (!signedIn(r, failure, "VerifyUsername", "VerifyPassword")) return failure;
            Value v = resultReply(200);
            v.set("BuesnessPermissions", school->businessPermissions());
            return v;
        }
        if (e == "LiveAPI/Device/GetSS" || e == "LiveAPI/Client/GetSS" || e == "ReplayApi/Client/GetRS") {
            const bool replay = e == "ReplayApi/Client/GetRS";
            if (replay && !signedIn(r, failure)) return failure;
            LiveServers servers;
            std::function<void(std::string_view, std::int64_t)> hook;
            {
                std::lock_guard lock(m);
                servers = live;
                hook = onLiveLookup;
            }
            std::int64_t id = 0;
            Value v = replay ? replayLookup(r, *school, servers, &id) : scheduleLookup(r, *school, servers, &id);
            if (id && hook) hook(e, id);
            return v;
        }
        return resultReply(kBadParameter, "参数错误");
    }
};

AppServer::AppServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

AppServer::~AppServer() { stop(); }

int AppServer::start(int port) {
    auto& d = *impl_;
    if (d.running) return d.port;
    if (d.options.dataDir.empty()) {
        d.error = "no data folder";
        return -1;
    }
    d.school = std::make_unique<School>(d.options.dataDir);
    if (!d.school->open(&d.error)) return -1;
    d.makeGroups();
    d.videos = std::make_unique<VideoUploads>(d.options.dataDir);
    d.port = d.http.bindLoopback(port);
    if (d.port < 0) {
        d.error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return -1;
    }
    d.http.startServing();
    d.running = true;
    return d.port;
}

void AppServer::stop() {
    auto& d = *impl_;
    if (!d.running) return;
    d.http.shutdown();
    d.running = false;
}

void AppServer::setLiveServers(LiveServers servers,
                               std::function<void(std::string_view endpoint, std::int64_t id)> onLookup) {
    std::lock_guard lock(impl_->m);
    impl_->live = std::move(servers);
    impl_->onLiveLookup = std::move(onLookup);
}

int AppServer::port() const { return impl_->port; }
std::string AppServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
const std::string& AppServer::error() const { return impl_->error; }
School& AppServer::school() { return *impl_->school; }

EndpointGroup* AppServer::group(std::string_view id) {
    for (auto& g : impl_->groups)
        if (g->id() == id) return g.get();
    return nullptr;
}

void AppServer::script(std::string_view endpoint, Script s) {
    std::lock_guard lock(impl_->m);
    impl_->scripts[lower(endpoint)].push_back(std::move(s));
}

void AppServer::forceResultCode(std::string_view endpoint, int code, std::optional<std::string> message) {
    Script s;
    s.resultCode = code;
    s.message = std::move(message);
    script(endpoint, std::move(s));
}

void AppServer::forceDelay(std::string_view endpoint, double seconds) {
    Script s;
    s.delaySeconds = seconds;
    script(endpoint, std::move(s));
}

void AppServer::forceContentType(std::string_view endpoint, std::string contentType) {
    Script s;
    s.contentType = std::move(contentType);
    script(endpoint, std::move(s));
}

void AppServer::forceBody(std::string_view endpoint, std::string body, std::string contentType) {
    Script s;
    s.body = std::move(body);
    s.contentType = std::move(contentType);
    script(endpoint, std::move(s));
}

void AppServer::forceDrop(std::string_view endpoint) {
    Script s;
    s.drop = true;
    script(endpoint, std::move(s));
}

void AppServer::forceHttpStatus(std::string_view endpoint, int status) {
    Script s;
    s.httpStatus = status;
    script(endpoint, std::move(s));
}

void AppServer::clearScripts() {
    std::lock_guard lock(impl_->m);
    impl_->scripts.clear();
}

std::vector<ReceivedRequest> AppServer::requests() const {
    std::lock_guard lock(impl_->m);
    std::vector<ReceivedRequest> out;
    for (const auto& [seq, r] : impl_->log) out.push_back(r);
    return out;
}

std::vector<ReceivedRequest> AppServer::requests(std::string_view endpoint) const {
    std::vector<ReceivedRequest> out;
    for (auto& r : requests())
        if (lower(r.endpoint) == lower(endpoint)) out.push_back(std::move(r));
    return out;
}

std::size_t AppServer::mostInFlight(std::string_view endpoint) const {
    std::lock_guard lock(impl_->m);
    const auto it = impl_->inFlight.find(lower(endpoint));
    return it == impl_->inFlight.end() ? 0 : it->second.second;
}

void AppServer::clearRequests() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
    for (auto& [key, counts] : impl_->inFlight) counts.second = counts.first;
}

std::string AppServer::lastValidationCode(std::string_view mobile) {
    return impl_->school ? impl_->school->lastCode(mobile) : std::string();
}

std::optional<std::int64_t> AppServer::chatTokenUser(std::string_view token) const {
    std::lock_guard lock(impl_->m);
    auto it = impl_->chatTokens.find(std::string(token));
    if (it == impl_->chatTokens.end()) return std::nullopt;
    return it->second;
}

void AppServer::setDeviceServers(std::string host, int devicePort, int recordPort, int alarmPort) {
    std::lock_guard lock(impl_->m);
    impl_->deviceHost = std::move(host);
    impl_->devicePort = devicePort;
    impl_->recordPort = recordPort;
    impl_->alarmPort = alarmPort;
}

void AppServer::setChatServer(std::string host, int port) {
    std::lock_guard lock(impl_->m);
    impl_->options.chatHost = std::move(host);
    impl_->options.chatPort = port;
}

}  // namespace testbed
