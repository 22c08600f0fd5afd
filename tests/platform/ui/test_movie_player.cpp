// The movie player and its screen: pictures paced by the clock, the notifications
// other screens observe, the controls, and failures told as finished with an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../media/test_video_support.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MoviePlayerController.h"
#include "platform/ui/MoviePlayerViewController.h"
#include "platform/ui/ViewController.h"
#include "tests/support/ScreenFixture.h"

using namespace platform::ui;
using platform::dispatch::runUntil;

namespace {

// One notification as the fixture's observer recorded it; reason stays -1 unless the userInfo is a
// dictionary that carries the finish-reason key, and error holds whatever string the "error" entry
// gives.
struct Heard {
    std::string name;
    int reason = -1;
    std::string error;
};

class MoviePlayerTest : public ScreenFixture {
protected:
    // Builds the suite's media once for every test: a 2-second, 160x120, 30-frames-a-second test
    // pattern with a 440 Hz tone and a keyframe every 15 frames. The ASSERT returns from this
    // function if the command's exit status is not 0.
    static void SetUpTestSuite() {
        dir_ = new videotest::TempDir();
        ASSERT_EQ(videotest::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=2 "
                                 "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 "
                                 "-preset ultrafast -pix_fmt yuv420p -g 15 -c:a aac -shortest '" +
                                 *dir_ / "pattern.mp4" + "'"),
                  0);
        // Two thousand bytes of one repeated value, which no container reader accepts; the failure
        // test expects this file to finish with reason 1.
        videotest::writeAll(*dir_ / "corrupt.mp4", std::string(2000, '\x5a'));
    }
    // The directory outlives every test in the suite and goes only here, after the last one.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Each test starts with a fresh root controller in the window and an observer for each of the
    // four player notifications. Every notification is appended to heard in arrival order, and
    // count() and finished() read that list.
    void SetUp() override {
        ScreenFixture::SetUp();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        driver->settle();
        for (const char* name :
             {kMoviePlayerPlaybackDidFinishNotification, kMoviePlayerPlaybackStateDidChangeNotification,
              kMoviePlayerLoadStateDidChangeNotification, kMovieDurationAvailableNotification}) {
            observers.observe(name, [this](const platform::Notification& n) {
                Heard h;
                h.name = n.name;
                if (n.userInfo.isDictionary()) {
                    auto r = n.userInfo[kMoviePlayerPlaybackDidFinishReasonUserInfoKey];
                    if (!r.isAbsent()) h.reason = int(r.int64Value());
                    h.error = n.userInfo["error"].string();
                }
                heard.push_back(h);
            });
        }
    }
    // Observers are cleared before the root is released, so nothing sent while screens are torn
    // down reaches a lambda that captures this.
    void TearDown() override {
        observers.clear();
        root.reset();
        ScreenFixture::TearDown();
    }
    static std::string path(const std::string& name) { return *dir_ / name; }
    int count(const char* name) const {
        int n = 0;
        for (const auto& h : heard) n += h.name == name;
        return n;
    }
    // Returns the first finish notification heard, or nullptr when there is none. The pointer
    // points into heard, so a later push_back or clear can leave it dangling; callers call this
    // again rather than keep it.
    const Heard* finished() const {
        for (const auto& h : heard)
            if (h.name == kMoviePlayerPlaybackDidFinishNotification) return &h;
        return nullptr;
    }
    // Presents the player screen and waits until its first picture shows.
    std::shared_ptr<MoviePlayerViewController> presentPlaying(const std::string& url) {
        auto screen = MoviePlayerViewController::create(url);
        presentMoviePlayerViewControllerAnimated(*root, screen);
        // Moves the clock past the presentation animation before waiting on the player.
        driver->advance(ViewController::kPresentationDuration + 0.05);
        // Stops on a finish as well, so a URL that fails does not hold the test for the whole 10
        // limit.
        runUntil([&] { return screen->moviePlayer()->isPreparedToPlay() || finished(); }, 10);
        driver->settle();
        return screen;
    }

    // Shared by every test and set only by SetUpTestSuite; path() reads it.
    static videotest::TempDir* dir_;
    std::shared_ptr<ViewController> root;
    platform::ObserverSet observers;
    std::vector<Heard> heard;
};
videotest::TempDir* MoviePlayerTest::dir_ = nullptr;

