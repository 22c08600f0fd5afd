// The HTTP client against a small loopback server run by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/http/Http.h"
#include "tests/support/LoopbackSocket.h"

namespace http = platform::http;
using namespace std::chrono_literals;

namespace {

// The library's listen backlog is tiny; many simultaneous connects need more.
class WideServer : public httplib::Server {
public:
    int bindLoopback() {
        int port = bind_to_any_port("127.0.0.1");
        // listen is called again on the bound socket to raise the backlog to 512 before the accept
        // loop starts. This is skipped when binding failed and the port is not positive.
        if (port > 0) ::listen(svr_sock_, 512);
        return port;
    }
};

// The idle limit of the time-out test: long against the moments a paced
// reply leaves the client without bytes (a thread's reaction), short against
// the gap the test makes.
constexpr double kIdleLimit = 1.0;

// Bytes not yet read by the client on its end of the connection from
// clientPort to serverPort (the client's socket is in this process); nullopt
// once that connection is gone.
std::optional<int> unreadByClient(int clientPort, int serverPort) {
    std::error_code ec;
    // Walks this process's open descriptors. The error_code keeps a missing directory from
    // throwing, and an entry whose name is not a number parses as 0.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // A socket matches when its local port is clientPort and its peer's port is serverPort.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != clientPort)
            continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || ntohs(peer.sin_port) != serverPort)
            continue;
        int unread = 0;
        // FIONREAD gives the bytes queued for reading. A failing ioctl is treated like a
        // connection that has gone.
        if (::ioctl(fd, FIONREAD, &unread) != 0) return std::nullopt;
        return unread;
    }
    return std::nullopt;
}

