// The cameras on the wall and talk, measured on loopback against the testbed's
// camera servers in this process.
//
// WallFourChannels: four device players, each in a wall tile (160x100 points),
// playing four 640x360 channels at 25 frames a second with sound, for 8 s after
// a 4 s start. "core_share" is the process's CPU time over the wall time (1 = one
// core busy; the in-process servers' sending is included). Side by side, four
// `ffmpeg -re -threads 1 -i clip.h264 -f null -` decode the same clip at its own
// pace for as long: "ffmpeg_core_share", and "cpu_vs_ffmpeg" ours over theirs
// (the player also converts, uploads and draws each picture and plays the
// sound). "pacing_error_pct": how far the pictures shown per second stray from
// the reply's frame rate, the mean over the four players, and the worst.
//
// TalkRoundTrip: talk with a camera whose microphone is a tone; for every 100 ms
// chunk the input queue captures, the time until its 800 A-law bytes have
// reached the device server. Median, 90th percentile and worst, in ms.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "RunTool.h"
#include "devices/DeviceRequests.h"
#include "devices/Talker.h"
#include "devices/screens/PlayerViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/media/CaptureSource.h"
#include "platform/ui/GLView.h"
#include "platform/ui/Window.h"
#include "testbed/DeviceServer.h"
#include "testbed/MediaClips.h"
#include "testbed/School.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::percentile;
using bench::since;

