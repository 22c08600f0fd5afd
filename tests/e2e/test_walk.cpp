// The headless walk of the app program, as `scripts/run --walk` runs it: every
// step listed and pictured, and the pictures show what a person would see: the
// launch picture, the signed-in user's avatar once loaded, the live tab's label,
// after a restart the tab bar in the app's colours from the first frame, and the
// camera or the testbed's clip playing wherever a screen shows video.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/LaunchScreen.h"
#include "tests/app_screens/PictureChecks.h"

#ifdef SF_APP_PROGRAM

namespace {

namespace fs = std::filesystem;
using platform::media::Image;
using platform::ui::Color;
using platform::ui::Rect;

const Color kRed = Color::rgb255(208, 7, 17);
const Color kSystemBlue = Color::rgb255(0, 122, 255);

std::set<std::string> names(const std::string& list) {
    std::istringstream in(list);
    std::set<std::string> out;
    for (std::string name; in >> name;) out.insert(name);
    return out;
}

const std::set<std::string> kSteps = names(
    "00-launch 01-login 03-tab-messages 04-tab-live 04a-live-types 04b-live-type-list 04c-live-form "
    "05-tab-discover 05a-discover-types 06-drawer-settings 07-account 08-contacts 09-user-info 09a-chat "
    "09b-chat-emoji-board 09c-chat-add-board 09d-live-page 09e-live-replay 09f-push-screen 09g-clip-recorder "
    "09h-live-player 09i-replay-seek 09j-post-detail 09k-post-composer 09l-attendance 09m-notice-list "
    "10-restart 11-signed-out-accounts 12-register-countdown 13-cameras 13a-camera-channel 13b-camera-wall "
    "13c-camera-history 15-forum-board 15a-forum-school 15b-forum-post 15c-own-favourites "
    "15d-own-favourites-broadcasts 03a-messages-menu 03b-messages-classes 03c-class-posts 03d-private-messages");
// They wait for pictures from the testbed's servers and the camera in real time.
const std::set<std::string> kRealTime =
    names("09d-live-page 09e-live-replay 09f-push-screen 09g-clip-recorder 09h-live-player 09i-replay-seek");
const std::set<std::string> kSideways = names("09f-push-screen 09g-clip-recorder 09h-live-player 09i-replay-seek");
const std::set<std::string> kVideo = names(
    "09d-live-page 09e-live-replay 09f-push-screen 09g-clip-recorder 09h-live-player 09i-replay-seek "
    "13-cameras 13a-camera-channel 13c-camera-history");

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// walk.txt: "name  what  -> outcome", a line per step.
std::multimap<std::string, std::string> outcomes(const std::string& text) {
    std::multimap<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find("  -> ");
        if (arrow == std::string::npos) continue;
        out.emplace(line.substr(0, line.find(' ')), line.substr(arrow + 5));
    }
    return out;
}

bool isSkip(const std::string& outcome) { return outcome.rfind("skipped", 0) == 0 || outcome.rfind("failed", 0) == 0; }

// The one skip allowed, and only to a real-time step: the screen opened and got
// what it needed, its pictures still came at the end of the wait (a broken
// stream stops), only too few of them, on a machine with more to run than cores.
// After the load the line says where the pictures stood, stage by stage.
bool slowMachine(const std::string& outcome) {
    char got[32] = {};
    long pictures = 0, goal = 0, lately = 0, cores = 0;
    double load = 0;
    int end = 0;
    const int n = std::sscanf(outcome.c_str(),
                              "skipped: opened, %31[a-z ], %ld of %ld pictures in %*d s (%ld in the last 5 s), "
                              "load %lf on %ld cores%n",
                              got, &pictures, &goal, &lately, &load, &cores, &end);
    const std::string what = got;
    const std::string rest = outcome.substr(std::size_t(std::max(end, 0)));
    return n == 6 && (rest.empty() || rest.rfind("; ", 0) == 0) &&
           (what == "parameters received" || what == "camera started") && pictures < goal && lately > 0 &&
           load >= double(cores);
}

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

std::optional<Area> videoArea(const std::string& outcome) {
    const auto at = outcome.find(", video at ");
    Area a;
    int end = 0;
    if (at == std::string::npos ||
        std::sscanf(outcome.c_str() + at, ", video at %d,%d,%d,%d%n", &a.x, &a.y, &a.w, &a.h, &end) != 4 ||
        at + std::size_t(end) != outcome.size())
        return std::nullopt;
    return a;
}

int spread(std::uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return std::max({r, g, b}) - std::min({r, g, b});
}

