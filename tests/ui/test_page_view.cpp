// One page of the photo browser: fitting, the opening and closing animations,
// loading from an address with the ring or the failure text, and the ring itself.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/media/Image.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "testbed/AppServer.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/LumoPhoto.h"
#include "ui/LumoPhotoLoadingView.h"
#include "ui/LumoPhotoProgressView.h"
#include "ui/LumoPhotoView.h"
#include "ui/WebImageCache.h"

using platform::ContentMode;
using platform::Rect;
using platform::Size;
using platform::media::Image;
using ui::LumoPhoto;
using ui::LumoPhotoLoadingView;
using ui::LumoPhotoView;

namespace {

// Makes a w by h test image at scale 1 filled with one colour given as a packed RGB value.
Image picture(double w, double h, std::uint32_t rgb = 0x3a7bd5) {
    platform::ui::Canvas canvas({w, h}, 1, true);
    canvas.fillRect({0, 0, w, h}, platform::ui::Color::fromRGB(rgb));
    return canvas.makeImage();
}

// Records delegate messages in order under short names, so tests compare whole sequences: a
// finished load, a single tap that starts closing, and the end of the closing zoom.
struct PageEvents : ui::LumoPhotoViewDelegate {
    std::vector<std::string> events;
    void photoViewImageFinishLoad(LumoPhotoView&) override { events.push_back("loaded"); }
    void photoViewSingleTap(LumoPhotoView&) override { events.push_back("closing"); }
    void photoViewDidEndZoom(LumoPhotoView&) override { events.push_back("closed"); }
};

class PageViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Each test gets a 320 by 568 host, the screen size the expected frames below are worked
        // out from.
        host = add(platform::ui::View::create({0, 0, 320, 568}));
    }
    // A page in the host, as the browser makes it: frame first, then the photo.
    std::shared_ptr<LumoPhotoView> page(Rect frame, std::shared_ptr<LumoPhoto> photo) {
        auto p = LumoPhotoView::create();
        // The delegate is set before the photo, so messages sent during setPhoto are recorded.
        p->setPhotoViewDelegate(events);
        p->setFrame(frame);
        host->addSubview(p);
        p->setPhoto(std::move(photo));
        return p;
    }
    void wait(double seconds) {
        // Moves the driver clock forward 0.05 seconds at a time until at least the given time has
        // passed, so timers and animation steps due in between run in order.
        for (double t = 0; t < seconds; t += 0.05) driver->advance(0.05);
    }

    std::shared_ptr<platform::ui::View> host;
    std::shared_ptr<PageEvents> events = std::make_shared<PageEvents>();
};

