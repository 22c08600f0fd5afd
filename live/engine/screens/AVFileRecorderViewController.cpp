/*
 * The recorder screen's controller. It uses the same CaptureScreen layout and controls, but drives
 * an AVFileRecorder that writes a clip to a file. The still button, its ring and the focus button
 * start hidden. startRecording and stopRecording go through the same toggle as the start button,
 * and the timer's tick stops a recording once its length reaches videoMaximumDuration_. When the
 * recorder finishes, the path hops from the writer's queue to the main queue. The screen then
 * hands a copy of the file to the delegate, or shows a failure in the HUD.
 */
#include "live/engine/screens/AVFileRecorderViewController.h"

#include "live/engine/screens/CaptureScreenParts.h"
#include "live/engine/screens/EngineImages.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/ProgressHud.h"

namespace live::engine {

namespace pui = platform::ui;

AVFileRecorderViewController::AVFileRecorderViewController() = default;

AVFileRecorderViewController::~AVFileRecorderViewController() {
    // The recorder's delegate is cleared before shutdown(), so its last reports do not come back
    // to this screen.
    observers_.clear();
    if (avRecorder_) {
        avRecorder_->setDelegate({});
        avRecorder_->shutdown();
    }
}

// After this call, the UI-side recorder class creates instances of this screen through create().
void AVFileRecorderViewController::installAsRecorderScreen() {
    ::ui::AVFileRecorderViewController::setMaker([] { return create(); });
}

// ---- Views

void AVFileRecorderViewController::loadView() {
    loadCaptureViews(108, "Record");
    // Errors are shown in the HUD's own label.
    errorLabel_ = hud_->label();
    stillRing_ = pui::ImageView::create(engineImage("ToStillCircle"));
    stillRing_->setFrame({240 - 91 - 47, 86 - 47, 47, 47});
    stillRing_->setHidden(true);
    rightContainer_->addSubview(stillRing_);
    stillButton_ = makeImageButton("ToStill", {47, 47});
    // The still button sits centred on its ring and is hidden along with it.
    stillButton_->setCenter(stillRing_->center());
    stillButton_->setHidden(true);
    rightContainer_->addSubview(stillButton_);
    focusButton_ = makeImageButton("FocusAuto", {33, 33});
    focusButton_->setImage(engineImage("FocusHand"), pui::ControlState::Selected);
    focusButton_->setBackgroundColor(pui::Color::clear());
    focusButton_->setFrame({240 - 158 - 33, 86 - 33, 33, 33});
    focusButton_->setHidden(true);
    rightContainer_->addSubview(focusButton_);
    layout();
}

void AVFileRecorderViewController::viewDidLoad() {
    bindControls();
    avRecorder_ = AVFileRecorder::create();
    avRecorder_->setDelegate(weakSelf<AVFileRecorderViewController>());
}

// ---- Controls

void AVFileRecorderViewController::startRecording() {
    // Goes through actionStart, so nothing happens unless the preview is running.
    if (!isRecording()) actionStart();
}

void AVFileRecorderViewController::stopRecording() {
    if (isRecording()) avRecorder_->stopRecord();
}

// Stays false until viewDidLoad has made the recorder. Any non-zero record state counts as
// recording.
bool AVFileRecorderViewController::isRecording() const { return avRecorder_ && avRecorder_->recordState() != 0; }

void AVFileRecorderViewController::actionStart() {
    if (avRecorder_->previewState() != AVFileRecorder::kPreviewRunning) return;
    if (avRecorder_->recordState() != 0) {
        avRecorder_->stopRecord();
    } else {
        // "!(x > 0)" also catches NaN, so zero, negative or NaN maximums all fall back to the
        // default before each recording starts.
        if (!(videoMaximumDuration_ > 0)) videoMaximumDuration_ = kDefaultMaximumDuration;
        avRecorder_->startRecord();
    }
    lockButton(startButton_, kButtonLock);
}

void AVFileRecorderViewController::actionCancel() {
    // A recording under way ends when the screen goes.
    if (auto d = delegate()) d->avFileRecorderViewControllerCancelCallback(*this);
}

void AVFileRecorderViewController::handleTopTapRecognizer() {
    auto box = rightContainer_;
    pui::animate(0.5, [box] { box->setAlpha(box->alpha() == 0 ? 1 : 0); });
}

// ---- Time

void AVFileRecorderViewController::timingTimerFired() {
    CaptureScreen::timingTimerFired();
    // With a maximum of 60, the tick at second 60 calls actionStart, which stops the recording
    // because it is running.
    if (double(timingSeconds_) >= videoMaximumDuration_) actionStart();
}

// ---- The recorder's reports

void AVFileRecorderViewController::avFileRecorderPreviewStateDidChangeCallback(AVFileRecorder&, int newState, int) {
    showPreview(newState);
}

void AVFileRecorderViewController::avFileRecorderRecordStateDidChangeCallback(AVFileRecorder&, int newState, int) {
    auto& app = pui::Application::shared();
    // State 2 starts the timer and keeps the screen awake. State 1 only switches the button to
    // stop. Any other state stops the timer, lets the screen sleep again and restores the record
    // image.
    if (newState == 2) {
        startTiming();
        app.setIdleTimerDisabled(true);
    } else if (newState == 1) {
        startButton_->setImage(engineImage("ToStop"));
    } else {
        stopTiming();
        app.setIdleTimerDisabled(false);
        startButton_->setImage(engineImage("ToRecord"));
    }
}

void AVFileRecorderViewController::avFileRecorderErrorCallback(AVFileRecorder&, int, const std::string& message) {
    showError(message);
}

void AVFileRecorderViewController::avFileRecorderFinishedCallback(AVFileRecorder&, const std::string& path) {
    // The writer's queue: the delegate hears of it on the main queue.
    platform::dispatch::mainQueue()->async(
        platform::bindWeak(weakSelf<AVFileRecorderViewController>(),
                           [path](AVFileRecorderViewController& self) { self.delivered(path); }));
}

void AVFileRecorderViewController::delivered(const std::string& path) {
    auto d = delegate();
    // With no delegate, no copy is made.
    if (!d) return;
    const std::string clip = handOverCopy(path);
    // An empty path from handOverCopy means the copy failed. The HUD then shows the recorder's
    // failure text and hides it after a delay, and the delegate hears nothing.
    if (clip.empty()) {
        hud_->showMsg(AVFileRecorder::kRecordFailedText);
        hud_->hideMsgDelay2();
        return;
    }
    d->avFileRecorderViewControllerFinishedCallback(*this, clip);
}

}  // namespace live::engine
