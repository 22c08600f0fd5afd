// The live engine's push side, measured in one run:
//
// EncodeReadBack720p: 250 pictures of 1280x720 NV12 (the synthetic camera's
//   stamp in each) through the push encoder: the asset writer's libx264 into
//   the growing capture file, read back, cut into NAL units and grouped into
//   frames, as fast as the writer takes them; beside the ffmpeg tool encoding
//   the same raw pictures into a mov file, once with the command a user would
//   type ("ffmpeg", its default preset) and once with the writer's own preset
//   and tune ("ffmpeg_fast"). The tool's "-benchmark" times are used, not the
//   whole process's. "speed" is ffmpeg's elapsed time over ours (above 1: we
//   are faster); "*_cpu_ms" the CPU time of each (ours: the whole process).
//   Our time ends when the last frame the read-back can close (the 249th; the
//   250th waits for a picture after it) has been delivered.
// EncoderLatency: the same encoder fed in real time at 25 pictures a second:
//   from a picture's capture time to its frame leaving the read-back (the part
//   of glass-to-glass spent in the push's encoder), p50 and p95.
// PushGlassToGlass: the synthetic camera in real time through the push client
//   to the testbed's media server, relayed to the live player screen part of
//   the same process: from the capture time drawn into the picture (read back
//   from the viewer's drawn picture) to the moment it was drawn. p50 and p95
//   after the first 4 s; the viewer joins first, so it starts on the push's
//   first key frame. "viewer_queue_p50": pictures waiting in the viewer's
//   pacer when one is drawn (each stands for 40 ms of the delay).
// PushCPU: a 720p25 push on its own (camera, encoders, socket; the media
//   server in the process relays it to nobody): the process's CPU time over
//   the elapsed time, as a share of one core.
// PushScreen: the push screen presented landscape in a window, pushing, its
//   camera preview and its muted mini player playing what the server sends
//   back; the window drawn at 2x every 40 ms as the desktop host does: median
//   and p95 of a drawing, and the share of one core for everything the process
//   does meanwhile (capture, encode, push, mini player decode and draw, the
//   drawing itself; the testbed's relay too).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RunTool.h"
#include "live/engine/AVCamera.h"
#include "live/engine/HWEncoder.h"
#include "live/engine/screens/AVCameraViewController.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/CaptureStamp.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/GLView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testbed/AppServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/School.h"
#include "tests/live/engine/PushSupport.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::int64_t kBroadcast = 160;  // a teacher's own room: its media server is asked directly

using bench::percentile;

fs::path benchDir() {
    static const fs::path dir = bench::makeTempDir("engine-push-bench");
    return dir;
}

double steadyMillis() {
    return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count();
}

// The demo school and its media server in this process.
struct Bed : bench::MediaTestbed {
    Bed() : MediaTestbed((benchDir() / "school").string(), "") {}
    live::engine::LiveParams params() { return MediaTestbed::params(kBroadcast); }
};

// ---- The encoder beside ffmpeg

using bench::ToolTimes;
std::optional<ToolTimes> ffmpegTimes(std::vector<std::string> args) {
    return bench::ffmpegBenchmarkTimes(std::move(args), (benchDir() / "ffmpeg.log").string());
}

std::vector<std::string> ffmpegEncode(const fs::path& raw, bool writersPreset) {
    std::vector<std::string> args = {"ffmpeg",     "-hide_banner", "-nostats", "-benchmark", "-y",   "-f",  "rawvideo",
                                     "-pix_fmt",   "nv12",         "-s",       "1280x720",   "-r",   "25",  "-i",
                                     raw.string(), "-c:v",         "libx264",  "-profile:v", "high", "-bf", "0",
                                     "-g",         "100",          "-b:v",     "800k"};
    if (writersPreset) {
        args.insert(args.end(),
                    {"-preset", platform::media::AssetWriter::kPreset, "-tune", platform::media::AssetWriter::kTune});
    }
    args.insert(args.end(), {"-f", "mov", (benchDir() / "ffmpeg.mov").string()});
    return args;
}

constexpr std::uint32_t kPictures = 250;

const std::vector<platform::media::SampleBufferRef>& pictures() {
    static const auto all = [] {
        std::vector<platform::media::SampleBufferRef> v;
        for (std::uint32_t n = 0; n < kPictures; ++n) v.push_back(pushtest::picture(n, 1000.0 + 0.04 * n));
        return v;
    }();
    return all;
}

