// A 20 MiB video uploaded in 1 MiB chunks to the testbed's application server,
// side by side with one `curl` multipart POST of the same bytes to the same
// server. Reports both throughputs and their ratio (ours / curl; goal >= 0.7).
// BENCH_UPLOAD_MIB changes the size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "BenchSupport.h"
#include "chat/ChunkedVideoUpload.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"

namespace {

std::size_t uploadBytes() {
    const char* env = std::getenv("BENCH_UPLOAD_MIB");
    return std::size_t(env ? std::max(1, std::atoi(env)) : 20) << 20;
}

std::string writeVideo(const std::string& dir, std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 rng(7);
    for (auto& c : bytes) c = char(rng());
    const std::string path = dir + "/video.mp4";
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// Seconds for one upload through ChunkedVideoUpload, or a negative value when it failed.
double ours(const std::string& path) {
    chat::ChunkedVideoUpload::Options o;
    o.username = "teacher";
    o.password = "123456";
    o.videoPath = path;
    o.thumbnail = "\xFF\xD8\xFF\xE0 cover \xFF\xD9";
    auto upload = chat::ChunkedVideoUpload::create(o);
    bool done = false, ok = false;
    upload->onComplete = [&](const std::string&, const std::string& video) { done = true, ok = !video.empty(); };
    upload->onFailure = [&](chat::ChunkedVideoUpload::Failure, const std::string&) { done = true; };
    const double t0 = bench::seconds();
    if (std::getenv("BENCH_UPLOAD_TRACE")) {
        upload->onProgress = [t0](std::uint64_t stored, std::uint64_t) {
            std::fprintf(stderr, "%6.2f ms %llu\n", (bench::seconds() - t0) * 1000, (unsigned long long)stored >> 20);
        };
        upload->onInit = [t0](const std::string&) {
            std::fprintf(stderr, "%6.2f ms init\n", (bench::seconds() - t0) * 1000);
        };
    }
    upload->start();
    platform::dispatch::runUntil([&] { return done; }, 600);
    const double t = bench::seconds() - t0;
    return ok ? t : -1;
}

// Seconds for one multipart POST of the file by curl, or a negative value.
double curlPost(const std::string& url, const std::string& path) {
    const std::string command =
        "curl --silent --output /dev/null -F 'Command=Bench' -F 'file=@" + path + ";type=video/mp4' '" + url + "'";
    const double t0 = bench::seconds();
    const int rc = std::system(command.c_str());
    const double t = bench::seconds() - t0;
    return rc == 0 ? t : -1;
}

void BM_ChunkedUploadVsCurl(benchmark::State& state) {
    // The server stores the chunks in memory-backed files where it can: its disk
    // (writeback stalls of 50-150 ms on a shared machine) is not what is measured.
    std::error_code ec;
    const bool shm = std::filesystem::is_directory("/dev/shm", ec);
    bench::Testbed tb("bench-upload", shm ? std::filesystem::path("/dev/shm") : std::filesystem::path());
    platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(tb.app->port()));
    const std::size_t size = uploadBytes();
    const std::string path = writeVideo(tb.dir, size);
    // The app uploads only after signing in, when the server has checked the
    // password already: one untimed upload stands for that sign-in.
    ours(path);
    double best = 0, bestCurl = 0;
    for (auto _ : state) {
        const double a = ours(path);
        const double b = curlPost(chat::ChunkedVideoUpload::uploadUrl(), path);
        if (a <= 0 || b <= 0) {
            state.SkipWithError(a <= 0 ? "upload failed" : "curl failed");
            break;
        }
        state.SetIterationTime(a);
        best = std::max(best, double(size) / a);
        bestCurl = std::max(bestCurl, double(size) / b);
    }
    state.counters["ours_MiB_s"] = best / (1 << 20);
    state.counters["curl_MiB_s"] = bestCurl / (1 << 20);
    state.counters["ratio"] = bestCurl > 0 ? best / bestCurl : 0;
}
BENCHMARK(BM_ChunkedUploadVsCurl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
