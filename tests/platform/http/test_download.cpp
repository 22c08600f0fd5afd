// File downloads against a loopback server run by the test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/http/Download.h"
#include "platform/http/Http.h"
#include "tests/support/TempSandbox.h"

namespace http = platform::http;
using namespace std::chrono_literals;

namespace {

// Reads a whole file in binary mode. A file that cannot be opened gives an empty string, because
// nothing is copied into the stream.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path) { return platform::sandbox::fileExists(path); }

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        payload_.resize(300'000);
        // The bytes are derived from their index, so a shifted or truncated body fails the
        // comparisons at the end.
        for (size_t i = 0; i < payload_.size(); ++i) payload_[i] = char(i * 7 + 3);
        server_.Get("/video.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload_, "video/mp4");
        });
        server_.Get("/missing.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Sends a first piece, then holds the connection until the test lets go.
        server_.Get("/stall.mp4", [this](const httplib::Request&, httplib::Response& res) {
            // The reply announces 1 000 000 bytes but sends only the first 1000, so the client
            // reports progress and then waits.
            res.set_content_provider(1'000'000, "video/mp4", [this](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) return sink.write(payload_.data(), 1000);
                std::unique_lock lock(m_);
                // The wait lasts until TearDown sets release_, or five seconds at most; returning
                // false then aborts the reply.
                cv_.wait_for(lock, 5s, [&] { return release_; });
                return false;
            });
        });
        // The system chooses a free loopback port, and url() builds addresses from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Polls for at most about one second (500 × 2 ms) until the accept loop runs.
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(2ms);
    }
    void TearDown() override {
        {
            std::lock_guard lock(m_);
            // release_ is set under the lock before the notification, so a stalled provider cannot
            // miss the wakeup. join can only return after that provider has come back.
            release_ = true;
        }
        cv_.notify_all();
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // The progress and completion blocks share this record through shared_ptr, so it lives as long
    // as any of them. A status of -1 means the completion never ran.
    struct Outcome {
        platform::Error error;
        long status = -1;
        std::uint64_t lastTotal = 0, lastExpected = 0;
        int progressCalls = 0;
        bool done = false;
    };
    // A request that records what it hears.
    http::DownloadRequest request(const std::string& path, std::shared_ptr<Outcome> out) {
        http::DownloadRequest r;
        r.url = url(path);
        r.suffix = ".mp4";
        r.timeout = 5;
        // Only the latest running total and expected length are kept; the first argument is
        // ignored.
        r.progress = [out](std::uint64_t, std::uint64_t total, std::uint64_t expected) {
            out->lastTotal = total;
            out->lastExpected = expected;
            ++out->progressCalls;
        };
        r.completion = [out](const platform::Error& e, long status) {
            out->error = e;
            out->status = status;
            out->done = true;
        };
        return r;
    }

    TempSandbox sandbox_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string payload_;
    std::mutex m_;
    std::condition_variable cv_;
    bool release_ = false;
};

TEST_F(DownloadTest, WritesTheBodyToItsOwnFileWithProgressAndRemovesItWhenDone) {
    auto a = std::make_shared<Outcome>();
    auto b = std::make_shared<Outcome>();
    // Two downloads of the same address run at the same time.
    auto first = http::Download::start(request("/video.mp4", a));
    auto second = http::Download::start(request("/video.mp4", b));
    first->wait();
    second->wait();

    ASSERT_TRUE(a->done);
    EXPECT_EQ(a->error.code, 0) << a->error.text();
    EXPECT_EQ(a->status, 200);
    EXPECT_GT(a->progressCalls, 0);
    // The last progress call must report the full body both as the total received and as the
    // expected length.
    EXPECT_EQ(a->lastTotal, payload_.size());
    EXPECT_EQ(a->lastExpected, payload_.size());

    // Two downloads of one address never share a file.
    EXPECT_NE(first->path(), second->path());
    // rfind from position 0 checks that the path starts with the sandbox's tmp directory.
    EXPECT_EQ(first->path().rfind(platform::sandbox::tmp(), 0), 0u);
    EXPECT_TRUE(first->path().ends_with(".mp4"));
    EXPECT_EQ(readAll(first->path()), payload_);
    EXPECT_EQ(readAll(second->path()), payload_);

    const std::string path = first->path();
    // Destroying the Download removes its file.
    first.reset();
    EXPECT_FALSE(exists(path));
    // releaseFile hands the file over, so the destruction that follows leaves it in place.
    const std::string kept = second->releaseFile();
    second.reset();
    EXPECT_TRUE(exists(kept));
}

TEST_F(DownloadTest, CancelEndsWithCancelledAndTheFileGoes) {
    auto out = std::make_shared<Outcome>();
    std::atomic<bool> gotData{false};
    auto r = request("/stall.mp4", out);
    auto inner = r.progress;
    // The recording block is wrapped to raise a flag as well, so the test can wait for the first
    // bytes and the cancel then hits a transfer that is already running.
    r.progress = [&, inner](std::uint64_t a, std::uint64_t t, std::uint64_t e) {
        inner(a, t, e);
        gotData = true;
    };
    auto d = http::Download::start(std::move(r));
    // Waits up to five seconds for the first bytes.
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return gotData.load(); }, 5));
    EXPECT_FALSE(d->isFinished());
    d->cancel();
    d->wait();
    EXPECT_EQ(out->error.code, http::kCancelled);
    const std::string path = d->path();
    // The cancelled download's file stays until removeFile, which also clears path to the empty
    // string.
    d->removeFile();
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(d->path(), "");
}