// What the echo handler recorded about one request; it is stored under m_ so the test thread can
// read it.
struct Seen {
    std::string method, target, body, contentType;
    std::multimap<std::string, std::string> params;
    std::vector<httplib::MultipartFormData> parts;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One request per connection: an idle kept-alive connection would hold a
        // worker for seconds.
        server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
        server_.set_keep_alive_max_count(1);
        server_.set_tcp_nodelay(true);  // each piece of a paced reply goes out at once
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            // The reply echoes the i parameter back, so each response can be matched to the
            // request that asked for it.
            Seen s{req.method, req.target, req.body, req.get_header_value("Content-Type"), req.params, {}};
            for (const auto& [name, part] : req.files) s.parts.push_back(part);
            {
                std::lock_guard lock(m_);
                seen_.push_back(s);
            }
            res.set_content("{\"i\":\"" + req.get_param_value("i") + "\"}", "application/json");
        };
        server_.Get("/echo", echo);
        server_.Post("/echo", echo);
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m_);
            // The handler answers once the test stops, or after three seconds, so the request
            // stays pending while cancel or shutdown runs.
            cv_.wait_for(lock, 3s, [&] { return stopping_; });
            res.set_content("{}", "application/json");
        });
        // A byte at a time, each once the client has read the one before (it
        // is then waiting), until the reply has taken one and a half idle
        // limits: longer in all than the limit, never idle for long.
        server_.Get("/paced", [this](const httplib::Request& req, httplib::Response& res) {
            // remote_port is the client's local port; pacedPiece uses it to find the client's
            // socket in this process.
            const int client = req.remote_port;
            // The deadline is fixed per request when the handler runs: 1.5 × kIdleLimit, which is
            // 1.5 s with the current limit.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(1.5 * kIdleLimit));
            res.set_chunked_content_provider(
                "application/json",
                [this, client, until](size_t, httplib::DataSink& sink) { return pacedPiece(client, until, sink); });
        });
        // A byte, then nothing until the test ends.
        server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                sink.write(" ", 1);
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return stopping_; });
                // Returning false ends the reply without finishing it.
                return false;
            });
        });
        server_.Get("/status", [](const httplib::Request& req, httplib::Response& res) {
            // Replies with whatever status the query names, always with the same JSON body.
            res.status = std::stoi(req.get_param_value("code"));
            res.set_content("{\"ResultCode\":1}", "application/json");
        });
        server_.Get("/type", [](const httplib::Request& req, httplib::Response& res) {
            // Uses the requested type as the Content-Type, so the test can try any type string.
            res.set_content("{}", req.get_param_value("t").c_str());
        });
        server_.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
            const auto n = std::stoul(req.get_param_value("n"));
            if (req.get_param_value("chunked") == "1") {
                // In chunked mode the n bytes go out as one chunk with no length announced, so the
                // size is known only as the body arrives. The plain reply instead carries a
                // Content-Length.
                res.set_chunked_content_provider("application/json", [n](size_t, httplib::DataSink& sink) {
                    std::string block(n, 'x');
                    sink.write(block.data(), block.size());
                    sink.done();
                    return true;
                });
            } else {
                res.set_content(std::string(n, 'x'), "application/json");
            }
        });
        port_ = server_.bindLoopback();
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the accept loop runs would be lost and TearDown would hang.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        base_ = "http://127.0.0.1:" + std::to_string(port_);
    }

    void TearDown() override {
        {
            std::lock_guard lock(m_);
            // Releases the /slow and /stall handlers and makes pacedPiece give up.
            stopping_ = true;
        }
        cv_.notify_all();
        // No completion of this test may reach the next one.
        http::shutdown();
        // Draining the main queue after shutdown releases here any blocks still waiting there.
        platform::dispatch::drainMain();
        server_.stop();
        thread_.join();
    }

    // Sends and waits for the completion, running main-queue work meanwhile. It
    // must come on the request's queue: the main queue unless the request names
    // another, the HTTP thread for none.
    http::Response fetch(http::Request r) {
        auto done = std::make_shared<std::promise<http::Response>>();
        auto result = done->get_future();
        // The promise is shared so the completion block can be copied. The check inside records a
        // failure when the completion runs on the wrong thread; a null queue means the HTTP
        // thread.
        r.completion = [done, queue = r.completionQueue](const http::Response& resp) {
            EXPECT_TRUE(queue ? queue->isCurrent() : http::isHttpThread());
            done->set_value(resp);
        };
        http::send(std::move(r));
        // Waits up to ten seconds. On timeout it returns an empty Response, so the caller's checks
        // fail instead of hanging.
        if (!runUntil([&] { return result.wait_for(0s) == std::future_status::ready; })) {
            ADD_FAILURE() << "no completion";
            return {};
        }
        return result.get();
    }
    bool stopping() {
        std::lock_guard lock(m_);
        return stopping_;
    }
    // The next piece of a paced reply, sent once the client has read the
    // one before: false ends the reply.
    bool pacedPiece(int client, std::chrono::steady_clock::time_point until, httplib::DataSink& sink) {
        if (std::chrono::steady_clock::now() >= until) {
            // Past the deadline, sends a small JSON body and ends the chunked reply.
            sink.write("{}", 2);
            sink.done();
            return true;
        }
        // A failed write means the client's connection is gone.
        if (!sink.write(" ", 1)) return false;
        ++paced_;
        for (;;) {
            // The next byte waits until the client has drained its receive buffer, so the client
            // never waits long for data while the whole reply still lasts longer than the idle
            // limit. The loop gives up when the socket vanishes or TearDown has begun.
            const auto unread = unreadByClient(client, port_);
            if (!unread || stopping()) return false;
            if (*unread == 0) return true;
            std::this_thread::sleep_for(1ms);
        }
    }

    // A ten-second cap for every wait in this fixture.
    static bool runUntil(const std::function<bool()>& pred) { return platform::dispatch::runUntil(pred, 10); }

    http::Request get(std::string path, http::Fields query = {}) {
        http::Request r;
        r.url = http::makeUrl(base_, path, query);
        // Five seconds keeps a failing request from hanging; the tests that exercise timing set
        // their own limit.
        r.timeout = 5;
        return r;
    }

    Seen lastSeen() {
        std::lock_guard lock(m_);
        // Returns an empty Seen when no request has arrived yet.
        return seen_.empty() ? Seen{} : seen_.back();
    }

    WideServer server_;
    std::thread thread_;
    int port_ = 0;
    std::string base_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<Seen> seen_;
    std::atomic<int> paced_{0};  // pieces of paced replies sent
};

