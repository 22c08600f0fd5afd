// The app's request operations against the testbed's application server:
//  - 200 GETs through CommonHelper in flight at once: all complete, each
//    completion on the main queue;
//  - requests per second through CommonHelper (JSON parsed, completion hopped
//    to the main queue) next to the curl command-line tool's --parallel mode
//    (50 at a time), the same requests on the same server, as a ratio.
// BENCH_HTTP_REQUESTS sets the request count of the comparison (default 5000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>

#include "bench/BenchSupport.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/ServerReply.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"

namespace dispatch = platform::dispatch;
using platform::Value;

namespace {

struct Testbed : bench::Testbed {
    std::string path = "/Api/BuesnessPermissionList";
    Value parameters = Value::dictionary({{"VerifyUsername", ""}, {"VerifyPassword", ""}});
    Testbed() : bench::Testbed("bench-app-requests") {
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(app->port()));
    }
    // What the request operation sends, for curl.
    std::string url() const {
        return platform::http::makeUrl(app::AppServerAPIBase(), path, {{"VerifyPassword", ""}, {"VerifyUsername", ""}});
    }
};

Testbed& testbedInstance() {
    static Testbed t;
    return t;
}

struct Tally {
    int done = 0, failed = 0, offMain = 0;
};

// `total` GETs through CommonHelper, at most `window` in flight; the main
// queue runs meanwhile, and each completion starts the next request.
Tally runGets(const Testbed& tb, int total, int window) {
    Tally t;
    int started = 0;
    const std::string url = app::AppServerAPIBase() + tb.path;
    std::function<void()> startOne = [&] {
        ++started;
        auto finish = [&](bool ok) {
            ++t.done;
            if (!ok) ++t.failed;
            if (!dispatch::isMainThread()) ++t.offMain;
            if (started < total) startOne();
        };
        app::CommonHelper::getJSON(
            url, 30, tb.parameters,
            [finish](const Value& reply) {
                finish(app::ServerReply::classify(reply).kind == app::ServerReply::Kind::Success);
            },
            [finish](const app::RequestError&) { finish(false); });
    };
    for (int i = 0; i < std::min(total, window); ++i) startOne();
    if (!dispatch::runUntil([&] { return t.done == total; }, 120)) t.failed += total - t.done;
    return t;
}

void BM_TwoHundredConcurrentGetsThroughCommonHelper(benchmark::State& state) {
    auto& tb = testbedInstance();
    Tally sum;
    for (auto _ : state) {
        const Tally t = runGets(tb, 200, 200);
        sum.failed += t.failed;
        sum.offMain += t.offMain;
    }
    if (sum.failed) state.SkipWithError("some requests failed");
    if (sum.offMain) state.SkipWithError("a completion ran off the main queue");
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations() * 200), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TwoHundredConcurrentGetsThroughCommonHelper)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CommonHelperVersusCurlParallel(benchmark::State& state) {
    auto& tb = testbedInstance();
    const int total = bench::requestCount();
    // Rounds alternate between the two; the best of each stands, so that a busy
    // moment of the machine does not decide the ratio.
    constexpr int kRounds = 5;
    double ours = 0, curl = 0;
    Tally sum;
    for (auto _ : state) {
        runGets(tb, 50, 50);  // connections made
        for (int round = 0; round < kRounds; ++round) {
            const double t0 = bench::seconds();
            const Tally t = runGets(tb, total, 50);
            ours = std::max(ours, total / (bench::seconds() - t0));
            sum.failed += t.failed;
            sum.offMain += t.offMain;

            const double rate = bench::curlParallelRate(tb.url(), total, 50, tb.dir);
            curl = std::max(curl, rate);
            if (rate == 0) state.SkipWithError("curl failed");
        }
    }
    if (sum.failed) state.SkipWithError("some requests failed");
    if (sum.offMain) state.SkipWithError("a completion ran off the main queue");
    state.counters["requests"] = total;
    state.counters["ours_rps"] = ours;
    state.counters["curl_rps"] = curl;
    state.counters["ratio"] = curl > 0 ? ours / curl : 0;
}
BENCHMARK(BM_CommonHelperVersusCurlParallel)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
