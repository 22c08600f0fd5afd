// The player gestures, the seek overlay and the replay screen's times, driven
// on a manual clock without a server: pans through the window's touches,
// values read back from the platform, texts and frames from the views.

#include <gtest/gtest.h>

#include <cmath>

#include "../../../support/ScreenFixture.h"
#include "live/engine/screens/AVReplayerProcessViewController.h"
#include "live/engine/screens/AVReplayerViewController.h"
#include "live/engine/screens/AVVideoPlayerPanController.h"
#include "live/engine/screens/EngineImages.h"
#include "live/engine/screens/TimeText.h"
#include "platform/media/MusicPlayerController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"

using namespace live::engine;
namespace pui = platform::ui;

namespace {

// Records every state transition the controller reports, and counts every recognizer callback it
// forwards.
struct PanLog : AVVideoPlayerPanControllerDelegate {
    // Each pair is (new state, old state) in call order, for example {1, 0}, {2, 1}, {3, 2} for
    // one full gesture.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> states;
    int events = 0;
    void avVideoPlayerPanControllerStateDidChange(AVVideoPlayerPanController&, std::uint64_t n,
                                                  std::uint64_t o) override {
        states.emplace_back(n, o);
    }
    void avVideoPlayerPanControllerPanGestureRecognizer(AVVideoPlayerPanController&, pui::PanGestureRecognizer&,
                                                        pui::View&) override {
        ++events;
    }
};

// A 320 x 240 video view at the window's top: with the players' insets the
// pans scale over 240 - 40 = 200 points.
class PanControllerTest : public ScreenFixture {
protected:
    // Each test starts from brightness and volume at 0.5, so the expected values in the cases are
    // offsets from the midpoint. The delegate is attached before any touch, so the log sees the
    // first transition of the first gesture.
    void SetUp() override {
        ScreenFixture::SetUp();
        video = add(pui::View::create({0, 0, 320, 240}));
        pan = AVVideoPlayerPanController::create(video, {10, 10, 40, 10});
        pan->setDelegate(log);
        pui::Screen::main().setBrightness(0.5);
        platform::media::MusicPlayerController::applicationMusicPlayer().setVolume(0.5);
    }
    // Drops the controller before the fixture's own teardown runs.
    void TearDown() override {
        pan.reset();
        ScreenFixture::TearDown();
    }
    // Both values are read back from the platform singletons, not from the controller, so a test
    // sees only what was actually applied.
    static double brightness() { return pui::Screen::main().brightness(); }
    static double volume() { return platform::media::MusicPlayerController::applicationMusicPlayer().volume(); }