// Both values hold the query's own delimiters, a space, a percent sign or non-ASCII text, to show
// each is escaped exactly once.
const std::string kTricky = "a&b=c 中";
const std::string kPassword = "p&#+w %41=";

TEST_F(HttpClientTest, QueryValuesArriveIntactAndEscapedOnce) {
    auto resp = fetch(get("echo", {{"v", kTricky}, {"ValidationPassword", kPassword}, {"键 名", "值"}}));
    ASSERT_TRUE(resp.ok()) << resp.error.description;
    EXPECT_EQ(resp.status, 200);
    const Seen s = lastSeen();
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.params.find("v")->second, kTricky);
    EXPECT_EQ(s.params.find("ValidationPassword")->second, kPassword);
    EXPECT_EQ(s.params.find("键 名")->second, "值");
    // On the wire: UTF-8 escapes, space as %20, the query's own delimiters bare.
    EXPECT_NE(s.target.find("v=a%26b%3Dc%20%E4%B8%AD&"), std::string::npos) << s.target;
    // The %41 in the password must arrive as %2541: the percent sign itself is escaped rather than
    // kept as an escape already made.
    EXPECT_NE(s.target.find("%2541"), std::string::npos) << s.target;
}

TEST_F(HttpClientTest, FormPostArrivesIntact) {
    http::Request r;
    r.url = http::makeUrl(base_, "echo");
    r.timeout = 5;
    // setFormBody makes the request a POST with url-encoded fields in the body, which the server
    // parses into params.
    http::setFormBody(r, {{"ValidationUsername", "老师 1"}, {"ValidationPassword", kPassword}, {"v", kTricky}});
    auto resp = fetch(std::move(r));
    ASSERT_TRUE(resp.ok()) << resp.error.description;
    const Seen s = lastSeen();
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(s.params.find("ValidationUsername")->second, "老师 1");
    EXPECT_EQ(s.params.find("ValidationPassword")->second, kPassword);
    EXPECT_EQ(s.params.find("v")->second, kTricky);
}

TEST_F(HttpClientTest, MultipartPostCarriesFieldsThenFiles) {
    const char raw[] = "\x89PNG\r\n\x1a\n\0\0--Boundary+\r\n--";
    // Sizing with sizeof minus the terminator keeps the embedded zero bytes in the string.
    const std::string png(raw, sizeof raw - 1);
    http::MultipartBody body;
    body.addField("ValidationUsername", "teacher");
    body.addField("ValidationPassword", kPassword);
    body.addData("head", "head.png", "image/png", png);
    // A name and a filename that contain a quote and a line break.
    body.addData("odd\"name", "a\r\nb.txt", "text/plain", "x");
    const auto encoded = body.encode();
    // Fields are encoded before file parts, which the positions of their names in the body show.
    EXPECT_LT(encoded.body.find("name=\"ValidationPassword\""), encoded.body.find("name=\"head\""));

    http::Request r;
    r.url = http::makeUrl(base_, "echo");
    r.timeout = 5;
    http::setMultipartBody(r, body);
    auto resp = fetch(std::move(r));
    ASSERT_TRUE(resp.ok()) << resp.error.description;
    const Seen s = lastSeen();
    EXPECT_EQ(s.contentType.rfind("multipart/form-data; boundary=", 0), 0u);
    std::map<std::string, httplib::MultipartFormData> parts;
    for (const auto& p : s.parts) parts[p.name] = p;
    // Exactly four parts arrive, so no content split a part or merged two.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts["ValidationPassword"].content, kPassword);
    EXPECT_EQ(parts["head"].content, png);
    EXPECT_EQ(parts["head"].filename, "head.png");
    EXPECT_EQ(parts["head"].content_type, "image/png");
    // A quote or line break in a name cannot break the part's header.
    EXPECT_EQ(parts.count("odd%22name"), 1u);
    // The CR LF in the filename arrives percent-escaped.
    EXPECT_EQ(parts["odd%22name"].filename, "a%0D%0Ab.txt");
}

