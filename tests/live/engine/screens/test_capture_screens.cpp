// The push screen and the clip recorder screen, presented landscape over a
// portrait page in a window and driven like a user would, with the synthetic
// camera stepped by hand: a push the screen's own mini player plays back
// through the testbed's media server, the live time and the network icon on
// the manual clock, a server that stops reading; a clip that stops itself at
// its maximum and reaches the delegate as a file ffprobe reads, and a failed
// recording that leaves the button usable.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "../../../support/TempSandbox.h"
#include "EngineBed.h"
#include "live/engine/AVCamera.h"
#include "live/engine/AVFileRecorder.h"
#include "live/engine/MediaFrame.h"
#include "live/engine/screens/AVCameraPreviewView.h"
#include "live/engine/screens/AVCameraViewController.h"
#include "live/engine/screens/AVFileRecorderViewController.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/engine/screens/CaptureScreenParts.h"
#include "live/engine/screens/EngineImages.h"
#include "platform/foundation/Settings.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GLView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/Window.h"
#include "tests/support/Tools.h"
#include "ui/ProgressHud.h"

using namespace live::engine;
using namespace enginetest;
namespace pui = platform::ui;
using platform::media::CaptureSession;

namespace {

std::string run(const std::string& command) { return testsupport::commandOutput(command); }

// A portrait page in a phone window that presents the screen under test.
class CaptureScreenBed : public EngineBed {
protected:
    void SetUp() override {
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::Manual);
        EngineBed::SetUp();
        pui::Application::shared().reset();
        window = pui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        page = std::make_shared<pui::ViewController>();
        window->setRootViewController(page);
        driver = std::make_unique<pui::TestDriver>(window);
        driver->settle();
    }
    void TearDown() override {
        if (page->presentedViewController()) page->dismissViewControllerAnimated(false);
        driver->settle();
        window->setRootViewController(nullptr);
        driver.reset();
        page.reset();
        window.reset();
        pui::Application::shared().reset();
        EngineBed::TearDown();
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::RealTime);
    }
    void present(const std::shared_ptr<pui::ViewController>& screen) {
        page->presentViewController(screen, false);
        driver->settle();
    }
    // Main-queue work in real time until pred.
    static bool pump(const std::function<bool()>& pred, double seconds = 10) {
        return platform::dispatch::runUntil(pred, seconds);
    }
    // A capture rig's state turns on its capture queue before its report
    // reaches the screen on the main queue: once the queue's work is done the
    // report waits there, and settling runs it.
    void heard(const platform::dispatch::QueueRef& captureQueue) {
        captureQueue->sync([] {});
        driver->settle();
    }
    // One picture (and the sound up to it) from the camera, 40 ms on the clock.
    void step(const platform::media::CaptureSessionRef& session, const platform::dispatch::QueueRef& queue) {
        ASSERT_TRUE(session->step());
        queue->sync([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        advance(0.04);
    }

    TempSandbox sandbox;
    std::shared_ptr<pui::Window> window;
    std::shared_ptr<pui::ViewController> page;
    std::unique_ptr<pui::TestDriver> driver;
};

// ---- Push screen

struct PushPage : AVCameraViewControllerDelegate {
    int cancels = 0;
    void avCameraViewControllerCancelCallback(AVCameraViewController&) override { ++cancels; }
};

class PushScreenTest : public CaptureScreenBed {
protected:
    static constexpr std::int64_t kBroadcast = 160;  // the teacher's own room

    void SetUp() override {
        CaptureScreenBed::SetUp();
        screen = AVCameraViewController::create();
        screen->setDelegate(pushPage);
        screen->setLiveParams(viewerParams(kBroadcast));
        ASSERT_TRUE(screen->liveParams());
    }
    void TearDown() override {
        screen.reset();
        CaptureScreenBed::TearDown();
    }
    void showAndGoLive() {
        present(screen);
        ASSERT_TRUE(pump([&] { return screen->avCamera()->previewState() == AVCamera::kPreviewRunning; }));
        heard(screen->avCamera()->captureQueue());
        ASSERT_TRUE(screen->startButton()->isEnabled());
        driver->tap(*screen->startButton());
        EXPECT_FALSE(screen->startButton()->isEnabled());  // locked for a second
        ASSERT_TRUE(pump([&] { return screen->avCamera()->liveState() == AVCamera::kLiveRunning; }));
        heard(screen->avCamera()->captureQueue());
    }
    // One picture of a push, the clock moving on once the one before it has
    // reached the server (a frame leaves when the next picture's first unit
    // is read): the encoder's stall check on the clock then never counts a
    // busy machine's slower encoding.
    void pushStep() {
        auto camera = screen->avCamera();
        const auto before = lastPush().videoFrames;
        ASSERT_TRUE(camera->session()->step());
        camera->captureQueue()->sync([] {});
        if (pushed++ > 0) {
            ASSERT_TRUE(pump([&] { return lastPush().videoFrames > before; })) << "picture " << pushed;
        }
        advance(0.04);
    }
    void pushFor(double seconds) {
        for (int i = 0; i < int(seconds / 0.04 + 0.5); ++i) ASSERT_NO_FATAL_FAILURE(pushStep());
        advance(0.01);  // past the second the pictures add up to
    }
    testbed::MediaServer::PushSession lastPush() {
        auto all = media->pushSessions();
        return all.empty() ? testbed::MediaServer::PushSession{} : all.back();
    }

    std::shared_ptr<AVCameraViewController> screen;
    std::shared_ptr<PushPage> pushPage = std::make_shared<PushPage>();
    int pushed = 0;  // pictures of this push
};

TEST_F(PushScreenTest, APushPlaysBackInTheMutedMiniPlayerWithItsTimeAndStopsCleanly) {
    ASSERT_NO_FATAL_FAILURE(showAndGoLive());
    // Landscape right over the portrait page, the camera's picture behind the controls.
    EXPECT_EQ(window->bounds().size, pui::Size(568, 320));
    EXPECT_EQ(pui::Application::shared().statusBarOrientation(), pui::InterfaceOrientation::LandscapeRight);
    EXPECT_TRUE(screen->startButton()->currentImage() == engineImage("ToStop"));
    EXPECT_TRUE(screen->recordFlag()->isAnimating());
    EXPECT_FALSE(driver->isVisible(*screen->serverPreviewButton()));

    ASSERT_NO_FATAL_FAILURE(pushFor(1.0));
    EXPECT_EQ(screen->timingLabel()->text(), "00:00:01");
    EXPECT_EQ(screen->shownNetworkState(), 5);  // from 0: at once
    EXPECT_FALSE(driver->isVisible(*screen->serverPreviewButton()));
    ASSERT_NO_FATAL_FAILURE(pushFor(1.0));
    EXPECT_EQ(screen->timingLabel()->text(), "00:00:02");
    ASSERT_TRUE(driver->isVisible(*screen->serverPreviewButton()));
    EXPECT_GT(screen->previewView()->picturesShown(), 10u);
    EXPECT_TRUE(pump([&] { return lastPush().videoFrames >= 40; }));

    // What the server sends back, muted, over the dimmed camera picture.
    driver->tap(*screen->serverPreviewButton());
    ASSERT_TRUE(screen->player());
    EXPECT_TRUE(screen->player()->isMute());
    EXPECT_EQ(screen->previewView()->alpha(), 0.4);
    // Centred; larger on a tablet, a phone's where the device names no idiom.
    const struct {
        const char* idiom;
        pui::Rect frame;
    } sizes[] = {{"phone", {108, 61, 352, 198}}, {"pad", {44, 25, 480, 270}}, {"", {108, 61, 352, 198}}};
    for (const auto& c : sizes) {
        platform::settings::set("UserInterfaceIdiom", platform::Value(c.idiom));
        screen->view()->setNeedsLayout();
        screen->view()->layoutIfNeeded();
        EXPECT_EQ(driver->frameInWindow(*screen->player()->view()), c.frame) << c.idiom;
    }
    platform::settings::unset("UserInterfaceIdiom");
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    auto video = screen->player()->videoPlayer();
    for (int i = 0; i < 200 && video->picturesDrawn() < 5; ++i) {
        ASSERT_NO_FATAL_FAILURE(pushStep());
        pump([] { return false; }, 0.01);
    }
    EXPECT_GE(video->picturesDrawn(), 5u);
    EXPECT_EQ(media->viewerCount(kBroadcast), 1);
    keepPicture(*driver, "push-screen");

    // Stop: the push ends at the server without an error, the mini player with it.
    advance(1.0);  // the start button's lock
    driver->tap(*screen->startButton());
    ASSERT_TRUE(pump([&] { return screen->avCamera()->liveState() == AVCamera::kLiveIdle && !lastPush().open; }));
    heard(screen->avCamera()->captureQueue());
    EXPECT_EQ(lastPush().error, "");
    EXPECT_TRUE(screen->startButton()->currentImage() == engineImage("ToRecord"));
    EXPECT_EQ(screen->timingLabel()->text(), "00:00:00");
    EXPECT_FALSE(screen->recordFlag()->isAnimating());
    EXPECT_FALSE(driver->isVisible(*screen->serverPreviewButton()));
    EXPECT_EQ(screen->player()->playState(), LivePlayClient::kStopped);
    EXPECT_EQ(screen->previewView()->alpha(), 1.0);
    EXPECT_EQ(screen->shownNetworkState(), 0);
    EXPECT_EQ(pushPage->cancels, 0);
    driver->tap(*screen->cancelButton());
    EXPECT_EQ(pushPage->cancels, 1);
    EXPECT_TRUE(page->presentedViewController());  // the page dismisses it, not the screen
}

// Before any push: a still into the photo album, the focus button's two modes,
// the exposure slider over the camera's range, and a pinch that zooms.
TEST_F(PushScreenTest, StillsFocusExposureAndZoomReachTheCamera) {
    present(screen);
    ASSERT_TRUE(pump([&] { return screen->avCamera()->previewState() == AVCamera::kPreviewRunning; }));
    heard(screen->avCamera()->captureQueue());
    auto camera = screen->avCamera();
    auto device = camera->videoCaptureDevice();
    ASSERT_TRUE(device);
    auto photos = [] {
        std::size_t n = 0;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(platform::media::PhotoLibrary().root(), ec), end;
             !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) ++n;
        return n;
    };
    const std::size_t before = photos();
    step(camera->session(), camera->captureQueue());
    driver->tap(*screen->stillButton());
    EXPECT_FALSE(screen->stillButton()->isEnabled());  // locked for a second
    for (int i = 0; i < 50 && photos() == before; ++i) {
        step(camera->session(), camera->captureQueue());
        pump([] { return false; }, 0.02);
    }
    EXPECT_EQ(photos(), before + 1);

    driver->tap(*screen->focusButton());
    camera->captureQueue()->sync([] {});
    EXPECT_TRUE(screen->focusButton()->isSelected());
    EXPECT_EQ(device->focusMode(), 1);  // once, then by taps on the picture
    driver->tap(*screen->focusButton());
    camera->captureQueue()->sync([] {});
    EXPECT_FALSE(screen->focusButton()->isSelected());
    EXPECT_EQ(device->focusMode(), 2);  // continuous again

    auto slider = screen->evSlider();
    EXPECT_EQ(slider->minimumValue(), camera->minExposureTargetBias());
    EXPECT_EQ(slider->maximumValue(), camera->maxExposureTargetBias());
    EXPECT_EQ(slider->value(), 0);
    slider->setValue(slider->maximumValue());
    slider->sendActionsForControlEvents(pui::ControlEvent::ValueChanged);
    camera->captureQueue()->sync([] {});
    EXPECT_FLOAT_EQ(device->exposureTargetBias(), camera->maxExposureTargetBias());

    const double zoom = device->videoZoomFactor();
    pui::pinch(*driver, {284, 160}, 60, 120);
    camera->captureQueue()->sync([] {});
    EXPECT_GT(device->videoZoomFactor(), zoom);
    EXPECT_LE(device->videoZoomFactor(), 4.0);
}

