// The forum's two hot paths.
//   rights:  the rights decision for every row of a post with 1,000 comments
//            (the post page asks it each time a row is filled), per row, beside
//            laying out the same rows (FramContent): the ratio says what share of
//            a row's preparation the rights take.
//   scroll:  a board of 300 posts with pictures scrolled 8 points a frame, each
//            frame laid out (cells reused and refilled) and drawn by a kept
//            Renderer as the desktop window draws; median and p95 frame time,
//            beside drawing the same board standing still (ratio scroll / still).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/SharedManager.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "posts/ForumRights.h"
#include "posts/screens/BBSViewController.h"
#include "posts/screens/ForumInterfaceFiles.h"
#include "posts/screens/FramContent.h"

using platform::Value;

namespace {

// Builds the signed-in user's dictionary, used by the rights benchmarks and installed into
// SharedManager by Board; all six permission codes are set to "Y".
Value session() {
    Value codes = Value::dictionary();
    for (const char* c : {"22", "24", "31", "32", "34", "37"}) codes.set(c, Value("Y"));
    return Value::dictionary({{"AccountType", Value(2)},
                              {"UserID", Value(1003)},
                              {"ClassIDs", Value::array({Value(11)})},
                              {"CurClassItem", Value::dictionary({{"ClassID", Value(11)}})},
                              {"Permissions", codes}});
}

// AccountID cycles through 1000 to 1006, so every seventh row starting at index 3 carries 1003,
// the same number as the session's UserID; CommentIDs start at 7,000,000,000, past the 32-bit
// range, hence std::int64_t.
Value comments(int n) {
    Value list = Value::array();
    for (int i = 0; i < n; ++i)
        list.append(Value::dictionary({{"CommentID", Value(std::int64_t(7000000000) + i)},
                                       {"CommentContent", Value("支持！第" + std::to_string(i) + "条[微笑]")},
                                       {"AccountID", Value(1000 + i % 7)},
                                       {"NickName", Value("家长")},
                                       {"CreateTime", Value("2016-03-10 08:00:00")}}));
    return list;
}

// Calls rowRights once for each of the 1000 rows per iteration and counts every row, so
// items_per_second is rights decisions per second.
void BM_ForumRightsPerRow(benchmark::State& state) {
    const Value s = session();
    const Value list = comments(1000);
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < list.count(); ++i) {
            // The last argument, i + 2, is the same value commentHeight receives for that row, so
            // both benchmarks measure identical rows.
            auto r = posts::ForumRights::rowRights(s, 3, list.at(i).get("AccountID"), std::int64_t(i) + 2);
            benchmark::DoNotOptimize(r);
        }
        rows += std::int64_t(list.count());
    }
    state.SetItemsProcessed(rows);
    state.SetLabel("per row: see items_per_second");
}

void BM_ForumRowLayoutPerRow(benchmark::State& state) {
    const Value list = comments(1000);
    std::int64_t rows = 0;
    for (auto _ : state) {
        // Only every tenth row is laid out, 100 of the 1000, and rows grows by that same 100, so
        // items_per_second stays per laid-out row.
        for (std::size_t i = 0; i < list.count(); i += 10) {
            auto fc = posts::FramContent::commentHeight(list.at(i), std::int64_t(i) + 2);
            benchmark::DoNotOptimize(fc);
        }
        rows += std::int64_t(list.count() / 10);
    }
    state.SetItemsProcessed(rows);
}

