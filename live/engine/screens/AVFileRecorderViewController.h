#pragma once
// The HD clip recorder screen: full screen in landscape right only, the
// camera's picture with one record/stop button, a cancel cross, pinch zoom and
// the running time; a recording stops by itself at videoMaximumDuration (600 s
// when none is set) and the finished clip goes to the delegate on the main
// queue. The screen never dismisses itself.
//
// The common views make it through ::ui::AVFileRecorderViewController::create()
// once the app has installed installAsRecorderScreen(). Each clip is handed
// over as a copy under a name of its own: the receiver may still be sending
// one clip when the next recording rewrites the recorder's file. A recorder
// error shows for 2 s and leaves the record button usable; nothing goes to the
// delegate then.
//
// Make it with create(). Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "live/engine/AVFileRecorder.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/AVFileRecorderViewController.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class Button;
class ImageView;
class Label;
class PinchGestureRecognizer;
class TapGestureRecognizer;
class View;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace live::engine {

class AVCameraPreviewView;
class FocusSquare;
class RecordMark;

class AVFileRecorderViewController : public ::ui::AVFileRecorderViewController, public AVFileRecorderDelegate {
public:
    static constexpr double kErrorShownFor = 2.0;
    static constexpr double kButtonLock = 1.0;

    AVFileRecorderViewController();
    ~AVFileRecorderViewController() override;
    static std::shared_ptr<AVFileRecorderViewController> create() {
        return std::make_shared<AVFileRecorderViewController>();
    }
    // Makes this screen the one the chat and the source sheet present.
    static void installAsRecorderScreen();

    // ---- ::ui::AVFileRecorderViewController
    void startRecording() override;
    void stopRecording() override;
    void cancel() override { actionCancel(); }
    bool isRecording() const override;
    int recordedSeconds() const override { return int(timingSeconds_); }
    const std::shared_ptr<platform::ui::Button>& recordButton() const override { return starter_; }
    const std::shared_ptr<platform::ui::Button>& cancelButton() const override { return cancel_; }
    const std::shared_ptr<platform::ui::Label>& timeLabel() const override { return timing_; }
    const std::shared_ptr<platform::ui::Label>& errorLabel() const override { return errorLabel_; }

    // ---- Actions.
    void actionStart();
    void actionCancel();
    void actionStill();
    void actionFocus();
    void handleTapRecognizer(platform::ui::TapGestureRecognizer& tap);
    void handleTopTapRecognizer();
    void resetUI(bool enabled);

    const std::shared_ptr<AVFileRecorder>& avRecorder() const { return avRecorder_; }
    const std::shared_ptr<AVCameraPreviewView>& previewView() const { return previewView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::View>& leftContainer() const { return leftContainer_; }
    const std::shared_ptr<platform::ui::View>& rightContainer() const { return rightContainer_; }
    const std::shared_ptr<RecordMark>& recordFlag() const { return recordFlag_; }
    const std::shared_ptr<platform::ui::Button>& stillButton() const { return still_; }
    const std::shared_ptr<platform::ui::Button>& focusButton() const { return focus_; }

    void loadView() override;
    void viewDidLoad() override;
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
    const char* className() const override { return "AVFileRecorderViewController"; }

    // ---- AVFileRecorderDelegate
    void avFileRecorderPreviewStateDidChangeCallback(AVFileRecorder&, int newState, int oldState) override;
    void avFileRecorderRecordStateDidChangeCallback(AVFileRecorder&, int newState, int oldState) override;
    void avFileRecorderErrorCallback(AVFileRecorder&, int code, const std::string& message) override;
    void avFileRecorderFinishedCallback(AVFileRecorder&, const std::string& path) override;

private:
    void layout();
    void startPreview();
    void stopPreview();
    void startTiming();
    void stopTiming();
    void timingTimerFired();
    void updateTiming();
    void delivered(const std::string& path);

    std::shared_ptr<AVFileRecorder> avRecorder_;
    std::shared_ptr<AVCameraPreviewView> previewView_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<platform::ui::View> topStrip_;
    std::shared_ptr<platform::ui::Button> cancel_, starter_, still_, focus_;
    std::shared_ptr<platform::ui::ImageView> starterRing_, stillRing_;
    std::shared_ptr<platform::ui::View> leftContainer_, rightContainer_;
    std::shared_ptr<RecordMark> recordFlag_;
    std::shared_ptr<platform::ui::Label> timing_, errorLabel_;
    std::uint64_t timingSeconds_ = 0;
    std::unique_ptr<platform::dispatch::Timer> timingTimer_;
    std::unique_ptr<FocusSquare> focusSquare_;
    std::shared_ptr<platform::ui::PinchGestureRecognizer> pinch_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_, topTap_;
    platform::ObserverSet observers_;
};

}  // namespace live::engine