TEST_F(PageViewTest, FitsThePictureToThePage) {
    struct Case {
        const char* name;
        Size image;
        Rect page;
        double minimumZoom;
        Rect fitted;
    };
    // The fit factor is the smaller of page over image on each axis: 640 by 480 in 300 by 568 uses
    // 300 / 640, giving 300 by 225 centred vertically at 171. A picture taller than the page
    // starts at the top instead of being centred.
    const Case cases[] = {
        {"wide picture, portrait page", {640, 480}, {0, 0, 300, 568}, 300.0 / 640, {0, 171, 300, 225}},
        {"small picture is not enlarged past 1", {100, 100}, {0, 0, 300, 568}, 1, {0, 134, 300, 300}},
        {"landscape page fits the height", {640, 480}, {0, 0, 568, 300}, 568.0 / 640, {84, 0, 400, 300}},
        {"tall picture starts at the top", {300, 1200}, {0, 0, 300, 568}, 1, {0, 0, 300, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto photo = LumoPhoto::create();
        photo->setImage(picture(c.image.width, c.image.height));
        auto p = page(c.page, photo);
        EXPECT_DOUBLE_EQ(p->minimumZoomScale(), c.minimumZoom);
        EXPECT_DOUBLE_EQ(p->zoomScale(), c.minimumZoom);
        EXPECT_DOUBLE_EQ(p->maximumZoomScale(), 1.0);  // 2 / the screen's scale of 2
        EXPECT_EQ(p->imageView()->frame(), c.fitted);
        // The content height follows the fitted picture, so the tall picture can scroll.
        EXPECT_DOUBLE_EQ(p->contentSize().height, c.fitted.height());
        EXPECT_TRUE(p->isScrollEnabled());
        p->removeFromSuperview();
    }
}

TEST_F(PageViewTest, PageOfNoSizeFitsNothingAndStaysFinite) {
    auto photo = LumoPhoto::create();
    photo->setImage(picture(640, 480));
    auto p = page({0, 0, 0, 0}, photo);
    const Rect f = p->imageView()->frame();
    // A zero-sized page must not give NaN or infinity in the frame or the zoom.
    for (double v : {f.x(), f.y(), f.width(), f.height(), p->zoomScale()}) EXPECT_TRUE(std::isfinite(v));
    // Laid out later, it fits as usual.
    p->setFrame({0, 0, 300, 568});
    // adjustFrame is called here to redo the fit once the page has a real size.
    p->adjustFrame();
    EXPECT_EQ(p->imageView()->frame(), Rect(0, 171, 300, 225));
}

TEST_F(PageViewTest, OpensFromTheThumbnailAndGivesItsImageBack) {
    auto thumb = add(platform::ui::ImageView::create({40, 60, 80, 60}));
    thumb->setImage(picture(80, 60, 0xff0000));
    auto photo = LumoPhoto::create();
    photo->setImage(picture(640, 480));
    photo->setSrcImageView(thumb);
    // firstShow asks for the opening animation; the page clears it once used, as the next check
    // shows.
    photo->setFirstShow(true);
    auto p = page({0, 0, 320, 568}, photo);

    EXPECT_FALSE(photo->firstShow());
    bool animatedFromThumb = false;
    for (auto& a : p->imageView()->animations())
        if (a->key == "center") {
            // The centre animation starts at the thumbnail's centre, 40 + 80 / 2 = 80 and 60 + 60
            // / 2 = 90.
            animatedFromThumb = std::get<platform::Point>(a->from) == platform::Point(80, 90);
            EXPECT_DOUBLE_EQ(a->duration, LumoPhotoView::kOpenDuration);
        }
    EXPECT_TRUE(animatedFromThumb);
    wait(LumoPhotoView::kOpenDuration + 0.1);
    // After opening, 640 by 480 at 0.5 fits the page as 320 by 240 at y (568 - 240) / 2 = 164.
    EXPECT_EQ(p->imageView()->frame(), Rect(0, 164, 320, 240));
    EXPECT_EQ(p->imageView()->image(), photo->image());
    // After opening, the thumbnail shows the photo's placeholder.
    EXPECT_EQ(thumb->image(), photo->placeholder());
}

TEST_F(PageViewTest, WithoutThumbnailGrowsFromAndShrinksToTheMiddle) {
    auto photo = LumoPhoto::create();
    photo->setImage(picture(640, 480));
    photo->setFirstShow(true);
    auto p = page({0, 0, 320, 568}, photo);
    bool fromNothing = false;
    for (auto& a : p->imageView()->animations())
        if (a->key == "bounds") fromNothing = std::get<Rect>(a->from).size == Size(0, 0);
    EXPECT_TRUE(fromNothing);
    wait(1);
    p->hide();
    // Hiding shrinks the picture to a zero-size frame at the page centre (160, 284) and sends the
    // closing message at once; closed follows after the animation.
    EXPECT_EQ(p->imageView()->frame(), Rect(160, 284, 0, 0));
    EXPECT_EQ(events->events, std::vector<std::string>{"closing"});
    wait(1);
    EXPECT_EQ(events->events, (std::vector<std::string>{"closing", "closed"}));
}

TEST_F(PageViewTest, ClosingOnAClippingThumbnailEndsOnItsSnapshot) {
    auto thumb = add(platform::ui::ImageView::create({10, 400, 60, 60}));
    thumb->setImage(picture(120, 60, 0x00ff00));
    thumb->setContentMode(ContentMode::ScaleAspectFill);
    thumb->setClipsToBounds(true);
    auto photo = LumoPhoto::create();
    photo->setImage(picture(640, 480));
    photo->setSrcImageView(thumb);
    // capture() is a snapshot of the thumbnail at its 60 by 60 on-screen size.
    ASSERT_FALSE(photo->capture().isNull());
    EXPECT_EQ(photo->capture().size(), Size(60, 60));
    auto p = page({0, 0, 320, 568}, photo);
    wait(1);

    p->hide();
    // While closing, the thumbnail is emptied and the picture's frame is already set to the
    // thumbnail's frame.
    EXPECT_TRUE(thumb->image().isNull());
    EXPECT_EQ(p->imageView()->frame(), Rect(10, 400, 60, 60));
    // After kCaptureDelay the picture switches to the snapshot, drawn with ScaleToFill.
    wait(LumoPhotoView::kCaptureDelay + 0.05);
    EXPECT_EQ(p->imageView()->image(), photo->capture());
    EXPECT_EQ(p->imageView()->contentMode(), ContentMode::ScaleToFill);
    wait(1);
    // At the end the thumbnail shows the placeholder and both messages have arrived in order.
    EXPECT_EQ(thumb->image(), photo->placeholder());
    EXPECT_EQ(events->events, (std::vector<std::string>{"closing", "closed"}));
}

TEST_F(PageViewTest, DoubleTapKeepsTheSingleTapFromClosing) {
    auto photo = LumoPhoto::create();
    photo->setImage(picture(640, 480));
    auto p = page({0, 0, 320, 568}, photo);
    // A single tap followed by a double tap: the single tap must not close the page.
    p->handleSingleTap();
    p->handleDoubleTap({320, 240});
    wait(1);
    EXPECT_TRUE(events->events.empty());
    EXPECT_TRUE(p->doubleTap());
    // The first double tap zooms from the fitted 0.5 to the maximum of 1; the second one goes back
    // to 0.5.
    EXPECT_DOUBLE_EQ(p->zoomScale(), 1.0);
    p->handleDoubleTap({320, 240});
    wait(1);
    EXPECT_DOUBLE_EQ(p->zoomScale(), 0.5);
    // With no double tap after it, a single tap closes the page.
    p->handleSingleTap();
    wait(1);
    EXPECT_EQ(events->events, (std::vector<std::string>{"closing", "closed"}));
}

TEST_F(PageViewTest, FirstShowWithAnUnloadableAddressEndsInTheFailureText) {
    auto thumb = add(platform::ui::ImageView::create({40, 60, 80, 60}));
    thumb->setImage(picture(80, 60));
    auto photo = LumoPhoto::create();
    // An address the test expects to fail; no test server is started for it.
    photo->setUrl("ftp://example.invalid/a.jpg");
    photo->setSrcImageView(thumb);
    photo->setFirstShow(true);
    auto p = page({0, 0, 320, 568}, photo);
    wait(1);
    EXPECT_TRUE(driver->findByText(LumoPhotoLoadingView::kFailureText));
    // Scrolling stays off while the failure text is shown.
    EXPECT_FALSE(p->isScrollEnabled());
    // The placeholder stays under the text and the thumbnail has its image back.
    EXPECT_EQ(p->imageView()->image(), photo->placeholder());
    EXPECT_EQ(thumb->image(), photo->placeholder());

    // Taken for another photo, the page drops the failure.
    auto next = LumoPhoto::create();
    next->setImage(picture(640, 480));
    // Giving the page a photo that already has an image removes the failure text and turns
    // scrolling back on.
    p->setPhoto(next);
    driver->settle();
    EXPECT_FALSE(driver->findByText(LumoPhotoLoadingView::kFailureText));
    EXPECT_TRUE(p->isScrollEnabled());
}

class PageViewLoadTest : public PageViewTest {
protected:
    void SetUp() override {
        PageViewTest::SetUp();
        // A local app server serving files from the sandbox on a port the system picks, which
        // start(0) returns; the setting points the app at it.
        server = std::make_unique<testbed::AppServer>(testbed::AppServer::Options{sandbox / "server", "", -1, false});
        port = server->start(0);
        ASSERT_GT(port, 0) << server->error();
        platform::settings::set("AppServer", platform::Value("127.0.0.1:" + std::to_string(port)));
        // Clearing the shared cache's memory and its failed list stops one test's loads from
        // answering another's.
        ui::WebImageCache::shared().clearMemory();
        ui::WebImageCache::shared().clearFailed();
    }
    void TearDown() override {
        server->stop();
        PageViewTest::TearDown();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    TempSandbox sandbox;
    std::unique_ptr<testbed::AppServer> server;
    int port = 0;
};

TEST_F(PageViewLoadTest, LoadsFromTheAddressBehindTheRing) {
    auto photo = LumoPhoto::create();
    photo->setUrl(base() + "/Upload/Head/1001.png");
    auto p = page({0, 0, 320, 568}, photo);
    // While the picture loads, the loading view and its ring are on the page and scrolling is off.
    ASSERT_TRUE(p->loadingView()->superview());
    ASSERT_TRUE(p->loadingView()->progressView());
    EXPECT_TRUE(p->loadingView()->progressView()->superview());
    EXPECT_FALSE(p->isScrollEnabled());
    // Runs the dispatch loop for up to 10 seconds until the photo has an image.
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return !photo->image().isNull(); }, 10));
    EXPECT_EQ(photo->image().pixelWidth(), 64);
    EXPECT_FALSE(p->loadingView()->superview());
    EXPECT_TRUE(p->isScrollEnabled());
    EXPECT_EQ(events->events, std::vector<std::string>{"loaded"});
    // The square picture is fitted to the page width, 320 by 320, at y (568 - 320) / 2 = 124.
    EXPECT_EQ(p->imageView()->frame(), Rect(0, 124, 320, 320));
}

