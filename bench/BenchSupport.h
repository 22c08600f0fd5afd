#pragma once
// What the measures share: clocks, percentiles and the counters made of them,
// scratch folders, a testbed application server (with its media server for the
// engine's measures), a table scrolled frame by frame, and the curl
// command-line tool's --parallel mode run over a list of requests, the
// yardstick our clients are held against.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "live/engine/LiveParams.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "testbed/AppServer.h"
#include "testbed/MediaServer.h"
#include "testbed/School.h"

namespace bench {

inline double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds since t.
inline double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// CPU seconds of the process (RUSAGE_SELF) or of the children waited for so far.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The value below which a share q (0 to 1) of v lies; 0 for none.
inline double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

inline double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// "<prefix>median_ms" and "<prefix>p95_ms" of times in ms; nothing for none.
inline void reportMedianP95(benchmark::State& state, const std::vector<double>& ms, const std::string& prefix = "") {
    if (ms.empty()) return;
    state.counters[prefix + "median_ms"] = percentile(ms, 0.5);
    state.counters[prefix + "p95_ms"] = percentile(ms, 0.95);
}

// A new folder "<name>-XXXXXX" in parent (default: the temporary folder);
// "<name>-data" here when none can be made.
inline std::string makeTempDir(const std::string& name, std::filesystem::path parent = {}) {
    if (parent.empty()) parent = std::filesystem::temp_directory_path();
    std::string tmpl = (parent / (name + "-XXXXXX")).string();
    return mkdtemp(tmpl.data()) ? tmpl : name + "-data";
}

// Runs the measures asked for on the command line, then removes scratch (when
// given): the whole of a main that has set things up first.
inline int runBenchmarks(int argc, char** argv, const std::filesystem::path& scratch = {}) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
    return 0;
}

// No sound card: OpenAL plays into its null device, at the pace of the sound.
inline void useNullSoundDevice(const std::filesystem::path& conf) {
    std::ofstream(conf) << "[general]\ndrivers = null\n";
    setenv("ALSOFT_CONF", conf.c_str(), 0);
}

struct Testbed {
    std::string dir;
    std::unique_ptr<testbed::AppServer> app;

    // parent: where the server keeps its data (default: the temporary folder).
    explicit Testbed(const char* name, std::filesystem::path parent = {}) : dir(makeTempDir(name, parent)) {
        testbed::AppServer::Options o;
        o.dataDir = dir;
        o.log = false;
        app = std::make_unique<testbed::AppServer>(o);
        if (app->start(0) < 0) {
            std::fprintf(stderr, "%s: testbed did not start: %s\n", name, app->error().c_str());
            std::exit(1);
        }
    }
    // The app's sandbox in dir/app, its requests sent to this server.
    void serveTheApp() const {
        platform::sandbox::setRoot(dir + "/app");
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(app->port()));
    }
    ~Testbed() {
        platform::http::shutdown();  // kept-alive connections go before the server
        app.reset();
        std::filesystem::remove_all(dir);
    }
};

// The demo school and its media server in this process, for the engine's
// measures; the caller keeps and removes dir.
struct MediaTestbed {
    std::unique_ptr<testbed::AppServer> app;
    std::unique_ptr<testbed::MediaServer> media;

    // mediaDir: where the media server keeps its clips ("" keeps them in memory).
    MediaTestbed(const std::string& dir, const std::string& mediaDir) {
        std::filesystem::create_directories(dir);
        testbed::AppServer::Options o;
        o.dataDir = dir;
        o.log = false;
        app = std::make_unique<testbed::AppServer>(o);
        app->start(0);
        auto broadcast = [this](std::int64_t id) { return app->school().broadcast(id); };
        media = std::make_unique<testbed::MediaServer>(testbed::MediaServer::Options{broadcast, mediaDir, "", false});
        media->start(0);
    }
    // What the engine is handed to play or push broadcast `id` on this media server.
    live::engine::LiveParams params(std::int64_t id) {
        live::engine::LiveParams p;
        const auto b = app->school().broadcast(id);
        p.schedulingServer = {"127.0.0.1", std::uint16_t(media->port()), b ? b->token : ""};
        p.liveID = std::uint64_t(id);
        return p;
    }
};

// A table scrolled 8 points a frame (back to the top past the end), each frame
// laid out and drawn by a kept Renderer as the desktop window draws, then drawn
// again standing still: the two side by side in one run.
struct ScrollAndStill {
    std::shared_ptr<platform::ui::TableView> table;
    double end = 0, y = 0;
    std::vector<double> scrolled, still;  // ms a frame

    explicit ScrollAndStill(std::shared_ptr<platform::ui::TableView> t) : table(std::move(t)) {
        end = std::max(0.0, table->contentSize().height - table->bounds().height());
    }
    void frame(platform::ui::Window& window, platform::ui::Renderer& renderer) {
        y = y + 8 > end ? 0 : y + 8;
        const auto t0 = std::chrono::steady_clock::now();
        table->setContentOffset({0, y});
        window.layoutIfNeeded();
        auto picture = renderer.render(window);
        benchmark::DoNotOptimize(picture);
        const auto t1 = std::chrono::steady_clock::now();
        window.layoutIfNeeded();
        auto again = renderer.render(window);
        benchmark::DoNotOptimize(again);
        const auto t2 = std::chrono::steady_clock::now();
        scrolled.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        still.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    // scroll_ and still_ medians and p95s, and the ratio of the medians.
    void report(benchmark::State& state) const {
        reportMedianP95(state, scrolled, "scroll_");
        reportMedianP95(state, still, "still_");
        if (!still.empty()) state.counters["scroll_over_still"] = percentile(scrolled, 0.5) / percentile(still, 0.5);
    }
};

// A GET of `url` made `total` times by curl, `parallel` at a time. Answers
// requests per second, or 0 when curl failed.
inline double curlParallelRate(const std::string& url, int total, int parallel, const std::string& workDir) {
    const std::string config = workDir + "/curl.config";
    {
        std::ofstream out(config);
        for (int i = 0; i < total; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    const std::string command = "curl --parallel --parallel-max " + std::to_string(parallel) +
                                " --silent --no-progress-meter -K '" + config + "' 2>/dev/null";
    const double t0 = seconds();
    const int rc = std::system(command.c_str());
    const double rate = total / (seconds() - t0);
    return rc == 0 ? rate : 0;
}

// BENCH_HTTP_REQUESTS, else the default.
inline int requestCount(int fallback = 5000) {
    const char* env = std::getenv("BENCH_HTTP_REQUESTS");
    return env ? std::max(1, std::atoi(env)) : fallback;
}

}  // namespace bench
