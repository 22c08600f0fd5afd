// HTTP client against the testbed's application server on loopback:
//  - 200 GETs in flight at once, all of which must complete;
//  - requests per second through platform::http next to the curl command-line
//    tool's --parallel mode (50 at a time), the same requests on the same server,
//    reported as a ratio (ours / curl).
// BENCH_HTTP_REQUESTS sets the request count of the comparison (default 5000).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "bench/BenchSupport.h"
#include "platform/http/Http.h"

namespace http = platform::http;

namespace {

struct Testbed : bench::Testbed {
    std::string url;  // a GET with a small JSON reply and little work behind it
    Testbed() : bench::Testbed("bench-http") {
        url = http::makeUrl(app->baseUrl(), "API/Api/BuesnessPermissionList",
                            {{"VerifyUsername", ""}, {"VerifyPassword", ""}});
    }
};

Testbed& testbedInstance() {
    static Testbed t;
    return t;
}

using bench::seconds;

// Runs `total` GETs with at most `window` in flight; answers the failures.
int runGets(const std::string& url, int total, int window) {
    std::mutex m;
    std::condition_variable cv;
    int started = 0, done = 0, failed = 0;
    std::function<void()> startOne;
    startOne = [&] {
        http::Request r;
        r.url = url;
        r.timeout = 30;
        r.acceptableContentTypes = {"application/json"};
        r.completionQueue = nullptr;  // this thread waits; the main loop does not run
        r.completion = [&](const http::Response& resp) {
            bool more = false;
            {
                std::lock_guard lock(m);
                ++done;
                if (!resp.ok() || resp.body.find("\"ResultCode\":200") == std::string::npos) ++failed;
                if (started < total) {
                    ++started;
                    more = true;
                }
                if (done == total) cv.notify_all();
            }
            if (more) startOne();
        };
        http::send(std::move(r));
    };
    {
        std::lock_guard lock(m);
        started = std::min(total, window);
    }
    for (int i = 0; i < std::min(total, window); ++i) startOne();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done == total; });
    return failed;
}

void BM_TwoHundredConcurrentGets(benchmark::State& state) {
    auto& tb = testbedInstance();
    int failed = 0;
    for (auto _ : state) failed += runGets(tb.url, 200, 200);
    if (failed) state.SkipWithError("some requests failed");
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations() * 200), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TwoHundredConcurrentGets)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_VersusCurlParallel(benchmark::State& state) {
    auto& tb = testbedInstance();
    const int total = bench::requestCount();
    // Rounds alternate between the two; the best of each stands, so that a busy
    // moment of the machine does not decide the ratio.
    constexpr int kRounds = 5;
    double ours = 0, curl = 0;
    int failed = 0;
    for (auto _ : state) {
        runGets(tb.url, 50, 50);  // connections made
        for (int round = 0; round < kRounds; ++round) {
            double t0 = seconds();
            failed += runGets(tb.url, total, 50);
            ours = std::max(ours, total / (seconds() - t0));

            const double rate = bench::curlParallelRate(tb.url, total, 50, tb.dir);
            curl = std::max(curl, rate);
            if (rate == 0) state.SkipWithError("curl failed");
        }
    }
    if (failed) state.SkipWithError("some requests failed");
    state.counters["requests"] = total;
    state.counters["ours_rps"] = ours;
    state.counters["curl_rps"] = curl;
    state.counters["ratio"] = curl > 0 ? ours / curl : 0;
}
BENCHMARK(BM_VersusCurlParallel)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
