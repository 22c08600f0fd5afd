// The chat screen on one core: opening a chat whose buffer holds 120 messages
// (text, emoji, pictures, voice) to its first drawn frame; scrolling that table
// from top to bottom frame by frame (each frame laid out and drawn at 2x, the
// goal a median under 8 ms, as for the layout and render bench); and sending a
// text from the return key to the bubble drawn with its status confirmed by
// the chat server on loopback (goal: median under 20 ms). The confirmation
// includes the room row's update in the local tables that the reply brings.
// And the frame a focused input's blinking caret costs, with picture bubbles on
// screen beside text bubbles only (the ratio is what pictures add).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "BenchSupport.h"
#include "chat/Message.h"
#include "chat/screens/ChatInterfaceFiles.h"
#include "chat/screens/ChattingViewController.h"
#include "core/CommonHelper.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/Image.h"
#include "platform/media/VideoCaptureSource.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "testbed/ChatServer.h"

using namespace platform;
namespace pui = platform::ui;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kMe = 1003, kPartner = 1001;

// A sandbox, the application server (names and heads) and the chat server.
struct World {
    // BENCH_CHAT_DIR: where the app's sandbox and the server's data go (a
    // tmpfs shows the screen's figures without the disk's write latency).
    bench::Testbed testbed{"bench-chat-screen", std::getenv("BENCH_CHAT_DIR") ? std::getenv("BENCH_CHAT_DIR") : ""};
    std::unique_ptr<testbed::ChatServer> chat;
    std::string picture;  // a 640 x 480 JPEG as the chat stores one
    std::string voice;
    std::vector<std::uint8_t> pictureBytes;

    World() {
        testbed.serveTheApp();
        testbed::ChatServer::Options o;
        o.tokenUser = [](std::string_view) -> std::optional<std::int64_t> { return kMe; };
        chat = std::make_unique<testbed::ChatServer>(o);
        chat->start(0);
        chat::registerChatInterfaceFiles();
        auto camera = media::makePatternVideoSource(640, 480, 30);
        picture = app::CommonHelper::getAppFilesPath("Chat-bench-picture");
        pictureBytes = media::captureStillImage(*camera, 1.0).jpegData(0.8);
        voice = app::CommonHelper::getAppFilesPath("Chat-bench-voice.spx");
        writeFiles();
        app::SharedManager::manager().setValues(Value::dictionary({{"bLiveChat", Value(false)}}));
    }
    ~World() { chat->stop(); }

    // A session that goes takes its messages' files with it: each fill writes them
    // again. Without them the bench would measure something else.
    void writeFiles() const {
        const std::string_view jpeg(reinterpret_cast<const char*>(pictureBytes.data()), pictureBytes.size());
        if (!sandbox::writeFileAtomically(picture, jpeg) ||
            !sandbox::writeFileAtomically(voice, std::string(4000, 'v')))
            std::abort();
    }

    std::shared_ptr<app::SharedManager> session() const {
        auto sm = app::SharedManager::create();
        sm->setValues(Value::dictionary({
            {"UserID", Value(kMe)},
            {"NickName", Value("小明妈妈")},
            {"ChatServer",
             Value::dictionary({{"Host", Value("127.0.0.1")}, {"Port", Value(chat->port())}, {"Token", Value("t")}})},
            {"CRType", Value(1)},
            {"CRID", Value(kPartner)},
            {"CRName", Value("王老师")},
            {"UserData", Value(0)},
            {"bLiveChat", Value(false)},
        }));
        return sm;
    }

    // What a chat's messages are: every fourth a picture, then voice, emoji text,
    // plain text (Mixed); every other one a picture, the rest text (Pictures); or
    // text only, the same texts (Text).
    enum class Mix { Mixed, Pictures, Text };

