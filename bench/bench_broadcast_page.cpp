// The broadcast page and its lists.
//
// BM_OpenRunningPage: from the tap (the page pushed) to the first live picture
// drawn with the chat room joined, on loopback against the testbed's servers in
// this process; beside it BM_BarePlayerFirstPicture, the engine's player alone
// given the same broadcast's parameters (what the page adds is the lookup, the
// chat room and its own views). Median and p95 in the counters.
//
// BM_ListMergeSplit500: a list of 500 broadcasts refreshed: 25 pages of 20
// merged (newer on top, the overlap dropped) and the split and sorts run, per
// refresh; beside it BM_ParseReply500, nlohmann-json parsing the same 500
// records as one reply (the work every refresh needs anyway).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "chat/screens/ChatInterfaceFiles.h"
#include "chat/screens/ChatViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "core/SharedManager.h"
#include "live/LiveLists.h"
#include "live/engine/LiveParams.h"
#include "live/engine/screens/AVLivePlayerViewController.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/screens/LivePlayViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "testbed/AppServer.h"
#include "testbed/ChatServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/ReplayServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"

namespace {

using platform::Value;
namespace pui = platform::ui;

// The servers and a window, made once for the program.
struct Bed {
    // Temporary folder holding the sandbox, server data and media clips; the destructor removes it
    // last.
    std::string dir;
    std::unique_ptr<testbed::AppServer> app;
    std::unique_ptr<testbed::MediaServer> media;
    std::unique_ptr<testbed::SchedulingServer> scheduling;
    std::unique_ptr<testbed::ReplayServer> replay;
    std::unique_ptr<testbed::ChatServer> chat;
    std::shared_ptr<pui::Window> window;
    std::unique_ptr<pui::TestDriver> driver;

    // The app server starts first so its port can become AppServer. The media server starts before
    // the scheduling server, which is given its port. All live servers run before setLiveServers
    // hands their ports to the app server.
    Bed() {
        testbed::media::quietMediaLogs();
        dir = bench::makeTempDir("bench-page");
        platform::sandbox::setRoot(dir + "/sandbox");
        testbed::AppServer::Options o;
        o.dataDir = dir + "/testbed";
        o.log = false;
        app = std::make_unique<testbed::AppServer>(o);
        const int port = app->start(0);
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(port));
        // Every server looks broadcasts up in the app server's school, so all of them see the same
        // records and tokens.
        auto broadcast = [this](std::int64_t id) { return app->school().broadcast(id); };
        media =
            std::make_unique<testbed::MediaServer>(testbed::MediaServer::Options{broadcast, dir + "/media", "", false});
        media->start(0);
        testbed::SchedulingServer::Options s;
        s.broadcast = broadcast;
        s.mediaPort = media->port();
        scheduling = std::make_unique<testbed::SchedulingServer>(s);
        scheduling->start(0);
        testbed::ReplayServer::Options r;
        r.broadcast = broadcast;
        r.mediaDir = dir + "/media";
        replay = std::make_unique<testbed::ReplayServer>(r);
        replay->start(0);
        app->setLiveServers({"127.0.0.1", scheduling->port(), media->port(), replay->port()});
        testbed::ChatServer::Options c;
        // The user id is whatever follows the first four characters, as "tok-1003" below gives
        // 1003; stoll throws when that rest is not a number.
        c.tokenUser = [](std::string_view t) -> std::optional<std::int64_t> {
            return std::stoll(std::string(t.substr(4)));
        };
        // Any id is accepted as a member.
        c.member = [](std::int64_t id) -> std::optional<testbed::ChatServer::Member> {
            return testbed::ChatServer::Member{id, 0, 0, "member", false};
        };
        // A fixed time string, so the chat server's clock does not vary between runs.
        c.now = [] { return std::string("2026-12-13 10:00:00"); };
        chat = std::make_unique<testbed::ChatServer>(c);
        chat->start(0);
        chat::registerChatInterfaceFiles();
        platform::media::AudioSession::sharedInstance().reset();
        // A logged-in session carrying the chat server's address and the token that tokenUser maps
        // back to user 1003.
        Value session = Value::dictionary({{"ValidationUsername", Value("parent")},
                                           {"ValidationPassword", Value("123456")},
                                           {"UserID", Value(1003)}});
        session.set("ChatServer",
                    Value::dictionary(
                        {{"Host", Value("127.0.0.1")}, {"Port", Value(chat->port())}, {"Token", Value("tok-1003")}}));
        app::SharedManager::manager().setValues(session);
        window = pui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        driver = std::make_unique<pui::TestDriver>(window);
    }
    // Teardown order matters. Clearing the root controller and draining the main queue stops the
    // pages first. Kept-alive HTTP connections close before the servers go, and the folder is
    // removed last.
    ~Bed() {
        window->setRootViewController(nullptr);
        platform::dispatch::drainMain();
        platform::http::shutdown();
        chat->stop();
        replay.reset();
        scheduling.reset();
        media.reset();
        app.reset();
        std::filesystem::remove_all(dir);
    }