TEST_F(PageViewLoadTest, MissingPictureShowsTheFailureText) {
    auto photo = LumoPhoto::create();
    photo->setUrl(base() + "/Upload/Head/nobody.png");
    page({0, 0, 320, 568}, photo);
    ASSERT_TRUE(platform::dispatch::runUntil(
        [&] { return driver->findByText(LumoPhotoLoadingView::kFailureText) != nullptr; }, 10));
    // A failed load leaves the image null and sends no loaded message.
    EXPECT_TRUE(photo->image().isNull());
    EXPECT_TRUE(events->events.empty());
}

TEST(PhotoLoadingView, AlwaysCoversTheScreenAndSwapsRingAndText) {
    auto v = LumoPhotoLoadingView::create();
    v->setFrame({5, 5, 10, 10});
    // Whatever frame is set, the loading view covers the full 320 by 568 screen.
    EXPECT_EQ(v->frame(), Rect(0, 0, 320, 568));
    v->showLoading();
    ASSERT_TRUE(v->progressView());
    // A 60 by 60 ring centred at (320 - 60) / 2 = 130 and (568 - 60) / 2 = 254.
    EXPECT_EQ(v->progressView()->frame(), Rect(130, 254, 60, 60));
    // showLoading starts the ring at a tiny progress above zero, not at 0.
    EXPECT_FLOAT_EQ(v->progressView()->progress(), 0.0001f);
    v->setProgress(0.5f);
    EXPECT_TRUE(v->progressView()->superview());
    v->setProgress(1.0f);
    // Full progress takes the ring off the view.
    EXPECT_FALSE(v->progressView()->superview());
    v->showFailure();
    ASSERT_TRUE(v->failureLabel());
    EXPECT_EQ(v->failureLabel()->text(), "网络不给力，图片下载失败");
    // A 44-high label centred at (568 - 44) / 2 = 262.
    EXPECT_EQ(v->failureLabel()->frame(), Rect(0, 262, 320, 44));
    v->showLoading();
    // Showing loading again removes the failure label.
    EXPECT_FALSE(v->failureLabel()->superview());
}