    // 120 messages; sides alternating, a new minute every three.
    void fill(chat::ChatViewController& c, Mix mix = Mix::Mixed) const {
        writeFiles();
        const char* texts[] = {"明天春游请带好水和帽子/太阳", "收到，谢谢老师/微笑/鼓掌",
                               "孩子今天在学校表现很好，作业也按时完成了。", "好的"};
        for (int i = 0; i < 120; ++i) {
            auto m = std::make_shared<chat::Message>();
            const bool own = i % 2 == 1;
            m->setUserID(own ? kMe : kPartner);
            m->setName(own ? "小明妈妈" : "王老师");
            m->setFrom(own ? 0 : 1);
            m->setMessageID(std::uint64_t(1000 + i));
            char time[32];
            std::snprintf(time, sizeof time, "2014-05-13 %02d:%02d:00", 8 + i / 180, (i / 3) % 60);
            m->setTimeString(time);
            const int kind = mix == Mix::Mixed ? i % 4 : mix == Mix::Pictures && i % 2 == 0 ? 0 : 2 + i % 2;
            switch (kind) {
                case 0:
                    m->setType(1);
                    m->setContent(picture);
                    break;
                case 1:
                    m->setType(2);
                    m->setContent(voice);
                    m->setData({0xB8, 0x0B, 0, 0});
                    break;
                default:
                    m->setType(0);
                    m->setContent(texts[(i / 2 + i / 4) % 4]);
            }
            c.session()->addMessage(m);
        }
    }
};

World& world() {
    static World w;
    return w;
}

struct Screen {
    std::shared_ptr<pui::Window> window = pui::Window::create({0, 0, 320, 568});
    std::shared_ptr<pui::NavigationController> nav;
    std::shared_ptr<chat::ChattingViewController> container;
    std::unique_ptr<pui::TestDriver> driver;

    explicit Screen(std::shared_ptr<app::SharedManager> sm) {
        window->makeKeyAndVisible();
        nav = pui::NavigationController::create(std::make_shared<pui::ViewController>());
        window->setRootViewController(nav);
        window->layoutIfNeeded();
        container = chat::ChattingViewController::create(chat::ChattingViewController::kNibName, std::move(sm));
        driver = std::make_unique<pui::TestDriver>(window);
    }
    ~Screen() {
        container->chatVC()->stopChat();
        window->setRootViewController(nullptr);
        dispatch::drainMain();
    }
};

using bench::median;

double ms(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void ChatOpenToFirstFrame(benchmark::State& state) {
    World& w = world();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<Screen>(w.session());
        w.fill(*screen->container->chatVC());
        state.ResumeTiming();
        const auto t0 = Steady::now();
        screen->nav->pushViewController(screen->container, false);
        screen->container->chatVC()->refreshList(true, false);
        screen->window->layoutIfNeeded();
        auto frame = pui::renderView(*screen->window);
        benchmark::DoNotOptimize(frame);
        times.push_back(ms(t0, Steady::now()));
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(times);
    state.counters["messages"] = 120;
}

void ChatScrollFrames(benchmark::State& state) {
    World& w = world();
    Screen screen(w.session());
    w.fill(*screen.container->chatVC());
    screen.nav->pushViewController(screen.container, false);
    screen.window->layoutIfNeeded();
    auto table = screen.container->chatVC()->tableView();
    const double end = table->contentSize().height - table->bounds().height();
    std::vector<double> frames, layouts;
    for (auto _ : state) {
        // Top to bottom at 12 points a frame (a steady finger's pace).
        state.PauseTiming();
        table->setContentOffset({0, 0});
        screen.window->layoutIfNeeded();
        pui::renderView(*screen.window);
        state.ResumeTiming();
        for (double y = 12; y <= end + 12; y += 12) {
            const auto t0 = Steady::now();
            table->setContentOffset({0, std::min(y, end)});
            screen.window->layoutIfNeeded();
            const auto t1 = Steady::now();
            auto frame = pui::renderView(*screen.window);
            benchmark::DoNotOptimize(frame);
            frames.push_back(ms(t0, Steady::now()));
            layouts.push_back(ms(t0, t1));
        }
    }
    state.counters["frames"] = double(frames.size());
    state.counters["median_frame_ms"] = median(frames);
    // The table's part: new rows made and laid out, before drawing.
    state.counters["median_layout_ms"] = median(layouts);
    std::sort(frames.begin(), frames.end());
    state.counters["p95_frame_ms"] = frames.empty() ? 0 : frames[frames.size() * 95 / 100];
}

void ChatSendToConfirmedBubble(benchmark::State& state) {
    World& w = world();
    Screen screen(w.session());
    screen.nav->pushViewController(screen.container, false);
    auto chat = screen.container->chatVC();
    dispatch::runUntil([&] { return chat->session()->isLoggedIn() && chat->session()->hasTimers(); }, 10);
    dispatch::runUntil([] { return false; }, 0.2);  // the join reply
    auto field = chat->tfInput();
    std::vector<double> times, confirmed, screenWork;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen.driver->tap(*field);
        field->setText("消息 " + std::to_string(++n));
        state.ResumeTiming();
        const auto t0 = Steady::now();
        field->insertText("\n");  // the return key
        screenWork.push_back(ms(t0, Steady::now()));
        const auto& frames = chat->messageFrameBuffer();
        auto m = frames.back()->message();
        dispatch::runUntil([&] { return m->status() == chat::Message::kSent; }, 5);
        confirmed.push_back(ms(t0, Steady::now()));
        screen.window->layoutIfNeeded();
        auto frame = pui::renderView(*screen.window);
        benchmark::DoNotOptimize(frame);
        times.push_back(ms(t0, Steady::now()));
    }
    state.counters["median_ms"] = median(times);
    // Return to the server's confirmation, before the frame is drawn.
    state.counters["median_confirmed_ms"] = median(confirmed);
    // The screen's own work on the return key: the bubble added, the table redrawn.
    state.counters["median_return_ms"] = median(screenWork);
}