// Both in one run, as a ratio.
void BM_ForumRightsShareOfRow(benchmark::State& state) {
    const Value s = session();
    const Value list = comments(1000);
    double rightsNs = 0, layoutNs = 0;
    // Both loops run inside one iteration so they share machine conditions; each loop's time is
    // divided by its own row count, 1000 for rights and 100 for layout, before it is added up.
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < list.count(); ++i) {
            auto r = posts::ForumRights::rowRights(s, 3, list.at(i).get("AccountID"), std::int64_t(i) + 2);
            benchmark::DoNotOptimize(r);
        }
        auto t1 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < list.count(); i += 10) {
            auto fc = posts::FramContent::commentHeight(list.at(i), std::int64_t(i) + 2);
            benchmark::DoNotOptimize(fc);
        }
        auto t2 = std::chrono::steady_clock::now();
        rightsNs += std::chrono::duration<double, std::nano>(t1 - t0).count() / double(list.count());
        layoutNs += std::chrono::duration<double, std::nano>(t2 - t1).count() / double(list.count() / 10);
    }
    const double n = double(state.iterations());
    state.counters["rights_ns_per_row"] = rightsNs / n;
    state.counters["layout_ns_per_row"] = layoutNs / n;
    // A ratio of per-row sums: for example 40 ns of rights against 2000 ns of layout per row gives
    // 0.02.
    state.counters["rights_over_layout"] = rightsNs / layoutNs;
}

// Builds the board screen in a 320x568 window under a manual clock, fills it with 300 posts and
// settles it, so the frames timed afterwards only scroll and draw.
struct Board {
    std::shared_ptr<platform::ui::Window> window;
    std::unique_ptr<platform::ui::TestDriver> driver;
    std::shared_ptr<posts::BBSViewController> board;

    Board() {
        // Installed before anything else is built and uninstalled in the destructor, so everything
        // the board creates reads the same fixed date.
        platform::ManualClock::install(platform::Date{1'400'000'000});
        posts::registerForumInterfaceFiles();
        app::SharedManager::manager().setValues(session());
        window = platform::ui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        driver = std::make_unique<platform::ui::TestDriver>(window);
        board = std::make_shared<posts::BBSViewController>();
        // Type 5: the board asks the (absent) server once and keeps what is set here.
        board->setItem(Value::dictionary({{"CatalogName", Value("开放论坛")}, {"TypeID", Value(5)}}));
        window->setRootViewController(platform::ui::NavigationController::create(board));
        // Settled once before the posts are set, so the screen's initial load finishes first.
        driver->settle();
        Value items = Value::array();
        // Post IDs count down from 5,000,000,300; two of every three posts have ExistImage true
        // and every fifth carries a VideoInfo string, so the rows differ in content as they scroll
        // by.
        for (int i = 0; i < 300; ++i)
            items.append(Value::dictionary({{"PostID", Value(std::int64_t(5000000300) - i)},
                                            {"PostTitle", Value("第" + std::to_string(i) + "个帖子：春游照片")},
                                            {"ReplyCounts", Value(i % 80)},
                                            {"ExistImage", Value(i % 3 != 0)},
                                            {"VideoInfo", Value(i % 5 == 0 ? "1;2;3;/t.jpg;4;5;0;/v.mp4" : "")},
                                            {"OwnerAccountID", Value(1000 + i % 5)},
                                            {"NickName", Value("家长" + std::to_string(i % 5))},
                                            {"CreateTime", Value("2014-05-13 08:00:00")}}));
        board->setInfoList(items);
        board->hud()->hide(false);
        // A second settle applies the hidden HUD and the 300 rows before any frame is timed.
        driver->settle();
    }
    ~Board() { platform::ManualClock::uninstall(); }
};

// Each iteration is one frame from ScrollAndStill, drawn with the same Renderer throughout; the
// rows counter shows how many posts the board actually holds.
void BM_ForumBoardScroll(benchmark::State& state) {
    Board b;
    platform::ui::Renderer renderer;
    bench::ScrollAndStill scroll(b.board->tableView());
    for (auto _ : state) scroll.frame(*b.window, renderer);
    scroll.report(state);
    state.counters["rows"] = double(b.board->infoList().count());
}

}  // namespace

BENCHMARK(BM_ForumRightsPerRow);
BENCHMARK(BM_ForumRowLayoutPerRow);
BENCHMARK(BM_ForumRightsShareOfRow);
// 600 frames at 8 points each move the list by 4800 points.
BENCHMARK(BM_ForumBoardScroll)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
