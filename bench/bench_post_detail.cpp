// The post detail with 200 reviews: the demo school's post opened against the
// testbed's application server in this process, its reviews made up to 200
// (copies of the server's, every third with its pictures, each with its own
// id and text), then scrolled 8 points a frame, each frame laid out (cells
// reused and refilled, heights measured) and drawn by a kept Renderer as the
// desktop window draws. Median and p95 frame time, beside drawing the same
// detail standing still (ratio scroll / still).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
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
    bench::Testbed testbed{"bench-detail"};
    std::shared_ptr<pui::Window> window;
    std::unique_ptr<pui::TestDriver> driver;
    std::shared_ptr<messages::MessageDetailViewController> detail;
    std::string error;

    Detail() {
        testbed.serveTheApp();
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

void BM_PostDetail200ReviewsScroll(benchmark::State& state) {
    Detail d;
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    pui::Renderer renderer;
    auto table = d.detail->tableView();
    bench::ScrollAndStill scroll(table);
    for (auto _ : state) {
        scroll.frame(*d.window, renderer);
        // Picture loads that finished meanwhile land between frames, as in the app's run loop.
        platform::dispatch::drainMain();
    }
    scroll.report(state);
    state.counters["rows"] = double(table->numberOfRowsInSection(0));
    state.counters["content_height"] = table->contentSize().height;
}

}  // namespace

BENCHMARK(BM_PostDetail200ReviewsScroll)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
