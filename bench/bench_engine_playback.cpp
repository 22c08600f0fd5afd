// The live engine's playback, measured three ways:
//
// DecodeBroadcast720p: the 720p25 broadcast the testbed feeds (its looping
//   programme, twice over) through the engine's decoder on one thread, each
//   picture packed into planes as the player draws it, beside the ffmpeg tool
//   decoding the same Annex B file with one thread ("-threads 1 -f null").
//   The tool's own "-benchmark" times are used, not the wall time of the whole
//   process: starting ffmpeg alone takes longer than decoding this clip.
//   "speed" is ffmpeg's CPU time over ours (best run of each; the machine may
//   be shared), "speed_wall" the same for elapsed time: above 1, we are faster.
// GlassToGlass: the live player screen part watching that broadcast on
//   loopback in real time; from the moment the testbed's media server sends a
//   frame (its feed clock) to the moment the picture has been drawn and read
//   back into the view. p50 and p95 over the frames after the first 4 s (a new
//   viewer starts on a burst since the last key frame, which the player drains),
//   pooled over several viewers joining at different points of the key frame
//   interval: a standing delay under the catch-up's threshold is kept, so each
//   viewer's steady delay depends on where it joined (join_p50_min/max).
// AudioUnderruns60s: 60 s of the broadcast's sound through the live client's
//   pacing, AAC decoding and byte ring, the output pulling 1024 samples every
//   23.2 ms; dry spells after the sound has started are counted. By default on
//   a manual clock: a local peer sends each frame when the clock reaches its
//   time, as the media server does, and every 2 ms step waits until the client
//   has read what was sent, so the minute passes in a few seconds. With
//   BENCH_ENGINE_REALTIME=1, 60 s of real time against the testbed's media
//   server, the sound device pulling on its own thread.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RunTool.h"
#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/FFmpegVideoDecoder.h"
#include "live/engine/LivePlayClient.h"
#include "live/engine/MediaFrame.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/GLView.h"
#include "testbed/AppServer.h"
#include "testbed/BroadcastMedia.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/School.h"
#include "tests/live/engine/EngineTestSupport.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using bench::percentile;
using bench::threadCPUSeconds;

fs::path benchDir() {
    static const fs::path dir = bench::makeTempDir("engine-bench");
    return dir;
}

// Clips are kept across runs (as the testbed keeps them).
std::string mediaCache() {
    const char* env = std::getenv("BENCH_ENGINE_MEDIA");
    const fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "engine-bench-media";
    fs::create_directories(dir);
    return dir.string();
}

// The testbed's 720p25 broadcast programme: 256 pictures and their sound.
std::shared_ptr<const testbed::media::Programme> broadcast720p() {
    static testbed::media::ClipCache cache(mediaCache());
    static auto p = testbed::media::makeProgramme(cache, 1280, 720, 25, 256);
    return p;
}

// The servers of the testbed in this process: the demo school and its media server.
struct Bed : bench::MediaTestbed {
    Bed() : MediaTestbed((benchDir() / "school").string(), mediaCache()) {}
};

// ffmpeg's own account of decoding file on one thread; nothing when it failed.
std::optional<bench::ToolTimes> ffmpegDecodeTimes(const fs::path& file) {
    return bench::ffmpegBenchmarkTimes(
        {"ffmpeg", "-hide_banner", "-nostats", "-benchmark", "-threads", "1", "-i", file.string(), "-f", "null", "-"},
        (benchDir() / "ffmpeg.log").string());
}

void DecodeBroadcast720p(benchmark::State& state) {
    const auto programme = broadcast720p();
    if (!programme) return state.SkipWithError("no programme");
    const fs::path file = benchDir() / "broadcast720p.h264";
    std::vector<std::shared_ptr<const platform::Bytes>> items;
    {
        std::ofstream out(file, std::ios::binary);
        for (int loop = 0; loop < 2; ++loop)
            for (std::size_t i = 0; i < programme->video.size(); ++i) {
                const std::string& au = *programme->video[i];
                out.write(au.data(), std::streamsize(au.size()));
                items.push_back(enginetest::record(i * 40000, platform::Bytes(au.begin(), au.end())));
            }
    }
    constexpr double kNone = std::numeric_limits<double>::max();
    double oursCPU = kNone, oursReal = kNone, theirsCPU = kNone, theirsReal = kNone;
    for (auto _ : state) {
        live::engine::FFmpegVideoDecoder decoder;
        decoder.setupDecoder();
        std::size_t pictures = 0;
        const double cpu0 = threadCPUSeconds();
        const auto t0 = SteadyClock::now();
        for (const auto& item : items)
            if (auto yuv = decoder.decodeDataToYUV(*item)) {
                benchmark::DoNotOptimize(yuv->luma.data());
                ++pictures;
            }
        const double real = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        const double cpu = threadCPUSeconds() - cpu0;
        if (pictures != items.size()) return state.SkipWithError("a picture did not decode");
        const auto tool = ffmpegDecodeTimes(file);
        if (!tool) return state.SkipWithError("ffmpeg failed or printed no -benchmark times");
        oursCPU = std::min(oursCPU, cpu);
        oursReal = std::min(oursReal, real);
        theirsCPU = std::min(theirsCPU, tool->cpu);
        theirsReal = std::min(theirsReal, tool->real);
        state.SetIterationTime(real);
    }
    state.counters["pictures"] = double(items.size());
    state.counters["ours_cpu_ms"] = oursCPU * 1000;
    state.counters["ffmpeg_cpu_ms"] = theirsCPU * 1000;
    state.counters["speed"] = theirsCPU / oursCPU;
    state.counters["speed_wall"] = theirsReal / oursReal;
}

