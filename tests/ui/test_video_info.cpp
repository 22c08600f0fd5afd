// The VideoInfo text and the attached video view that reads and writes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>

#include "core/AppServer.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/MyImageView.h"
#include "ui/VideoInfo.h"

using platform::Rect;
using platform::media::Image;
using ui::MyImageView;

namespace {

// Tests the VideoInfo text and MyImageView, which reads and writes it. The text holds eight
// ";"-separated fields: thumbnail bytes, width, height, thumbnail path, size, duration, rotation
// and video address. parseVideoInfo and formatVideoInfo convert between this text and a field
// struct, and helper functions turn sizes, durations and degrees into display values. The
// MyImageView tests cover its labels and layout for each kind, the thumbnail file it writes while
// building the text, and which addresses and thumbnail paths from parsed text it will use.
const char* kExample = "1234;640.000000;360.000000;/upload/thumb/abc.jpg;1048576;75;90;http://v.example.cn/a.mp4";

TEST(VideoInfoText, ExampleParsesToEveryField) {
    auto f = ui::parseVideoInfo(kExample);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 640);
    EXPECT_EQ(f->height, 360);
    EXPECT_EQ(f->thumbUrl, "/upload/thumb/abc.jpg");
    EXPECT_EQ(f->videoSize, 1048576);
    EXPECT_EQ(f->videoDuration, 75);
    EXPECT_EQ(f->videoRotation, 90);
    EXPECT_EQ(f->videoUrl, "http://v.example.cn/a.mp4");
    // Written back in the same layout.
    EXPECT_EQ(ui::formatVideoInfo(*f), kExample);
}

TEST(VideoInfoText, OnlyExactlyEightFieldsParse) {
    // Each text is rejected: the empty text, seven fields, nine fields from a ";" inside the
    // address, nine fields from a trailing ";", and far too many.
    const char* bad[] = {
        "",
        "1;2;3;4;5;6;7",                                                             // seven
        "1;2.0;3.0;/t.jpg;5;6;7;http://h/a;b.mp4",                                   // ";" inside the address
        "1;2.0;3.0;/t.jpg;5;6;7;http://h/a.mp4;",                                    // trailing ";"
        ";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;",  // many
    };
    for (const char* t : bad) EXPECT_FALSE(ui::parseVideoInfo(t)) << t;
    // Seven separators make eight empty fields, and each one reads as zero.
    EXPECT_TRUE(ui::parseVideoInfo(";;;;;;;"));  // eight empty fields read as zeros
}

TEST(VideoInfoText, NumbersAreReadLeniently) {
    // Each number is read from its start: " 12.5px" gives 12.5, "abc" gives 0, the 23-digit size
    // saturates at INT64_MAX, 3000000000 is past the 32-bit limit and saturates, and "-90deg"
    // gives -90.
    auto f = ui::parseVideoInfo("x; 12.5px;abc;t;99999999999999999999999;3000000000;-90deg;v");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 12.5);
    EXPECT_EQ(f->height, 0);
    EXPECT_EQ(f->videoSize, INT64_MAX);      // saturates
    EXPECT_EQ(f->videoDuration, INT32_MAX);  // 32-bit read saturates
    EXPECT_EQ(f->videoRotation, -90);
    EXPECT_EQ(ui::leadingDouble("nan"), 0);  // never a NaN or infinity from a peer
    EXPECT_EQ(ui::leadingDouble("1e999"), 0);
    // Hex notation is not read and gives 0.
    EXPECT_EQ(ui::leadingDouble("0x10"), 0);
    // An exponent is read and the trailing letters are dropped: -3.5e2 gives -350.
    EXPECT_EQ(ui::leadingDouble("-3.5e2abc"), -350);
}