// The camera is not stepped here: its state changes only as frames are handed
// over, so it stands while the clock runs and the icon follows it 2 s later.
TEST_F(PushScreenTest, AServerThatStopsReadingLowersTheNetworkIconAfterTwoSecondsAndEndsThePush) {
    testbed::MediaServer::Script s;
    s.role = testbed::MediaServer::Role::Push;
    s.stopAfterFrames = 1;
    media->script(s);
    ASSERT_NO_FATAL_FAILURE(showAndGoLive());
    auto camera = screen->avCamera();
    double t = 2000.0;
    auto handOver = [&](int type, std::size_t bytes) {
        t += 0.04;
        platform::Bytes frame;
        appendMediaFrame(frame, std::uint8_t(type), 0, platform::Bytes(bytes, 0x11));
        camera->processFrame(type, t, frame);
        camera->captureQueue()->sync([] {});
        platform::dispatch::drainMain();  // the state's report
    };
    handOver(10, 1000);
    EXPECT_EQ(screen->shownNetworkState(), 5);  // from 0: at once
    // Large frames pile up behind the server that no longer reads (once the
    // kernel's buffers are full). The backlog grows a fifth of a band a frame,
    // so the first state below 4 is 3.
    for (int i = 0; i < 1500 && camera->networkState() > 3; ++i) handOver(i % 10 == 9 ? 10 : 9, 100000);
    ASSERT_EQ(camera->networkState(), 3);
    ASSERT_EQ(camera->liveState(), AVCamera::kLiveRunning);
    advance(AVCameraViewController::kNetworkStateDelay - 0.1);
    EXPECT_EQ(screen->shownNetworkState(), 5);  // not yet: 2 s after the last change
    advance(0.2);
    ASSERT_EQ(camera->networkState(), 3);
    EXPECT_EQ(screen->shownNetworkState(), 3);
    EXPECT_TRUE(screen->networkStateImageView()->image() == engineImage("NetworkState3"));
    // Key frames go on while P-frames are dropped, until the backlog ends the push.
    for (int i = 0; i < 1500 && camera->liveState() == AVCamera::kLiveRunning; ++i)
        handOver(i % 10 == 9 ? 10 : 9, 100000);
    ASSERT_TRUE(pump([&] { return camera->liveState() == AVCamera::kLiveIdle && screen->hud()->isShowing(); }))
        << camera->liveState() << " " << camera->networkState() << " " << screen->hud()->isShowing();
    EXPECT_EQ(screen->shownNetworkState(), 0);  // the end shows at once
    advance(0.4);                               // the overlay fades in
    EXPECT_TRUE(driver->findByText("网络不给力,请稍后再试")) << screen->hud()->labelText();
    EXPECT_TRUE(screen->startButton()->isEnabled());
    EXPECT_EQ(screen->timingLabel()->text(), "00:00:00");
    advance(2.0);
    EXPECT_FALSE(screen->hud()->isShowing());
}

