// The live player and replay screens against the testbed's broadcast servers,
// in a window driven like a user would: the bar's slide on the manual clock with
// its notifications, the volume pan, the background, the seeks by slider and by
// pan with the overlay, and what closing a screen leaves running.

#include <gtest/gtest.h>

#include "EngineBed.h"
#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/screens/AVLivePlayerViewController.h"
#include "live/engine/screens/AVReplayerProcessViewController.h"
#include "live/engine/screens/AVReplayerViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/engine/screens/TimeText.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MusicPlayerController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GLView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"

using namespace live::engine;
using namespace enginetest;
namespace pui = platform::ui;

namespace {

// The bar's two notifications in the order posted, with their numbers.
class SlideLog {
public:
    // Registers one observer per name and tags each by comparing the name pointers, so passing the
    // same pointer for both names would tag both as "will". Each event is the tag followed by the
    // notification object's integer; in the tests 1 means hiding and 0 means showing, so a slide
    // down and back reads will1, did1, will0, did0.
    SlideLog(const char* will, const char* did) {
        auto& c = platform::NotificationCenter::defaultCenter();
        for (const char* name : {will, did}) {
            const std::string tag = name == will ? "will" : "did";
            // The closure holds its own copy of the shared vector, so the vector lives as long as
            // the observer does, even if it outlives this log.
            tokens_.push_back(c.addObserver(name, [events = events_, tag](const platform::Notification& n) {
                events->push_back(tag + std::to_string(n.object.int64Value()));
            }));
        }
    }
    // Removes both observers so that notifications posted after a test reach no log.
    ~SlideLog() {
        for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
    }
    std::vector<std::string>& events() { return *events_; }

private:
    // Shared so that each observer closure can own the vector, rather than pointing into this
    // object.
    std::shared_ptr<std::vector<std::string>> events_ = std::make_shared<std::vector<std::string>>();
    std::vector<platform::NotificationCenter::Token> tokens_;
};

using Events = std::vector<std::string>;

// A landscape phone window holding the screen under test.
class ScreenBed : public EngineBed {
protected:
    // GL is asserted rather than skipped, so a missing context fails the test. The 568 x 320
    // window gives every point and frame used below: its middle is x 284, and the bar takes the
    // bottom 40 points.
    void SetUp() override {
        EngineBed::SetUp();
        ASSERT_TRUE(pui::GLView::isGLAvailable());
        pui::Application::shared().reset();
        window = pui::Window::create({0, 0, 568, 320});
        window->makeKeyAndVisible();
        driver = std::make_unique<pui::TestDriver>(window);
    }
    // Detaches the screen before the driver and window go, so that the screen's disappearance runs
    // while the window still exists. The shared Application is reset again so no state leaks into
    // the next test.
    void TearDown() override {
        window->setRootViewController(nullptr);
        driver.reset();
        window.reset();
        pui::Application::shared().reset();
        EngineBed::TearDown();
    }
    // Settling after setting the root lets the screen's appearance work finish before the test
    // looks at it.
    void show(std::shared_ptr<pui::ViewController> screen) {
        window->setRootViewController(std::move(screen));
        driver->settle();
    }
    // Closing is a nil root followed by a settle. The tests then read the state that the screen's
    // disappearance left behind.
    void close() {
        window->setRootViewController(nullptr);
        driver->settle();
    }
    // Shown means visible and at exactly 0, 280, 568, 40: the bottom 40 points of the 320-point
    // window.
    bool barShows(const pui::View& bar) const {
        return driver->isVisible(bar) && driver->frameInWindow(bar) == pui::Rect(0, 280, 568, 40);
    }
    // Gone means hidden with its top at y 320, just below the window's lower edge.
    bool barGone(const pui::View& bar) const {
        return !driver->isVisible(bar) && driver->frameInWindow(bar).y() == 320;
    }