TEST_F(HttpClientTest, TransportFailuresKeepThePlatformCodes) {
    // A port that was free a moment ago and has no listener.
    const int closedPort = testsupport::freeLoopbackPort();
    ASSERT_NE(closedPort, 0);

    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", http::kCannotConnectToHost},
        {"http://nothing-here.invalid/x", http::kCannotFindHost},
        {"file:///etc/passwd", http::kUnsupportedURL},
        {base_ + "/status?code=500", http::kBadServerResponse},
        {base_ + "/status?code=404", http::kBadServerResponse},
    };
    for (const auto& c : cases) {
        http::Request r;
        r.url = c.url;
        r.timeout = 5;
        auto resp = fetch(std::move(r));
        EXPECT_EQ(resp.error.code, c.code) << c.url << ": " << resp.error.description;
        EXPECT_EQ(resp.error.domain, http::kErrorDomain);
        EXPECT_EQ(resp.error.description.find("invalid"), std::string::npos) << "names the host";
    }
    // A failed status still carries the status code and the body as received.
    auto r500 = fetch(get("status", {{"code", "500"}}));
    EXPECT_EQ(r500.status, 500);
    EXPECT_EQ(r500.body, "{\"ResultCode\":1}");
}

TEST_F(HttpClientTest, TimeOutCountsIdleTimeNotTotalTime) {
    // Bytes whenever the client waits for them, for longer in all than the limit.
    auto paced = get("paced");
    // The reply as a whole lasts longer than this limit, so success shows the limit applies to
    // idle time only.
    paced.timeout = kIdleLimit;
    const auto t0 = std::chrono::steady_clock::now();
    auto ok = fetch(std::move(paced));
    EXPECT_TRUE(ok.ok()) << ok.error.description << " after " << paced_ << " pieces";
    EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::duration<double>(kIdleLimit));
    // More than ten pieces show the reply really was paced rather than sent at once.
    EXPECT_GT(paced_, 10);

    // A byte, then a gap that lasts until the client gives up.
    auto stalled = get("stall");
    stalled.timeout = kIdleLimit;
    auto resp = fetch(std::move(stalled));
    EXPECT_EQ(resp.error.code, http::kTimedOut) << resp.error.description;
}

TEST_F(HttpClientTest, ContentTypesFilterReplies) {
    const std::vector<std::string> accepted{"application/json", "text/json", "text/javascript"};
    struct Case {
        std::string type;
        bool ok;
    } cases[] = {
        {"application/json", true}, {"Application/JSON; charset=utf-8", true},
        {"text/javascript", true},  {"application/x-javascript", false},
        {"text/html", false},
    };
    for (const auto& c : cases) {
        auto r = get("type", {{"t", c.type}});
        r.acceptableContentTypes = accepted;
        auto resp = fetch(std::move(r));
        EXPECT_EQ(resp.ok(), c.ok) << c.type;
        if (!c.ok) {
            EXPECT_EQ(resp.error.code, http::kUnacceptableContentType) << c.type;
        }
    }
    // No list: anything goes.
    EXPECT_TRUE(fetch(get("type", {{"t", "text/html"}})).ok());
}

TEST_F(HttpClientTest, BodiesOverTheLimitAreRefused) {
    struct Case {
        std::string n, chunked;
        bool ok;
    } cases[] = {{"1000", "0", true}, {"1001", "0", false}, {"1000", "1", true}, {"5000", "1", false}};
    for (const auto& c : cases) {
        auto r = get("bytes", {{"n", c.n}, {"chunked", c.chunked}});
        r.maxBodySize = 1000;
        auto resp = fetch(std::move(r));
        EXPECT_EQ(resp.ok(), c.ok) << c.n << " chunked " << c.chunked;
        if (c.ok) {
            EXPECT_EQ(resp.body.size(), 1000u);
        } else {
            EXPECT_EQ(resp.error.code, http::kDataLengthExceedsMaximum);
        }
    }
}

TEST_F(HttpClientTest, TwoHundredRequestsInFlightAllComplete) {
    constexpr int kCount = 200;
    int done = 0, good = 0;
    for (int i = 0; i < kCount; ++i) {
        auto r = get("echo", {{"i", std::to_string(i)}});
        // done and good are plain ints updated inside completions. This holds together only
        // because each completion must run on the main thread, which runUntil serves from this
        // thread.
        r.completion = [&, i](const http::Response& resp) {
            EXPECT_TRUE(platform::dispatch::isMainThread());
            if (resp.ok() && resp.body == "{\"i\":\"" + std::to_string(i) + "\"}") ++good;
            ++done;
        };
        http::send(std::move(r));
    }
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return done == kCount; }, 20)) << done;
    EXPECT_EQ(good, kCount);
    // After every completion has run, none is counted as in flight.
    EXPECT_EQ(http::inFlight(), 0u);
}

