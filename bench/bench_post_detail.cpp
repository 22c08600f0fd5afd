// The post detail with 200 reviews: the demo school's post opened against the
// testbed's application server in this process, its reviews made up to 200
// (copies of the server's, every third with its pictures, each with its own
// id and text), then scrolled 8 points a frame, each frame laid out (cells
// reused and refilled, heights measured) and drawn by a kept Renderer as the
// desktop window draws. Median and p95 frame time, beside drawing the same
// detail standing still (ratio scroll / still).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppServer.h"
#include "app/core/CommonHelper.h"
#include "app/core/NSDictionaryHelper.h"
#include "app/core/SharedManager.h"
#include "messages/PostRecord.h"
#include "messages/screens/MessageDetailViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "testbed/AppServer.h"
#include "ui/ProgressHud.h"

using platform::Value;
namespace pui = platform::ui;

namespace {

constexpr std::size_t kReviews = 200;

struct Detail {
    std::string dir;
    std::unique_ptr<testbed::AppServer> app;
    std::shared_ptr<pui::Window> window;
    std::unique_ptr<pui::TestDriver> driver;
    std::shared_ptr<messages::MessageDetailViewController> detail;
    std::string error;

    Detail() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-detail-XXXXXX").string();
        dir = mkdtemp(tmpl.data()) ? tmpl : std::string("bench-detail-data");
        platform::sandbox::setRoot(dir + "/sandbox");
        testbed::AppServer::Options o;
        o.dataDir = dir + "/testbed";
        o.log = false;
        app = std::make_unique<testbed::AppServer>(o);
        const int port = app->start(0);
        platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(port));
        platform::ManualClock::install(platform::Date{1'400'000'000});
        app::SharedManager::manager().setValues(Value::dictionary({{"ValidationUsername", Value("parent")},
                                                                   {"ValidationPassword", Value("123456")},
                                                                   {"UserID", Value(1003)}})
                                                    .deepMutableCopy());
        window = pui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        driver = std::make_unique<pui::TestDriver>(window);

        const Value post = newestPostWithReviews();
        if (!post.isDictionary()) {
            error = "no post with reviews from the testbed";
            return;
        }
        detail = std::make_shared<messages::MessageDetailViewController>();
        detail->setMessage(post);
        window->setRootViewController(pui::NavigationController::create(detail));
        driver->settle();
        const auto loaded = [&] { return detail->messageReviewList().count() > 0 && !detail->hud()->isShowing(); };
        platform::dispatch::runUntil(
            [&] {
                driver->settle();
                return loaded();
            },
            10);
        const Value received = detail->messageReviewList();
        if (received.count() == 0) {
            error = "the reviews did not load";
            return;
        }
        // Made up to 200 from the server's own, in the list the screen holds.
        const std::uint64_t top = messages::postID(received.at(received.count() - 1));
        for (std::size_t i = received.count(); i < kReviews; ++i) {
            Value r = received.at(i % received.count()).deepMutableCopy();
            r.set("PostID", Value(top + i));
            r.set("Content", Value("第" + std::to_string(i + 1) + "条评论：孩子今天表现很好，谢谢老师！/微笑"));
            if (i % 3 != 0) {
                r.set("ImageCount", Value(0));
                r.set("Images", Value::array());
            }
            received.append(r);
        }
        detail->tableView()->reloadData();
        driver->settle();
    }
    ~Detail() {
        if (window) window->setRootViewController(nullptr);
        detail.reset();
        driver.reset();
        window.reset();
        platform::dispatch::drainMain();
        platform::http::shutdown();
        platform::ManualClock::uninstall();
        app.reset();
        std::filesystem::remove_all(dir);
    }

    Value newestPostWithReviews() {
        const Value& s = app::SharedManager::manager().values();
        Value params = Value::dictionary({{"ValidationUsername", s.get("ValidationUsername")},
                                          {"ValidationPassword", s.get("ValidationPassword")},
                                          {"PullCount", Value(30)},
                                          {"MaxID", Value(0)}});
        Value list;
        bool done = false;
        app::CommonHelper::getJSON(
            app::AppServerBase() + "/Api/PostList", 10, params,
            [&](const Value& reply) { list = reply.get("Posts"), done = true; },
            [&](const app::RequestError&) { done = true; });
        platform::dispatch::runUntil([&] { return done; }, 10);
        Value best;
        for (std::size_t i = 0; i < list.count(); ++i)
            if (app::integerForKey(list.at(i), "ReviewCount") > app::integerForKey(best, "ReviewCount"))
                best = list.at(i);
        return best;
    }
};

void reportFrames(benchmark::State& state, std::vector<double> ms, const char* prefix) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters[std::string(prefix) + "median_ms"] = ms[ms.size() / 2];
    state.counters[std::string(prefix) + "p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

void BM_PostDetail200ReviewsScroll(benchmark::State& state) {
    Detail d;
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    pui::Renderer renderer;
    auto table = d.detail->tableView();
    const double end = std::max(0.0, table->contentSize().height - table->bounds().height());
    std::vector<double> scrolled, still;
    double y = 0;
    for (auto _ : state) {
        y = y + 8 > end ? 0 : y + 8;
        auto t0 = std::chrono::steady_clock::now();
        table->setContentOffset({0, y});
        d.window->layoutIfNeeded();
        auto picture = renderer.render(*d.window);
        benchmark::DoNotOptimize(picture);
        auto t1 = std::chrono::steady_clock::now();
        d.window->layoutIfNeeded();
        auto again = renderer.render(*d.window);
        benchmark::DoNotOptimize(again);
        auto t2 = std::chrono::steady_clock::now();
        scrolled.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        still.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        // Picture loads that finished meanwhile land between frames, as on the phone.
        platform::dispatch::drainMain();
    }
    reportFrames(state, scrolled, "scroll_");
    reportFrames(state, still, "still_");
    std::sort(scrolled.begin(), scrolled.end());
    std::sort(still.begin(), still.end());
    if (!still.empty()) state.counters["scroll_over_still"] = scrolled[scrolled.size() / 2] / still[still.size() / 2];
    state.counters["rows"] = double(table->numberOfRowsInSection(0));
    state.counters["content_height"] = table->contentSize().height;
}

}  // namespace

BENCHMARK(BM_PostDetail200ReviewsScroll)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
