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
//   POST /control/reset                  scripts and request log cleared (chat scripts too)
// With a chat server attached:
//   POST /control/chat/result            {"command": N, "result": R, "alert": "...", "times": 1}
//   POST /control/chat/heartbeats        {"answer": false}
//   POST /control/chat/drop              {"user": id}   (0 or absent: every connection)
//   POST /control/chat/malformed         {"user": id, "kind": "BadMagic" | "Oversized" | "TopBitLength" |
//                                         "EmptyBody" | "UnknownCommand" | "RecordPastEnd"}
//   POST /control/chat/raw               {"user": id, "hex": "87654321..."}
//   POST /control/chat/message           {"from": id, "to": id, "type": 0, "content": "..."} → {"id": N}
//                                        ("hex" instead of "content": bytes, a picture or a voice message)
//   GET  /control/chat/received          {"commands": [...], "connections": N}

#include <memory>

namespace testbed {

class AppServer;
class ChatServer;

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
    // Adds the chat server's controls; the server must outlive this one.
    void attachChat(ChatServer* chat);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace testbed
