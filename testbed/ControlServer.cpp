#include "testbed/ControlServer.h"

#include "platform/foundation/Json.h"
#include "testbed/AppServer.h"
#include "testbed/LoopbackServer.h"

namespace testbed {

using platform::Value;

struct ControlServer::Impl {
    AppServer& app;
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
            answer(res, Value::dictionary({{"ok", Value(true)}}));
        });
    }
};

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
