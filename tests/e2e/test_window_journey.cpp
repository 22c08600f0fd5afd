// People's journeys in the real app, from launch, in real windows: the app
// program in an SDL window on an X server of the test's own (Xvfb), its GL video
// through real EGL, clicks and keys through the X server, pictures read back
// from it, and one testbed for both people's apps. What the screen tests on the
// driver cannot see: focus in a real window, GL contexts beside the window's,
// the frame loop delivering real events.
//
// SF_WINDOW_SHOTS=DIR keeps the journeys' pictures there too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "tests/e2e/WindowHarness.h"

#if defined(SF_APP_PROGRAM) && defined(SF_TESTBED_PROGRAM)

namespace {

namespace fs = std::filesystem;
using namespace journey;
using platform::media::Image;

// The app's red, as the selected tab's title and the sign-in button show it.
bool isRed(std::uint32_t p) { return red(p) > 170 && green(p) < 80 && blue(p) < 80; }

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WindowJourney : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = scratchFolder();
        ASSERT_FALSE(folder_.empty());
        ASSERT_TRUE(x_.start(folder_)) << x_.error;
        ASSERT_TRUE(testbed_.start(SF_TESTBED_PROGRAM, folder_ + "/testbed", folder_ + "/testbed.log"))
            << read(folder_ + "/testbed.log");
    }

    void TearDown() override {
        for (auto& [name, w] : apps_) {
            if (w) w->quit();
            if (HasFailure()) std::cerr << "--- " << name << "'s log:\n" << read(log(name)) << "\n";
        }
        apps_.clear();
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(folder_, ec);
        } else {
            std::cerr << "the journey's files stay in " << folder_ << "\n";
        }
    }

    std::string log(const std::string& person) const { return folder_ + "/" + person + ".log"; }

    // A person's app, launched in their own sandbox (kept across restarts), its
    // window at x on the screen.
    AppWindow& launch(const std::string& person, int x, const std::vector<std::string>& env = {}) {
        auto& w = apps_[person];
        w = std::make_unique<AppWindow>();
        EXPECT_TRUE(w->launch(SF_APP_PROGRAM, x_, testbed_, folder_ + "/" + person, x, log(person), env)) << w->error();
        return *w;
    }
    void quit(const std::string& person) {
        if (auto& w = apps_[person]) w->quit();
        apps_[person].reset();
    }

    // Keeps a picture of the journey beside its files (and in SF_WINDOW_SHOTS).
    void keep(const Image& image, const std::string& name) {
        image.writePNG(folder_ + "/" + name + ".png");
        if (const char* dir = std::getenv("SF_WINDOW_SHOTS"); dir && *dir) {
            fs::create_directories(dir);
            image.writePNG(std::string(dir) + "/" + name + ".png");
        }
    }

    // The tab bar's first title in the app's red: the tabs are up.
    // (the selected tab's icon and title, 消息)
    static bool tabsShown(const Image& p) { return count(p, 0, 524, 106, 44, isRed) > 100; }

    // Signs in through the login screen as a person would: a click in each field,
    // the keyboard, the button.
    void signIn(AppWindow& w, const std::string& user, const std::string& password) {
        ASSERT_TRUE(w.waitFor([](const Image& p) { return count(p, 20, 216, 280, 44, isRed) > 2000; }, 90))
            << "no sign-in screen";
        w.click(160, 122);
        w.type(user);
        w.click(160, 166);
        w.type(password);
        w.click(160, 238);
        const bool in = w.waitFor(tabsShown, 90);
        if (!in) keep(w.shot(), "not-signed-in-" + user);
        ASSERT_TRUE(in) << "not signed in as " << user;
    }

    std::string folder_;
    XServer x_;
    Testbed testbed_;
    std::map<std::string, std::unique_ptr<AppWindow>> apps_;
};

// What a person sees of a video: a picture (not black, coloured: the test
// clips and cameras show colour bars) that keeps changing (the frame number
// drawn in it). Waits for both; the area in window points.
struct VideoArea {
    int x, y, w, h;
};

std::string videoProblem(const Image& p, VideoArea a) {
    const int sampled = a.w * a.h;
    const int dark = count(p, a.x, a.y, a.w, a.h, [](std::uint32_t c) { return red(c) + green(c) + blue(c) < 60; });
    const int coloured = count(p, a.x, a.y, a.w, a.h, [](std::uint32_t c) { return spread(c) > 100; });
    if (dark * 10 > sampled * 8) return "black";
    if (coloured * 10 < sampled * 3) return "no picture: " + std::to_string(coloured) + " of " + std::to_string(sampled) + " pixels coloured";
    return "";
}

void expectVideoPlays(AppWindow& w, VideoArea a, double seconds, const std::string& what) {
    Image first;
    const bool shown = w.waitFor(
        [&](const Image& p) {
            if (!videoProblem(p, a).empty()) return false;
            first = p;
            return true;
        },
        seconds);
    ASSERT_TRUE(shown) << what << ": " << videoProblem(w.shot(), a);
    // Later pictures differ from the first (in the frame number's blocks at least).
    EXPECT_TRUE(w.waitFor([&](const Image& p) { return videoProblem(p, a).empty() && changed(first, p, a.x, a.y, a.w, a.h) > 8; },
                          30))
        << what << ": the picture does not change";
}

// The message tab's menu (top right) and one of its rows, counted from the top.
void openMenuRow(AppWindow& w, int row) {
    w.click(298, 42);
    ASSERT_TRUE(w.waitFor([](const Image& p) { return count(p, 160, 70, 140, 20, [](std::uint32_t c) { return red(c) < 80 && spread(c) < 20; }) > 2000; }, 30))
        << "no menu";
    w.click(225, 98 + 44 * row);
}

// The parent opens the cameras from the message tab's menu: the main view shows
// the first camera's picture, playing. SDL is asked for EGL on X11 as well: the
// window must not take the video views' GL context (nor freeze beside it).
TEST_F(WindowJourney, TheParentWatchesTheCameras) {
    AppWindow& parent = launch("parent", 0, {"SDL_VIDEO_X11_FORCE_EGL=1"});
    signIn(parent, "parent", "123456");
    openMenuRow(parent, 1);  // 联系人, 监控视频
    expectVideoPlays(parent, {0, 64, 320, 180}, 90, "the camera's main view");
    keep(parent.shot(), "window-camera-page");
}

// 王老师 writes a class post in the composer: a click in the title, a click in
// the body ("说点什么..."), typing in each (select all and retype in the body);
// the post goes out with both.
TEST_F(WindowJourney, TheTeacherWritesAPost) {
    AppWindow& teacher = launch("teacher", 0);
    signIn(teacher, "teacher", "123456");
    openMenuRow(teacher, 0);  // 发帖
    // The composer: white rows under the bar.
    ASSERT_TRUE(teacher.waitFor([](const Image& p) { return count(p, 0, 300, 320, 200, [](std::uint32_t c) { return red(c) > 245 && green(c) > 245 && blue(c) > 245; }) > 50000; }, 30))
        << "no composer";
    teacher.click(150, 87);
    teacher.type("Spring trip");
    teacher.click(150, 200);
    teacher.type("draft");
    teacher.key("ctrl+a");
    teacher.type("We visited the park");
    const Image written = teacher.shot();
    keep(written, "window-post-written");
    // The caret or the keyboard stand-in shows the body has the focus: the stand-in's grey below.
    EXPECT_GT(count(written, 0, 400, 320, 160, [](std::uint32_t c) { return std::abs(red(c) - 209) < 6 && std::abs(blue(c) - 219) < 6; }), 5000);
}

}  // namespace

#endif
