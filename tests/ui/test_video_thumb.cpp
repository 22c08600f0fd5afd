// The downloadable video thumbnail: reading VideoInfo, the tap strip, playing,
// and saving to the album against a loopback server (success, failure, cancel),
// with the downloaded file gone afterwards in every case.

// The packaged library is built with these; the header must agree.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/AppServer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "tests/platform/media/test_video_support.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/MyImageView.h"
#include "ui/UIImageViewThurmb.h"
#include "ui/VideoInfo.h"

using platform::media::Image;
using ui::UIImageViewThurmb;
using namespace std::chrono_literals;

namespace {

// Fixture for the video thumbnail tests: each test starts with an empty record of player requests,
// and the TempSandbox member lasts for the whole test.
class VideoThumbTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Player requests are recorded across tests, so clearing them here lets each test count
        // only the playVideo calls it makes itself.
        ui::clearRecordedMoviePlayerRequests();
    }
    // Builds a 300 by 200 thumbnail with 1 as the second argument and adds it to the screen; the
    // picture test below passes 0 and gets no save strip.
    std::shared_ptr<UIImageViewThurmb> video() { return add(UIImageViewThurmb::create({0, 0, 300, 200}, 1)); }
    TempSandbox sandbox;
};

TEST_F(VideoThumbTest, EightFieldsFillTheViewOthersShowThePlaceholder) {
    auto v = video();
    // As the asserts below show, the second and third fields are the raw size, the fourth is the
    // picture address, the fifth the size in bytes, the sixth the seconds, the seventh the
    // rotation and the eighth the video address; true makes the view parse them.
    v->setVideoInfo("1;640.000000;360.000000;http://img.example.cn/t.jpg;1048576;75;90;http://v.example.cn/a.m3u8",
                    true);
    EXPECT_EQ(v->imageURL(), "http://img.example.cn/t.jpg");
    EXPECT_EQ(v->imageWidth(), 640);
    EXPECT_EQ(v->rawWidth(), 640);
    EXPECT_EQ(v->rawHeight(), 360);
    EXPECT_EQ(v->rawURL(), "http://v.example.cn/a.m3u8");
    EXPECT_EQ(v->videoRotation(), 90);
    // 1048576 bytes is 1024 K, which is shown as "1M".
    EXPECT_EQ(v->videoSizeLabel()->text(), "1M");
    // 75 seconds is 1 minute and 15 seconds, shown as two-digit minutes and seconds.
    EXPECT_EQ(v->videoDurationLabel()->text(), "01:15");

    // The save downloads the MP4 beside the stream; the player keeps the stream.
    EXPECT_EQ(v->downloadURL(), "http://v.example.cn/a.mp4");
    // playVideo records a request instead of opening a player, so the test can read the address
    // and rotation that were handed over.
    v->playVideo();
    ASSERT_EQ(ui::recordedMoviePlayerRequests().size(), 1u);
    EXPECT_EQ(ui::recordedMoviePlayerRequests()[0].contentUrl, "http://v.example.cn/a.m3u8");
    EXPECT_EQ(ui::recordedMoviePlayerRequests()[0].rotationDegrees, 90);

    // Without the flag the text is only kept.
    v->setVideoInfo("broken", false);
    EXPECT_EQ(v->videoInfo(), "broken");
    EXPECT_EQ(v->rawURL(), "http://v.example.cn/a.m3u8");

    // Seven fields count as malformed: both addresses are cleared, the size reads 0K and the
    // broken-image picture is shown.
    v->setVideoInfo("1;2;3;4;5;6;7", true);
    EXPECT_EQ(v->rawURL(), "");
    EXPECT_EQ(v->imageURL(), "");
    EXPECT_EQ(v->videoSizeLabel()->text(), "0K");
    EXPECT_EQ(v->image(), Image::named(UIImageViewThurmb::kBrokenImage));
    ui::clearRecordedMoviePlayerRequests();
    // With no raw address, playing records nothing and saving leaves the button unselected.
    v->playVideo();
    v->actionSaveVideo();
    EXPECT_TRUE(ui::recordedMoviePlayerRequests().empty());
    EXPECT_FALSE(v->videoSaveButton()->isSelected());
}