    std::shared_ptr<pui::Window> window;
    std::unique_ptr<pui::TestDriver> driver;
};

// ---- Live player

class LiveScreenTest : public ScreenBed {
protected:
    // The feed must already run before the viewer parameters are fetched. ASSERT_NO_FATAL_FAILURE
    // stops SetUp when the helper fails inside.
    void SetUp() override {
        ScreenBed::SetUp();
        ASSERT_NO_FATAL_FAILURE(feedRunning(1001));
        screen = AVLivePlayerViewController::create();
        const auto params = viewerParams(1001);  // through the scheduling server
        ASSERT_TRUE(params);
        screen->setLiveParams(params);
    }
    void TearDown() override {
        close();
        screen.reset();
        ScreenBed::TearDown();
    }
    const std::shared_ptr<AVVideoPlayerViewController>& video() const {
        return screen->livePlayerWarrper()->videoPlayer();
    }
    // Playing counts only once at least 10 pictures were drawn, waiting in real time with a limit
    // of 15.
    bool playing() {
        return runInRealTime(15, [&] { return video()->picturesDrawn() >= 10; });
    }

    std::shared_ptr<AVLivePlayerViewController> screen;
};

TEST_F(LiveScreenTest, ControlsSlideAwayAfterFiveSecondsAndBackOnATapWithBothNotifications) {
    show(screen);
    ASSERT_TRUE(playing());
    EXPECT_TRUE(screen->playButton()->isSelected());
    SlideLog log(AVLivePlayerViewController::kControlViewWillHiddenNotification,
                 AVLivePlayerViewController::kControlViewDidHiddenNotification);
    // The play state re-armed the 5 s when playing began: a full 5 s on the clock from here.
    screen->autoHideControlView();
    // At 4.9 on the manual clock the 5 s deadline has not passed, so there are no events and the
    // bar is still in place.
    advance(4.9);
    EXPECT_TRUE(log.events().empty());
    EXPECT_TRUE(barShows(*screen->controlView()));
    // At 5.1 the deadline has passed: will1 has been posted and the slide is under way.
    advance(0.2);
    EXPECT_EQ(log.events(), (Events{"will1"}));
    EXPECT_TRUE(screen->controlViewIsAnimating());
    // At 5.7 the slide has ended, so it takes under 0.6 s of the clock, and did1 has followed.
    advance(0.6);
    EXPECT_EQ(log.events(), (Events{"will1", "did1"}));
    EXPECT_TRUE(screen->controlViewIsHidden());
    EXPECT_TRUE(barGone(*screen->controlView()));

    // A tap brings it back; a second tap during the slide is ignored.
    driver->tap(pui::Point{284, 120});
    // will0 comes at once with the tap, before any time is advanced.
    EXPECT_EQ(log.events(), (Events{"will1", "did1", "will0"}));
    advance(0.2);
    // This tap lands 0.2 into the slide back. The list below holds one did0 and no further will,
    // so it changed nothing.
    driver->tap(pui::Point{284, 120});
    advance(0.5);
    EXPECT_EQ(log.events(), (Events{"will1", "did1", "will0", "did0"}));
    EXPECT_TRUE(barShows(*screen->controlView()));
    EXPECT_TRUE(driver->findByAccessibilityLabel("AVPlayer_Play"));
    keepPicture(*driver, "live-player");
    // ... and it goes again 5 s after it showed (in real time: the player's
    // reads time out on the clock when it runs ahead of the server).
    const double shown = clock->uptime();
    ASSERT_TRUE(runInRealTime(20, [&] { return log.events().size() >= 5; }));
    EXPECT_EQ(log.events()[4], "will1");
    // It showed at most 0.7 s before `shown`, so its 5 s run out at least 4.3 s after it; 0.01
    // allows for rounding. Example: it showed at shown - 0.7, so will1 is due at shown + 4.3.
    EXPECT_GE(clock->uptime() - shown, 5.0 - 0.7 - 0.01);  // it showed before the last 0.7 s
}

TEST_F(LiveScreenTest, APanOfTwoHundredPointsOnTheRightHalfRaisesTheVolumeByItsShareOfTheHeight) {
    show(screen);
    ASSERT_TRUE(playing());
    auto& music = platform::media::MusicPlayerController::applicationMusicPlayer();
    music.setVolume(0.2);
    pui::Screen::main().setBrightness(0.5);
    // The pan runs from y 260 to y 60: 200 points up at x 420, on the right of the middle (284).
    driver->pan({420, 260}, {420, 60});
    // 200 of the 320 - 40 points a pan spans.
    EXPECT_NEAR(music.volume(), 0.2 + 200.0 / 280.0, 1e-9);
    // An exact comparison, because a pan on the right half must leave the brightness untouched.
    EXPECT_EQ(pui::Screen::main().brightness(), 0.5);
    // The pan runs 70 points down at x 140, on the left half.
    driver->pan({140, 60}, {140, 130});
    // 0.5 - 0.25 = 0.25.
    EXPECT_NEAR(pui::Screen::main().brightness(), 0.5 - 70.0 / 280.0, 1e-9);
    EXPECT_TRUE(screen->playButton()->isSelected());  // the pans are no taps
}

TEST_F(LiveScreenTest, TheBackgroundStopsThePlayerAndBecomingActiveStartsItEvenAfterTheUserStoppedIt) {
    show(screen);
    ASSERT_TRUE(playing());
    // The tap stops a player that is already playing, so the state is kStopped before the
    // background starts.
    driver->tap(*screen->playButton());  // the user stops it
    EXPECT_EQ(screen->livePlayerWarrper()->playState(), LivePlayClient::kStopped);
    EXPECT_FALSE(screen->playButton()->isSelected());
    auto& application = pui::Application::shared();
    application.enterBackground();
    // The background leaves a stopped player stopped.
    EXPECT_EQ(screen->livePlayerWarrper()->playState(), LivePlayClient::kStopped);
    application.enterForeground();
    // Becoming active starts it whatever the user did before.
    EXPECT_EQ(screen->livePlayerWarrper()->playState(), LivePlayClient::kPlaying);
    EXPECT_TRUE(screen->playButton()->isSelected());
    const auto drawn = video()->picturesDrawn();
    // Pictures really flow again: ten more than the count at the moment it became active.
    ASSERT_TRUE(runInRealTime(15, [&] { return video()->picturesDrawn() >= drawn + 10; }));
}

TEST_F(LiveScreenTest, ClosingTheScreenWhileItConnectsLeavesNoPictureSoundOrTimerRunning) {
    // The log is made before the screen is shown, so any slide the bar's timer started would be
    // recorded.
    SlideLog log(AVLivePlayerViewController::kControlViewWillHiddenNotification,
                 AVLivePlayerViewController::kControlViewDidHiddenNotification);
    show(screen);
    EXPECT_EQ(screen->livePlayerWarrper()->playState(), LivePlayClient::kPlaying);  // looking up
    close();
    EXPECT_EQ(screen->livePlayerWarrper()->playState(), LivePlayClient::kStopped);
    // Real time first lets any pending lookup, decode or sound work run. Then 10 s on the manual
    // clock carries the bar's timer well past its 5 s.
    runInRealTime(2.0);
    advance(10);
    EXPECT_EQ(video()->picturesDrawn(), 0u);
    EXPECT_EQ(screen->livePlayerWarrper()->client()->audioPlayer().stats().bytesQueued, 0u);
    // No login ever reached the media server.
    EXPECT_TRUE(media->logins().empty());
    EXPECT_TRUE(log.events().empty());  // the bar's timer went with the screen
}

// ---- Replay

class ReplayScreenTest : public ScreenBed {
protected:
    void SetUp() override {
        ScreenBed::SetUp();
        screen = AVReplayerViewController::create();
        screen->setUrlForGetRS(getRS(1002));  // 60 s
        screen->setVideoID(1002);
    }
    void TearDown() override {
        close();
        // Stopped explicitly as well, because closing a connected replay leaves it paused, as the
        // test below shows.
        screen->stop();
        screen.reset();
        ScreenBed::TearDown();
    }
    // Returns the replay server's recorded packets with this name, in the order they were
    // recorded.
    std::vector<testbed::ReplayServer::Packet> sent(const std::string& name) const {
        std::vector<testbed::ReplayServer::Packet> out;
        for (const auto& p : replay->packets())
            if (p.name == name) out.push_back(p);
        return out;
    }
    const std::shared_ptr<AVVideoPlayerViewController>& video() const {
        return screen->replayerWarpper()->videoPlayer();
    }
    std::string currentText() const { return screen->currentTimeLabel()->text(); }
    // The first login makes the recording: the clock stands till it is
    // described, then follows real time while `pictures` are drawn.
    bool plays(std::uint64_t pictures) {
        // Waits until the header gives a duration, then counts pictures from that moment, so
        // pictures drawn during the lookup do not count.
        const auto client = screen->replayerWarpper()->client();
        if (!waitFor([&] { return client->replayParamsHeader().duration > 0; })) return false;
        const auto drawn = video()->picturesDrawn();
        return runInRealTime(15, [&] { return video()->picturesDrawn() >= drawn + pictures; });
    }

