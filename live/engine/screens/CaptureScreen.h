#pragma once
// What the push screen and the clip recorder screen do alike: full screen in
// landscape right only under a light status bar; the camera's picture with
// pinch zoom and, while the focus button is on, tap focus (a tap on the status
// box shows or hides the control box); the strip, the cancel cross, the status
// box and the control box with the round start button; stills; the running
// time; the capture's errors shown for 2 s; and the capture stopped when the
// screen goes. Each screen adds its own controls and runs its own capture.
//
// Base is the view controller the screen is (made for two: see the end of
// CaptureScreen.cpp). Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "live/engine/screens/CaptureScreenParts.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/InterfaceOrientation.h"

namespace platform::ui {
class PinchGestureRecognizer;
class TapGestureRecognizer;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace live::engine {

class AVCameraPreviewView;
class CaptureRig;

template <class Base>
class CaptureScreen : public Base {
public:
    static constexpr double kButtonLock = 1.0;
    static constexpr double kErrorShownFor = 2.0;

    virtual void actionStart() = 0;
    virtual void actionCancel() = 0;
    void actionStill();
    void actionFocus();
    void handleTapRecognizer(platform::ui::TapGestureRecognizer& tap);
    virtual void handleTopTapRecognizer() = 0;
    void resetUI(bool enabled);

    const std::shared_ptr<AVCameraPreviewView>& previewView() const { return previewView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<RecordMark>& recordFlag() const { return recordFlag_; }
    const std::shared_ptr<platform::ui::Button>& stillButton() const { return stillButton_; }
    const std::shared_ptr<platform::ui::Button>& focusButton() const { return focusButton_; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override;
    platform::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override;
    bool prefersStatusBarHidden() const override { return false; }
    // Orientations 1 to 4 stay as they are; anything else is portrait.
    static int getVideoOrientation(int interfaceOrientation);

protected:
    CaptureScreen();
    ~CaptureScreen() override;

    virtual CaptureRig& captureRig() = 0;
    // The root view (laid out by layout()) with the picture, the HUD, the
    // strip, the cancel cross, the status box `statusWidth` wide and the
    // control box with the start button (`startLabel` to accessibility).
    void loadCaptureViews(double statusWidth, const char* startLabel);
    virtual void layout();
    // Start, still, focus and cancel, the pinch and the taps.
    void bindControls();
    // The capture's session in the picture once its preview runs; false for
    // any other preview state.
    bool showPreview(int previewState);
    void showError(const std::string& message);
    virtual void applicationDidEnterBackground() = 0;
    // While the preview stops, before the capture's shutdown.
    virtual void previewWillStop() {}

    void startTiming();
    void stopTiming();
    virtual void timingTimerFired();
    virtual void updateTiming();

    std::shared_ptr<AVCameraPreviewView> previewView_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<platform::ui::View> topStrip_;
    std::shared_ptr<platform::ui::Button> cancelButton_, startButton_, stillButton_, focusButton_;
    std::shared_ptr<platform::ui::ImageView> startRing_;
    std::shared_ptr<platform::ui::View> leftContainer_, rightContainer_;
    double statusWidth_ = 0;
    std::shared_ptr<RecordMark> recordFlag_;
    std::shared_ptr<platform::ui::Label> timingLabel_;
    std::uint64_t timingSeconds_ = 0;
    std::unique_ptr<platform::dispatch::Timer> timingTimer_;
    std::unique_ptr<FocusSquare> focusSquare_;
    std::shared_ptr<platform::ui::PinchGestureRecognizer> pinch_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_, topTap_;
    platform::ObserverSet observers_;

private:
    void startPreview();
    void stopPreview();
};

}  // namespace live::engine
