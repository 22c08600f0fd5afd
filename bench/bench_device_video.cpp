// Camera video, measured two ways.
//
// Decode720p: the testbed's 1280x720 clip repeated to 2000 pictures (80 s, a key
// frame every 25) through the device decoder on one thread, each frame as the
// player hands it over, against `ffmpeg -threads 1 -i clip.h264 -f null -` on the
// same file. The tool's start and probing are taken out by running it on the
// clip once as well: its time per frame is the difference over the extra
// frames. "speed_vs_ffmpeg" is its time per frame over ours (above 1: ours is
// faster), by the wall clock and by CPU time (the machine is shared).
//
// Latency720p: a live play of the testbed's 720p camera on loopback, every frame
// released at once: socket read, decode on the decoder queue, planes, upload and
// shader, and the picture read back into the GL video view. A frame's latency is
// when its picture is in the view (its number read back from the picture) minus
// when the server sent it (the reply's arrival plus number / 25 s, the server's
// pacing). Counters: median, 90th percentile and worst, in milliseconds.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RunTool.h"
#include "devices/DevicePlayConnection.h"
#include "devices/DeviceRequests.h"
#include "devices/VideoDecoder.h"
#include "devices/VideoDecoderQueue.h"
#include "devices/screens/PlayerGLState.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/GLContext.h"
#include "platform/ui/GLView.h"
#include "testbed/DeviceServer.h"
#include "testbed/FrameStamp.h"
#include "testbed/MediaClips.h"
#include "testbed/School.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::percentile;
using bench::since;

struct Scratch {
    std::string dir;
    Scratch() { dir = bench::makeTempDir("bench-device"); }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

std::shared_ptr<const testbed::media::H264Clip> clip720() {
    static testbed::media::ClipCache cache(BENCH_MEDIA_CACHE);
    return cache.h264({1280, 720, 25, 100, 25});
}

// A file of the clip repeated; each repeat opens with its parameter sets and an IDR.
std::string writeClip(const std::string& dir, const testbed::media::H264Clip& clip, int repeats,
                      std::vector<std::string>* frames = nullptr) {
    const std::string file = dir + "/clip" + std::to_string(repeats) + ".h264";
    std::ofstream out(file, std::ios::binary);
    for (int r = 0; r < repeats; ++r)
        for (const auto& f : clip.frames) {
            out << f.bytes;
            if (frames) frames->push_back(f.bytes);
        }
    return file;
}

void Decode720p(benchmark::State& state) {
    auto clip = clip720();
    if (!clip) return state.SkipWithError("no clip");
    Scratch scratch;
    std::vector<std::string> frames;
    const std::string shortFile = writeClip(scratch.dir, *clip, 1);
    const std::string longFile = writeClip(scratch.dir, *clip, 20, &frames);
    const double extra = double(frames.size() - clip->frames.size());
    auto ffmpeg = [](const std::string& file, double* cpu) {
        const double before = bench::cpuSeconds(RUSAGE_CHILDREN);
        const double wall = bench::runTool({"ffmpeg", "-v", "error", "-threads", "1", "-i", file, "-f", "null", "-"});
        *cpu = bench::cpuSeconds(RUSAGE_CHILDREN) - before;
        return wall;
    };
    double ours = 0, oursCpu = 0, theirs = 0, theirsCpu = 0, tool = 0;
    for (auto _ : state) {
        devices::VideoDecoder decoder;
        decoder.setupDecoder(1280, 720);
        devices::DecodedPicture picture;
        int pictures = 0;
        const double c0 = bench::threadCPUSeconds();
        const auto t0 = Clock::now();
        for (const auto& f : frames)
            pictures +=
                decoder.decodeDataToFrame({reinterpret_cast<const std::uint8_t*>(f.data()), f.size()}, picture) ? 1 : 0;
        const double a = since(t0), aCpu = bench::threadCPUSeconds() - c0;
        if (pictures != int(frames.size())) return state.SkipWithError("a frame did not decode");
        double longCpu = 0, shortCpu = 0;
        const double longWall = ffmpeg(longFile, &longCpu);
        const double shortWall = ffmpeg(shortFile, &shortCpu);
        if (longWall < 0 || shortWall < 0) return state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(a);
        ours += a / double(frames.size());
        oursCpu += aCpu / double(frames.size());
        // The tool's start and probing cost the same for both files: the
        // difference is what decoding the extra frames took.
        theirs += (longWall - shortWall) / extra;
        theirsCpu += (longCpu - shortCpu) / extra;
        tool += longWall;
    }
    const double n = double(state.iterations());
    state.counters["frames"] = double(frames.size());
    state.counters["ours_ms_per_frame"] = ours * 1000 / n;
    state.counters["ffmpeg_ms_per_frame"] = theirs * 1000 / n;
    state.counters["speed_vs_ffmpeg"] = theirs / ours;
    state.counters["cpu_speed_vs_ffmpeg"] = theirsCpu / oursCpu;
    state.counters["ffmpeg_whole_run_ms"] = tool * 1000 / n;
}

struct LatencyPlay : devices::DevicePlayConnectionListener {
    std::shared_ptr<devices::VideoDecoderQueue> decoding = devices::VideoDecoderQueue::create();
    std::shared_ptr<platform::ui::GLView> view = platform::ui::GLView::create({0, 0, 640, 360});
    devices::PlayerGLState gl;
    Clock::time_point replyAt;
    std::vector<double> latencies;
    int misread = 0;
    bool failed = false;