    // Runs the main queue in real time until the condition, or `seconds`.
    bool until(const std::function<bool()>& condition, double seconds) {
        // The main queue runs in 2 ms slices, each followed by a UI settle, with the condition
        // checked after each. A condition can therefore be seen up to one slice late. The result
        // is false once the time runs out.
        const double end = bench::seconds() + seconds;
        while (bench::seconds() < end) {
            platform::dispatch::runUntil([] { return false; }, 0.002);
            driver->settle();
            if (condition()) return true;
        }
        return false;
    }
};

Bed& bed() {
    // Function-local static: built on first use by a benchmark and destroyed at program exit,
    // after every benchmark has run.
    static Bed b;
    return b;
}

// Broadcast 1001 marked live, in the record form that setItem takes.
Value record1001() {
    return platform::json::parse(R"({"LiveID":1001,"Title":"一年级二班公开课","bLive":true,
        "BeginTime":"2024-09-01 08:00:00","EndTime":"2099-12-31 23:59:59","User":{"UserID":1006}})");
}

// One page opened before the measure: the broadcast's clip is made and the
// chat server has seen the user once.
bool openPage(Bed& b, double* elapsed);

void BM_OpenRunningPage(benchmark::State& state) {
    auto& b = bed();
    std::vector<double> ms;
    double warm = 0;
    // The first open is a warm-up outside the timing; if it fails, the benchmark is skipped before
    // any iteration.
    if (!openPage(b, &warm)) {
        state.SkipWithError("no picture or no chat room");
        return;
    }
    for (auto _ : state) {
        double elapsed = 0;
        if (!openPage(b, &elapsed)) {
            state.SkipWithError("no picture or no chat room");
            break;
        }
        // Manual time, so only the span from the push to a picture with the chat room joined
        // counts.
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000);
    }
    bench::reportMedianP95(state, ms);
}
BENCHMARK(BM_OpenRunningPage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

bool openPage(Bed& b, double* elapsedOut) {
    {
        // A fresh navigation stack with a plain root to push onto, so no page from an earlier open
        // remains.
        auto nav = pui::NavigationController::create(std::make_shared<pui::ViewController>());
        b.window->setRootViewController(nav);
        b.driver->settle();
        // The clock starts after the new stack has settled, so only the page's own work is timed.
        const double start = bench::seconds();
        auto page = live::LivePlayViewController::create();
        page->setItem(record1001());
        nav->pushViewController(page, false);
        b.driver->settle();
        bool drawn = false;
        // Waits up to 10 s for the video player to exist, because the hook can only be set on it
        // once it does; a picture drawn before the hook is set is not noticed.
        b.until([&] { return page->player() && page->player()->videoPlayer(); }, 10);
        if (page->player() && page->player()->videoPlayer())
            page->player()->videoPlayer()->on_picture = [&drawn](std::uint64_t) { drawn = true; };
        // Success needs both a drawn picture and a logged-in chat session within 20 s; elapsed is
        // recorded whether or not they came.
        const bool ok = b.until(
            [&] {
                auto chatVC = page->chattingVC()->chatVC();
                return drawn && chatVC && chatVC->session()->isLoggedIn();
            },
            20);
        *elapsedOut = bench::seconds() - start;
        // The hook captures the local drawn by reference, so it is cleared before this function
        // returns.
        if (page->player() && page->player()->videoPlayer()) page->player()->videoPlayer()->on_picture = nullptr;
        b.window->setRootViewController(nullptr);
        // 50 ms of queue time lets the closed page's teardown run before the next open.
        b.until([] { return false; }, 0.05);
        return ok;
    }
}

// The same broadcast 1001 played by the engine's player wrapper alone, with no page lookup or
// chat.
void BM_BarePlayerFirstPicture(benchmark::State& state) {
    auto& b = bed();
    std::vector<double> ms;
    for (auto _ : state) {
        const double start = bench::seconds();
        auto player = live::engine::AVLivePlayerWarpperViewController::create();
        player->view()->setFrame({0, 20, 320, 180});
        b.window->addSubview(player->view());
        b.driver->settle();
        live::engine::LiveParams params;
        params.schedulingServer = {"127.0.0.1", std::uint16_t(b.scheduling->port()), ""};
        params.liveID = 1001;
        params.netType = 1;
        // The token the scheduling server hands out comes with the lookup.
        auto broadcast = b.app->school().broadcast(1001);
        // An unknown broadcast leaves the token empty.
        params.schedulingServer.token = broadcast ? broadcast->token : "";
        player->setLiveParams(params);
        bool drawn = false;
        player->play();
        // Up to 5 s for the video player to appear, then up to 20 s for the first picture.
        b.until([&] { return player->videoPlayer() != nullptr; }, 5);
        if (player->videoPlayer()) player->videoPlayer()->on_picture = [&drawn](std::uint64_t) { drawn = true; };
        const bool ok = b.until([&] { return drawn; }, 20);
        const double elapsed = bench::seconds() - start;
        // The player is stopped, the hook cleared and the view removed even on failure, before the
        // loop breaks out.
        player->stop();
        if (player->videoPlayer()) player->videoPlayer()->on_picture = nullptr;
        player->view()->removeFromSuperview();
        if (!ok) {
            state.SkipWithError("no picture");
            break;
        }
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000);
        b.until([] { return false; }, 0.05);
    }
    bench::reportMedianP95(state, ms);
}
BENCHMARK(BM_BarePlayerFirstPicture)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// 500 broadcasts, newest first, as the server sends them.
std::string reply500() {
    nlohmann::json lives = nlohmann::json::array();
    // Ids run from 1500 down to 1001, newest first; every third i (3, 6, ...) sets ended, which
    // picks the other end year.
    for (int i = 500; i >= 1; --i) {
        const bool ended = i % 3 == 0;
        char begin[32], end[32];
        // Month, day and hour cycle with i, so the times differ between records; snprintf keeps
        // each within its 32-byte buffer.
        std::snprintf(begin, sizeof begin, "2026-%02d-%02d %02d:00:00", 1 + i % 12, 1 + i % 28, i % 24);
        std::snprintf(end, sizeof end, "%s-%02d-%02d %02d:30:00", ended ? "2025" : "2099", 1 + i % 12, 1 + i % 28,
                      i % 24);
        lives.push_back({{"LiveID", 1000 + i},
                         {"Title", "直播 " + std::to_string(i)},
                         {"BeginTime", begin},
                         {"EndTime", end},
                         {"User", {{"UserID", 1001}, {"DisplayName", "王老师"}}},
                         {"PlayCount", i},
                         {"FavoriteCount", 0},
                         {"PraiseCount", 0}});
    }
    return nlohmann::json{{"ResultCode", 200}, {"Lives", lives}}.dump();
}