TEST(VideoInfoText, SizeAndDurationTexts) {
    struct {
        std::int64_t bytes;
        const char* text;
    } sizes[] = {{0, "0K"}, {1023, "0K"}, {1024, "1K"}, {1048575, "1023K"}, {1048576, "1M"}, {5 * 1048576 + 7, "5M"}};
    for (auto& c : sizes) EXPECT_EQ(ui::videoSizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(ui::videoDurationText(75), "01:15");
    EXPECT_EQ(ui::videoDurationText(0), "00:00");
    // Minutes are not wrapped into hours: 3600 seconds shows 60:00.
    EXPECT_EQ(ui::videoDurationText(3600), "60:00");
}

TEST(PlayerRotation, DegreesAreBroughtIntoOneTurn) {
    struct {
        long in;
        std::optional<long> out;
    } cases[] = {{0, std::nullopt}, {360, std::nullopt}, {90, 90}, {-90, 270}, {450, 90}, {270, 270}, {-450, 270}};
    for (auto& c : cases) EXPECT_EQ(ui::normalizedVideoRotation(c.in), c.out) << c.in;
}

// A player screen stand-in whose view holds a video view as the platform's does.
class FakeVideoView : public platform::ui::View {
public:
    // Reports the class name that the rotation looks for together with tag 1002.
    const char* className() const override { return "MPVideoView"; }
};

TEST(PlayerRotation, TurnsOnlyTheTaggedVideoView) {
    platform::ui::ViewController player;
    player.view()->setFrame({0, 0, 320, 568});
    auto video = std::make_shared<FakeVideoView>();
    video->setTag(1002);
    video->setFrame({0, 100, 320, 180});
    player.view()->addSubview(video);

    // 360 reduces to no turn, so the transform stays the identity.
    ui::rotateVideoViewWithDegrees(360, player);
    EXPECT_TRUE(video->transform().isIdentity());
    // -90 is applied as a 270-degree rotation.
    ui::rotateVideoViewWithDegrees(-90, player);
    const auto t = video->transform();
    const auto expected = platform::AffineTransform::makeRotation(270 * std::numbers::pi / 180);
    EXPECT_NEAR(t.a, expected.a, 1e-9);
    EXPECT_NEAR(t.b, expected.b, 1e-9);
    // Its frame is the player's bounds: a quarter turn swaps its own sides.
    EXPECT_NEAR(video->bounds().size.width, 568, 1e-6);
    EXPECT_NEAR(video->center().x, 160, 1e-6);
    EXPECT_NEAR(video->center().y, 284, 1e-6);

    // Another class with the tag is left alone.
    platform::ui::ViewController other;
    auto plain = platform::ui::View::create({0, 0, 10, 10});
    plain->setTag(1002);
    other.view()->addSubview(plain);
    // This view has the tag but not the matched class name, so it is not turned.
    ui::rotateVideoViewWithDegrees(90, other);
    EXPECT_TRUE(plain->transform().isIdentity());
}

class MyImageViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Player requests are recorded globally, so they are cleared before each test.
        ui::clearRecordedMoviePlayerRequests();
    }
    TempSandbox sandbox_;
};

TEST_F(MyImageViewTest, ParsingShowsSizeAndDurationAndKeepsTheText) {
    auto v = add(MyImageView::create({0, 0, 160, 120}, MyImageView::LargeVideo));
    v->setVideoInfo(kExample);
    // 1048576 bytes shows 1M, and 75 seconds shows 01:15.
    EXPECT_EQ(v->sizeLabel()->text(), "1M");
    EXPECT_EQ(v->durationLabel()->text(), "01:15");
    EXPECT_EQ(v->videoRotation(), 90);
    EXPECT_EQ(v->imageWidth(), 640);
    EXPECT_EQ(v->thumbUrl(), "/upload/thumb/abc.jpg");
    EXPECT_EQ(v->lastVideoInfo(), kExample);
    EXPECT_TRUE(v->image().isNull());  // no picture until showThumbImage
}

