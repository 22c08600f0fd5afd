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
    if (coloured * 10 < sampled * 3)
        return "no picture: " + std::to_string(coloured) + " of " + std::to_string(sampled) + " pixels coloured";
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
    EXPECT_TRUE(w.waitFor(
        [&](const Image& p) { return videoProblem(p, a).empty() && changed(first, p, a.x, a.y, a.w, a.h) > 8; }, 30))
        << what << ": the picture does not change";
}

// The message tab's menu (top right) and one of its rows, counted from the top.
void openMenuRow(AppWindow& w, int row) {
    w.click(298, 42);
    ASSERT_TRUE(w.waitFor(
        [](const Image& p) {
            return count(p, 160, 70, 140, 20, [](std::uint32_t c) { return red(c) < 80 && spread(c) < 20; }) > 2000;
        },
        30))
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

// A window left alone draws nothing: signed in, the message tab settled, the X
// server sees no drawing into the window for a second on end (a frame loop
// drawing 30 times a second never goes quiet), and the app uses next to no CPU.
TEST_F(WindowJourney, AnIdleWindowDrawsNothing) {
    AppWindow& parent = launch("parent", 0);
    signIn(parent, "parent", "123456");
    RedrawCounter redraws;
    ASSERT_TRUE(redraws.start(x_, parent.id()));
    // What the sign-in set going (the lists loading, their animations) ends.
    int last = -1;
    for (int second = 0; second < 60 && last != 0; ++second) {
        waitUntil([] { return false; }, 1);
        last = redraws.take();
    }
    ASSERT_EQ(last, 0) << "redraws in the last second";
    const double cpu = cpuSeconds(parent.pid());
    waitUntil([] { return false; }, 3);
    std::cout << "idle window: " << redraws.take() << " redraws and " << (cpuSeconds(parent.pid()) - cpu) / 3 * 100
              << "% of a core over 3 s\n";
    // Still a live window: a tap redraws it at once.
    parent.click(160, 546);  // 直播
    EXPECT_TRUE(waitUntil([&] { return redraws.take() > 0; }, 10));
}

// A focused field draws the window only when its caret shows or hides, twice a
// second, not at a frame rate of its own (ten a second once, for a caret that
// changes twice).
TEST_F(WindowJourney, AFocusedFieldDrawsOnlyWhenItsCaretBlinks) {
    AppWindow& parent = launch("parent", 0);
    ASSERT_TRUE(parent.waitFor([](const Image& p) { return count(p, 20, 216, 280, 44, isRed) > 2000; }, 90))
        << "no sign-in screen";
    RedrawCounter redraws;
    ASSERT_TRUE(redraws.start(x_, parent.id()));
    parent.click(160, 122);  // the name field
    // The keyboard's slide and what the tap set going end first.
    int last = -1;
    for (int second = 0; second < 60 && (last < 0 || last > 3); ++second) {
        waitUntil([] { return false; }, 1);
        last = redraws.take();
    }
    waitUntil([] { return false; }, 4);
    const int drawn = redraws.take();
    std::cout << "focused field: " << drawn << " redraws over 4 s\n";
    EXPECT_GE(drawn, 2) << "the caret does not blink";
    EXPECT_LE(drawn, 12) << "redraws in 4 s for a caret that shows and hides 8 times";
}

// Waits for what a person would see; a picture of the window is kept when it
// does not come.
#define EXPECT_SHOWN(w, test, seconds, name)            \
    do {                                                \
        const bool shown_ = (w).waitFor(test, seconds); \
        if (!shown_) keep((w).shot(), "failed-" name);  \
        ASSERT_TRUE(shown_) << "not shown: " name;      \
    } while (0)

bool isWhite(std::uint32_t c) { return red(c) > 245 && green(c) > 245 && blue(c) > 245; }

// The text parts of a multipart request the testbed recorded, by name, and the
// sizes of its file parts of a name.
std::string partText(const platform::Value& request, const std::string& name) {
    const platform::Value parts = request.get("parts");
    for (std::size_t i = 0; i < parts.count(); ++i)
        if (parts.at(i).get("name").string() == name) return parts.at(i).get("value").string();
    return {};
}
std::vector<std::int64_t> fileSizes(const platform::Value& request, const std::string& name) {
    std::vector<std::int64_t> sizes;
    const platform::Value parts = request.get("parts");
    for (std::size_t i = 0; i < parts.count(); ++i)
        if (parts.at(i).get("name").string() == name && !parts.at(i).get("fileName").string().empty())
            sizes.push_back(parts.at(i).get("size").int64Value());
    return sizes;
}

// A photo on the person's phone: the album's saved photos, before the app starts.
// Wide green and blue bands, so that its thumbnail is found on any screen.
void addPhoto(const std::string& sandbox) {
    const std::string album = sandbox + "/PhotoLibrary/Saved Photos";
    fs::create_directories(album);
    constexpr int w = 640, h = 480;
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[std::size_t(y) * w + x] = (x / 160) % 2 ? 0xFF1060E0u : 0xFF10C040u;
    ASSERT_TRUE(Image::fromPixels(w, h, pixels.data(), w * 4).writePNG(album + "/spring.png"));
}

// The keyboard stand-in's grey keys' background.
bool keyboardShown(const Image& p) {
    return count(p, 0, 400, 320, 160,
                 [](std::uint32_t c) { return std::abs(red(c) - 209) < 6 && std::abs(blue(c) - 219) < 6; }) > 5000;
}

bool isPhotoGreen(std::uint32_t c) { return green(c) > 150 && red(c) < 80 && blue(c) < 110; }

// 王老师 writes a class post in the composer: a title, the class, a body
// (typed, selected and typed again) and a picture from the album; it reaches the
// testbed whole. 小明妈妈, in an app of her own beside it, finds it in her
// class's posts, opens it and replies; the reply reaches the testbed and shows
// under the post.
TEST_F(WindowJourney, TheTeacherWritesAPost) {
    addPhoto(folder_ + "/teacher");
    AppWindow& teacher = launch("teacher", 0);
    AppWindow& parent = launch("parent", 330);
    signIn(teacher, "teacher", "123456");
    signIn(parent, "parent", "123456");
    openMenuRow(teacher, 0);  // 发帖
    // The composer: white rows under the bar.
    EXPECT_SHOWN(
        teacher, [](const Image& p) { return count(p, 0, 300, 320, 200, isWhite) > 50000; }, 30, "composer");
    teacher.click(150, 87);
    teacher.type("Spring trip");
    // The class row's arrow opens the classes under it (white rows over the body);
    // the first is picked; the arrow closes them.
    teacher.click(293, 130);
    EXPECT_SHOWN(
        teacher,
        [](const Image& p) { return count(p, 0, 160, 320, 150, [](std::uint32_t c) { return !isWhite(c); }) > 300; },
        20, "classes");
    teacher.click(160, 172);
    teacher.click(293, 130);
    teacher.click(150, 200);
    teacher.type("draft");
    teacher.key("ctrl+a");
    teacher.type("We visited the park");
    // The picture button under the body; the sheet's 从相册选择; the album; the
    // photo; 确定 in the bar under the photos.
    teacher.click(45, 277);
    EXPECT_SHOWN(
        teacher, [](const Image& p) { return count(p, 8, 376, 304, 132, isWhite) > 30000; }, 20, "picture sheet");
    teacher.click(160, 486);
    EXPECT_SHOWN(
        teacher, [](const Image& p) { return count(p, 0, 64, 100, 90, isPhotoGreen) > 1500; }, 30, "albums");
    teacher.click(160, 109);
    EXPECT_SHOWN(
        teacher,
        [](const Image& p) {
            return count(p, 0, 64, 80, 90, isPhotoGreen) > 1500 && count(p, 0, 300, 320, 200, isWhite) > 50000;
        },
        30, "album's photos");
    teacher.click(39, 113);
    teacher.click(280, 546);
    // The composer again, the photo's thumbnail under the body.
    EXPECT_SHOWN(
        teacher,
        [](const Image& p) {
            return count(p, 10, 240, 80, 80, isPhotoGreen) > 1500 && count(p, 0, 400, 320, 160, isWhite) > 45000;
        },
        30, "picture in the composer");
    keep(teacher.shot(), "window-post-written");
    teacher.click(295, 42);  // 发送

    ASSERT_TRUE(waitUntil([&] { return !testbed_.requests("PostAdd").empty(); }, 60)) << "no post sent";
    const platform::Value post = testbed_.requests("PostAdd").back();
    EXPECT_EQ(partText(post, "Title"), "Spring trip");
    EXPECT_EQ(partText(post, "Content"), "We visited the park");
    EXPECT_EQ(partText(post, "UserGroupIDs"), "11");
    const auto pictures = fileSizes(post, "post");
    ASSERT_EQ(pictures.size(), 1u) << post.description();
    EXPECT_GT(pictures[0], 1000);

    // 小明妈妈: the class tab, her class (its newest post is the new one), the
    // post on top of its list, the post in full with its picture.
    parent.click(185, 42);  // 班级
    EXPECT_SHOWN(
        parent, [](const Image& p) { return count(p, 0, 130, 320, 300, isWhite) > 80000; }, 30, "class list");
    parent.click(160, 97);
    EXPECT_SHOWN(
        parent, [](const Image& p) { return count(p, 0, 130, 320, 300, isWhite) < 80000; }, 30, "class's posts");
    parent.click(160, 97);
    // The picture settled in place (its first band from x 54), past the page's slide.
    EXPECT_SHOWN(
        parent, [](const Image& p) { return count(p, 56, 205, 40, 200, isPhotoGreen) > 6000; }, 60, "post in full");
    keep(parent.shot(), "window-post-seen-by-parent");
    // Nothing under the post's floor yet.
    EXPECT_LT(count(parent.shot(), 0, 470, 320, 90, [](std::uint32_t c) { return !isWhite(c); }), 200);
    // The reply button of the post's floor, the text, 发送.
    parent.click(271, 443);
    EXPECT_SHOWN(
        parent, [](const Image& p) { return count(p, 40, 190, 240, 240, isPhotoGreen) < 100; }, 20, "reply composer");
    // The text pasted right after the field takes the focus, the rest typed. The
    // program holding the clipboard offers plain text only (no UTF-8), as older
    // ones do, and answers late, as on a loaded machine: past the second after
    // which SDL's reader gave up (and then took the clipboard with an empty text).
    Clipboard clipboard;
    ASSERT_TRUE(clipboard.start(x_, "Thank ", false));
    clipboard.hold();
    parent.click(160, 100);
    parent.key("ctrl+v");
    ASSERT_TRUE(waitUntil([&] { return clipboard.requests() > 0; }, 20)) << "the app did not ask for the clipboard";
    waitUntil([] { return false; }, 1.5);
    clipboard.release();
    parent.type("you");
    parent.click(295, 42);
    ASSERT_TRUE(waitUntil([&] { return !testbed_.requests("PostReviewAdd").empty(); }, 60)) << "no reply sent";
    const platform::Value reply = testbed_.requests("PostReviewAdd").back();
    EXPECT_EQ(partText(reply, "Content"), "Thank you");
    // The reply's floor under the post (her head, name and text), the keyboard gone
    // with the composer.
    EXPECT_SHOWN(
        parent,
        [](const Image& p) {
            return count(p, 0, 470, 320, 90, [](std::uint32_t c) { return !isWhite(c); }) > 400 && !keyboardShown(p);
        },
        30, "reply under the post");
    keep(parent.shot(), "window-post-replied");
}

// 赵老师 starts her broadcast (赵老师的直播间, first in the live tab) from her
// page: the play button over its cover, then the push screen's start button
// over the stand-in camera's pictures; the testbed receives her frames; 小明妈妈
// opens the room and watches it play.
TEST_F(WindowJourney, TheParentWatchesTheTeachersBroadcast) {
    // Apart by a sideways window's width: both turn to the side here.
    AppWindow& teacher = launch("teacher2", 0, {"SDL_VIDEO_X11_FORCE_EGL=1"});
    AppWindow& parent = launch("parent", 578, {"SDL_VIDEO_X11_FORCE_EGL=1"});
    signIn(teacher, "teacher2", "123456");
    signIn(parent, "parent", "123456");
    // The live tab's list: the running broadcasts first, hers top left.
    auto listShown = [](const Image& p) {
        return count(p, 0, 64, 320, 150, [](std::uint32_t c) { return spread(c) > 100; }) > 5000;
    };
    teacher.click(160, 546);  // 直播
    EXPECT_SHOWN(teacher, listShown, 30, "teacher's live list");
    for (int tap = 0;
         tap < 3 && !teacher.waitFor([](const Image& p) { return count(p, 0, 205, 320, 60, isWhite) > 10000; }, 0);
         ++tap) {
        teacher.click(80, 134);
        teacher.waitFor([](const Image& p) { return count(p, 0, 205, 320, 60, isWhite) > 10000; }, 10);
    }
    // Her page: the video area (under the 20-point status bar, 320x180) with the
    // play button at its centre, shown for the owner of a running broadcast.
    EXPECT_SHOWN(
        teacher, [](const Image& p) { return count(p, 0, 200, 320, 70, isWhite) > 10000; }, 30, "teacher's page");
    teacher.click(160, 20 + 180 / 2);
    // The push screen is held sideways, and the window turns with it: its start
    // button (66 points, 5 from the right edge and bottom of the 568x320 screen,
    // centre at 530, 282) is red at the bottom right. (The coloured picture alone
    // does not tell: her page's cover above the strip can be as colourful.)
    EXPECT_SHOWN(
        teacher,
        [](const Image& p) {
            return p.pixelWidth() == 568 &&
                   count(p, 0, 0, 480, 320, [](std::uint32_t c) { return spread(c) > 100; }) > 50000 &&
                   count(p, 505, 257, 50, 50, isRed) > 800;
        },
        60, "push screen");
    teacher.click(530, 282);
    auto pushed = [&] {
        const platform::Value pushes = testbed_.control("/control/live/pushes").get("pushes");
        for (std::size_t i = 0; i < pushes.count(); ++i)
            if (pushes.at(i).get("liveId").int64Value() == 1003 && pushes.at(i).get("videoFrames").int64Value() >= 25)
                return true;
        return false;
    };
    const bool frames = waitUntil(pushed, 60);
    if (!frames) keep(teacher.shot(), "failed-push");
    ASSERT_TRUE(frames) << "no frames pushed: " << testbed_.control("/control/live/pushes").description();

    parent.click(160, 546);
    EXPECT_SHOWN(parent, listShown, 30, "parent's live list");
    // Her room's page: the white title strip under the picture. A tap while the list
    // reloads (its progress overlay takes touches) is tried again.
    auto page = [](const Image& p) { return count(p, 0, 205, 320, 60, isWhite) > 10000; };
    for (int tap = 0; tap < 3 && !page(parent.shot()); ++tap) {
        parent.click(80, 134);
        parent.waitFor(page, 10);
    }
    EXPECT_SHOWN(parent, page, 10, "parent's page of the room");
    expectVideoPlays(parent, {0, 20, 320, 180}, 90, "the teacher's broadcast");
    keep(parent.shot(), "window-broadcast-playing");

    // A pan down the left half of the picture lowers the screen's brightness:
    // 70 of the 140 points a pan spans there, to half. The window's picture
    // darkens (the white strip under the video turns grey); a pan up brings it back.
    auto dimmedWhite = [](std::uint32_t c) {
        return spread(c) < 12 && red(c) > 120 && red(c) < 200 && green(c) > 120 && green(c) < 200;
    };
    parent.drag(80, 50, 80, 120);
    EXPECT_SHOWN(
        parent, [&](const Image& p) { return count(p, 0, 205, 320, 60, dimmedWhite) > 10000 && !page(p); }, 20,
        "the page darker");
    keep(parent.shot(), "window-broadcast-dimmed");
    parent.drag(80, 140, 80, 40);
    EXPECT_SHOWN(parent, page, 20, "the page at full brightness");

    // Turning the phone (the window's key for it) turns the window and shows the
    // video full screen across it; turning back restores the upright page.
    parent.key("ctrl+r");
    EXPECT_SHOWN(
        parent, [](const Image& p) { return p.pixelWidth() == 568 && p.pixelHeight() == 320; }, 30,
        "the window turned sideways");
    expectVideoPlays(parent, {0, 0, 568, 320}, 30, "the broadcast full screen");
    // Nothing of the page lies over the picture (its white strip kept its place under it).
    EXPECT_LT(count(parent.shot(), 0, 200, 320, 80, isWhite), 500) << "the page's strip is over the video";
    keep(parent.shot(), "window-live-fullscreen");
    parent.key("ctrl+r");
    EXPECT_SHOWN(
        parent, [&](const Image& p) { return p.pixelWidth() == 320 && page(p); }, 30,
        "the upright page again after turning back");
    expectVideoPlays(parent, {0, 20, 320, 180}, 30, "the broadcast on the page again");
}

// Chat bubbles down a column of the chat: the received ones white on the left,
// the sent ones blue on the right.
bool isSentBlue(std::uint32_t c) { return blue(c) > 200 && red(c) < 90 && green(c) > 100 && green(c) < 180; }
// (a long sent bubble reaches x 50, its white text from x 65: the left column
// counts only beside no blue)
int bubbles(const Image& p, int x, const std::function<bool(std::uint32_t)>& test) {
    int n = 0;
    bool in = false;
    for (int y = 70; y < 515; ++y) {
        const bool hit = test(p.pixel(x, y)) && (x > 160 || !isSentBlue(p.pixel(58, y)));
        n += hit && !in;
        in = hit;
    }
    return n;
}
std::function<bool(const Image&)> chatShows(int received, int sent) {
    return [=](const Image& p) { return bubbles(p, 72, isWhite) == received && bubbles(p, 240, isSentBlue) == sent; };
}

// 小明妈妈 opens 王老师's chat from her contacts (联系人, her class, 王老师, 发消息)
// and writes; 王老师 finds it in her private messages and answers. Both apps
// end and start again on the same sandboxes (signed in still), and the chat goes
// on: the earlier messages are shown, the new ones arrive.
TEST_F(WindowJourney, TheyChatAcrossRestarts) {
    auto said = [&](int sender, const std::string& text) {
        return waitUntil(
            [&] {
                return testbed_.query("SELECT count(*) FROM chat_messages WHERE Sender = " + std::to_string(sender) +
                                      " AND CAST(Content AS TEXT) = '" + text + "'") == "1\n";
            },
            30);
    };
    auto parentOpensChat = [&](AppWindow& parent) {
        openMenuRow(parent, 0);  // 联系人
        EXPECT_SHOWN(
            parent, [](const Image& p) { return count(p, 0, 64, 320, 44, isWhite) > 8000; }, 30, "parent's contacts");
        parent.click(190, 42);  // the 联系人 side
        EXPECT_SHOWN(
            parent, [](const Image& p) { return count(p, 0, 110, 320, 200, isWhite) > 50000; }, 30, "classes");
        parent.click(160, 86);  // 一年级一班 opens: 王老师 first
        EXPECT_SHOWN(
            parent,
            [](const Image& p) { return count(p, 30, 112, 40, 40, [](std::uint32_t c) { return !isWhite(c); }) > 300; },
            30, "class members");
        parent.click(160, 130);
        // The member's page: 发消息 in green.
        EXPECT_SHOWN(
            parent,
            [](const Image& p) {
                return count(p, 0, 290, 320, 30,
                             [](std::uint32_t c) { return green(c) > 150 && red(c) < 60 && blue(c) < 60; }) > 5000;
            },
            30, "王老师's page");
        parent.click(160, 306);
    };
    auto teacherOpensChat = [&](AppWindow& teacher) {
        openMenuRow(teacher, 1);  // 联系人: the private messages first
        EXPECT_SHOWN(
            teacher,
            [](const Image& p) {
                return count(p, 340 - 330, 75, 50, 50, [](std::uint32_t c) { return !isWhite(c); }) > 500;
            },
            30, "private messages");
        // A tap while the list still loads (its progress overlay takes touches) is
        // tried again; the chat is up when its grey input bar is.
        auto chat = [](const Image& p) {
            return count(p, 0, 525, 320, 40, [](std::uint32_t c) { return !isWhite(c); }) > 10000;
        };
        for (int tap = 0; tap < 3 && !chat(teacher.shot()); ++tap) {
            teacher.click(160, 97);
            teacher.waitFor(chat, 10);
        }
    };
    auto say = [&](AppWindow& w, const std::string& text) {
        w.click(140, 545);
        w.type(text);
        w.key("Return");
    };

    AppWindow* parent = &launch("parent", 0);
    AppWindow* teacher = &launch("teacher", 330);
    signIn(*parent, "parent", "123456");
    signIn(*teacher, "teacher", "123456");
    parentOpensChat(*parent);
    EXPECT_SHOWN(*parent, chatShows(0, 0), 30, "empty chat");
    say(*parent, "Hello teacher");
    ASSERT_TRUE(said(1003, "Hello teacher"));
    EXPECT_SHOWN(*parent, chatShows(0, 1), 30, "parent's message");
    teacherOpensChat(*teacher);
    EXPECT_SHOWN(*teacher, chatShows(1, 0), 30, "teacher's chat");
    say(*teacher, "Hello mum");
    ASSERT_TRUE(said(1001, "Hello mum"));
    EXPECT_SHOWN(*teacher, chatShows(1, 1), 30, "teacher's answer");
    EXPECT_SHOWN(*parent, chatShows(1, 1), 30, "answer at the parent's");

    quit("parent");
    quit("teacher");
    parent = &launch("parent", 0);
    teacher = &launch("teacher", 330);
    EXPECT_SHOWN(*parent, tabsShown, 90, "parent signed in again");
    EXPECT_SHOWN(*teacher, tabsShown, 90, "teacher signed in again");
    parentOpensChat(*parent);
    EXPECT_SHOWN(*parent, chatShows(1, 1), 30, "earlier messages at the parent's");
    say(*parent, "See you tomorrow");
    ASSERT_TRUE(said(1003, "See you tomorrow"));
    EXPECT_SHOWN(*parent, chatShows(1, 2), 30, "parent's second message");
    teacherOpensChat(*teacher);
    EXPECT_SHOWN(*teacher, chatShows(2, 1), 30, "chat at the teacher's after the restart");
    say(*teacher, "Bye");
    ASSERT_TRUE(said(1001, "Bye"));
    EXPECT_SHOWN(*parent, chatShows(2, 2), 30, "teacher's second answer at the parent's");
    keep(parent->shot(), "window-chat-after-restart");
}

}  // namespace

#endif
