/*
 * Runs a loopback HTTP server standing in for the application server. handle maps each path to an
 * endpoint name, records the request in a bounded log and counts it while in flight. It then
 * applies any queued Script for that endpoint and otherwise asks the EndpointGroup that owns the
 * name. start must open the School and build the groups before serving. Scripts, the log and the
 * in-flight counts share one mutex, because tests read and queue them while requests are being
 * answered. GET paths that match no endpoint may still be served as stored avatars or uploaded
 * videos.
 */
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
#include "testbed/AccountGroup.h"
#include "testbed/ChatRoomGroup.h"
#include "testbed/DeviceListGroup.h"
#include "testbed/EndpointGroup.h"
#include "testbed/HttpRequests.h"
#include "testbed/LiveLookups.h"
#include "testbed/LogLine.h"
#include "testbed/LoopbackServer.h"
#include "testbed/School.h"
#include "testbed/ServerDirectory.h"
#include "testbed/UploadGroup.h"
#include "testbed/VideoUpload.h"

namespace testbed {

using platform::Value;

namespace {

// 16 MiB: the payload limit given to the HTTP library.
constexpr std::size_t kMaxPayload = std::size_t(16) << 20;
constexpr std::size_t kMaxParts = 64;
constexpr std::size_t kMaxFields = 1000;
// The request log drops its oldest entries past this count.
constexpr std::size_t kMaxLoggedRequests = 10000;

// Result codes besides 200.
constexpr int kBadParameter = 400;
constexpr int kSignInInvalid = 10000;

// These paths are matched whole and only without an api prefix.
const char* const kLiveEndpoints[] = {"LiveAPI/Device/GetSS", "LiveAPI/Client/GetSS", "ReplayApi/Client/GetRS"};

const char* const kEndpoints[] = {
    "Login",
    "Logout",
    "GetUserInfoBaseList",
    "GetMobileValidationCode",
    "Register",
    "ResetPasswordByMobile",
    "ChangeHead",
    "GetContacts",
    "StudentCheck",
    "ChangePassword",
    "ChangeDisplayName",
    "BuesnessPermissionList",
    "Upload",
    "VuskDeviceList",
};

// Matching is case-insensitive and by substring, so "ValidationPassword" and "NewPasswordConfirm"
// both count as secret.
bool isSecretName(std::string_view name) {
    const std::string n = lower(name);
    return n.find("password") != std::string::npos || n.find("token") != std::string::npos;
}

const char* const kMask = "******";

// Runs of '/' shrink to one, so "//api///Login" becomes "/api/Login".
std::string collapseSlashes(std::string_view path) {
    std::string out;
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
    return out;
}

// What the log shows of a path: printable ASCII, bounded.
std::string printablePath(std::string_view path) {
    std::string out;
    // At most 120 bytes; control and non-ASCII bytes become '?'.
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
    // An empty message is left out of the reply; handle puts an empty Message back in when a
    // script asks for one.
    if (!message.empty()) v.set("Message", Value(message));
    return v;
}

// ---- ReceivedRequest ---------------------------------------------------------------

std::string ReceivedRequest::field(std::string_view name) const {
    // Query fields are searched first, then form fields, then non-file parts, and the first match
    // wins. A missing field and an empty one both give "", which hasField tells apart.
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
    // The mask is applied to a copy, so the request in the log keeps its real values.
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
    // The query is rebuilt in field order from the parsed fields. It may therefore differ in
    // encoding from the raw one even where nothing was masked.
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
        // File parts report their size but not their bytes.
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
    // A missing key keeps the default, and a key of the wrong type rejects the whole script.
    // Integers are read through int64Value and narrowed to int.
    auto number = [&](const char* key, auto& out) {
        Value x = v.get(key);
        if (x.isNil()) return true;
        if (!x.isNumber()) return false;
        using T = std::decay_t<decltype(out)>;
        if constexpr (std::is_same_v<T, double>)
            out = x.doubleValue();
        else
            out = int(x.int64Value());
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
    // Presence is taken apart from number(), which leaves code and status at 0 when the keys are
    // missing.
    const bool hasCode = v.get("resultCode").isNumber(), hasStatus = v.get("httpStatus").isNumber();
    if (!number("resultCode", code) || !number("httpStatus", status) || !number("delay", s.delaySeconds) ||
        !number("times", s.times) || !text("message", s.message) || !text("contentType", s.contentType) ||
        !text("body", s.body))
        return std::nullopt;
    if (hasCode) s.resultCode = code;
    if (hasStatus) {
        // Status codes must lie in 100..599, and delays in 0..600 seconds.
        if (status < 100 || status > 599) return std::nullopt;
        s.httpStatus = status;
    }
    if (s.delaySeconds < 0 || s.delaySeconds > 600) return std::nullopt;
    // drop is read with boolValue, so any value of another kind does not reject the script.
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
    // For example, "/api/api/SendVideo/Upload" has 2 prefixes and 4 segments, so it names
    // "SendVideo/Upload".
    if (prefixes > 0 && segments.size() == prefixes + 2 && lower(segments[prefixes]) == "sendvideo" &&
        lower(segments.back()) == "upload")
        return "SendVideo/Upload";
    if (prefixes > 0 && segments.size() == prefixes + 2 && lower(segments[prefixes]) == "createchattingroom" &&
        lower(segments.back()) == "privatechat")
        return "CreateChattingRoom/PrivateChat";
    if (prefixes > 0 && segments.size() == prefixes + 2 && lower(segments[prefixes]) == "managerapi" &&
        lower(segments.back()) == "devicelist")
        return "ManagerApi/DeviceList";
    // For example, "/liveapi/client/getss" has no prefix and 3 segments and gives
    // "LiveAPI/Client/GetSS".
    if (prefixes == 0 && segments.size() == 3) {
        const std::string named = lower(segments[0] + "/" + segments[1] + "/" + segments[2]);
        for (const char* e : kLiveEndpoints)
            if (lower(e) == named) return e;
    }
    // Otherwise exactly one segment must follow the prefix: "/Api/login" gives "Login", while
    // "/api/a/Login" gives "". The result is always spelled as in the tables.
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

    std::mutex m;  // scripts, log
    EndpointScripts scripts;
    std::deque<std::pair<std::uint64_t, ReceivedRequest>> log;
    std::uint64_t nextSeq = 0;
    // By lower-case endpoint: the requests being answered now, and the most at once.
    std::map<std::string, std::pair<std::size_t, std::size_t>> inFlight;
    ServerDirectory servers;
    std::vector<std::unique_ptr<EndpointGroup>> groups;                        // made when the school opens
    std::map<std::string, EndpointGroup*> ownRoutes;                           // by the name endpointForPath() gives
    std::map<std::string, std::pair<std::string, EndpointGroup*>> groupNames;  // by endpointKey

    explicit Impl(Options o) : options(std::move(o)) {
        routes();
        // A chatPort below 0 or an empty chatHost means unset, and the settings then supply the
        // defaults.
        if (options.chatHost.empty()) options.chatHost = platform::settings::string("TestbedChatHost", "127.0.0.1");
        if (options.chatPort < 0) options.chatPort = int(platform::settings::integer("TestbedChatPort", 9005));
        servers.setChat({options.chatHost, options.chatPort});
        servers.setDevices({platform::settings::string("TestbedDeviceHost", "127.0.0.1"),
                            int(platform::settings::integer("TestbedDevicePort", 9024)),
                            int(platform::settings::integer("TestbedRecordPort", 9025)),
                            int(platform::settings::integer("TestbedAlarmPort", 9026))});
    }

    void routes() {
        http.set_payload_max_length(kMaxPayload);
        // GET requests have no body and no parts.
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::vector<Impl::RawPart> none;
            handle(req, res, std::string(), none);
        });
        http.Post(".*",
                  [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                      std::string body;
                      std::vector<Impl::RawPart> parts;
                      bool ok;
                      if (req.is_multipart_form_data()) {
                          ok = reader(
                              [&](const httplib::MultipartFormData& f) {
                                  // More than 64 parts, or data arriving before any part header,
                                  // makes the reader fail, and the request is answered with 400.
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
                          // A request that is not multipart is buffered whole as the body, bounded
                          // by the payload limit set above.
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
        // Sequence numbers start at 1 and always increase, so a log entry can be found again after
        // older entries are dropped.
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
            // For example, two overlapping requests raise now to 2 and most to 2. When both
            // finish, now is back to 0 and most stays at 2.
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
        // The search runs from the newest entry, where the request just recorded stands. An entry
        // already dropped from the log is not updated.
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
        groups.push_back(makeAccountGroup(*school, servers, [this](const std::string& line) { logLineOut(line); }));
        groups.push_back(makeDeviceListGroup(*school, servers));
        groups.push_back(makeChatRoomGroup(*school));
        groups.push_back(makeUploadGroup(*videos));
        groups.push_back(makeLiveLookupGroup(*school, servers));
        // try_emplace lets the first group that names an endpoint keep it, so the groups from
        // makeEndpointGroups come before the ones pushed here.
        for (auto& g : groups)
            for (const auto& name : g->names()) {
                ownRoutes.try_emplace(name, g.get());
                // Only groups without their own paths are reachable through endpointKey, and only
                // when endpointForPath finds no name.
                if (!g->ownPaths()) groupNames.try_emplace(endpointKey(name), name, g.get());
            }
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
        EndpointGroup* group = nullptr;
        // A path outside the fixed tables falls back to the endpointKey lookup. A known name that
        // no group registered leaves group null and is answered with code 400.
        if (r.endpoint.empty()) {
            group = groupFor(req.path, r.endpoint);
        } else if (auto own = ownRoutes.find(r.endpoint); own != ownRoutes.end()) {
            group = own->second;
        }
        const auto q = req.target.find('?');
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        r.queryFields = parseFields(r.query, kMaxFields);
        r.contentType = req.get_header_value("Content-Type");
        // This is a prefix test that ignores case, so a "; charset=..." suffix is still read as
        // form fields.
        if (lower(r.contentType).starts_with("application/x-www-form-urlencoded"))
            r.formFields = parseFields(body, kMaxFields);
        for (auto& p : rawParts) {
            ReceivedRequest::Part part{p.name, p.fileName, p.contentType, p.bytes.size(), {}};
            if (p.fileName.empty()) part.value = p.bytes;
            r.parts.push_back(std::move(part));
        }

        if (r.endpoint.empty()) {
            // Avatars and videos are served only for GET requests and are not put in the log. Any
            // other path without an endpoint is logged and answered with 404.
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
        // The delay runs before the hold; either wait failing answers 503 without a body.
        if (script && script->delaySeconds > 0 && !waitFor(script->delaySeconds)) {
            res.status = 503;
            return;
        }
        if (script && script->hold && !http.waitWhileHeld()) {
            res.status = 503;
            return;
        }
        // A scripted result code replaces the group's answer, so the group is not called at all.
        // Without a group and without a script the answer is code 400.
        Value answer = script && script->resultCode
                           ? resultReply(*script->resultCode, script->message.value_or(std::string()))
                       : group ? answerInGroup(*group, r, rawParts)
                               : resultReply(kBadParameter, "参数错误");
        // resultReply leaves out empty messages, so an explicitly empty scripted message is set
        // here.
        if (script && script->resultCode && script->message && script->message->empty())
            answer.set("Message", Value(""));
        // The logged code is the answer's even when a scripted body is sent in its place.
        const int code = int(answer.get("ResultCode").int64Value());
        recordResult(seq, code);

        std::string outcome = "ResultCode " + std::to_string(code);
        if (script && script->drop) {
            // Headers go out, then the connection closes before the body.
            res.set_content_provider(64, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            outcome = "dropped";
        } else if (script && script->body) {
            res.set_content(*script->body, script->contentType.value_or("text/html").c_str());
            outcome = "scripted body";
        } else {
            res.set_content(platform::json::serialize(answer), script && script->contentType
                                                                   ? script->contentType->c_str()
                                                                   : "application/json; charset=utf-8");
        }
        if (script && script->httpStatus) res.status = *script->httpStatus;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // A status left at -1 is logged as 200.
        logLineOut(req.method + " " + r.endpoint + " -> " + std::to_string(res.status == -1 ? 200 : res.status) + " " +
                   outcome + " (" + std::to_string(ms.count()) + " ms)");
    }

    bool serveHead(const std::string& rawPath, httplib::Response& res) {
        const std::string path = collapseSlashes(rawPath);
        const std::string prefix = "/upload/head/";
        if (!lower(path).starts_with(prefix)) return false;
        // The file name comes from the original path, while the prefix was matched without regard
        // to case.
        const std::string file = path.substr(prefix.size());
        // Only names the server itself gives out: letters, digits, "_", "-", one extension.
        const auto dot = file.find('.');
        // For example, "12_a.png" passes, while "a.b.png" fails because only the first dot is
        // allowed and "../x.png" fails on '/'. Only png and jpg extensions are served.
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
    std::optional<Account> signedIn(const ReceivedRequest& r, Value& failure,
                                    const char* userField = "ValidationUsername",
                                    const char* passField = "ValidationPassword") {
        Account a;
        // By default the credentials are the Validation fields; BuesnessPermissionList passes its
        // Verify field names instead.
        if (school->authenticate(r.field(userField), r.field(passField), &a) == School::Auth::Ok) return a;
        failure = resultReply(kSignInInvalid, "登录信息已失效，请重新登录");
        return std::nullopt;
    }

    Value answerInGroup(EndpointGroup& group, const ReceivedRequest& r, const std::vector<RawPart>& rawParts) {
        // The sign-in check captures r by reference, so the call must not outlive this answer.
        EndpointCall call{r, rawParts, *school, [this, &r](Value& failure, const char* user, const char* pass) {
                              return signedIn(r, failure, user, pass);
                          }};
        return group.answer(r.endpoint, call);
    }
};

AppServer::AppServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

AppServer::~AppServer() { stop(); }

int AppServer::start(int port) {
    auto& d = *impl_;
    // While running, another start returns the current port and changes nothing.
    if (d.running) return d.port;
    if (d.options.dataDir.empty()) {
        d.error = "no data folder";
        return -1;
    }
    // A second start after a port that was taken opens nothing twice.
    if (!d.school) {
        auto school = std::make_unique<School>(d.options.dataDir);
        if (!school->open(&d.error)) return -1;
        d.school = std::move(school);
        d.videos = std::make_unique<VideoUploads>(d.options.dataDir, d.school->databasePath());
        d.makeGroups();
    }
    d.port = d.http.bindLoopback(port);
    if (d.port < 0) {
        // The error is kept for error() until a later failure replaces it.
        d.error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return -1;
    }
    d.http.startServing();
    d.running = true;
    return d.port;
}

void AppServer::stop() {
    auto& d = *impl_;
    // Only a running server is shut down, so the destructor may call this after a failed start.
    if (!d.running) return;
    d.http.shutdown();
    d.running = false;
}

void AppServer::setLiveServers(LiveServers servers,
                               std::function<void(std::string_view endpoint, std::int64_t id)> onLookup) {
    impl_->servers.setLive(std::move(servers), std::move(onLookup));
}

int AppServer::port() const { return impl_->port; }
std::string AppServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
const std::string& AppServer::error() const { return impl_->error; }
// Valid only after start has opened the School.
School& AppServer::school() { return *impl_->school; }

EndpointGroup* AppServer::group(std::string_view id) {
    for (auto& g : impl_->groups)
        if (g->id() == id) return g.get();
    // Before the groups exist this gives nullptr.
    return nullptr;
}

void AppServer::script(std::string_view endpoint, Script s) {
    std::lock_guard lock(impl_->m);
    // Scripts queue per lower-case endpoint name, in the order they were given. Each force call
    // below queues one Script that sets just one field.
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

void AppServer::forceHold(std::string_view endpoint, Script reply) {
    // The server is put on hold before the script is queued, so the matching request waits in
    // handle until releaseHeld.
    impl_->http.hold();
    reply.hold = true;
    script(endpoint, std::move(reply));
}

void AppServer::releaseHeld() { impl_->http.release(); }

std::size_t AppServer::heldCount() const { return impl_->http.heldCount(); }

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
    // The log is copied under the lock, so callers get a snapshot.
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
    // The most-at-once count restarts from the requests still in flight, so later reads cover only
    // requests that overlap from now on.
    for (auto& [key, counts] : impl_->inFlight) counts.second = counts.first;
}

std::string AppServer::lastValidationCode(std::string_view mobile) {
    // Before the School is open this gives "".
    return impl_->school ? impl_->school->lastCode(mobile) : std::string();
}

std::optional<std::int64_t> AppServer::chatTokenUser(std::string_view token) const {
    return impl_->school ? impl_->school->chatTokenUser(token) : std::nullopt;
}

void AppServer::setDeviceServers(std::string host, int devicePort, int recordPort, int alarmPort) {
    impl_->servers.setDevices({std::move(host), devicePort, recordPort, alarmPort});
}

void AppServer::setChatServer(std::string host, int port) { impl_->servers.setChat({std::move(host), port}); }

void AppServer::setRenameListener(std::function<void(std::int64_t userId, const std::string& name)> onRename) {
    impl_->servers.setRenameHook(std::move(onRename));
}

}  // namespace testbed