// The yardstick: one frame of the window drawn, nothing changed.
void WindowFrameOnly(benchmark::State& state) {
    World& w = world();
    Screen screen(w.session());
    w.fill(*screen.container->chatVC());
    screen.nav->pushViewController(screen.container, false);
    screen.window->layoutIfNeeded();
    std::vector<double> frames;
    for (auto _ : state) {
        const auto t0 = Steady::now();
        auto frame = pui::renderView(*screen.window);
        benchmark::DoNotOptimize(frame);
        frames.push_back(ms(t0, Steady::now()));
    }
    state.counters["median_frame_ms"] = median(frames);
}

// A focused input's caret flipping over the chat: the window drawn again, nothing
// else changed, by a kept Renderer as the desktop window draws (its background,
// the keyboard up), at the scale given. The bottom of a chat with picture
// bubbles on screen and of one with text bubbles only, runs of frames of each in
// turn (one keyboard: each run focuses its own input first): pictures_ns and
// text_ns (median ns a frame) and pictures/text.
void CaretFrames(benchmark::State& state) {
    World& w = world();
    struct Chat {
        std::unique_ptr<Screen> screen;
        pui::Renderer renderer;
        std::vector<double> ns;
    };
    Chat chats[2];
    for (int i = 0; i < 2; ++i) {
        chats[i].screen = std::make_unique<Screen>(w.session());
        Screen& s = *chats[i].screen;
        s.nav->pushViewController(s.container, false);
        auto chat = s.container->chatVC();
        // Joined first: the join's history would take the place of the messages.
        dispatch::runUntil([&] { return chat->session()->isLoggedIn() && chat->session()->hasTimers(); }, 10);
        dispatch::runUntil([] { return false; }, 0.2);
        w.fill(*chat, i == 0 ? World::Mix::Pictures : World::Mix::Text);
        chat->refreshList(true, false);
        s.window->layoutIfNeeded();
    }
    pui::RenderOptions options;
    options.scale = double(state.range(0));
    options.background = pui::Color::black();
    for (auto _ : state) {
        for (Chat& c : chats) {
            state.PauseTiming();
            c.screen->driver->tap(*c.screen->container->chatVC()->tfInput());
            c.screen->window->layoutIfNeeded();
            state.ResumeTiming();
            for (int frame = 0; frame < 10; ++frame) {
                const auto t0 = Steady::now();
                c.screen->window->layoutIfNeeded();
                auto picture = c.renderer.render(*c.screen->window, options);
                benchmark::DoNotOptimize(picture);
                c.ns.push_back(std::chrono::duration<double, std::nano>(Steady::now() - t0).count());
            }
        }
    }
    const double pictures = median(chats[0].ns), text = median(chats[1].ns);
    state.counters["pictures_ns"] = pictures;
    state.counters["text_ns"] = text;
    state.counters["pictures/text"] = text > 0 ? pictures / text : 0;
}

}  // namespace

BENCHMARK(CaretFrames)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(ChatOpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(ChatScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ChatSendToConfirmedBubble)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(WindowFrameOnly)->Unit(benchmark::kMillisecond)->Iterations(50);

BENCHMARK_MAIN();