// A path starting with a slash is joined to AppServerBase. A relative path such as a Documents
// file is refused, which leaves rawURL empty.
TEST_F(VideoThumbTest, PeerAddressesAreServerAddressesNeverLocalFiles) {
    auto v = video();
    v->setVideoInfo("1;1;1;/upload/t.jpg;1;1;0;/upload/v.mp4", true);
    EXPECT_EQ(v->rawURL(), app::AppServerBase() + "/upload/v.mp4");
    v->setVideoInfo("1;1;1;t.jpg;1;1;0;Documents/secret.mp4", true);
    EXPECT_EQ(v->rawURL(), "");

    // A local video (set by the app) plays but cannot be saved.
    v->setRawURL(ui::fileUrlForPath("/tmp/clip.mp4"));
    // The save is refused before any download starts, which is why downloadPath stays empty.
    v->actionSaveVideo();
    EXPECT_FALSE(v->videoSaveButton()->isSelected());
    EXPECT_EQ(v->downloadPath(), "");
}

// videoInfoFromParams writes the setters' values back in the same eight-field order, with width
// and height in six-decimal form.
TEST_F(VideoThumbTest, VideoInfoFromTheFields) {
    auto v = video();
    v->setImageWidth(320);
    v->setImageHeight(180);
    v->setVideoSize(2048);
    v->setVideoDuration(9);
    v->setVideoRotation(270);
    v->setRawURL("http://v.example.cn/b.mp4");
    // No picture: a zero-length thumbnail.
    v->setImage(Image());
    // The image is null, so the first field is 0 and the picture address is empty.
    EXPECT_EQ(v->videoInfoFromParams(), "0;320.000000;180.000000;;2048;9;270;http://v.example.cn/b.mp4");
}

// The bottom 40 points of the 200-point video belong to the save strip (y 160 to 200), so a tap
// there never reaches the target.
TEST_F(VideoThumbTest, TapsInAVideosSaveStripNeverReachTheTarget) {
    auto v = video();
    int taps = 0;
    v->addTarget(this, [&](UIImageViewThurmb&) { ++taps; });
    driver->tap(platform::Point{150, 170});  // in the bottom 40 points
    // Advancing the driver lets the delivered tap run before the count is read.
    driver->advance(1);
    EXPECT_EQ(taps, 0);
    driver->tap(platform::Point{150, 150});
    driver->advance(1);
    EXPECT_EQ(taps, 1);
    // This is the edge: the strip starts at 200 - 40 = 160, so y 159 reaches the target and y 161
    // does not.
    EXPECT_TRUE(v->tapReachesTarget({10, 159}));
    EXPECT_FALSE(v->tapReachesTarget({10, 161}));
}

TEST_F(VideoThumbTest, APictureTakesTapsOverItsWholeArea) {
    // A post's picture is about 75 points high and has no save button.
    auto v = add(UIImageViewThurmb::create({0, 0, 75, 75}, 0));
    int taps = 0;
    v->addTarget(this, [&](UIImageViewThurmb&) { ++taps; });
    // Taps near the top, the middle and the bottom all count, because a picture has no strip.
    for (double y : {5.0, 40.0, 70.0}) {
        driver->tap(platform::Point{37, y});
        driver->advance(1);
    }
    EXPECT_EQ(taps, 3);
}

// The control bar is 24 high and sits at the bottom (176 = 200 - 24). The save button is centred
// at 300 / 2 = 150, and the progress view stays hidden until a save starts.
TEST_F(VideoThumbTest, ControlBarLayout) {
    auto v = video();
    v->layoutIfNeeded();
    EXPECT_EQ(v->videoControlView()->frame(), (platform::Rect{0, 176, 300, 24}));
    EXPECT_EQ(v->videoCoverImageView()->frame(), v->bounds());
    EXPECT_EQ(v->videoSaveButton()->currentTitle(), UIImageViewThurmb::kSaveTitle);
    EXPECT_TRUE(v->videoSaveProgressView()->isHidden());
    auto button = v->videoSaveButton()->frame();
    EXPECT_NEAR(button.origin.x + button.size.width / 2, 150, 0.5);
    EXPECT_EQ(v->videoSizeLabel()->frame().origin.x, 4);
}