TEST_F(DownloadTest, FailuresAreReportedNeverAsSuccess) {
    struct Case {
        const char* name;
        std::string url;
        std::uint64_t maxBytes;
        long code;
    };
    const Case cases[] = {
        {"status 404", url("/missing.mp4"), 1u << 30, http::kBadServerResponse},
        {"larger than allowed", url("/video.mp4"), 1000, http::kDataLengthExceedsMaximum},
        {"local file address", "file:///etc/passwd", 1u << 30, http::kUnsupportedURL},
        {"refused", "http://127.0.0.1:1/x.mp4", 1u << 30, http::kCannotConnectToHost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = std::make_shared<Outcome>();
        // The path "/" only builds the recording blocks; the case's URL replaces it next.
        auto r = request("/", out);
        r.url = c.url;
        r.maxBytes = c.maxBytes;
        auto d = http::Download::start(std::move(r));
        d->wait();
        EXPECT_EQ(out->error.code, c.code) << out->error.text();
        // Nothing of /etc/passwd reached the file.
        if (std::string(c.name) == "local file address") {
            // readAll gives an empty string whether the file is empty or absent, and either result
            // passes.
            EXPECT_EQ(readAll(d->path()), "");
        }
    }
}

TEST_F(DownloadTest, ProgressAndTheCompletionRunOnTheRequestsQueue) {
    struct Case {
        const char* name;
        platform::dispatch::QueueRef queue;
    } cases[] = {
        {"main queue", platform::dispatch::mainQueue()},
        {"serial queue", platform::dispatch::SerialQueue("download-test")},
        {"HTTP thread", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = std::make_shared<Outcome>();
        auto r = request("/video.mp4", out);
        r.completionQueue = c.queue;
        // A null queue stands for the HTTP thread, so in that case the check asks isHttpThread
        // instead.
        auto onQueue = [q = c.queue] { return q ? q->isCurrent() : http::isHttpThread(); };
        auto progress = r.progress;
        auto misplaced = std::make_shared<std::atomic<int>>(0);
        auto afterEnd = std::make_shared<std::atomic<int>>(0);
        r.progress = [=](std::uint64_t a, std::uint64_t t, std::uint64_t e) {
            if (!onQueue()) ++*misplaced;
            // Counts progress calls that arrive after the completion has run; there must be none.
            if (out->done) ++*afterEnd;
            progress(a, t, e);
        };
        auto completion = r.completion;
        r.completion = [=](const platform::Error& e, long status) {
            if (!onQueue()) ++*misplaced;
            completion(e, status);
        };
        auto d = http::Download::start(std::move(r));
        d->wait();
        ASSERT_TRUE(out->done);
        EXPECT_EQ(out->error.code, 0) << out->error.text();
        EXPECT_EQ(*misplaced, 0);
        EXPECT_EQ(*afterEnd, 0);
        EXPECT_EQ(out->lastTotal, payload_.size());
        EXPECT_EQ(readAll(d->path()), payload_);
    }
}

TEST_F(DownloadTest, DroppingTheDownloadFromItsOwnCompletionIsSafe) {
    // The main queue, a serial queue and an empty QueueRef, which, as in the test above, means the
    // HTTP thread.
    for (auto queue : {platform::dispatch::mainQueue(), platform::dispatch::SerialQueue("download-test"),
                       platform::dispatch::QueueRef()}) {
        std::unique_ptr<http::Download> d;
        std::mutex m;
        std::condition_variable cv;
        bool dropped = false;
        std::string path;
        http::DownloadRequest r;
        r.url = url("/video.mp4");
        r.completionQueue = queue;
        r.completion = [&](const platform::Error&, long) {
            std::unique_lock lock(m);
            // The completion may run before start has returned, so it first waits for the test
            // thread to store d.
            cv.wait(lock, [&] { return d != nullptr; });
            path = d->path();
            d->wait();  // from its own completion: returns at once
            // The Download is destroyed from inside its own completion, and its file must go with
            // it.
            d.reset();
            dropped = true;
        };
        {
            auto started = http::Download::start(std::move(r));
            // d is assigned under the lock, so the completion's wait sees it only once it is fully
            // set; the notification follows once the lock is released.
            std::lock_guard lock(m);
            d = std::move(started);
        }
        cv.notify_all();
        // runUntil keeps serving the main queue, which the main-queue case needs for its
        // completion to run at all.
        ASSERT_TRUE(platform::dispatch::runUntil(
            [&] {
                std::lock_guard lock(m);
                return dropped;
            },
            5));
        EXPECT_FALSE(exists(path));
    }
}

// Dropping a download still running ends it, removes its file and lets go of its
// blocks at once: none runs afterwards.
TEST_F(DownloadTest, DroppingARunningDownloadLetsGoOfItsBlocks) {
    auto out = std::make_shared<Outcome>();
    auto r = request("/stall.mp4", out);
    auto d = http::Download::start(std::move(r));
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return out->progressCalls > 0; }, 5));
    const std::string path = d->path();
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(out.use_count(), 3);  // ours, progress's, completion's
    d.reset();
    // After reset only the test's reference is left, so both blocks were released during
    // destruction rather than later.
    EXPECT_EQ(out.use_count(), 1);
    EXPECT_FALSE(exists(path));
    ASSERT_TRUE(platform::dispatch::runUntil([] { return http::inFlight() == 0; }, 5));
    // Once nothing is in flight, draining the main queue shows that no completion was queued for
    // it either.
    platform::dispatch::drainMain();
    EXPECT_FALSE(out->done);
}

}  // namespace