void BM_ListMergeSplit500(benchmark::State& state) {
    const Value all = platform::json::parse(reply500()).get("Lives");
    // Pages of 20, oldest page first, each refresh merging the next newer one
    // and overlapping the previous page by 5.
    std::vector<Value> pages;
    // Pages start every 20 records but take 25, so each overlaps the next by 5; the one at start
    // 480 stops at 499 because the list ends there. Inserting at the front puts the oldest page
    // first.
    for (std::size_t start = 0; start < all.count(); start += 20) {
        Value page = Value::array();
        for (std::size_t i = start; i < std::min(all.count(), start + 25); ++i) page.append(all.at(i));
        pages.insert(pages.begin(), page);
    }
    // One fixed moment for every split, so the result does not depend on the clock.
    const platform::Date when{1.78e9};
    double total = 0;
    std::size_t refreshes = 0;
    for (auto _ : state) {
        const double start = bench::seconds();
        // A fresh LiveLists each iteration, so every pass merges all 25 pages from empty,
        // splitting after each merge.
        live::LiveLists lists;
        for (const auto& page : pages) {
            lists.mergePage(page, true);
            lists.split(when);
        }
        benchmark::DoNotOptimize(lists.count());
        total += bench::seconds() - start;
        refreshes += pages.size();
    }
    // Time per refresh: for example, 10 iterations of 25 pages taking 0.5 s in all give 2 ms.
    state.counters["ms_per_refresh"] = refreshes ? total * 1000 / double(refreshes) : 0;
}
BENCHMARK(BM_ListMergeSplit500)->Unit(benchmark::kMillisecond);

void BM_ParseReply500(benchmark::State& state) {
    const std::string text = reply500();
    // Parses the same text that BM_ListMergeSplit500 starts from, with the result kept from being
    // optimized away.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(BM_ParseReply500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Sound goes to OpenAL's null device before any benchmark runs; no scratch folder is passed
    // because Bed removes its own.
    bench::useNullSoundDevice(std::filesystem::temp_directory_path() / "bench-page-alsoft.conf");
    return bench::runBenchmarks(argc, argv);
}