TEST_F(PushScreenTest, ClosingWhileThePushConnectsEndsThePushAndLeavesNothingRunning) {
    testbed::MediaServer::Script slow;
    slow.role = testbed::MediaServer::Role::Push;
    slow.delaySeconds = 1.0;  // the login's reply
    media->script(slow);
    present(screen);
    ASSERT_TRUE(pump([&] { return screen->avCamera()->previewState() == AVCamera::kPreviewRunning; }));
    heard(screen->avCamera()->captureQueue());
    driver->tap(*screen->startButton());
    ASSERT_TRUE(pump([&] { return screen->avCamera()->liveState() == AVCamera::kLiveStarting; }));
    page->dismissViewControllerAnimated(false);
    driver->settle();
    EXPECT_EQ(screen->avCamera()->liveState(), AVCamera::kLiveIdle);
    EXPECT_EQ(screen->avCamera()->previewState(), AVCamera::kPreviewStopped);
    runInRealTime(2.0);
    EXPECT_EQ(screen->avCamera()->liveState(), AVCamera::kLiveIdle);
    EXPECT_EQ(screen->timingLabel()->text(), "00:00:00");
    EXPECT_FALSE(screen->recordFlag()->isAnimating());
    EXPECT_EQ(pui::Application::shared().statusBarOrientation(), pui::InterfaceOrientation::Portrait);
}

