/*
 * Renders view trees and canvases to pixels and checks them by colour or by exact pixel count.
 * PNGs are read back through libpng. The tests cover point-to-pixel scale, clipping, alpha,
 * transforms, borders, text ink, nine-slice images, smoothing and the launch picture. A Renderer
 * reused frame after frame, with its kept surface, layers, text layouts and image views' kept
 * pictures, is compared pixel for pixel against fresh renders and against pictures drawn anew.
 * Animations run against a manual clock installed per test, and pending main-queue work is drained
 * at teardown.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LaunchScreen.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A PNG read back by libpng itself, as RGBA bytes.
struct RenderedPicture {
    // Pixels stored row by row, four bytes each, in RGBA order.
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    Color at(int x, int y) const {
        const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        // Alpha arrives as a byte and is turned into a fraction of 1.
        return Color::rgb255(p[0], p[1], p[2], p[3] / 255.0);
    }
};

// Uses libpng's simplified API. A header that will not parse gives a 0x0 picture, and a failed
// decode returns an empty one rather than partly filled bytes.
RenderedPicture readPNG(const std::vector<std::uint8_t>& bytes) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    RenderedPicture pic;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return pic;
    // The format is set after the header is read so that PNG_IMAGE_SIZE counts four bytes per
    // pixel; a row stride of 0 means rows packed with no gap.
    img.format = PNG_FORMAT_RGBA;
    pic.rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pic.rgba.data(), 0, nullptr)) return {};
    pic.width = int(img.width);
    pic.height = int(img.height);
    return pic;
}

// Passes a tolerance of 3/255 to nearlyEquals and prints both colours when they differ.
#define EXPECT_COLOR(got, want) EXPECT_TRUE((got).nearlyEquals(want, 3.0 / 255)) << (got) << " vs " << (want)

TEST(Renderer, WindowPictureIsTwiceThePointSize) {
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::white());
    auto bar = View::create({0, 0, 320, 64});
    bar->setBackgroundColor(Color::fromRGB(0x02bd00));
    window->addSubview(bar);
    RenderedPicture pic = readPNG(renderPNG(*window));
    // renderPNG draws at two pixels per point: 320x568 points become 640x1136 pixels.
    ASSERT_EQ(pic.width, 640);
    ASSERT_EQ(pic.height, 1136);
    // Pixel row 60 is point 30, inside the 64-point bar; pixel row 200 is point 100, below it.
    EXPECT_COLOR(pic.at(320, 60), Color::fromRGB(0x02bd00));
    EXPECT_COLOR(pic.at(320, 200), Color::white());
}

TEST(Renderer, DrawsBackgroundsClipsCornersAlphaTransformsAndBorders) {
    auto root = View::create({0, 0, 100, 60});
    root->setBackgroundColor(Color::redColor());
    auto blue = View::create({10, 10, 20, 20});
    blue->setBackgroundColor(Color::blueColor());
    auto round = View::create({40, 10, 30, 30});
    round->setCornerRadius(10);
    round->setClipsToBounds(true);
    auto green = View::create({0, 0, 30, 30});
    green->setBackgroundColor(Color::greenColor());
    round->addSubview(green);
    auto veil = View::create({80, 0, 20, 20});
    veil->setBackgroundColor(Color::white());
    veil->setAlpha(0.5);
    auto turned = View::create({0, 40, 20, 10});  // turned a quarter: stands 10 wide, 20 high
    turned->setBackgroundColor(Color::black());
    turned->setTransform(AffineTransform::makeRotation(M_PI / 2));
    auto framed = View::create({80, 40, 20, 20});
    framed->setBorderWidth(2);
    framed->setBorderColor(Color::black());
    for (ViewRef v : std::vector<ViewRef>{blue, round, veil, turned, framed}) root->addSubview(v);

    RenderedPicture pic = readPNG(renderPNG(*root));
    // A 100x60 root at scale 2; each pixel coordinate below is twice the point it checks.
    ASSERT_EQ(pic.width, 200);
    ASSERT_EQ(pic.height, 120);
    EXPECT_COLOR(pic.at(40, 40), Color::blueColor());
    EXPECT_COLOR(pic.at(110, 50), Color::greenColor());
    // Pixel (81, 21) is point (40.5, 10.5), in the round view's top-left corner but outside its
    // 10-point arc, so the red parent shows there.
    EXPECT_COLOR(pic.at(81, 21), Color::redColor());  // the clipped corner shows the parent
    // White at half alpha over red gives (1, 0.5, 0.5).
    EXPECT_COLOR(pic.at(190, 10), Color(1, 0.5, 0.5));
    // The turned view is centred at (10, 45); a quarter turn makes it span x 5 to 15 and y 35 to
    // 55. Pixel (20, 72) is point (10, 36), above the old top edge at 40.
    EXPECT_COLOR(pic.at(20, 72), Color::black());    // turned view's centre column, above its old top
    EXPECT_COLOR(pic.at(2, 90), Color::redColor());  // its old left end is empty now
    // Pixel 161 is point 80.5, within the 2-point border starting at 80; pixel 180 is point 90, in
    // the middle, where the parent's red shows.
    EXPECT_COLOR(pic.at(161, 100), Color::black());
    EXPECT_COLOR(pic.at(180, 100), Color::redColor());  // no fill inside the border
}

TEST(Renderer, ChineseTextLeavesInkInTheLabel) {
    auto root = View::create({0, 0, 120, 40});
    root->setBackgroundColor(Color::white());
    auto label = Label::create({0, 0, 120, 40});
    label->setFont(Font::systemFont(20));
    root->addSubview(label);
    // Counts pixels whose red is below one half: on white, only glyph ink can pass that test.
    auto inked = [&] {
        RenderedPicture pic = readPNG(renderPNG(*root));
        int dark = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) dark += pic.at(x, y).red < 0.5;
        return dark;
    };
    EXPECT_EQ(inked(), 0);
    label->setText("家校通知");
    int four = inked();
    label->setText("家校");
    int two = inked();
    EXPECT_GT(two, 100);
    // Four characters must leave clearly more ink than two, more than 1.5 times as much, so the
    // text drawn is the text set.
    EXPECT_GT(four, two * 3 / 2);
}

// A 12-point name in a label 12 high with a view right under it, as a chat
// room lays out a sender's name above the bubble: the characters show whole
// (descenders included), as much ink as a label that holds the whole line box.
TEST(Renderer, ALabelAsHighAsItsFontShowsItsCharactersWhole) {
    // Sums 1 - red over the picture, so partly covered edge pixels count too. The white bubble
    // starts right at the label's bottom and is drawn after it, so any glyph part that spills
    // below the label would be painted over.
    auto ink = [](const std::string& text, double height) {
        auto root = View::create({0, 0, 100, 40});
        root->setBackgroundColor(Color::white());
        auto label = Label::create({0, 2, 100, height});
        label->setFont(Font::systemFont(12));
        label->setText(text);
        auto bubble = View::create({0, 2 + height, 100, 40});
        bubble->setBackgroundColor(Color::white());
        root->addSubview(label);
        root->addSubview(bubble);
        RenderedPicture pic = readPNG(renderPNG(*root));
        double dark = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) dark += 1 - pic.at(x, y).red;
        return dark;
    };
    for (const char* name : {"王老师", "parent2", "Peggy Yang"}) {
        const double whole = ink(name, 24);
        EXPECT_GT(whole, 50) << name;
        // The label that is only as high as its font must show within 0.5% of the ink of the
        // 24-high one.
        EXPECT_NEAR(ink(name, 12), whole, whole * 0.005) << name;
    }
}

TEST(Canvas, NineSliceDrawingKeepsCornersUnscaled) {
    // 30 x 30: 10-point red corners, green edges, blue middle.
    std::vector<std::uint32_t> px(30 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // ex is true in the ten columns at each side and ey in the ten rows at top and bottom:
            // both give a corner, one gives an edge, neither gives the middle.
            bool ex = x < 10 || x >= 20, ey = y < 10 || y >= 20;
            px[std::size_t(y) * 30 + x] = ex && ey ? 0xffff0000u : (ex || ey) ? 0xff00ff00u : 0xff0000ffu;
        }
    media::Image tile = media::Image::fromPixels(30, 30, px.data(), 30 * 4).resizable(EdgeInsets::all(10));
    // A 100x60 canvas at one pixel per point, so pixel and point coordinates agree.
    Canvas canvas({100, 60}, 1);
    canvas.drawImage(tile, {0, 0, 100, 60});
    media::Image out = canvas.makeImage();
    ASSERT_EQ(out.pixelWidth(), 100);
    EXPECT_EQ(out.pixel(5, 5), 0xffff0000u);
    // (94, 54) lies in the bottom-right corner, which spans x 90 to 100 and y 50 to 60 after
    // slicing.
    EXPECT_EQ(out.pixel(94, 54), 0xffff0000u);
    EXPECT_EQ(out.pixel(15, 5), 0xff00ff00u);  // just past the corner: edge, not a stretched corner
    EXPECT_EQ(out.pixel(50, 3), 0xff00ff00u);
    EXPECT_EQ(out.pixel(3, 30), 0xff00ff00u);
    EXPECT_EQ(out.pixel(50, 30), 0xff0000ffu);

    // A plain image through an image view under aspect fit keeps its proportions.
    auto view = ImageView::create({0, 0, 40, 20});
    view->setImage(media::Image::fromPixels(30, 30, px.data(), 30 * 4));
    view->setContentMode(ContentMode::ScaleAspectFit);
    RenderOptions one;
    one.scale = 1;
    media::Image shot = renderView(*view, one);
    EXPECT_EQ(shot.pixel(5, 10), 0xffffffffu);  // left of the centred square
    EXPECT_EQ(shot.pixel(11, 1), 0xffff0000u);
}

// ---- Pictures drawn at another size -------------------------------------------------

// A 16 x 16 pixel picture, black on the left half and white on the right: one hard edge.
media::Image hardEdge(double scale) {
    // The scale argument makes the same 16 pixels either 16 or 8 points wide.
    std::vector<std::uint32_t> px(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px[std::size_t(y) * 16 + x] = x < 8 ? 0xff000000u : 0xffffffffu;
    return media::Image::fromPixels(16, 16, px.data(), 16 * 4, scale);
}

// Pixels of the row that are neither black nor white: what smoothing leaves at an edge.
int blended(const media::Image& image, int row) {
    int n = 0;
    for (int x = 0; x < image.pixelWidth(); ++x) {
        const int red = int((image.pixel(x, row) >> 16) & 0xFF);
        n += red > 12 && red < 243;
    }
    return n;
}

TEST(Canvas, PicturesDrawnAtAnotherSizeAreSmoothedExactCopiesStaySharp) {
    struct Case {
        const char* what;
        std::function<media::Image()> draw;
        bool smoothed;
    };
    const Case cases[] = {
        {"enlarged on a canvas",
         [] {
             // 16 pixels drawn over 64 points at scale 2 is 128 pixels, an 8-fold enlargement.
             Canvas c({64, 64}, 2);
             c.drawImage(hardEdge(1), {0, 0, 64, 64});
             return c.makeImage();
         },
         true},
        {"enlarged in an image view (an avatar)",
         [] {
             auto v = ImageView::create({0, 0, 60, 60});
             v->setImage(hardEdge(1));
             v->setContentMode(ContentMode::ScaleAspectFill);
             return renderView(*v);
         },
         true},
        {"enlarged as a template",
         [] {
             Canvas c({64, 64}, 2);
             c.fillRect({0, 0, 64, 64}, Color::white());
             // Black where the picture is opaque: the black half and the white half alike.
             std::vector<std::uint32_t> px(16 * 16);
             for (int y = 0; y < 16; ++y)
                 for (int x = 0; x < 16; ++x) px[std::size_t(y) * 16 + x] = x < 8 ? 0xff000000u : 0;
             c.drawImageTinted(media::Image::fromPixels(16, 16, px.data(), 64), {0, 0, 64, 64}, Color::black());
             return c.makeImage();
         },
         true},
        {"an @2x picture at its own size",
         [] {
             // 16 pixels at scale 2 are 8 points; drawn on an 8-point canvas at scale 2, each
             // pixel lands on exactly one pixel, so no pixel may be blended.
             Canvas c({8, 8}, 2);
             c.drawImage(hardEdge(2), {0, 0, 8, 8});
             return c.makeImage();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const media::Image out = c.draw();
        ASSERT_FALSE(out.isNull());
        // The middle row crosses the edge in every case.
        const int row = out.pixelHeight() / 2;
        if (c.smoothed)
            EXPECT_GE(blended(out, row), 2) << "a soft edge, not a step";
        else
            EXPECT_EQ(blended(out, row), 0) << "pixel for pixel";
    }
}

TEST(LaunchScreen, TheBundlesLaunchPictureFillsTheScreen) {
    const media::Image own = media::Image::named(kLaunchImageName);
    ASSERT_FALSE(own.isNull()) << "the bundle's launch picture";
    // Compares the low three bytes, each within 2; the top byte is not compared.
    auto sameAt = [](const media::Image& a, int ax, int ay, const media::Image& b, int bx, int by) {
        const std::uint32_t p = a.pixel(ax, ay), q = b.pixel(bx, by);
        for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 2) return false;
        return true;
    };
    // The phone's own screen: the picture pixel for pixel.
    const media::Image screen = launchScreenImage({320, 568}, 2);
    ASSERT_EQ(screen.pixelWidth(), 640);
    ASSERT_EQ(screen.pixelHeight(), 1136);
    for (const auto& [x, y] : {std::pair{320, 480}, {100, 100}, {600, 1100}})
        EXPECT_TRUE(sameAt(screen, x, y, own, x, y)) << x << "," << y;
    // A shorter screen: filled, cut evenly at the long side, the middle kept.
    const media::Image shorter = launchScreenImage({320, 480}, 2);
    ASSERT_EQ(shorter.pixelHeight(), 960);
    EXPECT_TRUE(sameAt(shorter, 320, 480, own, 320, 568));
    EXPECT_EQ(shorter.pixel(0, 0) >> 24, 0xFFu) << "opaque";
}

// ---- Frames drawn into kept memory -----------------------------------------------------

// Pixels that differ between two pictures of one size (all of them when sizes differ).
long differingPixels(const media::Image& a, const media::Image& b) {
    // When sizes differ, this returns one more than the larger pixel count, which can never be 0
    // and so fails any expectation of no difference.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return long(std::max(a.pixelWidth() * a.pixelHeight(), b.pixelWidth() * b.pixelHeight()) + 1);
    long n = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The way frames were drawn before layers had kept memory: a bitmap canvas, where
// cairo makes every transparency layer itself, copied into the image.
media::Image drawnOnBitmap(View& view, const RenderOptions& o) {
    // The same steps as a render without a kept target: lay out, fill the background when one is
    // set, and shift by the bounds' origin so a scrolled view draws from its visible part.
    view.layoutIfNeeded();
    Rect b = view.bounds();
    Canvas canvas(b.size, o.scale);
    if (o.background) canvas.fillRect({0, 0, b.size.width, b.size.height}, *o.background);
    canvas.translate(-b.origin.x, -b.origin.y);
    drawViewContents(canvas, view, o);
    return canvas.makeImage();
}

// Builds a coloured view; an alpha below 1 makes the renderer need a layer for it.
ViewRef box(Rect r, Color c, double alpha = 1) {
    auto v = View::create(r);
    v->setBackgroundColor(c);
    v->setAlpha(alpha);
    return v;
}

// Only the radius varies between callers; colour, opacity and offset are fixed.
void addShadow(View& v, double radius) {
    v.setShadowColor(Color::black());
    v.setShadowOpacity(0.6);
    v.setShadowRadius(radius);
    v.setShadowOffset({2, 3});
}

struct Scene {
    const char* name;
    // Builds the tree; `step` changes what frame after frame shows.
    std::function<ViewRef(int step)> build;
    // When true, the test drops the render options' background, so the target must be cleared
    // between frames.
    bool clearBackground = false;
};

// Each scene's build changes something with step, so consecutive frames from one renderer differ
// and reusing the kept target has something to get wrong.
std::vector<Scene> layerScenes() {
    return {
        {"nested layers, one past the edge",
         [](int step) {
             auto root = box({0, 0, 90, 70}, Color::white());
             // The translucent outer box moves one point to the right per step; its inner box ends
             // at 65, at the outer's right edge, and the green box runs past the root's edge.
             auto outer = box({5.0 + step, 5, 60, 50}, Color::redColor(), 0.5);
             auto inner = box({15, 15, 50, 45}, Color::blueColor(), 0.7);
             auto label = Label::create({2, 2, 45, 16});
             label->setText(step % 2 ? "家校" : "通知");
             label->setFont(Font::systemFont(11));
             inner->addSubview(label);
             outer->addSubview(inner);
             root->addSubview(outer);
             root->addSubview(box({70, 50, 40, 40}, Color::greenColor(), 0.3));
             return root;
         }},
        {"layer in a whole-pixel clip",
         [](int step) {
             auto root = box({0, 0, 90, 70}, Color::fromWhite(0.9));
             auto clip = box({10, 10, 50, 40}, Color::yellow());
             clip->setClipsToBounds(true);
             // A fractional y that moves each step, inside a clip on whole points.
             clip->addSubview(box({-5, 15.25 + step, 35.3, 45}, Color::blueColor(), 0.6));
             root->addSubview(clip);
             return root;
         }},
        {"layers in fractional and rounded clips",
         [](int step) {
             auto root = box({0, 0, 90, 70}, Color::fromWhite(0.9));
             auto frac = box({5.3, 5.7, 40.2, 30.1}, Color::yellow());
             frac->setClipsToBounds(true);
             frac->addSubview(box({-5, 10, 30, 40}, Color::blueColor(), 0.6));
             auto round = box({45, 30, 40, 35}, Color::orange());
             round->setClipsToBounds(true);
             // The corner radius grows each step, so the rounded clip changes from frame to frame.
             round->setCornerRadius(10 + step);
             round->addSubview(box({-5, -5, 30, 30}, Color::blueColor(), 0.6));
             root->addSubview(frac);
             root->addSubview(round);
             return root;
         }},
        {"shadows in and out of layers, turned and scaled",
         [](int step) {
             auto root = box({0, 0, 100, 90}, Color::white());
             auto turned = box({20, 15, 40, 30}, Color::blueColor(), 0.75);
             turned->setTransform(AffineTransform::makeRotation(0.3 + step * 0.1));
             turned->setCornerRadius(6);
             addShadow(*turned, 4);
             auto veil = View::create({5, 45, 90, 40});
             veil->setAlpha(0.5);
             auto lifted = box({10, 5, 30, 20}, Color::white());
             // The lifted view's shadow lies inside a half-transparent parent that is drawn as a
             // layer, and its radius grows each step.
             addShadow(*lifted, 6 + step);
             veil->addSubview(lifted);
             auto shrunk = box({50, 5, 40, 30}, Color::greenColor(), 0.5);
             shrunk->setTransform(AffineTransform::makeScale(0.55, 0.7));
             shrunk->setBorderWidth(2);
             shrunk->setBorderColor(Color::black());
             veil->addSubview(shrunk);
             root->addSubview(turned);
             root->addSubview(veil);
             return root;
         }},
        {"no background: the last frame must not show through",
         [](int step) {
             auto root = View::create({0, 0, 60, 40});
             // The box jumps 10 points per step; with no background fill, any pixel left over from
             // the last frame would show.
             root->addSubview(box({5.0 + 10 * step, 5, 30, 20}, Color::blueColor(), 0.5));
             return root;
         },
         true},
    };
}

class KeptFrames : public testing::TestWithParam<double> {};

// Frame after frame from one renderer, each checked against a new renderer's picture
// and against cairo's own layers: the kept target and layers leave nothing behind and
// draw every pixel as before.
TEST_P(KeptFrames, MatchNewPicturesAndCairosOwnLayers) {
    // Parameterised by scale: 1, 2 and 3 pixels per point.
    RenderOptions o;
    o.scale = GetParam();
    for (const Scene& scene : layerScenes()) {
        SCOPED_TRACE(scene.name);
        RenderOptions so = o;
        if (scene.clearBackground) so.background.reset();
        // One renderer per scene, reused for all three steps, so steps 1 and 2 draw into memory
        // kept from the step before.
        Renderer renderer;
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            ViewRef view = scene.build(step);
            media::Image kept = renderer.render(*view, so);
            EXPECT_EQ(differingPixels(kept, renderView(*view, so)), 0);
            EXPECT_EQ(differingPixels(kept, drawnOnBitmap(*view, so)), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, KeptFrames, testing::Values(1.0, 2.0, 3.0));

TEST(Renderer, KeepsItsTargetOnlyWhileNoImageHoldsIt) {
    auto root = box({0, 0, 40, 30}, Color::redColor());
    Renderer renderer;
    // The first image is a temporary, gone at the end of this statement; only the surface pointer
    // is kept, for comparison.
    void* target = renderer.render(*root).cairoSurface();
    // Let go: the next frame is drawn into the same memory.
    media::Image second = renderer.render(*root);
    EXPECT_EQ(second.cairoSurface(), target);
    // Held: the held picture stays as it was, the next frame goes elsewhere.
    root->setBackgroundColor(Color::blueColor());
    media::Image third = renderer.render(*root);
    // second is still held, so the renderer cannot draw over it and must take new memory.
    EXPECT_NE(third.cairoSurface(), second.cairoSurface());
    EXPECT_EQ(second.pixel(10, 10), 0xffff0000u);
    EXPECT_EQ(third.pixel(10, 10), 0xff0000ffu);
    // Another size: another target, of that size.
    root->setFrame({0, 0, 20, 10});
    media::Image small = renderer.render(*root);
    // render's default here is two pixels per point: 20x10 points give 40x20 pixels.
    EXPECT_EQ(small.pixelWidth(), 40);
    EXPECT_EQ(small.pixelHeight(), 20);
}

// Laid-out text is kept from frame to frame: each change that moves the text must
// still show in the next frame.
TEST(Renderer, KeptTextLayoutsFollowEveryChange) {
    auto root = box({0, 0, 120, 50}, Color::white());
    auto label = Label::create({0, 0, 120, 50});
    label->setText("家校通知 today");
    label->setFont(Font::systemFont(14));
    // 0 lines places no limit on the line count, so later width and line changes alter how the
    // text wraps.
    label->setNumberOfLines(0);
    root->addSubview(label);
    Renderer renderer;
    media::Image last = renderer.render(*root);
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"text", [&] { label->setText("家校通知 tomorrow"); }},
        {"font", [&] { label->setFont(Font::boldSystemFont(14)); }},
        {"colour", [&] { label->setTextColor(Color::redColor()); }},
        {"alignment", [&] { label->setTextAlignment(TextAlignment::Right); }},
        {"width",
         [&] {
             // Halving the width makes the text wrap differently, which a stale layout would not
             // show.
             label->setFrame({0, 0, 60, 50});
         }},
        {"lines", [&] { label->setNumberOfLines(1); }},
        {"line break mode", [&] { label->setLineBreakMode(LineBreakMode::TruncateHead); }},
        {"attributed text",
         [&] {
             AttributedString a("家校", TextAttributes::withFont(Font::systemFont(14), Color::blueColor()));
             a.append("通知", TextAttributes::withFont(Font::systemFont(20)));
             label->setAttributedText(a);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        media::Image next = renderer.render(*root);
        // Every change must alter some pixel, and last moves on so each change is compared with
        // the frame just before it.
        EXPECT_GT(differingPixels(last, next), 0);
        last = next;
    }
}

// ---- Pictures kept as drawn ---------------------------------------------------------------

// w x h pixels where neighbours differ (translucent ones premultiplied): any change in
// how the picture is filtered or placed shows.
media::Image noise(int w, int h, std::uint32_t seed, bool translucent = false) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    std::uint32_t v = seed;
    for (auto& p : px) {
        // A linear congruential step per pixel, so neighbours differ and any shift or blur in
        // drawing changes pixels.
        v = v * 1664525u + 1013904223u;
        // v >> 26 runs 0 to 63, giving alpha from 64 to 64 + 189 = 253, so every pixel is partly
        // transparent and none is fully clear.
        const std::uint32_t a = translucent ? 64 + (v >> 26) * 3 : 255;
        // Colour bytes are multiplied by alpha over 255, so each pixel is stored premultiplied.
        auto c = [&](int shift) { return ((v >> shift) & 0xFF) * a / 255; };
        p = (a << 24) | (c(8) << 16) | (c(16) << 8) | c(0);
    }
    return media::Image::fromPixels(w, h, px.data(), w * 4);
}

// Draws its picture the way image views drew before they kept it: filtered at every draw.
class PictureDrawnAnew : public View {
public:
    PictureDrawnAnew(Rect frame, media::Image image, ContentMode mode) : View(frame), image_(std::move(image)) {
        setContentMode(mode);
    }
    // Returning true makes drawRect run every time the view is drawn, so the picture is filtered
    // anew each frame.
    bool drawsContent() const override { return true; }
    void drawRect(Canvas& canvas, const Rect&) override { canvas.drawImage(image_, bounds(), contentMode()); }

private:
    media::Image image_;
};

using MakePicture = std::function<ViewRef(Rect, media::Image, ContentMode)>;

ViewRef keptPicture(Rect frame, media::Image image, ContentMode mode) {
    auto v = ImageView::create(frame);
    v->setImage(std::move(image));
    v->setContentMode(mode);
    return v;
}

ViewRef pictureDrawnAnew(Rect frame, media::Image image, ContentMode mode) {
    return std::make_shared<PictureDrawnAnew>(frame, std::move(image), mode);
}

struct PictureScene {
    const char* name;
    // Given a maker, build makes the same tree with either kind of picture view, so the kept and
    // drawn-anew versions differ only in that view.
    std::function<ViewRef(const MakePicture&)> build;
};

std::vector<PictureScene> pictureScenes() {
    // photo is opaque at 4:3, avatar is small enough that any enlargement shows, and glass is
    // translucent.
    const media::Image photo = noise(160, 120, 1), avatar = noise(12, 12, 2), glass = noise(50, 40, 3, true);
    return {
        {"shrunk at whole points",
         [=](const MakePicture& make) {
             auto root = box({0, 0, 120, 90}, Color::white());
             // 90 by 67.5 keeps the photo's 4:3 ratio while shrinking it.
             root->addSubview(make({10, 6, 90, 67.5}, photo, ContentMode::ScaleToFill));
             return root;
         }},
        {"enlarged, at quarter points and under a rounded clip",
         [=](const MakePicture& make) {
             auto root = box({0, 0, 90, 60}, Color::white());
             root->addSubview(make({3.25, 4.5, 30, 30}, avatar, ContentMode::ScaleToFill));
             auto round = box({40, 5, 40, 40}, Color::yellow());
             round->setCornerRadius(12);
             round->setClipsToBounds(true);
             round->addSubview(make({0, 0, 40, 40}, avatar, ContentMode::ScaleAspectFill));
             root->addSubview(round);
             return root;
         }},
        {"half outside a clipping parent and the picture's edge",
         [=](const MakePicture& make) {
             auto root = box({0, 0, 100, 80}, Color::white());
             auto clip = box({10, 10, 60, 50}, Color::fromWhite(0.8));
             clip->setClipsToBounds(true);
             // Starts 20 points left of the clip, so the clip cuts off part of the picture; the
             // second picture starts 10 points above the root.
             clip->addSubview(make({-20, 25, 70, 45}, photo, ContentMode::ScaleToFill));
             root->addSubview(clip);
             root->addSubview(make({70, -10, 50, 40}, photo, ContentMode::ScaleAspectFill));
             return root;
         }},
        {"translucent, in layers, turned and scaled",
         [=](const MakePicture& make) {
             auto root = box({0, 0, 110, 90}, Color::white());
             auto veil = box({5, 5, 60, 50}, Color::blueColor(), 0.6);
             // Sits inside a view at alpha 0.6, so the picture is drawn into a layer.
             veil->addSubview(make({4, 3, 41, 33}, glass, ContentMode::ScaleToFill));
             root->addSubview(veil);
             auto shrunk = make({60, 40, 45, 36}, photo, ContentMode::ScaleAspectFit);
             shrunk->setTransform(AffineTransform::makeScale(0.75, 0.5));
             root->addSubview(shrunk);
             auto turned = make({10, 60, 40, 25}, photo, ContentMode::ScaleToFill);
             turned->setTransform(AffineTransform::makeRotation(0.2));
             root->addSubview(turned);
             return root;
         }},
        {"in a translucent view inside a clipping parent",
         [=](const MakePicture& make) {
             auto root = box({0, 0, 100, 80}, Color::white());
             auto clip = box({12, 9, 70, 55}, Color::fromWhite(0.8));
             clip->setClipsToBounds(true);
             // A layer of its own, at the clip's place on the target.
             auto veil = box({-6, 7, 60, 50}, Color::blueColor(), 0.7);
             veil->addSubview(make({5, -4, 50, 40}, photo, ContentMode::ScaleToFill));
             clip->addSubview(veil);
             root->addSubview(clip);
             return root;
         }},
        {"a picture stored turned",
         [=](const MakePicture& make) {
             auto root = box({0, 0, 80, 100}, Color::white());
             root->addSubview(
                 make({5, 5, 60, 80}, photo.withOrientation(media::ImageOrientation::Right), ContentMode::ScaleToFill));
             return root;
         }},
    };
}

class KeptPictures : public testing::TestWithParam<double> {};

// Image views keep their pictures as drawn: frame after frame (the first drawn as
// before, the second keeping what it draws, the third drawn from what was kept) they
// match pictures filtered anew, pixel for pixel.
TEST_P(KeptPictures, MatchPicturesFilteredAtEveryFrame) {
    RenderOptions o;
    o.scale = GetParam();
    for (const PictureScene& scene : pictureScenes()) {
        SCOPED_TRACE(scene.name);
        // Built once: the kept tree is drawn three times by one renderer, while the drawn-anew
        // tree is rendered once as the reference.
        ViewRef kept = scene.build(keptPicture);
        const media::Image anew = renderView(*scene.build(pictureDrawnAnew), o);
        Renderer renderer;
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(differingPixels(renderer.render(*kept, o), anew), 0);
        }
    }
}

// Whatever changes the picture or where it lands shows in the next frame: a kept
// picture is never shown stale.
TEST_P(KeptPictures, FollowEveryChange) {
    RenderOptions o;
    o.scale = GetParam();
    // Mirrors the kept picture's settings, so after each change build can make a drawn-anew tree
    // in the same state.
    struct State {
        media::Image image = noise(150, 110, 4);
        Rect frame{8, 6, 80, 60};
        ContentMode mode = ContentMode::ScaleToFill;
        AffineTransform transform;
        Point scroll;
        Size holder{100, 80};
    } state;
    auto build = [&](const MakePicture& make) {
        auto root = box({0, 0, 110, 90}, Color::white());
        auto holder = box({{5, 5}, state.holder}, Color::fromWhite(0.9));
        holder->setClipsToBounds(true);
        holder->setBounds({state.scroll, state.holder});
        auto picture = make(state.frame, state.image, state.mode);
        picture->setTransform(state.transform);
        holder->addSubview(picture);
        root->addSubview(holder);
        // Returns the picture as well as the root, so the changes can act on it directly.
        return std::pair{root, picture};
    };
    auto [root, view] = build(keptPicture);
    // The view came from keptPicture, which makes an ImageView, so the static cast is valid.
    auto* picture = static_cast<ImageView*>(view.get());
    // The holder is the root's only subview.
    View& holder = *root->subviews().front();
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const media::Image other = noise(150, 110, 5);
    const std::vector<Change> changes = {
        {"another picture",
         [&] {
             state.image = other;
             picture->setImage(other);
         }},
        {"the same pixels turned",
         [&] {
             state.image = other.withOrientation(media::ImageOrientation::Down);
             picture->setImage(state.image);
         }},
        {"larger",
         [&] {
             state.frame.size = {90, 70};
             picture->setFrame(state.frame);
         }},
        {"moved by whole points",
         [&] {
             state.frame.origin = {4, 2};
             picture->setFrame(state.frame);
         }},
        {"scrolled under its parent",
         [&] {
             state.scroll = {0, 7};
             holder.setBounds({state.scroll, state.holder});
         }},
        {"another content mode",
         [&] {
             state.mode = ContentMode::ScaleAspectFit;
             picture->setContentMode(state.mode);
         }},
        {"transformed",
         [&] {
             state.transform = AffineTransform::makeScale(0.8, 0.8);
             picture->setTransform(state.transform);
         }},
        {"highlighted with its own picture",
         [&] {
             state.image = noise(150, 110, 6);
             // The highlighted picture replaces the plain one only once highlighted is set;
             // State.image follows it so the reference shows the same pixels.
             picture->setHighlightedImage(state.image);
             picture->setHighlighted(true);
         }},
        // From here the picture covers its parent whole: each change below moves
        // one thing only, its rectangle, its transform or its parent's clip.
        {"untransformed, larger than its parent",
         [&] {
             state.transform = AffineTransform();
             picture->setTransform(state.transform);
             state.frame = {-10, -10, 130, 110};
             picture->setFrame(state.frame);
         }},
        {"stretched under its parent's clip",
         [&] {
             state.frame.size = {140, 120};
             picture->setFrame(state.frame);
         }},
        {"panned under its parent",
         [&] {
             state.transform = AffineTransform::makeTranslation(-5, -4);
             picture->setTransform(state.transform);
         }},
        {"its parent grown over it",
         [&] {
             state.holder = {104, 84};
             // Growing the holder takes a new frame and new bounds, keeping the scroll offset in
             // the bounds.
             holder.setFrame({{5, 5}, state.holder});
             holder.setBounds({state.scroll, state.holder});
         }},
    };
    // Each state drawn twice: the second frame keeps the picture for the change to
    // come, and shows what it keeps.
    Renderer renderer;
    // The first frame is thrown away; the second is the one kept and compared.
    renderer.render(*root, o);
    media::Image last = renderer.render(*root, o);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        // The reference comes from a fresh tree built from State, drawn by a new render.
        const media::Image anew = renderView(*build(pictureDrawnAnew).first, o);
        media::Image next = renderer.render(*root, o);
        // The first frame after a change must differ from the last and match the reference;
        // rendering again then checks the frame drawn from what was kept.
        EXPECT_GT(differingPixels(last, next), 0);
        EXPECT_EQ(differingPixels(next, anew), 0);
        last = renderer.render(*root, o);
        EXPECT_EQ(differingPixels(last, anew), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, KeptPictures, testing::Values(1.0, 2.0, 3.0));

// ---- Animation ---------------------------------------------------------------------

class Animations : public testing::Test {
protected:
    // Each test gets a manual clock set at one fixed time; animations move only when the test
    // advances it.
    void SetUp() override { clock = ManualClock::install(Date{1'000'000}); }
    // The clock is removed first, then the main queue drained, so completions still pending do not
    // run in the next test.
    void TearDown() override {
        ManualClock::uninstall();
        dispatch::drainMain();
    }
    std::shared_ptr<ManualClock> clock;
};

TEST_F(Animations, ValuesAreFinalAtOnceAndCompletionRunsWhenTheClockPassesTheEnd) {
    auto v = View::create({0, 0, 100, 100});
    std::vector<bool> done;
    // Duration 0.3 after a 0.1 delay, so the animation ends 0.4 after it starts.
    animate(
        0.3, 0.1, AnimationOptions{},
        [&] {
            v->setAlpha(0);
            v->setFrame({50, 50, 10, 10});
        },
        [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame(), Rect(50, 50, 10, 10));
    EXPECT_EQ(v->animations().size(), 3u);  // alpha, bounds, centre
    // 0.39 falls just short of the 0.4 end, so no completion yet.
    clock->advance(0.39);
    EXPECT_TRUE(done.empty());
    // Midway the recorded alpha runs from 1 to 0.
    auto alpha =
        std::find_if(v->animations().begin(), v->animations().end(), [](auto& a) { return a->key == "alpha"; });
    ASSERT_NE(alpha, v->animations().end());
    // Now is 0.39 after the start; 0.14 earlier is 0.25, which is 0.15 past the delay, halfway
    // through 0.3, so alpha should be near 0.5.
    double mid = std::get<double>((*alpha)->valueAt(Clock::monotonicNow() - 0.14));
    EXPECT_GT(mid, 0.2);
    EXPECT_LT(mid, 0.8);
    // At 0.41 the end has passed: the completion runs once with true and the records are removed.
    clock->advance(0.02);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_TRUE(v->animations().empty());
}

TEST_F(Animations, NestedOverlappingRemovedAndEmptyBlocks) {
    auto v = View::create({0, 0, 10, 10});
    std::string order;
    animate(
        1.0,
        [&] {
            v->setAlpha(0.5);
            animate(
                0.2,
                [&] {
                    v->setCenter({100, 100});
                },
                [&](bool) { order += "inner "; });
        },
        [&](bool f) { order += f ? "outer " : "outer-cut "; });
    animate(
        0.5, [&] { v->setAlpha(0.2); }, [&](bool f) { order += f ? "second " : "second-cut "; });
    // The inner animation ends at 0.2, the second at 0.5 and the outer at 1.0. The checks at 0.25,
    // 0.55 and 1.05 each see one more completion.
    clock->advance(0.25);
    EXPECT_EQ(order, "inner ");
    clock->advance(0.3);
    EXPECT_EQ(order, "inner second ");
    clock->advance(0.5);
    // The outer animation still reports finished, even though the second one set alpha again while
    // it ran.
    EXPECT_EQ(order, "inner second outer ");

    order.clear();
    animate(
        2.0, [&] { v->setAlpha(1); }, [&](bool f) { order += f ? "done" : "cut"; });
    // Removing the animations ends them as not finished; the completion is queued on the main
    // queue, so it shows only after the drain.
    v->removeAllAnimations();
    dispatch::drainMain();
    EXPECT_EQ(order, "cut");
    clock->advance(3);
    EXPECT_EQ(order, "cut");  // never twice

    order.clear();
    // An empty block records nothing; the completion still runs, reports finished, and runs on the
    // next turn of the main queue rather than at once.
    animate(
        5.0, [] {}, [&](bool f) { order += f ? "empty" : "?"; });
    dispatch::drainMain();
    EXPECT_EQ(order, "empty");  // nothing to animate: done on the next turn

    // A change made inside performWithoutAnimation takes effect at once and records no animation.
    animate(1.0, [&] { performWithoutAnimation([&] { v->setAlpha(0.7); }); });
    EXPECT_TRUE(v->animations().empty());
    EXPECT_DOUBLE_EQ(v->alpha(), 0.7);
}

}  // namespace