TEST_F(MoviePlayerTest, PresentedScreenPlaysAgainstTheClockAndClosesAtTheEnd) {
    auto screen = presentPlaying(path("pattern.mp4"));
    auto player = screen->moviePlayer();
    ASSERT_EQ(root->presentedViewController(), screen);
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
    EXPECT_EQ(player->shownFrameTime(), 0);
    EXPECT_NEAR(player->duration(), 2.0, 0.1);
    EXPECT_EQ(player->naturalSize().width, 160);
    EXPECT_TRUE(player->loadState() & MovieLoadStatePlayable);
    // At the first picture exactly one duration notification and one state change (to Playing)
    // have been sent; load-state changes may come more than once.
    EXPECT_EQ(count(kMovieDurationAvailableNotification), 1);
    EXPECT_GE(count(kMoviePlayerLoadStateDidChangeNotification), 1);
    EXPECT_EQ(count(kMoviePlayerPlaybackStateDidChangeNotification), 1);

    // The picture is the screen's subview with tag 1002, of the class the
    // rotation looks for.
    auto tagged = screen->view()->viewWithTag(MovieVideoView::kTag);
    ASSERT_TRUE(tagged);
    EXPECT_STREQ(tagged->className(), "MPVideoView");
    auto video = std::static_pointer_cast<MovieVideoView>(tagged);
    // The picture fills the screen's bounds, which the rotation test relies on.
    EXPECT_EQ(video->frame(), screen->view()->bounds());
    const auto first = video->image();
    ASSERT_FALSE(first.isNull());
    // Elapsed time over total, both as minutes and seconds: a 2-second movie shows "00:02" on the
    // right.
    EXPECT_EQ(driver->textOf(*player->timeLabel()), "00:00 / 00:02");

    // Half a second on the clock: once decoded, the picture of that time shows.
    driver->advance(0.5);
    // The clock leads and decoding follows; 0.45 is close enough to stop waiting. At 30 frames a
    // second a frame lasts about 0.033, so the 0.04 tolerance below allows one frame either way.
    runUntil([&] { return player->shownFrameTime() >= 0.45; }, 10);
    EXPECT_NEAR(player->shownFrameTime(), 0.5, 0.04);
    EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 0.04);
    EXPECT_NE(video->image().pngData(), first.pngData());

    // Paused, the clock moves and the picture does not.
    player->pause();
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Paused);
    const double shown = player->shownFrameTime();
    driver->advance(1);
    // A predicate that never holds makes runUntil pump pending work for 0.05, so any decode work
    // that was queued gets the chance to change the picture.
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(player->shownFrameTime(), shown);
    EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 0.04);
    EXPECT_EQ(driver->textOf(*player->playPauseButton()), "播放");

    // Played to the end: finished with reason 0, then the screen closes itself.
    player->play();
    // Kept as the highest value seen, so the check after the finish does not depend on what
    // shownFrameTime reports once stopped.
    double lastShown = -1;
    // Thirty steps of 0.1 cover 3 of clock time, more than the 1.5 left. Each step waits until the
    // picture is within 0.05 of the clock, or until the finish.
    for (int i = 0; i < 30 && !finished(); ++i) {
        driver->advance(0.1);
        runUntil(
            [&] {
                lastShown = std::max(lastShown, player->shownFrameTime());
                return finished() || player->shownFrameTime() >= player->currentPlaybackTime() - 0.05;
            },
            5);
    }
    ASSERT_TRUE(finished());
    EXPECT_EQ(finished()->reason, 0);
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
    // The last frame of a 2-second, 30-frame-a-second movie starts at about 1.967, so anything
    // short of 1.9 means the final frames were never shown.
    EXPECT_GE(lastShown, 1.9);
    driver->settle();
    driver->advance(ViewController::kPresentationDuration + 0.1);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(MoviePlayerTest, DoneButtonTellsUserExitedAndCloses) {
    auto screen = presentPlaying(path("pattern.mp4"));
    auto player = screen->moviePlayer();
    ASSERT_FALSE(player->doneButton()->isHidden());
    ASSERT_TRUE(driver->isVisible(*player->doneButton()));
    driver->tapText("完成");
    ASSERT_TRUE(finished());
    // Reasons seen across these tests: 0 for played to the end, 1 for an error, 2 for the user
    // leaving with the Done button.
    EXPECT_EQ(finished()->reason, 2);
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
    // Leaving with Done also rewinds the time to 0.
    EXPECT_EQ(player->currentPlaybackTime(), 0);
    driver->advance(ViewController::kPresentationDuration + 0.1);
    EXPECT_FALSE(root->presentedViewController());
    // Stopped with the screen: nothing more is told.
    const auto told = heard.size();
    driver->advance(3);
    runUntil([] { return false; }, 0.05);
    EXPECT_EQ(heard.size(), told);
}