TEST_F(MyImageViewTest, SevenOrNineFieldsFallBackToTheTemplate) {
    // Seven fields and nine fields both fail to parse; the labels reset to 0K and 00:00 and the
    // template image shows, while the video URL set earlier stays and the raw text is still kept.
    for (const char* text : {"1;640.0;360.0;/t.jpg;2048;5;0", "1;640.0;360.0;/t.jpg;2048;5;0;http://h/a;b.mp4"}) {
        auto v = add(MyImageView::create({0, 0, 160, 120}, MyImageView::SmallVideo));
        v->setVideoUrl("/keep/me.mp4");
        v->setVideoInfo(text);
        EXPECT_EQ(v->sizeLabel()->text(), "0K");
        EXPECT_EQ(v->durationLabel()->text(), "00:00");
        EXPECT_EQ(v->image(), Image::named(MyImageView::kTemplateImage));
        EXPECT_EQ(v->videoUrl(), "/keep/me.mp4");  // other fields keep their values
        EXPECT_EQ(v->lastVideoInfo(), text);
    }
}

TEST_F(MyImageViewTest, LayoutOfTheLargeAndSmallExtras) {
    auto large = add(MyImageView::create({0, 0, 200, 150}, MyImageView::LargeVideo));
    // The play icon is centred horizontally and centred vertically in the height above the
    // 30-point bar: (200-44)/2 = 78 and (150-30)/2 - 22 = 38.
    EXPECT_EQ(large->playIcon()->frame(), (Rect{78, 38, 44, 44}));
    EXPECT_EQ(large->infoBar()->frame(), (Rect{0, 121, 200, 30}));
    EXPECT_EQ(large->sizeLabel()->frame(), (Rect{15, 0, 60, 30}));
    EXPECT_EQ(large->durationLabel()->frame(), (Rect{125, 0, 60, 30}));
    large->setFrame({0, 0, 100, 80});
    // The duration label stays 75 points from the right edge: 200 gives 125 and 100 gives 25.
    EXPECT_EQ(large->durationLabel()->frame(), (Rect{25, 0, 60, 30}));

    auto small = add(MyImageView::create({0, 0, 80, 80}, MyImageView::SmallVideo));
    // The same rule with an 18-point bar and a 32-point icon: (80-32)/2 = 24 and (80-18)/2 - 16 =
    // 15.
    EXPECT_EQ(small->playIcon()->frame(), (Rect{24, 15, 32, 32}));
    EXPECT_EQ(small->infoBar()->frame(), (Rect{0, 63, 80, 18}));
    EXPECT_EQ(small->durationLabel()->frame(), (Rect{18, 0, 60, 18}));

    auto picture = add(MyImageView::create({0, 0, 80, 80}, MyImageView::Picture));
    // The Picture kind has no play icon.
    EXPECT_FALSE(picture->playIcon());
}

TEST_F(MyImageViewTest, BuildingWritesOneThumbnailFileAndDescribesTheFields) {
    auto v = add(MyImageView::create({0, 0, 160, 120}, MyImageView::LargeVideo));
    v->setImage(Image::blank(64, 48));
    // Setting the image also sets imageWidth to the image's width.
    EXPECT_EQ(v->imageWidth(), 64);
    v->setVideoSize(1048575);
    v->setVideoDuration(75);
    v->setVideoRotation(90);
    v->setVideoUrl("/data/video.mp4");

    // Building the text writes the thumbnail as a videoImage- file in AppFiles and records its
    // path as thumbUrl.
    const std::string first = v->videoInfo();
    const std::string thumb = v->thumbUrl();
    ASSERT_FALSE(thumb.empty());
    EXPECT_EQ(std::filesystem::path(thumb).parent_path().filename(), "AppFiles");
    EXPECT_EQ(std::filesystem::path(thumb).filename().string().rfind("videoImage-", 0), 0u);
    EXPECT_TRUE(platform::sandbox::fileExists(thumb));
    EXPECT_FALSE(Image::fromFile(thumb).isNull());

    auto f = ui::parseVideoInfo(first);
    ASSERT_TRUE(f);
    EXPECT_GT(f->thumbnailBytes, 0);
    EXPECT_EQ(f->thumbUrl, thumb);
    EXPECT_EQ(f->videoSize, 1048575);
    EXPECT_EQ(f->videoUrl, "/data/video.mp4");
    // Width and height come right after the first field, written as 64.000000 and 48.000000.
    EXPECT_EQ(first.find(";64.000000;48.000000;"), first.find(';'));

    // Building the text a second time leaves a single videoImage- file in the folder.
    v->videoInfo();
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(thumb).parent_path()))
        files += e.path().filename().string().rfind("videoImage-", 0) == 0;
    EXPECT_EQ(files, 1u);
    // The label follows setVideoSize: 1048575 bytes shows 1023K.
    EXPECT_EQ(v->sizeLabel()->text(), "1023K");
}

