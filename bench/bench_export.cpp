// Video export, side by side with the ffmpeg command doing the same conversion:
// a 10 s 1280x720 30 fps clip (H.264 + AAC mono 44.1 kHz) through the medium
// preset, i.e. scaled to 480x270 with bicubic filtering, libx264 preset "medium"
// CRF 26, AAC 96 kb/s, MP4 with the index first. Both run with the same encoder
// thread count (the argument; 0 lets both choose) and automatic decoder threads.
// Every iteration runs both; "ratio" is our time over the command's (goal <= 1.2).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RunTool.h"
#include "platform/media/AssetExportSession.h"
#include "platform/media/VideoAsset.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::media::AssetExportSession;

// Holds the scratch directory and the generated source clip; both exports write their outputs
// beside it, and the constructor blocks until ffmpeg has written source.mp4.
struct Clip {
    std::string dir, source;
    Clip() {
        dir = bench::makeTempDir("bench-export", "/tmp");
        source = dir + "/source.mp4";
        // The veryfast preset only speeds up making the input, and -shortest stops at the shorter
        // of the two 10 s lavfi inputs; the result of runTool is not checked here.
        bench::runTool({"ffmpeg",
                        "-nostdin",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc2=size=1280x720:rate=30:duration=10",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=440:sample_rate=44100:duration=10",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "veryfast",
                        "-pix_fmt",
                        "yuv420p",
                        "-c:a",
                        "aac",
                        "-shortest",
                        source});
    }
    ~Clip() {
        std::error_code ec;
        // The error_code overload of remove_all does not throw, so cleanup at process exit cannot
        // raise.
        std::filesystem::remove_all(dir, ec);
    }
};

// A function-local static, so the clip is generated on the first call, shared by both registered
// arguments and removed at process exit.
Clip& clip() {
    static Clip c;
    return c;
}

// Returns the seconds spent opening the asset and exporting it, or -1 when opening fails or the
// session ends in any status but Completed; the old output is deleted before the clock starts, so
// that deletion is never timed.
double exportOurs(const std::string& source, const std::string& out, int threads) {
    std::filesystem::remove(out);
    const auto start = Clock::now();
    auto asset = platform::media::VideoAsset::open(source);
    if (!asset) return -1;
    AssetExportSession session(asset, platform::media::AVAssetExportPresetMediumQuality);
    session.outputURL = out;
    session.threadCount = threads;
    session.exportAsynchronously({});
    session.waitUntilFinished();
    if (session.status() != AssetExportSession::Status::Completed) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds the command from the same preset object the session uses, so x264 preset, CRF, audio bit
// rate and output size follow any change to it; the caller reads the result of runTool as seconds,
// with a negative value meaning failure.
double exportFfmpeg(const std::string& source, const std::string& out, int threads) {
    auto preset = platform::media::exportPresetNamed(platform::media::AVAssetExportPresetMediumQuality);
    int w = 0, h = 0;
    // The literal 1280x720 must match the size generated in Clip, or the command scales a
    // different frame than the session does.
    platform::media::exportOutputSize(*preset, 1280, 720, &w, &h);
    return bench::runTool({"ffmpeg",
                           "-nostdin",
                           "-y",
                           "-i",
                           source,
                           "-vf",
                           "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bicubic",
                           "-c:v",
                           "libx264",
                           "-preset",
                           preset->x264Preset,
                           "-crf",
                           std::to_string(preset->crf),
                           "-threads",
                           std::to_string(threads),
                           "-c:a",
                           "aac",
                           "-b:a",
                           std::to_string(preset->audioBitRate),
                           "-movflags",
                           "+faststart",
                           out});
}

void BM_ExportMedium10s720p(benchmark::State& state) {
    auto& c = clip();
    const int threads = static_cast<int>(state.range(0));
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double a = exportOurs(c.source, c.dir + "/ours.mp4", threads);
        const double b = exportFfmpeg(c.source, c.dir + "/theirs.mp4", threads);
        // Returning here leaves all three counters unset, so a failed run reports only the error.
        if (a < 0 || b < 0) return state.SkipWithError("export failed");
        // With UseManualTime the reported iteration time is ours alone; the command's time reaches
        // the output only through the counters.
        state.SetIterationTime(a);
        ours += a;
        theirs += b;
    }
    state.counters["ours_ms"] = ours * 1000 / static_cast<double>(state.iterations());
    state.counters["ffmpeg_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
    // A ratio of sums equals a ratio of means: 4.5 s ours over 4.0 s theirs across three
    // iterations gives 1.125.
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

BENCHMARK(BM_ExportMedium10s720p)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
