#pragma once
// What the HTTP measures share: a testbed application server in a temporary
// folder, a wall clock, and the curl command-line tool's --parallel mode run
// over a list of requests, the yardstick our clients are held against.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/http/Http.h"
#include "testbed/AppServer.h"

namespace bench {

inline double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Testbed {
    std::string dir;
    std::unique_ptr<testbed::AppServer> app;

    // parent: where the server keeps its data (default: the temporary folder).
    explicit Testbed(const char* name, std::filesystem::path parent = {}) {
        if (parent.empty()) parent = std::filesystem::temp_directory_path();
        std::string tmpl = (parent / (std::string(name) + "-XXXXXX")).string();
        dir = mkdtemp(tmpl.data()) ? tmpl : std::string(name) + "-data";
        testbed::AppServer::Options o;
        o.dataDir = dir;
        o.log = false;
        app = std::make_unique<testbed::AppServer>(o);
        if (app->start(0) < 0) {
            std::fprintf(stderr, "%s: testbed did not start: %s\n", name, app->error().c_str());
            std::exit(1);
        }
    }
    ~Testbed() {
        platform::http::shutdown();  // kept-alive connections go before the server
        app.reset();
        std::filesystem::remove_all(dir);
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