void GlassToGlass(benchmark::State& state) {
    if (!platform::ui::GLView::isGLAvailable()) return state.SkipWithError("no OpenGL ES context");
    Bed bed;
    std::vector<double> latencies, joinMedians;
    for (auto _ : state) {
        std::vector<double> join;
        auto player = live::engine::AVLivePlayerWarpperViewController::create();
        player->view()->setFrame({0, 0, 640, 360});  // 1280 x 720 pixels
        player->videoPlayer()->view()->setFrame(player->view()->bounds());
        const auto begin = SteadyClock::now();
        player->videoPlayer()->on_picture = [&](std::uint64_t pts) {
            const auto now = SteadyClock::now();
            const auto start = bed.media->feedStart(150);
            if (!start || now - begin < std::chrono::seconds(4)) return;
            const auto sent = *start + std::chrono::microseconds(pts - testbed::media::kFirstPts);
            join.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
        };
        player->setLiveParams(bed.params(150));
        player->play();
        platform::dispatch::runUntil([] { return false; }, 14.0);
        player->stop();
        player.reset();
        joinMedians.push_back(percentile(join, 0.5));
        latencies.insert(latencies.end(), join.begin(), join.end());
        // The next viewer joins elsewhere in the key frame interval.
        platform::dispatch::runUntil([] { return false; }, 0.37);
    }
    state.counters["samples"] = double(latencies.size());
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["join_p50_min_ms"] = percentile(joinMedians, 0);
    state.counters["join_p50_max_ms"] = percentile(joinMedians, 1.0);
}

// 60 s of the broadcast as its media server would send it, each frame with
// its time from the start in µs.
struct TimedFrame {
    std::uint64_t at = 0;
    platform::Bytes bytes;
};
std::vector<TimedFrame> minuteOfBroadcast() {
    const auto p = broadcast720p();
    std::vector<TimedFrame> frames;
    if (!p) return frames;
    const std::size_t loop = p->video.size();
    std::size_t v = 0, a = 0;
    const std::uint64_t loopMicros = p->videoOffset(std::int64_t(loop));
    for (std::uint64_t t = 0; t < 60'000'000;) {
        const std::uint64_t vt = (v / loop) * loopMicros + p->videoOffset(std::int64_t(v % loop));
        const std::uint64_t at = (a / p->audio.size()) * loopMicros +
                                 testbed::media::Programme::audioOffset(std::int64_t(a % p->audio.size()));
        if (vt <= at) {
            const std::string& au = *p->video[v % loop];
            frames.push_back({vt, enginetest::frame(p->key[v % loop] ? live::engine::kMediaFrameKeyVideo
                                                                     : live::engine::kMediaFrameVideo,
                                                    vt, platform::Bytes(au.begin(), au.end()))});
            ++v;
            t = vt;
        } else {
            const std::string& aac = *p->audio[a % p->audio.size()];
            frames.push_back(
                {at, enginetest::frame(live::engine::kMediaFrameAudio, at, platform::Bytes(aac.begin(), aac.end()))});
            ++a;
            t = at;
        }
    }
    return frames;
}

struct SoundCounts {
    std::uint64_t underruns = 0, played = 0, dropped = 0, framesDropped = 0;
};