// ---- Clip recorder screen

struct ClipReceiver : ::ui::AVFileRecorderViewControllerDelegate {
    std::vector<std::string> clips;
    int cancels = 0;
    void avFileRecorderViewControllerCancelCallback(::ui::AVFileRecorderViewController&) override { ++cancels; }
    void avFileRecorderViewControllerFinishedCallback(::ui::AVFileRecorderViewController&,
                                                      const std::string& path) override {
        clips.push_back(path);
    }
};

class RecorderScreenTest : public CaptureScreenBed {
protected:
    void SetUp() override {
        CaptureScreenBed::SetUp();
        AVFileRecorderViewController::installAsRecorderScreen();
        auto made = ::ui::AVFileRecorderViewController::create();
        screen = std::dynamic_pointer_cast<AVFileRecorderViewController>(made);
        ASSERT_TRUE(screen) << "the common views make the engine's recorder screen";
        screen->setVideoMaximumDuration(2);
        screen->setDelegate(receiver);
        present(screen);
        ASSERT_TRUE(pump([&] { return screen->avRecorder()->previewState() == 2; }));
        heard(screen->avRecorder()->captureQueue());
    }
    void TearDown() override {
        ::ui::AVFileRecorderViewController::setMaker({});
        screen.reset();
        CaptureScreenBed::TearDown();
    }
    // One picture (and its sound), written before the next is taken: the
    // writer drops what comes while its queue is full, and a loaded machine
    // encodes slower than the test steps.
    void stepCamera() {
        auto recorder = screen->avRecorder();
        step(recorder->session(), recorder->captureQueue());
        ASSERT_TRUE(pump([&] {
            std::size_t waiting = 0;
            recorder->captureQueue()->sync([&] { waiting = recorder->samplesAwaitingWriter(); });
            return waiting == 0;
        }));
    }

