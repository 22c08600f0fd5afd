// The demo school's pictures, judged by FFmpeg's own PNG decoder: a broadcast's
// cover is a picture of its clip; faces, photos and drawings are pictures, not
// flat discs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/foundation/Sandbox.h"
#include "testbed/Images.h"
#include "tests/support/Tools.h"

using namespace testbed;

namespace {

struct Decoded {
    int width = 0, height = 0;
    std::string rgb;  // 3 bytes a pixel, rows top down

    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2])};
    }
};

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Through ffprobe and ffmpeg; empty when they cannot read it.
Decoded decode(const std::string& png) {
    // A name of this process's own: ctest runs the cases side by side.
    const std::string path =
        platform::sandbox::join(::testing::TempDir(), "demo-picture-" + std::to_string(::getpid()) + ".png");
    if (!platform::sandbox::writeFileAtomically(path, png)) return {};
    Decoded d;
    const std::string size =
        run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x '" + path + "'");
    if (std::sscanf(size.c_str(), "%dx%d", &d.width, &d.height) != 2) return {};
    d.rgb = run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
    if (d.rgb.size() != std::size_t(d.width) * d.height * 3) return {};
    return d;
}

std::size_t colours(const Decoded& d) {
    std::set<std::array<int, 3>> seen;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) seen.insert(d.at(x, y));
    return seen.size();
}

::testing::AssertionResult near(std::array<int, 3> got, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 8)
            return ::testing::AssertionFailure() << "rgb(" << got[0] << "," << got[1] << "," << got[2] << ") for rgb("
                                                 << want[0] << "," << want[1] << "," << want[2] << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace

// The clip's colour bars across the cover, and its grey square where that
// picture of the clip has it: each broadcast shows its own moment.
TEST(DemoPictures, ABroadcastsCoverIsAPictureOfItsClip) {
    SF_REQUIRE_TOOL("ffmpeg");
    SF_REQUIRE_TOOL("ffprobe");
    static constexpr std::array<std::array<int, 3>, 8> kBars = {{{255, 255, 255},
                                                                 {255, 255, 0},
                                                                 {0, 255, 255},
                                                                 {0, 255, 0},
                                                                 {255, 0, 255},
                                                                 {255, 0, 0},
                                                                 {0, 0, 255},
                                                                 {0, 0, 0}}};
    struct Case {
        int width, height, index;
    };
    for (const Case c : {Case{1280, 720, 13}, Case{640, 360, 39}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " picture " + std::to_string(c.index));
        const Decoded d = decode(images::clipPicturePng(c.width, c.height, 25, c.index, 320, 180));
        ASSERT_EQ(d.width, 320);
        ASSERT_EQ(d.height, 180);
        // Below the square and the stamp.
        for (int bar = 0; bar < 8; ++bar) EXPECT_TRUE(near(d.at(20 + 40 * bar, 160), kBars[bar])) << "bar " << bar;
        // The square, a sixth of the clip's height, crosses it in 50 pictures.
        const int side = (c.height / 6) & ~1, left = ((c.index % 50) * (c.width - side) / 50) & ~1;
        const double scale = 320.0 / c.width;
        EXPECT_TRUE(near(d.at(int((left + side / 2) * scale), 90), {130, 130, 130})) << "the square";
        EXPECT_FALSE(near(d.at(int((left + 2 * side) * scale), 90), {130, 130, 130})) << "beside the square";
    }
}

TEST(DemoPictures, FacesPhotosAndDrawingsArePicturesNotFlatDiscs) {
    SF_REQUIRE_TOOL("ffmpeg");
    SF_REQUIRE_TOOL("ffprobe");
    struct Case {
        const char* name;
        std::string png;
        int width, height;
    };
    const Case cases[] = {
        {"face", images::facePng(96, 0x3B, 0x82, 0xF6, 1001), 96, 96},
        {"photo", images::scenePng(200, 150, 1), 200, 150},
        {"upright photo", images::scenePng(150, 200, 3), 150, 200},
        {"drawing", images::drawingPng(300, 225, 5), 300, 225},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.png);
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        // A disc of one colour, smoothed at its edge, has under twenty.
        EXPECT_GT(colours(d), 60u);
    }
    // Each person keeps their own face, from one start to the next.
    EXPECT_EQ(images::facePng(96, 1, 2, 3, 1001), images::facePng(96, 1, 2, 3, 1001));
    EXPECT_TRUE(decode(images::facePng(96, 1, 2, 3, 1001)).rgb != decode(images::facePng(96, 1, 2, 3, 1003)).rgb)
        << "two people with one face";
    EXPECT_TRUE(images::scenePng(200, 150, 1) != images::scenePng(200, 150, 2)) << "two posts with one photo";
}
