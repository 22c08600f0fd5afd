#pragma once
// A testbed application server per test, the app pointed at it, and recorders
// for request outcomes and notifications. Outcomes are held by shared pointers,
// so a completion that arrives after its test has ended touches nothing dead.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AppServer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "testbed/AppServer.h"
#include "tests/support/TempSandbox.h"

namespace servertest {

struct Outcome {
    int completions = 0;
    bool succeeded = false;
    bool onMain = true;  // every completion so far ran on the main thread
    platform::Value reply;
    app::RequestError error;
    bool done() const { return completions > 0; }
};
using OutcomeRef = std::shared_ptr<Outcome>;

inline app::RequestSuccess successInto(const OutcomeRef& o) {
    return [o](const platform::Value& reply) {
        ++o->completions;
        o->onMain = o->onMain && platform::dispatch::isMainThread();
        o->succeeded = true;
        o->reply = reply;
    };
}

inline app::RequestFailure failureInto(const OutcomeRef& o) {
    return [o](const app::RequestError& error) {
        ++o->completions;
        o->onMain = o->onMain && platform::dispatch::isMainThread();
        o->error = error;
    };
}

inline bool waitFor(const std::function<bool()>& pred, double seconds = 10) {
    return platform::dispatch::runUntil(pred, seconds);
}

// Every post of one notification name while it lives.
class NotificationLog {
public:
    explicit NotificationLog(std::string_view name)
        : token_(platform::NotificationCenter::defaultCenter().addObserver(
              name, [objects = objects_](const platform::Notification& n) { objects->push_back(n.object); })) {}
    ~NotificationLog() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    const std::vector<platform::Value>& objects() const { return *objects_; }

private:
    std::shared_ptr<std::vector<platform::Value>> objects_ = std::make_shared<std::vector<platform::Value>>();
    platform::NotificationCenter::Token token_;
};

// A loopback port nothing listens on (taken, then given back).
inline int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class AppServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testbed::AppServer::Options o;
        o.dataDir = sandbox_ / "testbed";
        o.log = false;
        server_ = std::make_unique<testbed::AppServer>(o);
        const int port = server_->start(0);
        ASSERT_GT(port, 0) << server_->error();
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(port));
    }

    void TearDown() override {
        platform::http::shutdown();  // before the server goes: no kept-alive connections
        platform::dispatch::drainMain();
        server_.reset();
    }

    TempSandbox sandbox_;
    std::unique_ptr<testbed::AppServer> server_;
};

}  // namespace servertest