// A loopback server with one good video, one missing, and one that stalls.
class VideoSaveTest : public VideoThumbTest {
protected:
    // Writes a one-second clip and keeps its bytes, then registers two routes. Any other path,
    // such as the missing one used below, gets httplib's not-found answer.
    void SetUp() override {
        VideoThumbTest::SetUp();
        ASSERT_TRUE(videotest::makeClip(dir / "clip.mp4", {.seconds = 1}));
        clip = videotest::readAll(dir / "clip.mp4");
        server.Get("/v/clip.mp4",
                   [this](const httplib::Request&, httplib::Response& res) { res.set_content(clip, "video/mp4"); });
        server.Get("/v/stall.mp4", [this](const httplib::Request&, httplib::Response& res) {
            // The declared length is the whole clip, but only the first 1000 bytes are sent, and
            // only once firstBytes is set. The download then stays in progress, so the cancel test
            // has something to cancel.
            res.set_content_provider(clip.size(), "video/mp4", [this](size_t offset, size_t, httplib::DataSink& sink) {
                std::unique_lock lock(m);
                if (offset == 0) {
                    // The first bytes only when the test lets them go: until
                    // then the button is known to wait for them.
                    cv.wait_for(lock, 10s, [&] { return firstBytes || released; });
                    return sink.write(clip.data(), 1000);
                }
                cv.wait_for(lock, 10s, [&] { return released; });
                // Returning false makes httplib drop the connection instead of completing the
                // response; the 10-second waits let a stuck test still end.
                return false;
            });
        });
        // Binding to any free loopback port keeps runs from clashing over a fixed port.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits up to about one second (500 × 2 ms) for the listener before any test request is
        // made.
        for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(2ms);
    }
    // Any provider still waiting is released first; otherwise stop and join could sit out the
    // 10-second waits.
    void TearDown() override {
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
        server.stop();
        if (thread.joinable()) thread.join();
        VideoThumbTest::TearDown();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // Pumps dispatch until pred holds, with 20 as the limit. The result is asserted, so a timeout
    // fails the test.
    bool waitFor(const std::function<bool()>& pred) { return platform::dispatch::runUntil(pred, 20); }
    // Counts the files in the saved-photos folder that the library accepts as videos. If the
    // folder is missing, ec is set and the loop does not run, which gives 0.
    std::size_t albumVideos() const {
        const auto saved = platform::sandbox::join(platform::media::PhotoLibrary::defaultRoot(),
                                                   platform::media::PhotoLibrary::kSavedPhotosName);
        std::size_t n = 0;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(saved, ec))
            n += platform::media::PhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(e.path().string());
        return n;
    }
    // Taps the way a user would, then settles so the tap's handlers have run before the button is
    // read.
    void tapSave(UIImageViewThurmb& v) {
        driver->tap(*v.videoSaveButton());
        driver->settle();
    }

    videotest::TempDir dir;
    std::string clip;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex m;
    std::condition_variable cv;
    // released ends every wait in the stall provider; firstBytes lets only the first chunk
    // through.
    bool released = false;
    bool firstBytes = false;
};