    std::shared_ptr<pui::View> video;
    std::shared_ptr<AVVideoPlayerPanController> pan;
    std::shared_ptr<PanLog> log = std::make_shared<PanLog>();
};

// A worked case: the left half going down 50 points gives 0.5 - 50 / 200 = 0.25. The right half
// going up 100 from 0.2 gives 0.2 + 100 / 200 = 0.7. Going down 210 from 0.9 would give -0.15, so
// it is clamped to 0. A brightness of 1 going up stays at 1.
TEST_F(PanControllerTest, VerticalPansSetBrightnessLeftAndVolumeRightScaledByTheHeightLessTheBar) {
    struct Case {
        const char* what;
        pui::Point from, to;
        double brightnessStart, volumeStart;
        double brightness, volume;
    };
    // The left half of the 320-point view (x below 160) drives brightness and the right half
    // drives volume. Touches inside the side inset, in the bottom band or moving sideways change
    // neither.
    const Case cases[] = {
        {"left half down 50 of 200", {80, 60}, {80, 110}, 0.5, 0.5, 0.25, 0.5},
        {"left half up 50", {80, 150}, {80, 100}, 0.5, 0.5, 0.75, 0.5},
        {"right half up 100", {240, 180}, {240, 80}, 0.5, 0.2, 0.5, 0.7},
        {"right half down further than the range stops at 0", {240, 20}, {240, 230}, 0.5, 0.9, 0.5, 0.0},
        {"brightness at 1 and up stays 1", {80, 150}, {80, 40}, 1.0, 0.5, 1.0, 0.5},
        {"5 points from the left edge: inside the inset", {5, 60}, {5, 160}, 0.5, 0.5, 0.5, 0.5},
        {"in the bar's band at the bottom", {240, 225}, {240, 205}, 0.5, 0.5, 0.5, 0.5},
        {"horizontal: chooses nothing", {40, 100}, {200, 100}, 0.5, 0.5, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are set per case because earlier cases leave them changed.
        pui::Screen::main().setBrightness(c.brightnessStart);
        platform::media::MusicPlayerController::applicationMusicPlayer().setVolume(c.volumeStart);
        driver->pan(c.from, c.to);
        EXPECT_NEAR(brightness(), c.brightness, 1e-9);
        EXPECT_NEAR(volume(), c.volume, 1e-9);
        EXPECT_EQ(pan->panMode(), 0u);  // reset at the end of every gesture
        // State 3 is the state every gesture ends in, the same as the last transition in the log
        // test.
        EXPECT_EQ(pan->state(), 3u);
    }
}

TEST_F(PanControllerTest, EachGestureReportsBeganMovingAndEndedAndTheDelegateSeesEveryEvent) {
    driver->pan({240, 60}, {240, 160});
    // From a fresh controller the first transition starts at 0.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> one{{1, 0}, {2, 1}, {3, 2}};
    EXPECT_EQ(log->states, one);
    // The event count depends on how many touch steps the driver makes, so only a lower bound is
    // checked.
    EXPECT_GT(log->events, 3);
    log->states.clear();
    driver->pan({240, 160}, {240, 60});
    // A second gesture starts from 3, the state the first one ended in, not from 0.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> two{{1, 3}, {2, 1}, {3, 2}};
    EXPECT_EQ(log->states, two);
}

// Three moves of 20 points down on the right half put the controller in pan mode 2. A cancel then
// resets the mode and the state exactly as a lift does.
TEST_F(PanControllerTest, AGestureTheSystemCancelsEndsLikeOneTheFingerEnds) {
    auto t = driver->touchDown({240, 60});
    for (double y : {80.0, 100.0, 120.0}) {
        // The clock is manual, so each move is given time to pass before it is sent.
        driver->advance(0.05);
        driver->touchMove(t, {240, y});
    }
    EXPECT_EQ(pan->panMode(), 2u);
    driver->touchCancel(t);
    EXPECT_EQ(pan->panMode(), 0u);
    EXPECT_EQ(pan->state(), 3u);
}

TEST_F(PanControllerTest, ADisabledControllerChangesNothing) {
    pan->setEnabled(false);
    EXPECT_FALSE(pan->isEnabled());
    driver->pan({240, 60}, {240, 160});
    // Nothing wrote the volume, so an exact comparison holds.
    EXPECT_EQ(volume(), 0.5);
    EXPECT_TRUE(log->states.empty());
}

// ---- The seek overlay

class SeekOverlayTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        overlay = AVReplayerProcessViewController::create();
        overlay->view()->setFrame({0, 0, 320, 180});
        add(overlay->view());
    }
    std::shared_ptr<AVReplayerProcessViewController> overlay;
};