struct EncodeRun {
    double real = 0, cpu = 0;
    bool ok = false;
};

EncodeRun encodeAsFastAsTaken() {
    auto frames = std::make_shared<pushtest::KeepFrames>();
    auto encoder = live::engine::HWEncoder::create(1280, 720, 25, 100, 800000);
    encoder->setDelegate(frames);
    EncodeRun run;
    if (!encoder->startup()) return run;
    const double cpu0 = bench::cpuSeconds();
    const auto t0 = SteadyClock::now();
    const auto deadline = t0 + std::chrono::seconds(60);
    for (const auto& p : pictures()) {
        // A full writer refuses a picture without taking it: offered again.
        while (!encoder->encodeSampleBuffer(p)) {
            if (encoder->hasFailed() || SteadyClock::now() > deadline) return run;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    while (frames->count() < kPictures - 1) {
        if (frames->failures > 0 || SteadyClock::now() > deadline) return run;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.real = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    run.cpu = bench::cpuSeconds() - cpu0;
    run.ok = true;
    encoder->shutdown();
    return run;
}

void EncodeReadBack720p(benchmark::State& state) {
    const fs::path raw = benchDir() / "pictures.nv12";
    {
        std::ofstream out(raw, std::ios::binary);
        for (const auto& p : pictures())
            out.write(reinterpret_cast<const char*>(p->data.data()), std::streamsize(p->data.size()));
    }
    constexpr double kNone = std::numeric_limits<double>::max();
    EncodeRun best{kNone, kNone, false};
    ToolTimes tool{kNone, kNone}, toolFast{kNone, kNone};
    for (auto _ : state) {
        const EncodeRun ours = encodeAsFastAsTaken();
        if (!ours.ok) return state.SkipWithError("the encoder failed or stalled");
        const auto theirs = ffmpegTimes(ffmpegEncode(raw, false));
        const auto theirsFast = ffmpegTimes(ffmpegEncode(raw, true));
        if (!theirs || !theirsFast) return state.SkipWithError("ffmpeg failed or printed no -benchmark times");
        best.real = std::min(best.real, ours.real);
        best.cpu = std::min(best.cpu, ours.cpu);
        tool.real = std::min(tool.real, theirs->real);
        tool.cpu = std::min(tool.cpu, theirs->cpu);
        toolFast.real = std::min(toolFast.real, theirsFast->real);
        toolFast.cpu = std::min(toolFast.cpu, theirsFast->cpu);
        state.SetIterationTime(ours.real);
    }
    state.counters["pictures"] = kPictures;
    state.counters["ours_ms"] = best.real * 1000;
    state.counters["ours_cpu_ms"] = best.cpu * 1000;
    state.counters["ours_fps"] = (kPictures - 1) / best.real;
    state.counters["ffmpeg_ms"] = tool.real * 1000;
    state.counters["ffmpeg_cpu_ms"] = tool.cpu * 1000;
    state.counters["speed"] = tool.real / best.real;
    state.counters["ffmpeg_fast_ms"] = toolFast.real * 1000;
    state.counters["ffmpeg_fast_cpu_ms"] = toolFast.cpu * 1000;
    state.counters["speed_vs_fast"] = toolFast.real / best.real;
}

// Frames' delivery times against their pictures' capture times.
struct TimedFrames : live::engine::AVEncoderDelegate {
    std::mutex m;
    std::vector<double> latencies;
    std::size_t count = 0;
    void avEncoderFrameDidEncode(live::engine::AVEncoder&, platform::Bytes, double pts, bool) override {
        const double now = steadyMillis() / 1000;
        std::lock_guard lock(m);
        if (++count > 25) latencies.push_back((now - pts) * 1000);
    }
};

void EncoderLatency(benchmark::State& state) {
    std::vector<double> all;
    for (auto _ : state) {
        auto frames = std::make_shared<TimedFrames>();
        auto encoder = live::engine::HWEncoder::create(1280, 720, 25, 100, 800000);
        encoder->setDelegate(frames);
        if (!encoder->startup()) return state.SkipWithError("the encoder did not start");
        auto next = SteadyClock::now();
        for (std::uint32_t n = 0; n < kPictures; ++n) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(40);
            auto p = std::make_shared<platform::media::SampleBuffer>(*pictures()[n]);
            p->pts = platform::media::MediaTime::fromSeconds(steadyMillis() / 1000);
            encoder->encodeSampleBuffer(p);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        encoder->shutdown();
        std::lock_guard lock(frames->m);
        all.insert(all.end(), frames->latencies.begin(), frames->latencies.end());
    }
    state.counters["samples"] = double(all.size());
    state.counters["p50_ms"] = percentile(all, 0.5);
    state.counters["p95_ms"] = percentile(all, 0.95);
}

// ---- The push on loopback

struct PushEvents : live::engine::AVCameraDelegate, live::engine::AVCameraDataSource {
    std::optional<live::engine::LiveParams> params;
    std::vector<std::string> errors;
    std::optional<live::engine::LiveParams> avCameraLiveParams() override { return params; }
    void avCameraErrorCallback(int, const std::string& message) override { errors.push_back(message); }
};

struct Push {
    std::shared_ptr<PushEvents> events = std::make_shared<PushEvents>();
    std::shared_ptr<live::engine::AVCamera> camera = live::engine::AVCamera::create();
    explicit Push(Bed& bed) {
        events->params = bed.params();
        camera->setDelegate(events);
        camera->setDataSource(events);
    }
    ~Push() {
        camera->stopLive();
        platform::dispatch::runUntil([&] { return camera->liveState() == live::engine::AVCamera::kLiveIdle; }, 5);
        camera->shutdown();
    }
    bool start() {
        camera->startup();
        if (!platform::dispatch::runUntil(
                [&] { return camera->previewState() == live::engine::AVCamera::kPreviewRunning; }, 10))
            return false;
        camera->startLive();
        return platform::dispatch::runUntil(
                   [&] {
                       return camera->liveState() == live::engine::AVCamera::kLiveRunning || !events->errors.empty();
                   },
                   10) &&
               events->errors.empty();
    }
};

// The capture time drawn into the picture a GL view shows, in ms of the capture clock.
std::optional<std::uint32_t> captureMillisShown(const platform::ui::GLView& view) {
    const auto pixels = view.picturePixels();
    const int w = view.pictureWidth(), h = view.pictureHeight();
    if (w <= 0 || h <= 0 || pixels.size() < std::size_t(w) * std::size_t(h)) return std::nullopt;
    // Neutral chroma under the blocks: green stands for the luma.
    std::vector<std::uint8_t> luma(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = std::uint8_t(pixels[i] >> 8);
    return platform::media::stamp::read(luma.data(), w, w, h, 1);
}

void PushGlassToGlass(benchmark::State& state) {
    if (!platform::ui::GLView::isGLAvailable()) return state.SkipWithError("no OpenGL ES context");
    std::vector<double> latencies, queued;
    std::size_t unread = 0;
    for (auto _ : state) {
        Bed bed;
        auto viewer = live::engine::AVLivePlayerWarpperViewController::create();
        viewer->view()->setFrame({0, 0, 640, 360});  // 1280 x 720 pixels
        viewer->videoPlayer()->view()->setFrame(viewer->view()->bounds());
        viewer->setLiveParams(bed.params());
        viewer->play();
        if (!platform::dispatch::runUntil([&] { return bed.media->viewerCount(kBroadcast) == 1; }, 10))
            return state.SkipWithError("the viewer did not log in");
        Push push(bed);
        if (!push.start()) return state.SkipWithError("the push did not start");
        const auto begin = SteadyClock::now();
        auto gl = viewer->videoPlayer()->glView();
        viewer->videoPlayer()->on_picture = [&](std::uint64_t) {
            const double now = steadyMillis();
            if (SteadyClock::now() - begin < std::chrono::seconds(4)) return;
            const auto captured = captureMillisShown(*gl);
            if (!captured) {
                ++unread;
                return;
            }
            latencies.push_back(double(std::uint32_t(std::uint64_t(now) - *captured)));
            // Pictures waiting in the viewer's pacer behind this one: 40 ms each.
            queued.push_back(double(viewer->client()->pacer().videoCount()));
        };
        platform::dispatch::runUntil([&] { return !push.events->errors.empty(); }, 16.0);
        viewer->videoPlayer()->on_picture = nullptr;
        viewer->stop();
        if (!push.events->errors.empty()) return state.SkipWithError(push.events->errors.front().c_str());
    }
    state.counters["samples"] = double(latencies.size());
    state.counters["unreadable"] = double(unread);
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["viewer_queue_p50"] = percentile(queued, 0.5);
}

void PushCPU(benchmark::State& state) {
    double cpuShare = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        Bed bed;
        Push push(bed);
        if (!push.start()) return state.SkipWithError("the push did not start");
        platform::dispatch::runUntil([] { return false; }, 2.0);  // past the start
        const auto before = bed.media->pushSessions();
        const double cpu0 = bench::cpuSeconds();
        const auto t0 = SteadyClock::now();
        platform::dispatch::runUntil([&] { return !push.events->errors.empty(); }, 10.0);
        const double real = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        cpuShare = (bench::cpuSeconds() - cpu0) / real;
        const auto after = bed.media->pushSessions();
        if (!before.empty() && !after.empty()) frames = after.back().videoFrames - before.back().videoFrames;
        if (!push.events->errors.empty()) return state.SkipWithError(push.events->errors.front().c_str());
        state.counters["fps"] = double(frames) / real;
    }
    state.counters["cpu_share_of_one_core"] = cpuShare;
}

void PushScreen(benchmark::State& state) {
    if (!platform::ui::GLView::isGLAvailable()) return state.SkipWithError("no OpenGL ES context");
    namespace pui = platform::ui;
    std::vector<double> frameTimes;
    double cpuShare = 0;
    std::uint64_t miniPictures = 0;
    for (auto _ : state) {
        Bed bed;
        pui::Application::shared().reset();
        auto window = pui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        auto page = std::make_shared<pui::ViewController>();
        window->setRootViewController(page);
        auto screen = live::engine::AVCameraViewController::create();
        screen->setLiveParams(bed.params());
        page->presentViewController(screen, false);
        auto camera = screen->avCamera();
        if (!platform::dispatch::runUntil(
                [&] { return camera->previewState() == live::engine::AVCamera::kPreviewRunning; }, 10))
            return state.SkipWithError("no preview");
        screen->actionStart();
        if (!platform::dispatch::runUntil([&] { return camera->liveState() == live::engine::AVCamera::kLiveRunning; },
                                          10))
            return state.SkipWithError("the push did not start");
        platform::dispatch::runUntil([] { return false; }, 2.5);  // the mini player's button shows
        screen->actionServerPreview();
        if (!screen->player() ||
            !platform::dispatch::runUntil([&] { return screen->player()->videoPlayer()->picturesDrawn() >= 5; }, 10))
            return state.SkipWithError("the mini player showed nothing");
        pui::Renderer renderer;
        pui::RenderOptions options;
        options.background = pui::Color::black();
        options.interpolateAnimations = true;
        const std::uint64_t pictures0 = screen->player()->videoPlayer()->picturesDrawn();
        const double cpu0 = bench::cpuSeconds();
        const auto t0 = SteadyClock::now();
        auto next = t0;
        while (SteadyClock::now() - t0 < std::chrono::seconds(10)) {
            const auto r0 = SteadyClock::now();
            const auto image = renderer.render(*window, options);
            benchmark::DoNotOptimize(image.pixelWidth());
            frameTimes.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - r0).count());
            next += std::chrono::milliseconds(40);
            const double wait = std::chrono::duration<double>(next - SteadyClock::now()).count();
            platform::dispatch::runUntil([] { return false; }, std::max(0.0, wait));
        }
        const double real = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        cpuShare = (bench::cpuSeconds() - cpu0) / real;
        miniPictures = screen->player()->videoPlayer()->picturesDrawn() - pictures0;
        state.counters["mini_player_fps"] = double(miniPictures) / real;
        screen->actionStart();  // stop
        platform::dispatch::runUntil([&] { return camera->liveState() == live::engine::AVCamera::kLiveIdle; }, 5);
        page->dismissViewControllerAnimated(false);
        platform::dispatch::runUntil([] { return false; }, 0.2);
        window->setRootViewController(nullptr);
        pui::Application::shared().reset();
    }
    state.counters["frames"] = double(frameTimes.size());
    state.counters["draw_p50_ms"] = percentile(frameTimes, 0.5);
    state.counters["draw_p95_ms"] = percentile(frameTimes, 0.95);
    state.counters["cpu_share_of_one_core"] = cpuShare;
}

}  // namespace

BENCHMARK(EncodeReadBack720p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EncoderLatency)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PushGlassToGlass)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PushCPU)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PushScreen)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    bench::useNullSoundDevice(benchDir() / "alsoft.conf");
    // The encoder's capture files go to the sandbox's temporary folder.
    platform::sandbox::setRoot((benchDir() / "sandbox").string());
    testbed::media::quietMediaLogs();
    return bench::runBenchmarks(argc, argv, benchDir());
}