    std::shared_ptr<AVReplayerViewController> screen;
};

TEST_F(ReplayScreenTest, SeeksByPanWithTheOverlayAndBySliderThenShowsTheEnd) {
    show(screen);
    ASSERT_TRUE(plays(30));
    // 00:01:00 matches the recording's 60 s.
    EXPECT_EQ(screen->totalTimeLabel()->text(), "00:01:00");
    EXPECT_TRUE(driver->isVisible(*screen->processSlider()));
    EXPECT_EQ(currentText(), "00:00:01");

    // Horizontal pans over the picture, the width (568 points) 360 s: the
    // target is the second the pan began at plus the pan's share, cut to a second.
    struct Pan {
        const char* what;
        double from, by;  // points
        std::int64_t seconds;
    };
    // The first pan is 60 x 360 / 568 = 38.03 s, cut to 38. The second pan's points come to 10.5 s
    // back. Its whole target is cut down, so a whole-second start ends 11 s back, not 10.
    const Pan pans[] = {
        {"60 points forward: 38.03 s on", 200, 60, 38},
        {"10.5 s back: the target itself cut to a second, 100 going to 89", 300, -10.5 * 568 / 360, -11},
    };
    auto overlay = screen->replayerProcess();
    for (std::size_t i = 0; i < std::size(pans); ++i) {
        const Pan& p = pans[i];
        SCOPED_TRACE(p.what);
        // Four moves 0.05 apart, each a quarter of the way. The finger stays down at from + by, so
        // the overlay can be read before release.
        auto t = driver->touchDown({p.from, 150});
        for (int step = 1; step <= 4; ++step) {
            driver->advance(0.05);
            driver->touchMove(t, {p.from + p.by * step / 4, 150});
        }
        // Guards the unsigned target: a start under 11 s would make the back pan's target
        // negative, and it would wrap.
        ASSERT_GE(std::int64_t(screen->panBeginProcess()) + p.seconds, 0);
        const std::uint64_t target = screen->panBeginProcess() + p.seconds;
        EXPECT_TRUE(driver->isVisible(*overlay->view()));
        EXPECT_EQ(overlay->seconds(), target);
        EXPECT_TRUE(driver->findByText(valueFromSeconds(target)));
        EXPECT_EQ(overlay->totalTimeLabel()->text(), "00:01:00");
        EXPECT_EQ(overlay->currentTimeLabel()->text(), valueFromSeconds(target));
        // The bar under the overlay agrees with it while the finger rests, frames playing on.
        const auto drawn = video()->picturesDrawn();
        ASSERT_TRUE(runInRealTime(10, [&] { return video()->picturesDrawn() >= drawn + 5; }));
        EXPECT_EQ(currentText(), valueFromSeconds(target));
        // The slider holds a share of the 60 s, for example 38 / 60 = 0.633.
        EXPECT_NEAR(screen->processSlider()->value(), double(target) / 60, 1e-6);
        if (i == 0) keepPicture(*driver, "replay-seek");
        driver->touchUp(t);
        EXPECT_FALSE(driver->isVisible(*overlay->view()));
        // Exactly one seek per pan, sent only after the finger lifts, never during the moves.
        ASSERT_TRUE(runInRealTime(10, [&] { return sent("seek").size() == i + 1; }));
        EXPECT_EQ(sent("seek")[i].seconds, target);
        // Play resumes from the target: the label reaches the next second.
        ASSERT_TRUE(runInRealTime(10, [&] { return currentText() == valueFromSeconds(target + 1); }));
    }

    // The slider dragged to its far right: 4 s before the end.
    if (screen->controlViewIsHidden()) {
        driver->tap(pui::Point{284, 120});
        advance(0.7);
    }
    const auto slider = driver->frameInWindow(*screen->processSlider());
    // Dragged from the slider's middle to 10 points past its right end.
    driver->pan({slider.midX(), slider.midY()}, {slider.maxX() + 10, slider.midY()});
    ASSERT_TRUE(runInRealTime(10, [&] { return sent("seek").size() == 3; }));
    // 56 = 60 - 4.
    EXPECT_EQ(sent("seek")[2].seconds, 56);
    EXPECT_EQ(screen->panController()->panMode(), 0u);  // the drag was the slider's, not a seek pan

    ASSERT_TRUE(runInRealTime(15, [&] { return screen->replayerWarpper()->playState() == ReplayClient::kPlayedOut; }));
    driver->settle();
    // When play runs out, the label shows the whole 60 s.
    EXPECT_EQ(currentText(), "00:01:00");
    EXPECT_FALSE(screen->playButton()->isSelected());
    // Eight seconds on the clock, past the 5 s, and the bar is still shown after play ran out.
    advance(8);
    EXPECT_TRUE(barShows(*screen->controlView()));
}

TEST_F(ReplayScreenTest, ClosingWhileLookingUpStopsAndClosingWhileConnectedPauses) {
    show(screen);
    EXPECT_EQ(screen->replayerWarpper()->playState(), ReplayClient::kLookingUp);
    close();
    EXPECT_EQ(screen->replayerWarpper()->playState(), ReplayClient::kStopped);
    // Real time in which a lookup that was still running would have gone on to log in.
    runInRealTime(2.0);
    EXPECT_EQ(video()->picturesDrawn(), 0u);
    EXPECT_TRUE(sent("login").empty());
    EXPECT_EQ(screen->replayerWarpper()->client()->audioPlayer().stats().bytesQueued, 0u);

    // The same screen object, shown again after being stopped, connects and plays.
    show(screen);
    ASSERT_TRUE(plays(10));
    close();
    EXPECT_EQ(screen->replayerWarpper()->playState(), ReplayClient::kPaused);
    // Pausing is also sent to the server, once.
    ASSERT_TRUE(runInRealTime(5, [&] { return sent("pause").size() == 1; }));
}

TEST_F(ReplayScreenTest, ABackgroundStopsTheReplayAndBecomingActivePlaysIt) {
    show(screen);
    ASSERT_TRUE(plays(10));
    EXPECT_TRUE(screen->playButton()->isSelected());
    auto& application = pui::Application::shared();
    application.enterBackground();
    // Unlike the live screen, the replay was not stopped by the user first. The background stops
    // it and unselects the button.
    EXPECT_EQ(screen->replayerWarpper()->playState(), ReplayClient::kStopped);
    EXPECT_FALSE(screen->playButton()->isSelected());
    application.enterForeground();
    EXPECT_TRUE(screen->playButton()->isSelected());
    const auto drawn = video()->picturesDrawn();
    ASSERT_TRUE(runInRealTime(15, [&] { return video()->picturesDrawn() >= drawn + 10; }));
}

}  // namespace
