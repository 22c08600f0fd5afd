// The live tab on one core with 200 broadcasts and their cover pictures, from
// the testbed's application server in this process: the grid scrolled from top
// to bottom frame by frame at 12 points a frame, each frame laid out and drawn
// at 2x (new tiles filled from the record, covers from the image cache).
// "median_frame_ms" and "p95_frame_ms"; the goal a median under 8 ms.
//
// Side by side, ffmpeg composes the same 2 x 4 wall of covers (scaled to the
// tiles' size, one thread) frame after frame: "ffmpeg_frame_ms" and
// "frame_vs_ffmpeg", ours over theirs (ours also lays out and draws the texts,
// the bars and the counts of each tile).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RunTool.h"
#include "app/screens/LiveViewController.h"
#include "core/SharedManager.h"
#include "live/screens/LiveInterfaceFiles.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "testbed/School.h"

using namespace platform;
namespace pui = platform::ui;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kBroadcasts = 200;

double ms(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

using bench::percentile;

struct World {
    std::unique_ptr<bench::Testbed> testbed;
    std::shared_ptr<pui::Window> window;
    std::shared_ptr<pui::NavigationController> nav;
    std::shared_ptr<app::LiveViewController> tab;

    World() {
        // The seeded seven and an archive: 200 in all.
        settings::set("TestbedHistoryBroadcasts", Value(kBroadcasts - 7));
        testbed = std::make_unique<bench::Testbed>("bench-live-tab");
        testbed->serveTheApp();
        live::registerLiveInterfaceFiles();
        app::SharedManager::manager().setValues(Value::dictionary({{"ValidationUsername", Value("parent")},
                                                                   {"ValidationPassword", Value("123456")},
                                                                   {"UserID", Value(1003)}}));
        window = pui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        tab = std::make_shared<app::LiveViewController>();
        nav = pui::NavigationController::create(tab);
        window->setRootViewController(nav);
        window->layoutIfNeeded();
        auto client = tab->listClient();
        wait([&] { return client->bInit() && !client->isGetLiveList(); });
        while (client->lists().count() < std::size_t(kBroadcasts)) {
            const std::size_t before = client->lists().count();
            client->getLiveList(false);
            wait([&] { return !client->isGetLiveList(); });
            if (client->lists().count() == before) break;
        }
        // Every cover once through the cache, as a user scrolling down first would.
        auto cv = tab->collectionView();
        for (double y = 0; y < cv->contentSize().height; y += 400) {
            cv->setContentOffset({0, y});
            window->layoutIfNeeded();
            dispatch::runUntil([] { return false; }, 0.05);
        }
        dispatch::runUntil([] { return false; }, 1.0);
    }

    template <class F>
    static void wait(F&& done) {
        dispatch::runUntil([&] { return done(); }, 20);
    }
};

World& world() {
    static World w;
    return w;
}

void LiveTabScrollFrames(benchmark::State& state) {
    World& w = world();
    auto cv = w.tab->collectionView();
    const double end = cv->contentSize().height - cv->bounds().height();
    std::vector<double> frames;
    for (auto _ : state) {
        state.PauseTiming();
        cv->setContentOffset({0, 0});
        w.window->layoutIfNeeded();
        pui::renderView(*w.window);
        state.ResumeTiming();
        for (double y = 12; y <= end + 12; y += 12) {
            const auto t0 = Steady::now();
            cv->setContentOffset({0, std::min(y, end)});
            w.window->layoutIfNeeded();
            auto frame = pui::renderView(*w.window);
            benchmark::DoNotOptimize(frame);
            frames.push_back(ms(t0, Steady::now()));
        }
    }
    state.counters["broadcasts"] = double(w.tab->listClient()->lists().count());
    state.counters["frames"] = double(frames.size());
    const double median = percentile(frames, 0.5);
    state.counters["median_frame_ms"] = median;
    state.counters["p95_frame_ms"] = percentile(frames, 0.95);

    // ffmpeg composing a wall of the same covers, at the tiles' size at 2x.
    std::string cover;
    for (const auto& entry : std::filesystem::directory_iterator(w.testbed->app->school().headDir()))
        if (entry.path().filename().string().starts_with("live_cover_")) cover = entry.path().string();
    const int wallFrames = 100;
    const double seconds = cover.empty()
                               ? -1
                               : bench::runTool({"ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1",
                                                 "-loop", "1", "-i", cover, "-frames:v", std::to_string(wallFrames * 8),
                                                 "-vf", "scale=302:171,tile=2x4:padding=12", "-f", "null", "-"});
    if (seconds > 0) {
        const double theirs = seconds * 1000 / wallFrames;
        state.counters["ffmpeg_frame_ms"] = theirs;
        state.counters["frame_vs_ffmpeg"] = median / theirs;
    }
}

}  // namespace

BENCHMARK(LiveTabScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
