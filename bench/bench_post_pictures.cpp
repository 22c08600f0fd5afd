// The composer's pictures: nine 12-megapixel JPEG files (4000x3000, made here
// with ffmpeg, some smooth, some so detailed that 0.8 is over the budget)
// brought to the post's budget: decoded, the longer side down to 1000 pixels,
// JPEG at 0.8, then 0.6 and 0.4 while over 307,200 bytes.
//
// Beside it the ffmpeg command-line tool doing the same on the same files:
// decode, bicubic scale to the same size and the same quality steps our ladder
// took for each picture (one run of the tool per step, as a user would). ffmpeg's
// MJPEG quantiser steps nearest to the JPEG qualities 0.8, 0.6 and 0.4 are
// -q:v 2, 5 and 7 (its tables at those steps are about 0.35, 0.8 and 1.2 times
// the standard ones; libjpeg's at 80, 60 and 40 are 0.4, 0.8 and 1.25 times).
// cjpeg and ImageMagick are not on these machines; ffmpeg is.
//
// Counters: total seconds for the nine, ours and ffmpeg's, their ratio, the
// quality steps taken and the bytes sent by each.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RunTool.h"
#include "messages/PostPictures.h"
#include "platform/media/Image.h"

namespace {

namespace fs = std::filesystem;
using platform::media::Image;

constexpr int kPictures = 9;
constexpr int kFfmpegQ[] = {2, 5, 7};

struct Pictures {
    fs::path dir;
    std::vector<std::string> files;

    Pictures() {
        std::string tmpl = (fs::temp_directory_path() / "bench-post-pictures-XXXXXX").string();
        dir = mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path("bench-post-pictures");
        fs::create_directories(dir);
        const char* sources[] = {"testsrc2", "smptehdbars", "mandelbrot", "testsrc2", "rgbtestsrc",
                                 "testsrc2", "mandelbrot",  "smptebars",  "testsrc2"};
        for (int i = 0; i < kPictures; ++i) {
            // Noise made at the posted size survives the scaling, as a photo's detail does.
            const int noise = i * 10;
            const std::string file = (dir / ("photo" + std::to_string(i) + ".jpg")).string();
            const std::string graph = std::string(sources[i]) + "=size=1000x750:rate=1" +
                                      (noise ? ",noise=alls=" + std::to_string(noise) + ":allf=t" : "") +
                                      ",scale=4000:3000:flags=bicubic";
            bench::runTool(
                {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", graph, "-frames:v", "1", "-q:v", "2", file});
            if (fs::exists(file)) files.push_back(file);
        }
    }
    ~Pictures() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

using bench::since;

void BM_NinePicturesToTheBudget(benchmark::State& state) {
    Pictures pictures;
    if (pictures.files.size() != kPictures) {
        state.SkipWithError("ffmpeg did not make the pictures");
        return;
    }
    double ours = 0, tool = 0;
    double ourBytes = 0, toolBytes = 0, ourSteps = 0, toolSteps = 0;
    for (auto _ : state) {
        ourBytes = toolBytes = ourSteps = toolSteps = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (const auto& file : pictures.files) {
            const Image image = Image::fromFile(file);
            const auto jpeg = messages::postPictureJpeg(image);
            ourBytes += double(jpeg.size());
            benchmark::DoNotOptimize(jpeg.data());
        }
        ours += since(t0);
        // Steps counted apart from the timing (the same ladder, run again untimed);
        // ffmpeg then runs the very steps ours took for each picture.
        std::vector<int> steps;
        for (const auto& file : pictures.files) {
            const Image scaled = messages::postPictureScaled(Image::fromFile(file));
            int k = 0;
            for (double q : messages::PostPictureBudget::kQualities) {
                ++k;
                if (scaled.jpegData(q).size() <= messages::PostPictureBudget::kMaxBytes) break;
            }
            steps.push_back(k);
            ourSteps += k;
        }

        const std::string out = (pictures.dir / "out.jpg").string();
        t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < pictures.files.size(); ++i) {
            for (int k = 0; k < steps[i]; ++k) {
                ++toolSteps;
                bench::runTool({"ffmpeg", "-v", "error", "-y", "-i", pictures.files[i], "-vf",
                                "scale=1000:750:flags=bicubic", "-q:v", std::to_string(kFfmpegQ[k]), out});
            }
            std::error_code ec;
            const auto size = fs::file_size(out, ec);
            toolBytes += ec ? 0 : double(size);
        }
        tool += since(t0);
    }
    const double n = double(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["ffmpeg_s"] = tool / n;
    state.counters["ours_over_ffmpeg"] = ours / tool;
    state.counters["ours_steps"] = ourSteps;
    state.counters["ffmpeg_steps"] = toolSteps;
    state.counters["ours_kB"] = ourBytes / 1024;
    state.counters["ffmpeg_kB"] = toolBytes / 1024;
}

}  // namespace

BENCHMARK(BM_NinePicturesToTheBudget)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
