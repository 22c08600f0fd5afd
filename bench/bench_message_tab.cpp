// The message tab on loopback:
//  - sign-in to the first drawn latest list: the sign-in request, the tab made
//    with the session it returned, the post list, notices and class list
//    answered, the table laid out and drawn once at 2x (median of the runs),
//    beside the curl command-line tool making the same two requests (sign-in
//    and post list) in one process, as a ratio;
//  - one refresh of a latest list of 300 entries: a page of 30 new posts
//    merged on top without repeats, the notices merged, the private entry
//    replaced and the list sorted, and the unread mark of every entry decided
//    from the device's read flags (all unread, so each asks the database),
//    beside the sqlite3 tool answering the same 300 read-flag lookups, as a
//    ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "BenchSupport.h"
#include "RunTool.h"
#include "app/screens/MainMessageViewController.h"
#include "chat/Message.h"
#include "core/AppServer.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "messages/LatestList.h"
#include "messages/MessageService.h"
#include "messages/PostPaging.h"
#include "messages/screens/MessageRows.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "ui/ProgressHud.h"

using namespace platform;
namespace pui = platform::ui;
using Steady = std::chrono::steady_clock;

namespace {

struct World {
    bench::Testbed testbed{"bench-message-tab"};
    World() {
        testbed.serveTheApp();
        // The check-in goes unanswered by any successor here; no avatar alert.
    }
    std::string url(const char* endpoint) const { return app::AppServerBase() + "/Api/" + endpoint; }
};

World& world() {
    static World w;
    return w;
}

using bench::median;

// Sign-in through the app's request helper; answers the session it returned.
Value signIn() {
    Value session;
    bool done = false;
    app::HttpRequestManager().POST(
        world().url("Login"),
        Value::dictionary({{"ValidationUsername", Value("teacher")}, {"ValidationPassword", Value("123456")}}), 8,
        [&](const Value& reply) {
            session = reply.deepMutableCopy();
            done = true;
        },
        [&](const app::RequestError&) { done = true; });
    dispatch::runUntil([&] { return done; }, 10);
    return session;
}

void BM_SignInToFirstDrawnLatestList(benchmark::State& state) {
    World& w = world();
    std::vector<double> ours;
    for (auto _ : state) {
        auto window = pui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        pui::TestDriver driver(window);
        const auto t0 = Steady::now();
        Value reply = signIn();
        Value values = Value::dictionary({{"ValidationUsername", Value("teacher")},
                                          {"ValidationPassword", Value("123456")},
                                          {"UserID", reply.get("UserID")},
                                          {"Profile", Value::dictionary({{"HeadURL", Value("/Upload/Head/t.png")}})},
                                          {"Permissions", reply.get("Permissions")}})
                           .deepMutableCopy();
        app::SharedManager::manager().setValues(values);
        auto tab = std::make_shared<app::MainMessageViewController>();
        window->setRootViewController(pui::NavigationController::create(tab));
        dispatch::runUntil(
            [&] {
                driver.settle();
                return tab->messageList().count() > 0 && !tab->isMessageListLoading();
            },
            10);
        driver.settle();
        benchmark::DoNotOptimize(pui::renderView(*window));
        ours.push_back(std::chrono::duration<double>(Steady::now() - t0).count());
        if (tab->messageList().count() == 0) state.SkipWithError("the latest list did not load");
        window->setRootViewController(nullptr);
        driver.settle();
    }
    // The same two requests by curl, in one process.
    std::vector<double> curl;
    for (int i = 0; i < 10; ++i)
        curl.push_back(bench::runTool(
            {"curl", "-s", "-o", "/dev/null", "-d", "ValidationUsername=teacher&ValidationPassword=123456",
             w.url("Login"), "--next", "-s", "-o", "/dev/null", "-d",
             "ValidationUsername=teacher&ValidationPassword=123456&PullCount=30&MaxID=0", w.url("PostList")}));
    const double a = median(ours), b = median(curl);
    state.counters["median_ms"] = a * 1000;
    state.counters["curl_two_requests_ms"] = b * 1000;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_SignInToFirstDrawnLatestList)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(15);

Value post(std::uint64_t id) {
    char when[32];
    std::snprintf(when, sizeof when, "2026-%02d-%02d 08:00:00", int(1 + id / 28 % 12), int(1 + id % 28));
    return Value::dictionary({{"PostID", Value(id)}, {"Title", Value("帖子")}, {"CreationDate", Value(when)}});
}

void BM_RefreshOf300EntryLatestList(benchmark::State& state) {
    world();
    messages::MessageService service;
    Value checkings = Value::array();
    for (int k = 1; k <= 4; ++k)
        checkings.append(Value::dictionary({{"UserCheckID", Value(9000 + k)},
                                            {"UserCheckTypeID", Value(k)},
                                            {"CreationDate", Value("2026-06-01 08:00:00")}}));
    std::uint64_t next = 1;
    std::uint64_t messageID = 1;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Value messageList = Value::array();
        for (int i = 0; i < 270; ++i) messageList.append(post(next++));
        Value page = Value::array();
        for (int i = 0; i < 30; ++i) page.append(post(next++));
        page.append(messageList.at(0));  // a repeat the merge must drop
        Value all = messageList.mutableCopy();
        chat::Message newest;
        newest.setMessageID(messageID++);
        newest.setFrom(1);
        newest.setTimeString("2026-12-01 08:00:00");
        state.ResumeTiming();

        const auto t0 = Steady::now();
        const Value fresh = messages::pageWithoutDuplicates(messageList, page);
        messageList = messages::mergePostPage(messageList, fresh, messages::PageKind::Refresh);
        all = messageList.mutableCopy();
        messages::mergeCheckings(all, checkings);
        messages::mergePrivateMessage(all, newest, 3);
        int unread = 0;
        for (std::size_t i = 0; i < all.count(); ++i) unread += !messages::entryIsReaded(all.at(i), service);
        total += std::chrono::duration<double>(Steady::now() - t0).count();
        benchmark::DoNotOptimize(unread);
        if (all.count() != 304) state.SkipWithError("unexpected list size");
    }
    // The same 300 lookups by the sqlite3 tool on the same database.
    const std::string script = world().testbed.dir + "/lookups.sql";
    {
        std::ofstream out(script);
        for (int i = 0; i < 300; ++i)
            out << "SELECT * FROM [MessageReadFlag] WHERE TypeID = 1 And MessageID = " << i + 1 << ";\n";
    }
    const std::string db = sandbox::join(sandbox::documents(), "CoreDatabase.db");
    std::vector<double> tool;
    for (int i = 0; i < 10; ++i) tool.push_back(bench::runTool({"sqlite3", "-init", script, db, ".quit"}));
    const double ours = total / double(state.iterations());
    const double sqlite = median(tool);
    state.counters["per_refresh_ms"] = ours * 1000;
    state.counters["sqlite3_300_lookups_ms"] = sqlite * 1000;
    state.counters["ratio"] = sqlite > 0 ? ours / sqlite : 0;
}
BENCHMARK(BM_RefreshOf300EntryLatestList)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
