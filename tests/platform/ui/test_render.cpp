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
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    Color at(int x, int y) const {
        const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        return Color::rgb255(p[0], p[1], p[2], p[3] / 255.0);
    }
};

Picture readPNG(const std::vector<std::uint8_t>& bytes) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    Picture pic;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return pic;
    img.format = PNG_FORMAT_RGBA;
    pic.rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pic.rgba.data(), 0, nullptr)) return {};
    pic.width = int(img.width);
    pic.height = int(img.height);
    return pic;
}

#define EXPECT_COLOR(got, want) EXPECT_TRUE((got).nearlyEquals(want, 3.0 / 255)) << (got) << " vs " << (want)

TEST(Renderer, WindowPictureIsTwiceThePointSize) {
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::white());
    auto bar = View::create({0, 0, 320, 64});
    bar->setBackgroundColor(Color::fromRGB(0x02bd00));
    window->addSubview(bar);
    Picture pic = readPNG(renderPNG(*window));
    ASSERT_EQ(pic.width, 640);
    ASSERT_EQ(pic.height, 1136);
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

    Picture pic = readPNG(renderPNG(*root));
    ASSERT_EQ(pic.width, 200);
    ASSERT_EQ(pic.height, 120);
    EXPECT_COLOR(pic.at(40, 40), Color::blueColor());
    EXPECT_COLOR(pic.at(110, 50), Color::greenColor());
    EXPECT_COLOR(pic.at(81, 21), Color::redColor());  // the clipped corner shows the parent
    EXPECT_COLOR(pic.at(190, 10), Color(1, 0.5, 0.5));
    EXPECT_COLOR(pic.at(20, 72), Color::black());  // turned view's centre column, above its old top
    EXPECT_COLOR(pic.at(2, 90), Color::redColor());     // its old left end is empty now
    EXPECT_COLOR(pic.at(161, 100), Color::black());
    EXPECT_COLOR(pic.at(180, 100), Color::redColor());  // no fill inside the border
}

TEST(Renderer, ChineseTextLeavesInkInTheLabel) {
    auto root = View::create({0, 0, 120, 40});
    root->setBackgroundColor(Color::white());
    auto label = Label::create({0, 0, 120, 40});
    label->setFont(Font::systemFont(20));
    root->addSubview(label);
    auto inked = [&] {
        Picture pic = readPNG(renderPNG(*root));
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
    EXPECT_GT(four, two * 3 / 2);
}

TEST(Canvas, NineSliceDrawingKeepsCornersUnscaled) {
    // 30 x 30: 10-point red corners, green edges, blue middle.
    std::vector<std::uint32_t> px(30 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            bool ex = x < 10 || x >= 20, ey = y < 10 || y >= 20;
            px[std::size_t(y) * 30 + x] = ex && ey ? 0xffff0000u : (ex || ey) ? 0xff00ff00u : 0xff0000ffu;
        }
    media::Image tile = media::Image::fromPixels(30, 30, px.data(), 30 * 4).resizable(EdgeInsets::all(10));
    Canvas canvas({100, 60}, 1);
    canvas.drawImage(tile, {0, 0, 100, 60});
    media::Image out = canvas.makeImage();
    ASSERT_EQ(out.pixelWidth(), 100);
    EXPECT_EQ(out.pixel(5, 5), 0xffff0000u);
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

// ---- Animation ---------------------------------------------------------------------

class Animations : public testing::Test {
protected:
    void SetUp() override { clock = ManualClock::install(Date{1'000'000}); }
    void TearDown() override {
        ManualClock::uninstall();
        dispatch::drainMain();
    }
    std::shared_ptr<ManualClock> clock;
};

TEST_F(Animations, ValuesAreFinalAtOnceAndCompletionRunsWhenTheClockPassesTheEnd) {
    auto v = View::create({0, 0, 100, 100});
    std::vector<bool> done;
    animate(0.3, 0.1, AnimationOptions{}, [&] {
        v->setAlpha(0);
        v->setFrame({50, 50, 10, 10});
    }, [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame(), Rect(50, 50, 10, 10));
    EXPECT_EQ(v->animations().size(), 3u);  // alpha, bounds, centre
    clock->advance(0.39);
    EXPECT_TRUE(done.empty());
    // Midway the recorded alpha runs from 1 to 0.
    auto alpha = std::find_if(v->animations().begin(), v->animations().end(), [](auto& a) { return a->key == "alpha"; });
    ASSERT_NE(alpha, v->animations().end());
    double mid = std::get<double>((*alpha)->valueAt(Clock::monotonicNow() - 0.14));
    EXPECT_GT(mid, 0.2);
    EXPECT_LT(mid, 0.8);
    clock->advance(0.02);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_TRUE(v->animations().empty());
}

TEST_F(Animations, NestedOverlappingRemovedAndEmptyBlocks) {
    auto v = View::create({0, 0, 10, 10});
    std::string order;
    animate(1.0, [&] {
        v->setAlpha(0.5);
        animate(0.2, [&] { v->setCenter({100, 100}); }, [&](bool) { order += "inner "; });
    }, [&](bool f) { order += f ? "outer " : "outer-cut "; });
    animate(0.5, [&] { v->setAlpha(0.2); }, [&](bool f) { order += f ? "second " : "second-cut "; });
    clock->advance(0.25);
    EXPECT_EQ(order, "inner ");
    clock->advance(0.3);
    EXPECT_EQ(order, "inner second ");
    clock->advance(0.5);
    EXPECT_EQ(order, "inner second outer ");

    order.clear();
    animate(2.0, [&] { v->setAlpha(1); }, [&](bool f) { order += f ? "done" : "cut"; });
    v->removeAllAnimations();
    dispatch::drainMain();
    EXPECT_EQ(order, "cut");
    clock->advance(3);
    EXPECT_EQ(order, "cut");  // never twice

    order.clear();
    animate(5.0, [] {}, [&](bool f) { order += f ? "empty" : "?"; });
    dispatch::drainMain();
    EXPECT_EQ(order, "empty");  // nothing to animate: done on the next turn

    animate(1.0, [&] { performWithoutAnimation([&] { v->setAlpha(0.7); }); });
    EXPECT_TRUE(v->animations().empty());
    EXPECT_DOUBLE_EQ(v->alpha(), 0.7);
}

}  // namespace
