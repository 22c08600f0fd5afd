#include "testbed/ControlServer.h"

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/foundation/Json.h"
#include "testbed/AppServer.h"
#include "testbed/ChatServer.h"
#include "testbed/LoopbackServer.h"

namespace testbed {

using platform::Value;

struct ControlServer::Impl {
    AppServer& app;
    std::atomic<ChatServer*> chat{nullptr};
    LoopbackServer http;
    int port = -1;
    bool running = false;

    explicit Impl(AppServer& a) : app(a) { routes(); }

    static void answer(httplib::Response& res, const Value& v, int status = 200) {
        res.status = status;
        res.set_content(platform::json::serialize(v), "application/json; charset=utf-8");
    }

    static void refuse(httplib::Response& res, const char* why) {
        answer(res, Value::dictionary({{"error", Value(why)}}), 400);
    }

    static Value body(const httplib::Request& req) {
        bool ok = false;
        Value v = platform::json::parse(req.body, &ok);
        return ok && v.isDictionary() ? v : Value();
    }

    void routes() {
        http.set_payload_max_length(std::size_t(1) << 20);
        http.Get("/control/status", [this](const httplib::Request&, httplib::Response& res) {
            answer(res, Value::dictionary({{"app", Value(app.port())}, {"control", Value(port)}}));
        });
        http.Post("/control/script", [this](const httplib::Request& req, httplib::Response& res) {
            Value v = body(req);
            const std::string endpoint = v.get("endpoint").string();
            auto script = Script::fromValue(v);
            if (endpoint.empty() || !script) return refuse(res, "expected {\"endpoint\": ..., script fields}");
            app.script(endpoint, *script);
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        http.Post("/control/scripts/clear", [this](const httplib::Request&, httplib::Response& res) {
            app.clearScripts();
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        http.Get("/control/requests", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string endpoint = req.get_param_value("endpoint");
            Value list = Value::array();
            for (const auto& r : endpoint.empty() ? app.requests() : app.requests(endpoint))
                list.append(r.masked().toValue());
            answer(res, Value::dictionary({{"requests", list}}));
        });
        http.Post("/control/requests/clear", [this](const httplib::Request&, httplib::Response& res) {
            app.clearRequests();
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        http.Get("/control/sms", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string mobile = req.get_param_value("mobile");
            answer(res, Value::dictionary({{"mobile", Value(mobile)}, {"code", Value(app.lastValidationCode(mobile))}}));
        });
        http.Post("/control/chat", [this](const httplib::Request& req, httplib::Response& res) {
            Value v = body(req);
            if (!v.get("host").isString() || !v.get("port").isNumber()) return refuse(res, "expected {\"host\", \"port\"}");
            app.setChatServer(v.get("host").string(), int(v.get("port").int64Value()));
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        http.Post("/control/reset", [this](const httplib::Request&, httplib::Response& res) {
            app.clearScripts();
            app.clearRequests();
            if (ChatServer* c = chat.load()) {
                c->clearScripts();
                c->setAnswerHeartbeats(true);
            }
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
        chatRoutes();
    }

    static std::optional<ChatServer::Malformed> malformedKind(const std::string& name) {
        using M = ChatServer::Malformed;
        static const std::pair<const char*, M> kinds[] = {
            {"BadMagic", M::BadMagic},   {"Oversized", M::Oversized},           {"TopBitLength", M::TopBitLength},
            {"EmptyBody", M::EmptyBody}, {"UnknownCommand", M::UnknownCommand}, {"RecordPastEnd", M::RecordPastEnd},
        };
        for (const auto& [n, k] : kinds)
            if (name == n) return k;
        return std::nullopt;
    }

    static std::optional<std::string> fromHex(const std::string& hex) {
        if (hex.size() % 2 != 0 || hex.size() > (std::size_t(1) << 20)) return std::nullopt;
        std::string out;
        out.reserve(hex.size() / 2);
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(char(hi << 4 | lo));
        }
        return out;
    }

    // Runs `f` with the attached chat server, or answers 404 when there is none.
    template <class F>
    void withChat(httplib::Response& res, F&& f) {
        ChatServer* c = chat.load();
        if (!c) return answer(res, Value::dictionary({{"error", Value("no chat server")}}), 404);
        f(*c);
    }

    void chatRoutes() {
        http.Post("/control/chat/result", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                if (!v.get("command").isNumber() || !v.get("result").isNumber())
                    return refuse(res, "expected {\"command\", \"result\"}");
                const int times = v.get("times").isNumber() ? int(v.get("times").int64Value()) : 1;
                c.forceResult(std::uint32_t(v.get("command").int64Value()), std::int32_t(v.get("result").int64Value()),
                              v.get("alert").string(), times);
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        http.Post("/control/chat/heartbeats", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                if (!v.get("answer").isBool()) return refuse(res, "expected {\"answer\": true|false}");
                c.setAnswerHeartbeats(v.get("answer").boolValue());
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        http.Post("/control/chat/drop", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                c.dropConnections(body(req).get("user").int64Value());
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        http.Post("/control/chat/malformed", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                auto kind = malformedKind(v.get("kind").string());
                if (!kind) return refuse(res, "unknown kind");
                c.sendMalformed(v.get("user").int64Value(), *kind);
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        http.Post("/control/chat/raw", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                auto bytes = fromHex(v.get("hex").string());
                if (!bytes) return refuse(res, "expected {\"user\", \"hex\"}");
                c.sendRaw(v.get("user").int64Value(), std::move(*bytes));
                answer(res, Value::dictionary({{"ok", Value(true)}}));
            });
        });
        http.Post("/control/chat/message", [this](const httplib::Request& req, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value v = body(req);
                const auto from = v.get("from").int64Value(), to = v.get("to").int64Value();
                const auto type = v.get("type").int64Value();
                // The content as text, or as hex for a picture's JPEG or a voice
                // message's duration and file.
                std::optional<std::string> content;
                if (v.get("content").isString()) content = v.get("content").string();
                else if (v.get("hex").isString()) content = fromHex(v.get("hex").string());
                if (from <= 0 || to <= 0 || type < 0 || type > 3 || !content)
                    return refuse(res, "expected {\"from\", \"to\", \"type\": 0-3, \"content\" or \"hex\"}");
                const auto id = c.addPrivateMessage(from, to, std::uint8_t(type), std::move(*content));
                answer(res, Value::dictionary({{"id", Value(id)}}));
            });
        });
        http.Get("/control/chat/received", [this](const httplib::Request&, httplib::Response& res) {
            withChat(res, [&](ChatServer& c) {
                Value list = Value::array();
                for (auto command : c.receivedCommands()) list.append(Value(std::int64_t(command)));
                answer(res, Value::dictionary({{"commands", list}, {"connections", Value(c.connectionCount())}}));
            });
        });
    }
};

void ControlServer::attachChat(ChatServer* chat) { impl_->chat.store(chat); }

ControlServer::ControlServer(AppServer& app) : impl_(std::make_unique<Impl>(app)) {}

ControlServer::~ControlServer() { stop(); }

int ControlServer::start(int port) {
    auto& d = *impl_;
    if (d.running) return d.port;
    d.port = d.http.bindLoopback(port);
    if (d.port < 0) return -1;
    d.http.startServing();
    d.running = true;
    return d.port;
}

void ControlServer::stop() {
    if (!impl_->running) return;
    impl_->http.shutdown();
    impl_->running = false;
}

int ControlServer::port() const { return impl_->port; }

}  // namespace testbed