    std::shared_ptr<AVFileRecorderViewController> screen;
    std::shared_ptr<ClipReceiver> receiver = std::make_shared<ClipReceiver>();
};

TEST_F(RecorderScreenTest, AClipStopsItselfAtTheMaximumAndReachesTheDelegateAsAFileFfprobeReads) {
    EXPECT_EQ(window->bounds().size, pui::Size(568, 320));
    EXPECT_TRUE(screen->recordButton()->isEnabled());
    EXPECT_EQ(screen->timeLabel()->text(), "00:00:00");
    driver->tap(*screen->recordButton());
    // The screen starts its time when it hears that the recording runs.
    ASSERT_TRUE(pump([&] { return pui::Application::shared().isIdleTimerDisabled(); }));
    EXPECT_EQ(screen->avRecorder()->recordState(), 2);
    const double stopsAt = clock->uptime() + 1.0 + 1.0;  // the time's second tick
    EXPECT_TRUE(screen->recordButton()->currentImage() == engineImage("ToStop"));
    // A second tap within the second is not taken.
    driver->tap(*screen->recordButton());
    EXPECT_EQ(screen->avRecorder()->recordState(), 2);

    std::string atOneSecond;
    int beforeTheStop = 0;  // pictures taken before the screen stops the recording
    for (int i = 0; i < 75 && screen->avRecorder()->recordState() == 2; ++i) {
        if (clock->uptime() < stopsAt) ++beforeTheStop;
        ASSERT_NO_FATAL_FAILURE(stepCamera());
        if (i == 30) {
            atOneSecond = screen->timeLabel()->text();
            keepPicture(*driver, "clip-recorder");
        }
    }
    EXPECT_EQ(atOneSecond, "00:00:01");
    // Two seconds on the clock: the screen stopped it by itself.
    ASSERT_TRUE(pump([&] { return receiver->clips.size() == 1; }, 20));
    driver->settle();
    EXPECT_EQ(screen->avRecorder()->recordState(), 0);
    EXPECT_EQ(screen->timeLabel()->text(), "00:00:00");
    EXPECT_TRUE(screen->recordButton()->currentImage() == engineImage("ToRecord"));
    EXPECT_FALSE(pui::Application::shared().isIdleTimerDisabled());
    EXPECT_GT(screen->previewView()->picturesShown(), 10u);

    const std::string clip = receiver->clips[0];
    EXPECT_NE(clip, AVFileRecorder::tempFilePath());  // the receiver's own copy
    EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                  clip + "'"),
              "h264,1280,720\n");
    const std::string frames =
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames -of csv=p=0 '" +
            clip + "'");
    EXPECT_EQ(std::atoi(frames.c_str()), beforeTheStop) << frames;  // every one of them
    EXPECT_EQ(receiver->cancels, 0);
    EXPECT_TRUE(page->presentedViewController());  // never dismisses itself
}