TEST_F(HttpClientTest, CompletionsRunOnTheQueueTheRequestNames) {
    struct Case {
        const char* name;
        platform::dispatch::QueueRef queue;
    } cases[] = {
        {"main queue", platform::dispatch::mainQueue()},
        {"serial queue", platform::dispatch::SerialQueue("http-test")},
        {"global queue", platform::dispatch::globalQueue()},
        {"HTTP thread", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = get("echo");
        r.completionQueue = c.queue;
        EXPECT_TRUE(fetch(std::move(r)).ok());  // fetch checks where it ran
    }
    // The product's default.
    EXPECT_EQ(http::Request{}.completionQueue, platform::dispatch::mainQueue());
}

TEST_F(HttpClientTest, CancelEndsRequestsWithTheCancelCode) {
    int first = 0, second = 0;
    auto r1 = get("slow");
    r1.completion = [&](const http::Response& resp) { first = resp.error.code; };
    auto r2 = get("slow");
    r2.completion = [&](const http::Response& resp) { second = resp.error.code; };
    const auto id = http::send(std::move(r1));
    http::send(std::move(r2));
    http::cancel(id);
    // Ended, its completion waiting on the main queue.
    EXPECT_EQ(first, 0);
    // Both still count as in flight, the cancelled one until its completion runs on the main
    // queue.
    EXPECT_EQ(http::inFlight(), 2u);
    ASSERT_TRUE(runUntil([&] { return first != 0; }));
    EXPECT_EQ(first, http::kCancelled);
    // cancelAll reaches the request that is still waiting.
    http::cancelAll();
    ASSERT_TRUE(runUntil([&] { return second != 0; }));
    EXPECT_EQ(second, http::kCancelled);
    EXPECT_EQ(http::inFlight(), 0u);

    // On the HTTP thread the completion has run by the time cancel() returns.
    auto r3 = get("slow");
    r3.completionQueue = nullptr;
    // Atomic because this completion runs on the HTTP thread.
    std::atomic<int> third{0};
    r3.completion = [&](const http::Response& resp) { third = resp.error.code; };
    http::cancel(http::send(std::move(r3)));
    EXPECT_EQ(third, http::kCancelled);
}

TEST_F(HttpClientTest, ShutdownDropsRequestsAndTheNextSendStartsAgain) {
    bool called = false;
    auto r = get("slow");
    r.completion = [&](const http::Response&) { called = true; };
    http::send(std::move(r));
    http::shutdown();
    // shutdown drops the pending request without ever running its completion.
    EXPECT_FALSE(called);
    EXPECT_EQ(http::inFlight(), 0u);
    // The next send starts the client again.
    EXPECT_TRUE(fetch(get("echo")).ok());

    // A completion already waiting on its queue is dropped too, and its blocks
    // still let go of there.
    auto held = std::make_shared<int>(0);
    auto late = get("slow");
    late.completion = [&called, held](const http::Response&) { called = true; };
    // cancel queues the completion on the main queue, and shutdown right after must drop it.
    http::cancel(http::send(std::move(late)));
    http::shutdown();
    EXPECT_EQ(http::inFlight(), 0u);
    // The dropped block still sits on the main queue and holds its copy of held.
    EXPECT_GT(held.use_count(), 1);
    // Running the main queue releases the block without calling it.
    ASSERT_TRUE(runUntil([&] { return held.use_count() == 1; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(http::inFlight(), 0u);
    EXPECT_TRUE(fetch(get("echo")).ok());
}

// ---- Pure helpers ------------------------------------------------------------------

TEST(HttpUrl, BuildsEscapesOnceAndKeepsDelimiters) {
    // joinUrl leaves exactly one slash between its parts. appendQuery adds ? or & as needed and
    // escapes the values, and an empty field list leaves the URL as it was. finishUrl escapes only
    // characters a URL cannot hold, keeps existing escapes and delimiters, and a second pass
    // changes nothing more.
    struct Case {
        std::string got, want;
    } cases[] = {
        {http::joinUrl("http://h:9004", "Api/Login"), "http://h:9004/Api/Login"},
        {http::joinUrl("http://h:9004/", "/Api/Login"), "http://h:9004/Api/Login"},
        {http::appendQuery("http://h/x", {{"a", "1"}, {"b", "2"}}), "http://h/x?a=1&b=2"},
        {http::appendQuery("http://h/x?a=1", {{"b", "a&b=c"}}), "http://h/x?a=1&b=a%26b%3Dc"},
        {http::appendQuery("http://h/x", {}), "http://h/x"},
        {http::makeUrl("http://h/API", "GetContacts", {{"ValidationUsername", "老师 1"}, {"p", "#+&"}}),
         "http://h/API/GetContacts?ValidationUsername=%E8%80%81%E5%B8%88%201&p=%23%2B%26"},
        // A URL made by hand with raw values: only the forbidden characters change.
        {http::finishUrl("http://h/x?name=王 五&a=1"), "http://h/x?name=%E7%8E%8B%20%E4%BA%94&a=1"},
        {http::finishUrl(http::finishUrl("http://h/x?v=a%26b 中")), "http://h/x?v=a%26b%20%E4%B8%AD"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // A space becomes %20 and + becomes %2B, and an empty value still gets its =.
    EXPECT_EQ(http::encodeFields({{"a b", "+"}, {"c", ""}}), "a%20b=%2B&c=");
}

TEST(HttpMultipart, BoundaryNeverOccursInAPart) {
    http::MultipartBody body;
    body.addField("a", "1");
    const auto first = body.encode();
    // The boundary is the text after the = in the Content-Type.
    const std::string boundary = first.contentType.substr(first.contentType.find('=') + 1);
    // A part holding that very boundary forces a different one.
    http::MultipartBody tricky;
    // The part is given an empty content type.
    tricky.addData("f", "f.bin", "", "--" + boundary + "\r\n");
    const auto second = tricky.encode();
    const std::string b2 = second.contentType.substr(second.contentType.find('=') + 1);
    // The body starts with the new boundary, its only later occurrence is the closing delimiter,
    // and an empty type has become application/octet-stream.
    EXPECT_EQ(second.body.find("--" + b2 + "\r\n"), 0u);
    EXPECT_EQ(second.body.find("--" + b2, 1), second.body.rfind("--" + b2 + "--"));
    EXPECT_NE(second.body.find("Content-Type: application/octet-stream"), std::string::npos);
    EXPECT_TRUE(second.body.ends_with("--" + b2 + "--\r\n"));
}

TEST(HttpJson, BodiesThatAreNotObjectsOrListsFailWith3840) {
    struct Case {
        std::string body;
        bool value;
        int code;
    } cases[] = {
        {"{\"ResultCode\":200}", true, 0},
        {"[1,2]", true, 0},
        {"", false, 0},
        {" \r\n", false, 0},
        {"5", false, http::kNotJson},
        {"<html></html>", false, http::kNotJson},
        {"{\"a\":", false, http::kNotJson},
        {"\"\xff\"", false, http::kNotJson},
    };
    for (const auto& c : cases) {
        http::Error err;
        auto v = http::parseJsonBody(c.body, &err);
        EXPECT_EQ(!v.isAbsent(), c.value) << c.body;
        EXPECT_EQ(err.code, c.code) << c.body;
        if (c.code) {
            EXPECT_EQ(err.domain, http::kJsonErrorDomain);
        }
    }
    // A null error pointer is accepted. Parsed containers are changeable at every depth, unlike a
    // property list read back from a file.
    auto v = http::parseJsonBody("{\"Users\":[{\"UserID\":1}]}", nullptr);
    EXPECT_TRUE(v.isChangeable());
    EXPECT_TRUE(v.get("Users").isChangeable());
    EXPECT_TRUE(v.get("Users").at(0).isChangeable());
}

}  // namespace
