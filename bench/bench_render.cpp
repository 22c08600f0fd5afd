// Drawing one screen to a 2x picture: 30 labels, 10 images and a list of 10 rows on
// a 320 x 568 point window; and the same screen under an alert (the window dimmed by
// a view at alpha 0.4, a shadowed box at alpha 0.9: a window-sized and a box-sized
// transparency layer and a shadow mask).
//   kept:  one Renderer draws frame after frame, as the desktop window does; nothing
//          full-size is allocated or copied in a steady frame.
//   fresh: renderView, a new target and new layers each frame.
//   old:   a new bitmap canvas (cairo making each layer anew) copied into a new image
//          each frame, the way renderView drew before it kept anything.
// The side-by-side cases draw runs of each way in turn, each run in a process of its
// own, and count page faults per frame; the ratio is kept over old. Goal: a median
// under 4 ms per kept frame of the screen on one core.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/media/Image.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

media::Image avatar() {
    std::vector<std::uint32_t> px(120 * 120);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            px[std::size_t(y) * 120 + x] =
                0xff000000u | std::uint32_t((x * 2) << 16) | std::uint32_t((y * 2) << 8) | 0x80;
    return media::Image::fromPixels(120, 120, px.data(), 120 * 4, 2);
}

std::shared_ptr<Window> buildScreen() {
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::rgb255(240, 240, 240));
    auto bar = View::create({0, 0, 320, 64});
    bar->setBackgroundColor(Color::rgb255(2, 189, 0));
    window->addSubview(bar);
    auto title = Label::create({60, 20, 200, 44});
    title->setText("班级消息");
    title->setFont(Font::boldSystemFont(18));
    title->setTextColor(Color::white());
    title->setTextAlignment(TextAlignment::Center);
    bar->addSubview(title);

    media::Image face = avatar();
    auto list = View::create({0, 64, 320, 440});
    list->setClipsToBounds(true);
    window->addSubview(list);
    for (int i = 0; i < 10; ++i) {
        auto row = View::create({0, i * 44.0, 320, 44});
        row->setBackgroundColor(Color::white());
        auto image = ImageView::create({10, 4, 36, 36});
        image->setImage(face);
        image->setCornerRadius(18);
        image->setClipsToBounds(true);
        auto name = Label::create({56, 4, 200, 20});
        name->setText("王老师 " + std::to_string(i + 1));
        name->setFont(Font::systemFont(15));
        auto detail = Label::create({56, 24, 250, 16});
        detail->setText("今天下午三点家长会，请准时参加。Meeting at 3pm.");
        detail->setFont(Font::systemFont(12));
        detail->setTextColor(Color::gray());
        auto line = View::create({56, 43.5, 264, 0.5});
        line->setBackgroundColor(Color::lightGray());
        for (ViewRef v : std::vector<ViewRef>{image, name, detail, line}) row->addSubview(v);
        list->addSubview(row);
    }
    auto tabs = View::create({0, 519, 320, 49});
    tabs->setBackgroundColor(Color::fromWhite(0.97));
    window->addSubview(tabs);
    const char* names[] = {"消息", "直播", "发现"};
    for (int i = 0; i < 9; ++i) {
        auto l = Label::create({i * 35.0 + 2, 30, 33, 16});
        l->setText(names[i % 3]);
        l->setFont(Font::systemFont(10));
        l->setTextAlignment(TextAlignment::Center);
        tabs->addSubview(l);
    }
    return window;
}

std::shared_ptr<Window> buildAlertScreen() {
    auto window = buildScreen();
    auto dim = View::create(window->bounds());
    dim->setBackgroundColor(Color::black());
    dim->setAlpha(0.4);
    window->addSubview(dim);
    auto alert = View::create({35, 200, 250, 140});
    alert->setBackgroundColor(Color::white());
    alert->setCornerRadius(12);
    alert->setShadowColor(Color::black());
    alert->setShadowOpacity(0.3);
    alert->setShadowRadius(8);
    alert->setShadowOffset({0, 4});
    alert->setAlpha(0.9);
    auto title = Label::create({15, 15, 220, 22});
    title->setText("提示");
    title->setFont(Font::boldSystemFont(17));
    title->setTextAlignment(TextAlignment::Center);
    auto message = Label::create({15, 45, 220, 40});
    message->setText("确定要退出当前账号吗？");
    message->setFont(Font::systemFont(14));
    message->setTextAlignment(TextAlignment::Center);
    for (ViewRef v : std::vector<ViewRef>{title, message}) alert->addSubview(v);
    window->addSubview(alert);
    return window;
}