struct Cameras {
    std::string dir;
    std::unique_ptr<testbed::School> school;
    std::unique_ptr<testbed::DeviceServer> server;
    bool ok = false;
    Cameras() {
        dir = bench::makeTempDir("bench-wall");
        school = std::make_unique<testbed::School>(dir);
        std::string error;
        ok = school->open(&error);
        testbed::DeviceServer::Options o;
        o.device = [this](std::int64_t id) { return school->camera(id); };
        o.mediaDir = BENCH_MEDIA_CACHE;
        server = std::make_unique<testbed::DeviceServer>(o);
        ok = ok && server->start();
    }
    ~Cameras() {
        server.reset();
        school.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void WallFourChannels(benchmark::State& state) {
    Cameras cameras;
    if (!cameras.ok) return state.SkipWithError("no camera servers");
    // Every channel streams 640x360 at 25 with sound.
    testbed::DeviceServer::CameraSettings s;
    s.width = 640;
    s.height = 360;
    s.frameRate = 25;
    s.audio = true;
    cameras.server->setCamera(0, 0, s);
    const std::pair<std::int64_t, int> channels[] = {{301, 1}, {301, 2}, {303, 1}, {304, 1}};
    // A live play slows its pictures until half a second of frames waits: the
    // measure starts once that reserve has built up.
    constexpr double kWarm = 4, kMeasured = 8;

    auto window = platform::ui::Window::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    std::vector<std::shared_ptr<devices::PlayerViewController>> players;
    double core = 0, ffmpegCore = 0, errorMean = 0, errorWorst = 0;
    for (auto _ : state) {
        players.clear();
        int i = 0;
        for (const auto& [device, port] : channels) {
            auto p = devices::PlayerViewController::create({double(i % 2) * 160, 180 + double(i / 2) * 100, 160, 100});
            window->addSubview(p->view());
            const auto c = cameras.school->camera(device).value_or(testbed::CameraDevice{});
            const auto request = devices::liveRequestLine(std::int32_t(device), port, c.code, c.acode);
            p->play("127.0.0.1", std::uint16_t(cameras.server->ports().device), *request,
                    platform::Value::dictionary({{"ChannelID", platform::Value(device * 10 + port)}}));
            players.push_back(p);
            ++i;
        }
        platform::dispatch::runUntil([] { return false; }, kWarm);
        std::vector<std::int64_t> shownBefore;
        for (auto& p : players) shownBefore.push_back(p->videoDecodedCount());
        const double cpu0 = bench::cpuSeconds(RUSAGE_SELF);
        const auto t0 = Clock::now();
        platform::dispatch::runUntil([] { return false; }, kMeasured);
        const double wall = since(t0);
        core = (bench::cpuSeconds(RUSAGE_SELF) - cpu0) / wall;
        errorMean = errorWorst = 0;
        for (std::size_t k = 0; k < players.size(); ++k) {
            const double rate = double(players[k]->videoDecodedCount() - shownBefore[k]) / wall;
            const double error = std::abs(rate / double(players[k]->videoFrameRate()) - 1) * 100;
            errorMean += error / double(players.size());
            errorWorst = std::max(errorWorst, error);
        }
        for (auto& p : players) p->stop();
        state.SetIterationTime(wall);

        // The yardstick: four decoders of the same clip at its own pace.
        static testbed::media::ClipCache cache(BENCH_MEDIA_CACHE);
        auto clip = cache.h264({640, 360, 25, 100, 25});
        if (!clip) return state.SkipWithError("no clip");
        const std::string file = cameras.dir + "/clip.h264";
        {
            std::ofstream out(file, std::ios::binary);
            for (int r = 0; r < int(kMeasured / 4) + 1; ++r)
                for (const auto& f : clip->frames) out << f.bytes;
        }
        const std::string one =
            "ffmpeg -v error -re -threads 1 -i '" + file + "' -t " + std::to_string(int(kMeasured)) + " -f null - ";
        const double c0 = bench::cpuSeconds(RUSAGE_CHILDREN);
        const double toolWall = bench::runTool({"sh", "-c", one + "& " + one + "& " + one + "& " + one + "& wait"});
        if (toolWall <= 0) return state.SkipWithError("ffmpeg failed");
        ffmpegCore = (bench::cpuSeconds(RUSAGE_CHILDREN) - c0) / toolWall;
    }
    state.counters["core_share"] = core;
    state.counters["ffmpeg_core_share"] = ffmpegCore;
    state.counters["cpu_vs_ffmpeg"] = ffmpegCore > 0 ? core / ffmpegCore : 0;
    state.counters["pacing_error_pct"] = errorMean;
    state.counters["pacing_error_worst_pct"] = errorWorst;
    players.clear();
    platform::dispatch::drainMain();
}

// A tone whose reads are timed: each 800 samples (one 100 ms chunk) noted when
// the input queue takes them.
class TimedTone : public platform::media::CaptureSource {
public:
    explicit TimedTone(std::shared_ptr<platform::media::CaptureSource> tone) : tone_(std::move(tone)) {}
    bool open(const platform::media::AudioFormat& f) override { return tone_->open(f); }
    std::size_t read(std::int16_t* out, std::size_t frames) override {
        const std::size_t n = tone_->read(out, frames);
        std::lock_guard lock(mutex_);
        samples_ += n;
        while (samples_ >= 800 * (chunks_.size() + 1)) chunks_.push_back(Clock::now());
        return n;
    }
    std::string description() const override { return "timed tone"; }
    std::vector<Clock::time_point> chunks() const {
        std::lock_guard lock(mutex_);
        return chunks_;
    }

private:
    std::shared_ptr<platform::media::CaptureSource> tone_;
    mutable std::mutex mutex_;
    std::size_t samples_ = 0;
    std::vector<Clock::time_point> chunks_;
};

void TalkRoundTrip(benchmark::State& state) {
    Cameras cameras;
    if (!cameras.ok) return state.SkipWithError("no camera servers");
    std::vector<double> trips;
    for (auto _ : state) {
        auto tone = std::make_shared<TimedTone>(platform::media::makeToneCaptureSource());
        auto talker = devices::Talker::create({});
        talker->setCaptureSource(tone);
        const auto c = cameras.school->camera(301).value_or(testbed::CameraDevice{});
        talker->startRecord("127.0.0.1", std::uint16_t(cameras.server->ports().device), 301, c.code, c.acode);
        // Each chunk's arrival: when the server's count first covers it.
        std::vector<Clock::time_point> arrived;
        const auto t0 = Clock::now();
        while (since(t0) < 6) {
            platform::dispatch::runUntil([] { return false; }, 0.001);
            const auto sessions = cameras.server->talkSessions();
            if (sessions.empty()) continue;
            while (sessions.back().total >= devices::kTalkSendLength * (arrived.size() + 1))
                arrived.push_back(Clock::now());
        }
        talker->stopRecord();
        const auto captured = tone->chunks();
        trips.clear();
        // The first chunks wait for the device's first sound; the steady ones count.
        for (std::size_t k = 5; k < std::min(arrived.size(), captured.size()); ++k)
            trips.push_back(std::chrono::duration<double>(arrived[k] - captured[k]).count());
        state.SetIterationTime(since(t0));
    }
    if (trips.empty()) return state.SkipWithError("no sound reached the camera");
    state.counters["chunks"] = double(trips.size());
    state.counters["median_ms"] = percentile(trips, 0.5) * 1000;
    state.counters["p90_ms"] = percentile(trips, 0.9) * 1000;
    state.counters["worst_ms"] = percentile(trips, 1.0) * 1000;
}

}  // namespace

BENCHMARK(WallFourChannels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TalkRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
