/*
 * Checks the image helpers in the ui namespace: solid-colour images and single points,
 * proportional and stretched scaling, aspect-fit placement, the scaled copy drawn on a transparent
 * canvas, the bottom-right watermark, and two CommonHelperViews members that add a badge view and
 * measure wrapped text. Results are checked pixel by pixel. Each pixel is read as a 32-bit value
 * with alpha in the top byte, so colour checks compare whole values and transparency checks shift
 * right by 24. Each test builds its own inputs and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/media/Image.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "ui/CommonHelperViews.h"
#include "ui/UIImageHelper.h"

namespace {

using platform::media::Image;
using namespace platform::ui;
namespace cat = ::ui;

// Expected pixel values for fully opaque red and blue, laid out the same way as the shifts by 24
// below that read alpha.
constexpr std::uint32_t kOpaqueRed = 0xFFFF0000;
constexpr std::uint32_t kOpaqueBlue = 0xFF0000FF;

// Shorthand for a single-colour image of w by h points made by the helper under test; the tests
// expect it at scale 1, so points and pixels match.
Image solid(Color c, double w, double h) { return cat::imageWithColor(c, {w, h}); }

TEST(ImageHelper, SolidImagesAtScaleOne) {
    const Image img = solid(Color::redColor(), 3, 2);
    ASSERT_FALSE(img.isNull());
    // At scale 1 the 3 by 2 point image is exactly 3 by 2 pixels, which the reads at opposite
    // corners rely on.
    EXPECT_EQ(img.scale(), 1.0);
    EXPECT_EQ(img.pixelWidth(), 3);
    EXPECT_EQ(img.pixelHeight(), 2);
    EXPECT_EQ(img.pixel(0, 0), kOpaqueRed);
    EXPECT_EQ(img.pixel(2, 1), kOpaqueRed);

    const Image dot = cat::pointWithColor(Color::blueColor().withAlpha(0.5));
    EXPECT_EQ(dot.size(), (Size{1, 1}));
    // Half alpha is 0.5 times 255, about 127.5, so a result of either 127 or 128 passes with the
    // tolerance of 1.
    EXPECT_NEAR(static_cast<int>(dot.pixel(0, 0) >> 24), 128, 1);

    EXPECT_EQ(cat::CommonHelperViews::imageWithColor(Color::redColor(), {2, 2}).pixel(1, 1), kOpaqueRed);
    // The hex value splits into red, green and blue bytes, each divided by 255: 0xFF gives 1, 0x80
    // gives 128/255 and 0x00 gives 0, with the alpha passed through.
    EXPECT_EQ(cat::CommonHelperViews::colorWithRGB(0xFF8000, 0.5), Color(1, 128 / 255.0, 0, 0.5));
    // A size that cannot be drawn gives the null image, not a crash.
    EXPECT_TRUE(solid(Color::redColor(), 0, 10).isNull());
    EXPECT_TRUE(solid(Color::redColor(), 1e9, 10).isNull());
}

TEST(ImageHelper, ProportionalScalingKeepsSmallImagesAsTheyAre) {
    const Image wide = solid(Color::redColor(), 640, 480);
    // Width 640 to 160 is a factor of 4, so the height keeps the ratio and becomes 480 / 4 = 120.
    const Image w160 = cat::scaleToWidth(wide, 160);
    EXPECT_EQ(w160.size(), (Size{160, 120}));
    EXPECT_EQ(w160.scale(), 1.0);
    EXPECT_EQ(w160.pixel(80, 60), kOpaqueRed);

    const Image small = solid(Color::redColor(), 100, 80);
    // A target at or above the image's own width leaves it unchanged, including the equal width on
    // the next line.
    EXPECT_TRUE(cat::scaleToWidth(small, 160) == small);  // the same object
    EXPECT_TRUE(cat::scaleToWidth(small, 100) == small);
    EXPECT_TRUE(cat::scaleToHeight(small, 80) == small);

    // Height 200 to 100 halves both sides, giving 200 by 100.
    const Image h100 = cat::scaleToHeight(solid(Color::redColor(), 400, 200), 100);
    EXPECT_EQ(h100.size(), (Size{200, 100}));

    // scaleToSize does not keep the ratio: 100 by 80 becomes 30 by 300, and the far corner pixel
    // is still red.
    const Image stretched = cat::scaleToSize(small, {30, 300});
    EXPECT_EQ(stretched.size(), (Size{30, 300}));
    EXPECT_EQ(stretched.pixel(29, 299), kOpaqueRed);
}

struct FitCase {
    Size image;
    Size target;
    Rect placed;
};

TEST(ImageHelper, AspectFitPlacement) {
    // Each case is image size, target size and expected rectangle. The smaller of target over
    // image on each axis sets the size, so 200 by 100 into 100 by 100 uses 0.5, giving 100 by 50
    // centred at y (100 - 50) / 2 = 25.
    const FitCase cases[] = {
        {{200, 100}, {100, 100}, {0, 25, 100, 50}},  // wide: centred vertically
        {{100, 200}, {100, 100}, {25, 0, 50, 100}},  // tall: centred horizontally
        {{100, 100}, {100, 100}, {0, 0, 100, 100}},  // same size: unchanged
        {{50, 50}, {100, 100}, {0, 0, 100, 100}},    // equal factors: at the origin, enlarged
        {{300, 100}, {150, 100}, {0, 25, 150, 50}},
    };
    for (const auto& c : cases) {
        // Labels a failure with the image size so the failing case can be told apart.
        SCOPED_TRACE(testing::Message() << c.image.width << "x" << c.image.height);
        EXPECT_EQ(cat::aspectFitPlacement(c.image, c.target), c.placed);
    }
}

TEST(ImageHelper, ScalingToSizeDrawsAspectFitOnATransparentCanvas) {
    // A 200 by 100 source fitted into 100 by 100 becomes a 100 by 50 picture at y 25, so rows 25
    // to 74 are red and the rest transparent.
    const Image out = cat::imageByScalingToSize(solid(Color::redColor(), 200, 100), {100, 100});
    ASSERT_EQ(out.size(), (Size{100, 100}));
    EXPECT_EQ(out.scale(), 1.0);
    // Transparent above and below the 100 x 50 picture at (0, 25), red inside.
    EXPECT_EQ(out.pixel(50, 10) >> 24, 0u);
    // Rows 24 and 75 are the first rows outside the picture on each side, so the picture's edges
    // are checked exactly.
    EXPECT_EQ(out.pixel(50, 24) >> 24, 0u);
    EXPECT_EQ(out.pixel(0, 25), kOpaqueRed);
    EXPECT_EQ(out.pixel(50, 50), kOpaqueRed);
    EXPECT_EQ(out.pixel(99, 74), kOpaqueRed);
    EXPECT_EQ(out.pixel(50, 75) >> 24, 0u);
    EXPECT_EQ(out.pixel(50, 90) >> 24, 0u);

    // With equal sizes the picture covers the whole canvas, so both corners are opaque blue.
    const Image same = cat::imageByScalingToSize(solid(Color::blueColor(), 100, 100), {100, 100});
    EXPECT_EQ(same.pixel(0, 0), kOpaqueBlue);
    EXPECT_EQ(same.pixel(99, 99), kOpaqueBlue);
}

TEST(ImageHelper, WaterMarkSitsInTheBottomRightCorner) {
    // 81 x 61 pixels at scale 2: 40.5 x 30.5 points, truncated to 40 x 30.
    Canvas canvas({40.5, 30.5}, 2.0);
    canvas.fillRect({0, 0, 40.5, 30.5}, Color::redColor());
    const Image photo = canvas.makeImage();
    ASSERT_EQ(photo.pixelWidth(), 81);
    const Image mark = solid(Color::blueColor(), 10, 6);
    const Image out = cat::imageWithWaterMask(photo, mark);
    // The result is the truncated point size at scale 1, so the 10 by 6 mark has its top-left at
    // (40 - 10, 30 - 6) = (30, 24).
    ASSERT_EQ(out.size(), (Size{40, 30}));
    EXPECT_EQ(out.scale(), 1.0);
    EXPECT_EQ(out.pixel(39, 29), kOpaqueBlue);  // bottom-right pixel
    EXPECT_EQ(out.pixel(30, 24), kOpaqueBlue);  // the mark's top-left pixel
    EXPECT_EQ(out.pixel(29, 29), kOpaqueRed);   // just left of it
    EXPECT_EQ(out.pixel(39, 23), kOpaqueRed);   // just above it
    EXPECT_EQ(out.pixel(0, 0), kOpaqueRed);     // not the top-right or top-left
    EXPECT_EQ(out.pixel(39, 0), kOpaqueRed);
    // No mark leaves the picture as it was; no picture gives nothing.
    EXPECT_EQ(cat::imageWithWaterMask(photo, Image()).pixel(39, 29), kOpaqueRed);
    EXPECT_TRUE(cat::imageWithWaterMask(Image(), mark).isNull());
}

TEST(CommonHelperViews, NewBadgeAndTextMeasure) {
    auto host = View::create({0, 0, 320, 100});
    // The badge is added to the host at the given origin with a fixed 8 by 8 size.
    auto badge = cat::CommonHelperViews::addNewImageView(*host, {100, 5});
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->superview(), host);
    EXPECT_EQ(badge->frame(), (Rect{100, 5, 8, 8}));
    EXPECT_FALSE(badge->image().isNull()) << "new.png missing from the bundle";

    const Font font = Font::systemFont(14);
    // getFontSize takes a font, the text, a maximum width and a maximum height, and returns the
    // size the text needs. Two characters at width 200 are expected to fit on one line.
    const Size one = cat::CommonHelperViews::getFontSize(font, "通知", 200, 1000);
    EXPECT_GT(one.width, 0);
    EXPECT_LE(one.width, 200);
    const Size wrapped = cat::CommonHelperViews::getFontSize(
        font, "学校通知：明天上午九点在操场举行升旗仪式，请各位家长提醒孩子穿校服准时到校。", 100, 1000);
    EXPECT_LE(wrapped.width, 100);
    // The long text must wrap at width 100, so its height must be more than two single-line
    // heights.
    EXPECT_GT(wrapped.height, 2 * one.height);
    // Lines past the height are dropped.
    const Size cut = cat::CommonHelperViews::getFontSize(
        font, "学校通知：明天上午九点在操场举行升旗仪式，请各位家长提醒孩子穿校服准时到校。", 100, one.height * 1.5);
    EXPECT_LE(cut.height, one.height * 1.5);
}

}  // namespace
