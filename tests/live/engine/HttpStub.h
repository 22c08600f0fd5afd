#pragma once
// A JSON server on loopback for the engine's lookups: every GET answers what
// the test has set (a body, a status, a delay), and the paths and queries asked
// are kept.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testbed/LoopbackServer.h"

namespace enginetest {

class HttpStub {
public:
    HttpStub() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::string body;
            int status;
            double delay;
            {
                std::lock_guard lock(m_);
                requests_.push_back(req.path + (req.params.empty() ? "" : "?" + query(req)));
                body = body_;
                status = status_;
                delay = delay_;
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(delay);
            while (!stopping_ && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.status = status;
            res.set_content(body, "application/json");
        });
        port_ = server_.bindLoopback(0);
        server_.startServing();
    }
    ~HttpStub() {
        stopping_ = true;
        server_.shutdown();
    }

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void answer(std::string body, int status = 200, double delay = 0) {
        std::lock_guard lock(m_);
        body_ = std::move(body);
        status_ = status;
        delay_ = delay;
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(m_);
        return requests_;
    }

private:
    static std::string query(const httplib::Request& req) {
        // The raw target keeps the escapes as sent.
        const auto q = req.target.find('?');
        return q == std::string::npos ? std::string() : req.target.substr(q + 1);
    }

    testbed::LoopbackServer server_;
    int port_ = -1;
    mutable std::mutex m_;
    std::vector<std::string> requests_;
    std::string body_ = "{}";
    int status_ = 200;
    double delay_ = 0;
    std::atomic<bool> stopping_{false};
};

}  // namespace enginetest