SoundCounts minuteInRealTime() {
    Bed bed;
    auto sound = std::make_shared<live::engine::AudioUnitPlayer>();
    auto client = live::engine::LivePlayClient::create(sound);
    client->load();
    client->setLiveParams(bed.params(150));
    client->play();
    platform::dispatch::runUntil([&] { return sound->stats().bytesPlayed > 0; }, 20);
    const auto before = sound->stats();
    const auto droppedBefore = client->pacer().droppedFrames();
    platform::dispatch::runUntil([] { return false; }, 60.0);
    const auto after = sound->stats();
    SoundCounts c{after.underruns - before.underruns, after.bytesPlayed - before.bytesPlayed,
                  after.bytesDropped - before.bytesDropped, client->pacer().droppedFrames() - droppedBefore};
    client->stop();
    return c;
}

// On the manual clock; nothing when the client did not keep up with the feed.
std::optional<SoundCounts> minuteOnManualClock(const std::vector<TimedFrame>& frames) {
    std::atomic<std::uint64_t> feedMicros{0};
    enginetest::ScriptedPeer server([&](enginetest::ScriptedPeer::Conn& c, int) {
        platform::Bytes login;
        if (!c.read(20, login)) return;
        const std::uint32_t token = std::uint32_t(enginetest::getLE(login, 16, 4));
        platform::Bytes rest;
        if (token && !c.read(token, rest)) return;
        c.write(enginetest::reply16(live::engine::kMediaPacketMagic, 16, 0x34000001, 200));
        c.write(platform::Bytes{1, 25, 0x00, 0x05, 0xD0, 0x02, 1});
        for (const auto& f : frames) {
            while (f.at > feedMicros.load()) {
                if (c.closed()) return;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            if (!c.write(f.bytes)) return;
        }
        c.waitForClose();
    });
    auto clock = platform::ManualClock::install(platform::Date{1.78e9});
    auto sound = std::make_shared<live::engine::AudioUnitPlayer>(live::engine::AudioUnitPlayer::Output::Manual);
    auto client = live::engine::LivePlayClient::create(sound);
    client->load();
    live::engine::LiveParams params;
    params.schedulingServer = {"127.0.0.1", server.port(), "t"};
    params.liveID = 150;
    client->setLiveParams(params);
    client->play();
    // Frames read so far, whatever became of them.
    auto received = [&] {
        const auto& pacer = client->pacer();
        return client->videoFramesReleased() + client->audioFramesReleased() + pacer.videoCount() + pacer.audioCount() +
               pacer.droppedFrames();
    };
    std::vector<std::uint8_t> out(live::engine::AudioUnitPlayer::kPieceBytes);
    const double pullEvery = 1024.0 / live::engine::AudioUnitPlayer::kSampleRate;
    double nextPull = clock->uptime();  // the output runs from play() on, as a device does
    std::size_t due = 0;
    bool keptUp = true;
    for (std::uint64_t t = 0; t <= 60'000'000 && keptUp; t += 2000) {
        feedMicros = t;
        while (due < frames.size() && frames[due].at <= t) ++due;
        keptUp = platform::dispatch::runUntil([&] { return received() >= due; }, 10);
        clock->advance(0.002);
        platform::dispatch::drainMain();
        while (clock->uptime() >= nextPull) {
            sound->pull(out);
            nextPull += pullEvery;
        }
    }
    const auto s = sound->stats();
    const SoundCounts counts{s.underruns, s.bytesPlayed, s.bytesDropped, client->pacer().droppedFrames()};
    client->stop();
    client.reset();
    platform::ManualClock::uninstall();
    if (!keptUp) return std::nullopt;
    return counts;
}

void AudioUnderruns60s(benchmark::State& state) {
    const bool realTime = std::getenv("BENCH_ENGINE_REALTIME") != nullptr;
    SoundCounts total;
    for (auto _ : state) {
        std::optional<SoundCounts> c;
        if (realTime) {
            c = minuteInRealTime();
        } else {
            const auto frames = minuteOfBroadcast();
            if (frames.empty()) return state.SkipWithError("no programme");
            c = minuteOnManualClock(frames);
        }
        if (!c) return state.SkipWithError("the client fell behind the feed");
        total.underruns += c->underruns;
        total.played += c->played;
        total.dropped += c->dropped;
        total.framesDropped += c->framesDropped;
    }
    state.counters["underruns"] = double(total.underruns);
    state.counters["played_s"] = double(total.played) / 2 / live::engine::AudioUnitPlayer::kSampleRate;
    state.counters["dropped_bytes"] = double(total.dropped);
    state.counters["dropped_frames"] = double(total.framesDropped);
    state.counters["real_time"] = realTime ? 1 : 0;
}

}  // namespace

BENCHMARK(DecodeBroadcast720p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(GlassToGlass)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(AudioUnderruns60s)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    bench::useNullSoundDevice(benchDir() / "alsoft.conf");
    testbed::media::quietMediaLogs();
    return bench::runBenchmarks(argc, argv, benchDir());
}
