// Drawing one screen to a 2x picture: 30 labels, 10 images and a list of 10 rows on
// a 320 x 568 point window. The goal is a median under 8 ms per frame on one core.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/media/Image.h"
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
            px[std::size_t(y) * 120 + x] = 0xff000000u | std::uint32_t((x * 2) << 16) | std::uint32_t((y * 2) << 8) | 0x80;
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

void RenderScreen(benchmark::State& state) {
    auto window = buildScreen();
    for (auto _ : state) {
        media::Image picture = renderView(*window);
        benchmark::DoNotOptimize(picture);
    }
    state.counters["labels"] = 30;
    state.counters["images"] = 10;
}

}  // namespace

BENCHMARK(RenderScreen)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