TEST_F(RecorderScreenTest, AFailedRecordingShowsItsTextLeavesTheButtonUsableAndSendsNothing) {
    driver->tap(*screen->recordButton());
    ASSERT_TRUE(pump([&] { return screen->avRecorder()->recordState() == 2; }));
    // Stopped before the camera gave a picture: the writer has no clip.
    screen->stopRecording();
    ASSERT_TRUE(pump([&] { return screen->hud()->isShowing(); }));
    driver->settle();
    EXPECT_TRUE(driver->findByText(AVFileRecorder::kRecordFailedText));
    EXPECT_TRUE(screen->recordButton()->isEnabled());
    advance(2.1);
    EXPECT_FALSE(screen->hud()->isShowing());
    EXPECT_TRUE(receiver->clips.empty());
    // And it records again.
    driver->tap(*screen->recordButton());
    ASSERT_TRUE(pump([&] { return screen->avRecorder()->recordState() == 2; }));
    for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(stepCamera());
    screen->stopRecording();
    ASSERT_TRUE(pump([&] { return receiver->clips.size() == 1; }, 20));
}

TEST_F(RecorderScreenTest, CancelReportsToTheDelegateAndClosingFinishesARecordingUnderWay) {
    driver->tap(*screen->cancelButton());
    EXPECT_EQ(receiver->cancels, 1);
    driver->tap(*screen->recordButton());
    ASSERT_TRUE(pump([&] { return screen->avRecorder()->recordState() == 2; }));
    for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(stepCamera());
    page->dismissViewControllerAnimated(false);
    driver->settle();
    ASSERT_TRUE(pump([&] { return receiver->clips.size() == 1; }, 20));
    EXPECT_EQ(screen->avRecorder()->previewState(), 0);
    // Presented again: a fresh preview and time.
    present(screen);
    ASSERT_TRUE(pump([&] { return screen->avRecorder()->previewState() == 2; }));
    EXPECT_EQ(screen->timeLabel()->text(), "00:00:00");
}

}  // namespace