TEST_F(MyImageViewTest, PeerAddressesAreNeverOpenedAsLocalFiles) {
    struct Case {
        const char* videoUrl;
        bool trusted;
        std::string expected;
    };
    // An http address is used as given, a path starting with "/" is put under AppServerBase, and a
    // relative or empty address gives nothing to play; with the second argument true, a local path
    // becomes a file URL with its space percent-encoded.
    const Case cases[] = {
        {"http://v.example.cn/a.mp4", false, "http://v.example.cn/a.mp4"},
        {"/upload/a.mp4", false, app::AppServerBase() + "/upload/a.mp4"},
        {"secret/a.mp4", false, ""},
        {"", false, ""},
        {"/tmp/my clip.mp4", true, "file:///tmp/my%20clip.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.videoUrl);
        auto v = add(MyImageView::create({0, 0, 160, 120}, MyImageView::LargeVideo));
        v->setVideoInfo(std::string("1;1.0;1.0;t;1;1;180;") + c.videoUrl, c.trusted);
        EXPECT_EQ(v->playableUrl(), c.expected);
        ui::clearRecordedMoviePlayerRequests();
        v->playVideo(std::make_shared<platform::ui::ViewController>());
        // With no playable address, playVideo sends no request; otherwise it sends exactly one,
        // carrying the 180-degree rotation.
        if (c.expected.empty()) {
            EXPECT_TRUE(ui::recordedMoviePlayerRequests().empty());
        } else {
            ASSERT_EQ(ui::recordedMoviePlayerRequests().size(), 1u);
            EXPECT_EQ(ui::recordedMoviePlayerRequests()[0].contentUrl, c.expected);
            EXPECT_EQ(ui::recordedMoviePlayerRequests()[0].rotationDegrees, 180);
        }
    }
}

TEST_F(MyImageViewTest, PeerThumbnailPathIsNotReadFromDisk) {
    // A picture the app could read, named by a peer's text: shown as the template.
    Image::blank(10, 10).writePNG(sandbox_ / "leak.png");
    auto v = add(MyImageView::create({0, 0, 160, 120}, MyImageView::LargeVideo));
    // The thumbnail path comes from parsed text, so the file is not read and the template shows.
    v->setVideoInfo("1;1.0;1.0;../leak.png;1;1;0;http://h/a.mp4");
    v->showThumbImage();
    EXPECT_EQ(v->image(), Image::named(MyImageView::kTemplateImage));

    // The app's own thumbnail file is.
    v->setThumbUrl(sandbox_ / "leak.png");
    v->showThumbImage();
    EXPECT_EQ(v->image().size().width, 10);
}

TEST_F(MyImageViewTest, TapSendsTheActionOnlyWhenOneIsSet) {
    auto v = add(MyImageView::create({0, 0, 160, 120}, MyImageView::Picture));
    driver->tap(*v);  // nothing set: nothing happens
    int taps = 0;
    // The callback receives the tapped view; after it is set, one tap calls it once.
    v->addTarget(this, [&](MyImageView& sender) {
        EXPECT_EQ(&sender, v.get());
        ++taps;
    });
    driver->tap(*v);
    driver->advance(1);
    EXPECT_EQ(taps, 1);
}

}  // namespace