enum class Way { Kept, Fresh, Old };

// The old way, through the same public calls renderView made then: a new bitmap
// canvas (cairo making each layer anew) and a copy of it into the image.
media::Image oldFrame(Window& window) {
    window.layoutIfNeeded();
    const Rect b = window.bounds();
    Canvas canvas(b.size, 2, false);
    canvas.fillRect({0, 0, b.size.width, b.size.height}, Color::white());
    canvas.translate(-b.origin.x, -b.origin.y);
    drawViewContents(canvas, window);
    return canvas.makeImage();
}

// One frame drawn one way; the picture is let go, as a host lets it go once shown.
void frame(Window& window, Way way, Renderer& renderer) {
    media::Image picture = way == Way::Kept    ? renderer.render(window)
                           : way == Way::Fresh ? renderView(window)
                                               : oldFrame(window);
    benchmark::DoNotOptimize(picture);
}

void RenderScreen(benchmark::State& state, Way way) {
    auto window = buildScreen();
    Renderer renderer;
    for (auto _ : state) frame(*window, way, renderer);
    state.counters["labels"] = 30;
    state.counters["images"] = 10;
}

void RenderAlert(benchmark::State& state, Way way) {
    auto window = buildAlertScreen();
    Renderer renderer;
    for (auto _ : state) frame(*window, way, renderer);
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

using bench::median;

struct Run {
    std::vector<double> ms;
    long faults = 0;
};

// Frames of one way drawn by this program started anew: the allocator there holds only
// what this way leaves behind, as in a program that draws only this way (what one way
// frees decides what the next finds, so ways sharing a process measure each other).
// The child prints one line per frame (milliseconds), then the page faults.
Run runApart(Way way, const char* screen, int frames) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    const std::string command = std::string("'") + self + "' --draw-apart " + std::to_string(int(way)) + " " + screen +
                                " " + std::to_string(frames);
    FILE* out = popen(command.c_str(), "r");
    if (!out) return {};
    std::vector<double> values;
    double v = 0;
    while (std::fscanf(out, "%lf", &v) == 1) values.push_back(v);
    const int status = pclose(out);
    if (status != 0 || values.size() != std::size_t(frames) + 1) return {};
    Run run;
    run.faults = long(values.back());
    values.pop_back();
    run.ms = std::move(values);
    return run;
}

int drawApart(Way way, const std::string& screen, int frames) {
    using Clock = std::chrono::steady_clock;
    auto window = screen == "alert" ? buildAlertScreen() : buildScreen();
    Renderer renderer;
    for (int i = 0; i < 3; ++i) frame(*window, way, renderer);
    std::vector<double> ms;
    const long f0 = minorFaults();
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        frame(*window, way, renderer);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const long faults = minorFaults() - f0;
    for (double m : ms) std::printf("%.4f\n", m);
    std::printf("%ld\n", faults);
    return 0;
}

// The three ways side by side: runs of ten frames each, in turn, so all share the
// machine's moment. Median milliseconds and page faults per frame of each.
void SideBySide(benchmark::State& state, const char* screen) {
    constexpr Way ways[] = {Way::Kept, Way::Fresh, Way::Old};
    std::vector<double> ms[3];
    long faults[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (Way way : ways) {
                Run run = runApart(way, screen, 10);
                if (run.ms.empty()) {
                    state.SkipWithError("a child drawing frames failed");
                    return;
                }
                ms[int(way)].insert(ms[int(way)].end(), run.ms.begin(), run.ms.end());
                faults[int(way)] += run.faults;
            }
        }
    }
    const char* names[] = {"kept", "fresh", "old"};
    for (Way way : ways) {
        const int i = int(way);
        state.counters[std::string(names[i]) + "_ms"] = median(ms[i]);
        state.counters[std::string(names[i]) + "_faults"] = double(faults[i]) / double(ms[i].size());
    }
    const double old = median(ms[int(Way::Old)]);
    state.counters["kept/old"] = old > 0 ? median(ms[int(Way::Kept)]) / old : 0;
}

}  // namespace

// The goal: the median of these.
BENCHMARK_CAPTURE(RenderScreen, kept, Way::Kept)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(RenderAlert, kept, Way::Kept)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(SideBySide, screen, "screen")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(SideBySide, alert, "alert")->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--draw-apart")
        return drawApart(Way(std::atoi(argv[2])), argv[3], std::atoi(argv[4]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
