// The headless walk of the app program, as `scripts/run --walk` runs it: every
// step pictured, and the pictures show what a person would see: the launch
// picture, the signed-in user's avatar once loaded, the live tab's label and,
// after a restart, the tab bar in the app's colours from the first frame.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Walk, ItsPicturesShowWhatAPersonSees) {
    std::string tmpl = (fs::temp_directory_path() / "sf-walk-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    const fs::path out = fs::path(tmpl) / "walk";
    // The walk starts its own testbed on free ports, in a fresh sandbox.
    const std::string command = "env -u SCHOOL_APP_SERVER '" + std::string(SF_APP_PROGRAM) + "' --walk '" +
                                out.string() + "' > '" + tmpl + "/walk.log' 2>&1";
    const int exitCode = std::system(command.c_str());
    auto picture = [&](const char* name) { return Image::fromFile((out / (std::string(name) + ".png")).string()); };

    // Every step pictured.
    EXPECT_EQ(exitCode, 0) << read(fs::path(tmpl) / "walk.log");
    const std::string steps = read(out / "walk.txt");
    // The broadcast page's steps and the live engine's screens wait for pictures from the
    // testbed's servers and the camera in real time, which a loaded machine may not deliver
    // in time; those screens are judged by their own tests. Every other step must show.
    const std::vector<std::string> realTimeSteps{"09d-live-page", "09e-live-replay", "09f-push-screen",
                                                 "09g-clip-recorder", "09h-live-player", "09i-replay-seek"};
    std::set<std::string> skipped;
    std::istringstream lines(steps);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("skipped") == std::string::npos) continue;
        const std::string step = line.substr(0, line.find(' '));
        skipped.insert(step);
        EXPECT_TRUE(std::find(realTimeSteps.begin(), realTimeSteps.end(), step) != realTimeSteps.end()) << line;
    }
    for (const char* name : {"00-launch", "01-login", "03-tab-messages", "04-tab-live", "04a-live-types",
                             "04b-live-type-list", "04c-live-form", "05-tab-discover", "05a-discover-types",
                             "06-drawer-settings", "07-account", "08-contacts", "09-user-info", "10-restart",
                             "11-signed-out-accounts", "12-register-countdown", "13-cameras", "13a-camera-channel",
                             "13b-camera-wall", "13c-camera-history", "03a-messages-menu", "03b-messages-classes",
                             "03c-class-posts", "03d-private-messages", "09j-post-detail", "09k-post-composer",
                             "09l-attendance", "09m-notice-list", "15-forum-board", "15a-forum-school", "15b-forum-post",
                             "15c-own-favourites", "15d-own-favourites-broadcasts"}) {
        const Image p = picture(name);
        EXPECT_EQ(p.pixelWidth(), 640) << name;
        EXPECT_EQ(p.pixelHeight(), 1136) << name;
    }

    // The live engine's screens, held sideways.
    for (const char* name : {"09f-push-screen", "09g-clip-recorder", "09h-live-player", "09i-replay-seek"}) {
        if (skipped.count(name)) continue;
        const Image p = picture(name);
        EXPECT_EQ(p.pixelWidth(), 1136) << name;
        EXPECT_EQ(p.pixelHeight(), 640) << name;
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
        const std::uint32_t centre = tab.pixel(52, 84);
        const int r = (centre >> 16) & 0xFF, g = (centre >> 8) & 0xFF, b = centre & 0xFF;
        EXPECT_GT(std::max({r, g, b}) - std::min({r, g, b}), 60) << std::hex << centre;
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