// Direction 0 shows the left arrow and both 1 and 7 show the right one. The filled width is
// current / total of the track, and a total of 0 gives an empty fill rather than a division. 3725
// s is 1 h 2 min 5 s, giving "01:02:05".
TEST_F(SeekOverlayTest, ShowsDirectionTargetTotalAndAFilledShareOfTheTrack) {
    struct Case {
        std::uint64_t direction, current, total;
        const char* arrow;
        const char* currentText;
        const char* totalText;
        double filled;  // share of the track
    };
    const Case cases[] = {
        {0, 30, 120, "AVPlayer_progress_icon_l", "00:00:30", "00:02:00", 0.25},
        {7, 0, 120, "AVPlayer_progress_icon_r", "00:00:00", "00:02:00", 0.0},
        {1, 120, 120, "AVPlayer_progress_icon_r", "00:02:00", "00:02:00", 1.0},
        {1, 0, 0, "AVPlayer_progress_icon_r", "00:00:00", "00:00:00", 0.0},
        {1, 3725, 360000, "AVPlayer_progress_icon_r", "01:02:05", "100:00:00", 3725.0 / 360000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.currentText);
        overlay->setDirection(c.direction, c.current, c.total);
        // Layout has to run before the frames are read.
        driver->settle();
        EXPECT_EQ(overlay->seconds(), c.current);
        EXPECT_TRUE(overlay->processIconImageView()->image() == engineImage(c.arrow));
        EXPECT_EQ(overlay->currentTimeLabel()->text(), c.currentText);
        EXPECT_EQ(overlay->totalTimeLabel()->text(), c.totalText);
        EXPECT_EQ(overlay->timeLineLabel()->text(), "/");
        const auto track = driver->frameInWindow(*overlay->processBackgroundView());
        const auto filled = driver->frameInWindow(*overlay->processView());
        // In the first case the fill is 0.25 × 140 = 35 points.
        EXPECT_EQ(track.width(), 140);
        EXPECT_NEAR(filled.width(), c.filled * track.width(), 1e-9);
        // The fill is anchored to the track's left and bottom edges.
        EXPECT_EQ(filled.x(), track.x());
        EXPECT_EQ(filled.maxY(), track.maxY());
    }
    // The box: 160 x 74, centred, 20 from the top; the target in red, left in the box.
    const auto box = driver->frameInWindow(*overlay->backgroundImageView());
    // 80 = (320 - 160) / 2, which centres the box horizontally.
    EXPECT_EQ(box, pui::Rect(80, 20, 160, 74));
    // Both labels sit 12 points inside the box: 80 + 12 = 92 and 240 - 12 = 228.
    EXPECT_EQ(driver->frameInWindow(*overlay->currentTimeLabel()).x(), 92);
    EXPECT_EQ(driver->frameInWindow(*overlay->totalTimeLabel()).maxX(), 228);
    EXPECT_EQ(*driver->textColorOf(*overlay->currentTimeLabel()), pui::Color::rgb255(251, 45, 45));
    // findByText counts only shown text, as the next test relies on, so this also checks that the
    // widest total from the last case is on screen.
    EXPECT_TRUE(driver->findByText("100:00:00"));
}

// Hiding the view keeps seconds() but takes its text out of findByText.
TEST_F(SeekOverlayTest, TheLastTargetStaysReadableWhileHidden) {
    overlay->setDirection(1, 42, 60);
    overlay->view()->setHidden(true);
    EXPECT_EQ(overlay->seconds(), 42u);
    EXPECT_FALSE(driver->findByText("00:00:42"));
}

// Hours grow past two digits instead of wrapping, and saturatingMinus gives 0 whenever the second
// operand is larger.
TEST(TimeText, HoursAreNotCutAndDifferencesNeverWrap) {
    EXPECT_EQ(valueFromSeconds(0), "00:00:00");
    EXPECT_EQ(valueFromSeconds(3725), "01:02:05");
    EXPECT_EQ(valueFromSeconds(360000), "100:00:00");
    EXPECT_EQ(saturatingMinus(3, 5), 0u);
    EXPECT_EQ(saturatingMinus(5, 3), 2u);
}

// ---- The replay screen's times, with the replayer's reports given by hand.

class ReplayTimesTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // A 568 × 320 window, against which the bar and label positions below are checked.
        window->setFrame({0, 0, 568, 320});
        screen = AVReplayerViewController::create();
        window->setRootViewController(screen);
        driver->settle();
    }
    void TearDown() override {
        // The root is detached before the screen is released.
        window->setRootViewController(nullptr);
        screen.reset();
        ScreenFixture::TearDown();
    }
    // Feeds the header through the screen's own callback with the duration in ms, then settles so
    // the controls it reveals are laid out.
    void header(std::uint32_t durationMs, std::uint64_t startPTS) {
        ReplayParamsHeader h;
        h.duration = durationMs;
        h.startPTS = startPTS;
        screen->avReplayerWarpperViewControllerReplayParamsHeaderDidGotCallback(*screen->replayerWarpper(), h);
        driver->settle();
    }
    // There is no settle here: the labels are read right after, so the update must be immediate.
    void played(std::uint64_t pts) {
        screen->avReplayerWarpperViewControllerVideoFrameDidPlayCallback(*screen->replayerWarpper(), pts);
    }
    std::string current() const { return screen->currentTimeLabel()->text(); }

    std::shared_ptr<AVReplayerViewController> screen;
};

// 3,600,000 ms is 3600 s, giving "01:00:00". A pts 754,500,000 past the start reads as 754.5 s,
// truncated to "00:12:34", and the slider sits at 754.5 / 3600. Slider value 0.5 gives 1800, half
// of the full 3600, while 1.0 gives 3596. So the 4-second margin caps the top rather than
// shrinking the scale.
TEST_F(ReplayTimesTest, ControlsWaitForTheHeaderAndTheLabelsFollowThePlayedPictures) {
    // Before any header the play button and slider are hidden and pans are disabled.
    EXPECT_FALSE(driver->isVisible(*screen->playButton()));
    EXPECT_FALSE(driver->isVisible(*screen->processSlider()));
    EXPECT_FALSE(screen->panController()->isEnabled());
    header(3'600'000, 10'000'000);
    EXPECT_TRUE(driver->isVisible(*screen->processSlider()));
    EXPECT_TRUE(screen->panController()->isEnabled());
    EXPECT_EQ(screen->totalTimeLabel()->text(), "01:00:00");
    played(10'000'000 + 754'500'000);
    EXPECT_EQ(current(), "00:12:34");
    EXPECT_NEAR(screen->processSlider()->value(), 754.5 / 3600.0, 1e-9);
    EXPECT_EQ(screen->sliderTargetSecond(1.0), 3596u);  // the far right keeps 4 s
    EXPECT_EQ(screen->sliderTargetSecond(0.5), 1800u);

    // Layout: the bar along the bottom, the labels stacked at its right, the
    // slider between the button and them.
    const auto bar = driver->frameInWindow(*screen->controlView());
    // The bar is the bottom 40 points: 320 - 40 = 280.
    EXPECT_EQ(bar, pui::Rect(0, 280, 568, 40));
    const auto total = driver->frameInWindow(*screen->totalTimeLabel());
    const auto cur = driver->frameInWindow(*screen->currentTimeLabel());
    // The total label sits 4 points in from the right and bottom: 568 - 4 and 320 - 4.
    EXPECT_EQ(total.maxX(), 564);
    EXPECT_EQ(total.maxY(), 316);
    EXPECT_EQ(cur.x(), total.x());
    EXPECT_EQ(cur.maxY(), total.y());
    const auto slider = driver->frameInWindow(*screen->processSlider());
    // The slider starts at 44, clear of the button, ends 8 points before the labels and has its
    // bottom 6 points above the window's edge.
    EXPECT_EQ(slider.x(), 44);
    EXPECT_EQ(slider.maxX(), total.x() - 8);
    EXPECT_EQ(slider.maxY(), 314);
}