TEST_F(MoviePlayerTest, FailuresFinishWithAnError) {
    // An unreadable file, a file that is not there, an unsupported scheme and an empty URL. None
    // of them gets a screen; play() alone must lead to the finish.
    const std::string cases[] = {path("corrupt.mp4"), path("missing.mp4"), "ftp://127.0.0.1/a.mp4", ""};
    for (const auto& url : cases) {
        SCOPED_TRACE(url);
        // Cleared per case so finished() and count() see only this URL's notifications.
        heard.clear();
        auto player = MoviePlayerController::create(url);
        player->play();
        runUntil([&] { return finished() != nullptr; }, 10);
        const auto* end = finished();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->reason, 1);
        EXPECT_FALSE(end->error.empty());
        EXPECT_TRUE(player->error());
        EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
        // The media never opened, so no duration was ever announced.
        EXPECT_EQ(count(kMovieDurationAvailableNotification), 0);
    }
}

TEST_F(MoviePlayerTest, EmbeddedPlayerControlsAndStop) {
    // Host 180 high; the embedded control bar is 30 high along its bottom edge, so it sits at y =
    // 180 - 30 = 150.
    auto host = add(View::create({0, 100, 320, 180}));
    auto player = MoviePlayerController::create("file://" + path("pattern.mp4"));
    player->setControlStyle(MovieControlStyle::Embedded);
    player->setFullscreen(false);
    player->view()->setFrame(host->bounds());
    host->addSubview(player->view());
    driver->settle();
    EXPECT_TRUE(player->doneButton()->isHidden());
    EXPECT_EQ(player->controlBar()->frame(), Rect(0, 150, 320, 30));

    driver->tap(*player->playPauseButton());
    // Waits until shownFrameTime reports a first picture at 0 or later.
    runUntil([&] { return player->shownFrameTime() >= 0; }, 10);
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
    EXPECT_EQ(driver->textOf(*player->playPauseButton()), "暂停");
    driver->advance(0.3);
    runUntil([&] { return player->shownFrameTime() >= 0.25; }, 10);
    driver->tap(*player->playPauseButton());
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Paused);

    // Stop: back to the start, told as a state change only; play starts over.
    player->stop();
    EXPECT_EQ(player->currentPlaybackTime(), 0);
    // stop() rewinds without sending a finish notification.
    EXPECT_FALSE(finished());
    player->play();
    runUntil([&] { return player->shownFrameTime() == 0; }, 10);
    EXPECT_EQ(player->shownFrameTime(), 0);

    // With no control style the bar is hidden, though it still exists.
    player->setControlStyle(MovieControlStyle::None);
    driver->settle();
    EXPECT_TRUE(player->controlBar()->isHidden());
}

TEST_F(MoviePlayerTest, TurnedVideoViewFillsTheScreenWithSidesSwapped) {
    auto screen = MoviePlayerViewController::create(path("pattern.mp4"));
    // A portrait screen of 320x568, so a quarter turn must swap the sides of the picture.
    screen->view()->setFrame({0, 0, 320, 568});
    auto video = screen->view()->viewWithTag(MovieVideoView::kTag);
    ASSERT_TRUE(video);
    struct Case {
        double degrees;
        Size bounds;
    };
    for (const Case& c : {Case{90, {568, 320}}, Case{180, {320, 568}}, Case{270, {568, 320}}}) {
        SCOPED_TRACE(c.degrees);
        // What the rotation of the player screen's picture does.
        video->setTransform(AffineTransform::makeRotation(c.degrees * 3.14159265358979 / 180));
        // The transform is set first, so the frame given afterwards is the rotated outline; the
        // bounds then follow from it. At 90 and 270 degrees that gives bounds of 568x320 inside a
        // 320x568 frame. The centre stays at half the screen, (160, 284).
        video->setFrame(screen->view()->bounds());
        EXPECT_NEAR(video->bounds().size.width, c.bounds.width, 1e-6);
        EXPECT_NEAR(video->bounds().size.height, c.bounds.height, 1e-6);
        EXPECT_NEAR(video->center().x, 160, 1e-6);
        EXPECT_NEAR(video->center().y, 284, 1e-6);
        EXPECT_NEAR(video->frame().size.width, 320, 1e-6);
        EXPECT_NEAR(video->frame().size.height, 568, 1e-6);
    }
}

}  // namespace