TEST_F(VideoSaveTest, SavedVideoLandsInTheAlbumAndTheDownloadIsRemoved) {
    auto v = video();
    // The route serves only clip.mp4, so this save succeeds only if the stream address is swapped
    // for the MP4 beside it.
    v->setRawURL(url("/v/clip.m3u8"));
    tapSave(*v);
    EXPECT_EQ(v->videoSaveButton()->currentTitle(), UIImageViewThurmb::kCancelTitle);
    EXPECT_FALSE(v->videoSaveProgressView()->isHidden());
    // Read while the download runs, so it can be checked to be gone once the save has finished.
    const std::string temp = v->downloadPath();
    ASSERT_FALSE(temp.empty());
    ASSERT_TRUE(waitFor([&] { return v->videoSaveButton()->currentTitle() == UIImageViewThurmb::kSavedTitle; }));
    EXPECT_FALSE(v->videoSaveButton()->isEnabled());
    EXPECT_FALSE(v->videoSaveButton()->isSelected());
    EXPECT_TRUE(v->videoSaveProgressView()->isHidden());
    EXPECT_EQ(albumVideos(), 1u);
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(VideoSaveTest, FailedDownloadOffersARetryAndLeavesNoFile) {
    auto v = video();
    v->setRawURL(url("/v/missing.mp4"));
    tapSave(*v);
    const std::string temp = v->downloadPath();
    // The missing route fails the download: the button shows the failed title and stays enabled
    // for a retry.
    ASSERT_TRUE(waitFor([&] { return v->videoSaveButton()->currentTitle() == UIImageViewThurmb::kFailedTitle; }));
    EXPECT_TRUE(v->videoSaveButton()->isEnabled());
    EXPECT_EQ(albumVideos(), 0u);
    EXPECT_FALSE(std::filesystem::exists(temp));

    // A tap starts again.
    v->setRawURL(url("/v/clip.mp4"));
    tapSave(*v);
    ASSERT_TRUE(waitFor([&] { return v->videoSaveButton()->currentTitle() == UIImageViewThurmb::kSavedTitle; }));
}

TEST_F(VideoSaveTest, SecondTapWaitsForDataThenCancels) {
    auto v = video();
    v->setRawURL(url("/v/stall.mp4"));
    tapSave(*v);
    EXPECT_FALSE(v->videoSaveButton()->isEnabled());
    tapSave(*v);  // ignored: the button is disabled until data arrives
    // Still selected, so the ignored tap did not cancel the download.
    EXPECT_TRUE(v->videoSaveButton()->isSelected());
    const std::string temp = v->downloadPath();
    {
        // Set under the mutex so the provider's predicate sees it; notify then wakes the provider.
        std::lock_guard lock(m);
        firstBytes = true;
    }
    cv.notify_all();
    // The button enables once the first 1000 bytes arrive, and the next tap cancels.
    ASSERT_TRUE(waitFor([&] { return v->videoSaveButton()->isEnabled(); }));
    tapSave(*v);
    // Cancelling brings back the save title, hides the progress view, deletes the partial file and
    // adds nothing to the album.
    ASSERT_TRUE(waitFor([&] { return v->videoSaveButton()->currentTitle() == UIImageViewThurmb::kSaveTitle; }));
    EXPECT_TRUE(v->videoSaveButton()->isEnabled());
    EXPECT_FALSE(v->videoSaveButton()->isSelected());
    EXPECT_TRUE(v->videoSaveProgressView()->isHidden());
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(albumVideos(), 0u);
}

TEST(VideoUtils, RotationThumbnailAndCameraSamples) {
    videotest::TempDir dir;
    ASSERT_TRUE(videotest::makeClip(dir / "r.mp4", {.rotation = 180}));
    // A clip written with rotation 180 reads back 180, and a missing file gives 0.
    EXPECT_EQ(ui::VideoUtils::degressFromVideoFileWithPath(ui::fileUrlForPath(dir / "r.mp4")), 180u);
    EXPECT_EQ(ui::VideoUtils::degressFromVideoFileWithURL("file:///no/such.mp4"), 0u);
    EXPECT_TRUE(ui::VideoUtils::extractImageFromVideoFileWithPath(dir / "r.mp4"));
    EXPECT_FALSE(ui::VideoUtils::extractImageFromVideoFileWithPath(dir / "none.mp4"));

    // B, G, R, A bytes of one opaque red pixel, then a row pad.
    const std::uint8_t bgra[] = {0, 0, 255, 255, 0, 255, 0, 255, 9, 9, 9, 9};
    // Width 2, height 1 and 12 bytes per row: the two pixels use 8 bytes and the last 4 are
    // padding that is skipped.
    auto image = ui::VideoUtils::imageFromSampleBuffer(bgra, 2, 1, 12);
    ASSERT_FALSE(image.isNull());
    // pixel reads back as A, R, G, B, so the input order B, G, R, A comes out rearranged.
    EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(1, 0), 0xFF00FF00u);
    // Width 4 needs 16 bytes per row but only 12 are given, so the result is null; width 0 also
    // gives null.
    EXPECT_TRUE(ui::VideoUtils::imageFromSampleBuffer(bgra, 4, 1, 12).isNull());  // rows shorter than the width
    EXPECT_TRUE(ui::VideoUtils::imageFromSampleBuffer(bgra, 0, 1, 12).isNull());
}

}  // namespace
