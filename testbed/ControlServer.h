#pragma once
// The application server's controls over HTTP, for a running testbed program:
//   GET  /control/status                 {"app": port, "control": port}
//   POST /control/script                 {"endpoint": "Login", "resultCode": 10000, "message": "...",
//                                         "delay": 9.5, "contentType": "...", "body": "...",
//                                         "httpStatus": 500, "drop": true, "times": 1}
//   POST /control/scripts/clear
//   GET  /control/requests[?endpoint=E]  {"requests": [...]} with passwords masked
//   POST /control/requests/clear
//   GET  /control/sms?mobile=M           {"mobile": M, "code": "123456"} (the SMS inbox)
//   POST /control/chat                   {"host": "...", "port": N}
//   POST /control/reset                  scripts and request log cleared

#include <memory>

namespace testbed {

class AppServer;

class ControlServer {
public:
    explicit ControlServer(AppServer& app);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // 127.0.0.1:port (0 picks a free one); answers the port or -1.
    int start(int port = 0);
    void stop();
    int port() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