    LatencyPlay() {
        gl.setupGL(view);
        decoding->on_picture = [this](const devices::DecodedPicture& p) {
            if (!gl.updateTextures(decoding->decoder().convertFrameToYUV(p))) return;
            const auto drawnAt = Clock::now();
            // The frame number, from the luma of the stamp's blocks in the picture.
            const auto px = view->picturePixels();
            std::vector<std::uint8_t> grey(px.size());
            for (std::size_t i = 0; i < px.size(); ++i) grey[i] = std::uint8_t((px[i] >> 8) & 0xff);
            const auto n =
                testbed::stamp::read(grey.data(), view->pictureWidth(), view->pictureWidth(), view->pictureHeight());
            if (!n) {
                ++misread;
                return;
            }
            const auto sentAt =
                replyAt + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(*n) / 25.0));
            latencies.push_back(std::chrono::duration<double>(drawnAt - sentAt).count());
        };
    }
    void playConnectionDidAcceptReply(devices::DevicePlayConnection&, const devices::DeviceStreamReply& r) override {
        replyAt = Clock::now();
        decoding->setup(std::uint64_t(r.width), r.height);
    }
    void playConnectionDidReadVideo(devices::DevicePlayConnection&, const devices::DevicePayload& payload,
                                    bool key) override {
        decoding->enqueue(payload, key);
        decoding->render();
    }
    void playConnectionDidFail(devices::DevicePlayConnection&, const devices::DevicePlayFailure&) override {
        failed = true;
    }
    void playConnectionDidDisconnect(devices::DevicePlayConnection&, const net::ErrorRef&) override { failed = true; }
};

void Latency720p(benchmark::State& state) {
    if (!platform::media::GLContext::shared()) return state.SkipWithError("no OpenGL ES context");
    if (!clip720()) return state.SkipWithError("no clip");
    Scratch scratch;
    testbed::School school(scratch.dir);
    std::string error;
    if (!school.open(&error)) return state.SkipWithError(error.c_str());
    testbed::DeviceServer::Options o;
    o.device = [&](std::int64_t id) { return school.camera(id); };
    o.mediaDir = BENCH_MEDIA_CACHE;
    testbed::DeviceServer server(o);
    if (!server.start()) return state.SkipWithError("device server");
    const auto camera = *school.camera(301);
    const auto request =
        std::make_shared<const platform::Bytes>(*devices::liveRequestLine(301, 1, camera.code, camera.acode));

    std::vector<double> all;
    int misread = 0;
    for (auto _ : state) {
        auto play = std::make_shared<LatencyPlay>();
        auto c = devices::DevicePlayConnection::create(play);
        if (!c->start("127.0.0.1", std::uint16_t(server.ports().device), request, devices::DevicePlayType::Live))
            return state.SkipWithError("connect");
        platform::dispatch::runUntil([&] { return play->latencies.size() >= 100 || play->failed; }, 20);
        c->close();
        play->decoding->stop();
        if (play->failed || play->latencies.size() < 100) return state.SkipWithError("the play ended early");
        all.insert(all.end(), play->latencies.begin(), play->latencies.end());
        misread += play->misread;
        state.SetIterationTime(percentile(play->latencies, 0.5));
    }
    state.counters["frames"] = double(all.size());
    state.counters["median_ms"] = percentile(all, 0.5) * 1000;
    state.counters["p90_ms"] = percentile(all, 0.9) * 1000;
    state.counters["worst_ms"] = percentile(all, 1.0) * 1000;
    state.counters["misread"] = misread;
}

}  // namespace

BENCHMARK(Decode720p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Latency720p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