TEST(PhotoProgressView, HalfProgressFillsTheRightHalfOfTheRingFromTheTop) {
    auto ring = ui::LumoPhotoProgressView::create({0, 0, 60, 60});
    ring->setProgress(0.5f);
    platform::ui::RenderOptions options;
    // At scale 1 with no background, pixels match points and unpainted areas keep alpha 0.
    options.scale = 1;
    options.background = std::nullopt;
    const Image img = platform::ui::renderView(*ring, options);
    // alpha reads the top byte; white needs every colour byte set and alpha above 200.
    auto alpha = [&](int x, int y) { return (img.pixel(x, y) >> 24) & 0xff; };
    auto white = [&](int x, int y) { return (img.pixel(x, y) & 0xffffff) == 0xffffff && alpha(x, y) > 200; };
    // The band lies between 0.7 r and r (21 to 30 points from the centre).
    EXPECT_TRUE(white(55, 30));  // right: filled
    EXPECT_TRUE(white(30, 55));  // bottom: the end of the half
    EXPECT_FALSE(white(4, 30));  // left: track only
    // The unfilled track is drawn at about 0.7 alpha.
    EXPECT_NEAR(double(alpha(4, 30)), 0.7 * 255, 8);
    EXPECT_EQ(alpha(30, 30), 0u);  // the middle is cut away
    EXPECT_EQ(alpha(1, 1), 0u);    // outside the ring
}

}  // namespace