// What the video area shows, empty when it is the test pattern playing: the
// clips and the synthetic camera draw colour bars (most of the area strongly
// coloured) under a row of black and white blocks of side width/40 at (s, s),
// the frame number's bits. The last five blocks (clear of the screens' buttons
// and of the capture screens' top strip, read in their lower half) must each be
// plainly black or white: a black, grey or placeholder area fails.
std::string videoProblem(const Image& p, const Area& a) {
    if (a.w < 80 || a.h < 40 || a.x < 0 || a.y < 0 || a.x + a.w > p.pixelWidth() || a.y + a.h > p.pixelHeight())
        return "the area is not inside the picture";
    int coloured = 0, sampled = 0;
    for (int y = a.y; y < a.y + a.h; y += 2)
        for (int x = a.x; x < a.x + a.w; x += 2, ++sampled) coloured += spread(p.pixel(x, y)) > 100;
    if (coloured * 10 < sampled * 4)
        return "no colour bars: " + std::to_string(coloured) + " of " + std::to_string(sampled) + " pixels coloured";
    const double s = a.w / 40.0;
    const double top = a.y + s;
    for (int i = 27; i < 32; ++i) {
        const double left = a.x + s + i * s;
        long sum = 0, n = 0;
        for (int y = int(top + s / 2); y < int(top + 3 * s / 4); ++y)
            for (int x = int(left + s / 4); x < int(left + 3 * s / 4); ++x, ++n) {
                const std::uint32_t c = p.pixel(x, y);
                if (spread(c) > 40) return "stamp block " + std::to_string(i) + " is coloured";
                sum += (c >> 8) & 0xFF;
            }
        const long mean = n ? sum / n : 128;
        if (mean > 80 && mean < 170)
            return "stamp block " + std::to_string(i) + " is grey (" + std::to_string(mean) + ")";
    }
    return "";
}

TEST(Walk, ItsPicturesShowWhatAPersonSees) {
    std::string tmpl = (fs::temp_directory_path() / "sf-walk-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    const fs::path out = fs::path(tmpl) / "walk";
    // The walk starts its own testbed on free ports, in a fresh sandbox.
    const std::string command = "env -u SCHOOL_APP_SERVER '" + std::string(SF_APP_PROGRAM) + "' --walk '" +
                                out.string() + "' > '" + tmpl + "/walk.log' 2>&1";
    const int exitCode = std::system(command.c_str());
    auto picture = [&](const std::string& name) { return Image::fromFile((out / (name + ".png")).string()); };
    EXPECT_EQ(exitCode, 0) << read(fs::path(tmpl) / "walk.log");

    // Every step listed once and pictured, save a real-time one on a slow machine.
    const auto steps = outcomes(read(out / "walk.txt"));
    std::set<std::string> skipped;
    for (const auto& [name, outcome] : steps) {
        if (!isSkip(outcome)) continue;
        skipped.insert(name);
        EXPECT_TRUE(kRealTime.count(name) && slowMachine(outcome)) << name << " -> " << outcome;
    }
    for (const std::string& name : kSteps) {
        if (steps.count(name) != 1) {
            ADD_FAILURE() << name << " is listed " << steps.count(name) << " times";
            continue;
        }
        if (skipped.count(name)) continue;
        const std::string& outcome = steps.find(name)->second;
        const Image p = picture(name);
        EXPECT_EQ(p.pixelWidth(), kSideways.count(name) ? 1136 : 640) << name;
        EXPECT_EQ(p.pixelHeight(), kSideways.count(name) ? 640 : 1136) << name;
        if (!kVideo.count(name)) continue;
        if (const auto area = videoArea(outcome)) {
            EXPECT_EQ(videoProblem(p, *area), "") << name << " -> " << outcome;
        } else {
            ADD_FAILURE() << name << " names no video area: " << outcome;
        }
    }

    // The launch picture: the bundle's, filling the screen.
    const Image launch = picture("00-launch");
    const Image own = Image::named(platform::ui::kLaunchImageName);
    ASSERT_FALSE(own.isNull());
    if (launch.pixelWidth() == own.pixelWidth() && launch.pixelHeight() == own.pixelHeight()) {
        for (const auto& [x, y] : {std::pair{320, 480}, {320, 640}, {40, 40}, {600, 1100}}) {
            EXPECT_TRUE(picture::near(launch.pixel(x, y), Color::fromRGB(own.pixel(x, y) & 0xFFFFFF), 2))
                << x << "," << y;
        }
    }

    // The round avatar at the left of the messages tab's bar: the demo user's
    // coloured disc, loaded before the picture was taken (the placeholder is grey
    // and white).
    const Image tab = picture("03-tab-messages");
    if (!tab.isNull()) {
        EXPECT_GT(spread(tab.pixel(52, 84)), 60) << std::hex << tab.pixel(52, 84);
    }

    // The title row of the tab bar, each tab a third of the width: red when
    // selected, the live tab's label drawn by its picture, and right after a
    // restart too.
    const Rect firstTitle{0, 551, 106, 14}, liveTitle{107, 551, 106, 14};
    EXPECT_GT(picture::countNear(picture("04-tab-live"), liveTitle, kRed), 20);
    const Image restart = picture("10-restart");
    EXPECT_GT(picture::countNear(restart, firstTitle, kRed), 20);
    EXPECT_EQ(picture::countNear(restart, firstTitle, kSystemBlue, 40), 0);

    std::error_code ec;
    fs::remove_all(tmpl, ec);
}

}  // namespace

#endif