// A duration of 2000 ms is 2 s, and a pts of 1,000,000 lies below the start of 5,000,000. Both
// subtractions must saturate to 0.
TEST_F(ReplayTimesTest, PtsBelowTheStartAndRecordingsShorterThanTheMarginReadZeroNotAWrappedNumber) {
    header(2'000, 5'000'000);
    played(1'000'000);  // before the start
    EXPECT_EQ(current(), "00:00:00");
    EXPECT_EQ(screen->processSlider()->value(), 0);
    EXPECT_EQ(screen->sliderTargetSecond(1.0), 0u);  // total 2 - 4 does not wrap
    EXPECT_EQ(screen->sliderTargetSecond(0.0), 0u);
    // A zero duration must leave the slider at 0 rather than divide by it.
    header(0, 0);
    played(3'000'000);
    EXPECT_EQ(screen->processSlider()->value(), 0);  // no duration: no share
    EXPECT_EQ(screen->totalTimeLabel()->text(), "00:00:00");
}

// A 60 s recording starting at pts 0. The touch lands 14 points into the slider at mid height and
// grabs it. Dragging past its right end gives value 1.0, which maps to 60 - 4 = 56 s.
TEST_F(ReplayTimesTest, WhileTheSliderIsHeldPlayedPicturesMoveNeitherItNorTheLabel) {
    header(60'000, 0);
    played(10'000'000);
    const auto slider = driver->frameInWindow(*screen->processSlider());
    auto t = driver->touchDown({slider.x() + 14, slider.midY()});
    EXPECT_TRUE(screen->isHandProcess());
    driver->touchMove(t, {slider.maxX() + 5, slider.midY()});
    EXPECT_EQ(current(), "00:00:56");  // the thumb's second, 4 s before the end
    // A played picture at 20 s while the slider is held is ignored.
    played(20'000'000);
    EXPECT_EQ(current(), "00:00:56");
    EXPECT_EQ(screen->processSlider()->value(), 1.0);
    driver->touchUp(t);
    EXPECT_FALSE(screen->isHandProcess());
    // Once released, played pictures drive the label again: 21,000,000 reads as 21 s.
    played(21'000'000);
    EXPECT_EQ(current(), "00:00:21");
}

TEST_F(ReplayTimesTest, TheEndShowsTheTotalAndKeepsTheBarInView) {
    // Where the bar is when the end comes: slid away, sliding away, or shown.
    const struct {
        const char* name;
        bool slide;
        double then;  // seconds of the clock after the slide began
    } cases[] = {{"hidden", true, 1.0}, {"sliding away", true, 0.3}, {"shown", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen per case, so the bar's state from one case does not carry into the next.
        screen = AVReplayerViewController::create();
        window->setRootViewController(screen);
        driver->settle();
        header(60'000, 0);
        // The change to 2 selects the play button, so playback is running when the end arrives.
        screen->avReplayerWarpperViewControllerPlayStateDidChangeCallback(*screen->replayerWarpper(), 2, 1);
        EXPECT_TRUE(screen->playButton()->isSelected());
        if (c.slide) screen->animateControlView();
        driver->advance(c.then);
        // After 1.0 s the slide has finished and the bar is hidden; after 0.3 s it is still
        // moving. Either counts as on its way out.
        EXPECT_EQ(screen->controlViewIsHidden() || screen->controlViewIsAnimating(), c.slide);
        // The change to 5 is the one this test treats as the end: the current label jumps to the
        // total, 60 s.
        screen->avReplayerWarpperViewControllerPlayStateDidChangeCallback(*screen->replayerWarpper(), 5, 2);
        EXPECT_EQ(current(), "00:01:00");
        // Small steps let the animation's frames run on the manual clock.
        for (int i = 0; i < 20; ++i) driver->advance(0.1);  // a slide away and back
        EXPECT_FALSE(screen->controlViewIsHidden());
        // Thirty seconds later the bar is still shown, so the end turns off any later hiding.
        driver->advance(30);
        EXPECT_FALSE(screen->controlViewIsHidden());  // stays
        EXPECT_TRUE(driver->isVisible(*screen->controlView()));
    }

    // An error takes the screen back to its pre-header controls: the slider is hidden and pans are
    // disabled.
    screen->avReplayerWarpperViewControllerErrorCallback(*screen->replayerWarpper(), 20007, "x");
    EXPECT_FALSE(driver->isVisible(*screen->processSlider()));
    EXPECT_FALSE(screen->panController()->isEnabled());
}

}  // namespace
