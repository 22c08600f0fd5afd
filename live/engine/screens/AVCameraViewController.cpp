/*
 * The push screen's controller. It builds on CaptureScreen's shared layout and controls, adds the
 * network icon, the server-preview button and a vertical exposure slider, and acts on the reports
 * of the AVCamera it owns. Start toggles the live push only while the preview runs. The camera's
 * live-state reports then drive the timer and the button image. At live second 2, updateTiming
 * reveals the server-preview button. Pressing it lazily creates one muted mini player that is
 * reused afterwards. Every control and timer callback holds the screen weakly, and the destructor
 * detaches the camera's delegate before shutting the camera down.
 */
#include "live/engine/screens/AVCameraViewController.h"

#include <algorithm>
#include <cmath>

#include "live/engine/screens/AVCameraPreviewView.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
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
#include "platform/ui/Slider.h"
#include "ui/PebbleAssetPickerController.h"

namespace live::engine {

namespace pui = platform::ui;

namespace {
constexpr double kPi = 3.14159265358979323846;
pui::ControlState normal() { return pui::ControlState::Normal; }
}  // namespace

AVCameraViewController::AVCameraViewController() = default;

AVCameraViewController::~AVCameraViewController() {
    // Observers go first and the camera's delegate is cleared before shutdown(), so no report
    // reaches a screen that is being destroyed.
    observers_.clear();
    if (player_) player_->stop();
    if (avCamera_) {
        avCamera_->setDelegate({});
        avCamera_->shutdown();
    }
    if (previewView_) previewView_->setSession(nullptr);
}

// ---- Views

void AVCameraViewController::loadView() {
    loadCaptureViews(144, "Start");
    auto root = view();
    networkStateImageView_ = pui::ImageView::create(engineImage("NetworkState0"));
    // Right-aligned 5 points inside the 144-wide left container and centred on the timing label's
    // vertical midpoint.
    networkStateImageView_->setFrame({144 - 5 - 32, timingLabel_->frame().midY() - 8, 32, 16});
    leftContainer_->addSubview(networkStateImageView_);

    const double startRight = startButton_->frame().maxX();
    stillButton_ = makeImageButton("ToStill", {48, 48});
    // The three buttons run leftwards from the start button: still 76 points left of its right
    // edge, then focus and server preview each 58 further. All share a bottom edge at 86.
    stillButton_->setFrame({startRight - 76 - 48, 86 - 48, 48, 48});
    rightContainer_->addSubview(stillButton_);
    focusButton_ = makeImageButton("FocusAuto", {48, 48});
    focusButton_->setImage(engineImage("FocusHand"), pui::ControlState::Selected);
    focusButton_->setBackgroundColor(pui::Color::clear());
    focusButton_->setFrame({stillButton_->frame().maxX() - 58 - 48, 86 - 48, 48, 48});
    rightContainer_->addSubview(focusButton_);
    serverPreviewButton_ = makeImageButton("ServerPreview", {48, 48});
    serverPreviewButton_->setBackgroundColor(pui::Color::clear());
    serverPreviewButton_->setFrame({focusButton_->frame().maxX() - 58 - 48, 86 - 48, 48, 48});
    // Stays hidden until updateTiming reaches kServerPreviewAfter during a live push.
    serverPreviewButton_->setHidden(true);
    rightContainer_->addSubview(serverPreviewButton_);

    evSlider_ = pui::Slider::create();
    evSlider_->setMinimumTrackTintColor(pui::Color::rgb255(76, 217, 100));
    evSlider_->setMaximumTrackTintColor(pui::Color::white());
    // A placeholder value until the preview starts, when avCameraPreviewStateDidChangeCallback
    // sets the camera's real range.
    evSlider_->setValue(0.5);
    root->addSubview(evSlider_);
    layout();
}

void AVCameraViewController::layout() {
    CaptureScreen::layout();
    const auto b = view()->bounds();
    const double w = b.width(), h = b.height();
    // Standing on the right between the strip and the control box, its minimum at the bottom.
    evSlider_->setTransform({});
    evSlider_->setFrame({0, 0, std::max(0.0, h - 126), evSlider_->sizeThatFits({}).height});
    evSlider_->setCenter({w - 40, (h - 106) / 2 + 20});
    evSlider_->setTransform(pui::AffineTransform::makeRotation(-kPi / 2));
    // The player exists only after the first server preview; startServerPreview calls layout() to
    // centre it.
    if (player_) {
        const auto size = miniPlayerSize();
        player_->view()->setFrame({(w - size.width) / 2, (h - size.height) / 2, size.width, size.height});
    }
}

pui::Size AVCameraViewController::miniPlayerSize() {
    return ::ui::deviceIdiomIsPhone() ? kMiniPlayerSize : kTabletMiniPlayerSize;
}

void AVCameraViewController::viewDidLoad() {
    bindControls();
    auto weak = weakSelf<AVCameraViewController>();
    // The actions are bound weakly, so the controls never keep the screen alive.
    serverPreviewButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                                    platform::bindWeak(weak, &AVCameraViewController::actionServerPreview));
    evSlider_->addTarget(this, pui::ControlEvent::ValueChanged,
                         platform::bindWeak(weak, &AVCameraViewController::actionISOValueChanged));
    avCamera_ = AVCamera::create();
    // The screen serves as both delegate and data source; the camera asks it for liveParams_
    // through avCameraLiveParams.
    avCamera_->setDelegate(weak);
    avCamera_->setDataSource(weak);
}

void AVCameraViewController::viewWillAppear(bool animated) {
    CaptureScreen::viewWillAppear(animated);
    pui::Application::shared().setIdleTimerDisabled(true);  // the screen stays on while it shows
}

void AVCameraViewController::viewWillDisappear(bool) { pui::Application::shared().setIdleTimerDisabled(false); }

void AVCameraViewController::previewWillStop() {
    stopServerPreview(true);
    // Drops a pending delayed network update so it cannot fire after the preview has stopped.
    networkStateTimer_.reset();
}

// ---- Controls

void AVCameraViewController::actionCancel() {
    if (!cancelButton_->isEnabled()) return;
    if (auto d = delegate()) d->avCameraViewControllerCancelCallback(*this);
}

void AVCameraViewController::actionStart() {
    // Taps do nothing until the preview runs. Once it does, the same button starts an idle push
    // and stops any other state.
    if (avCamera_->previewState() != AVCamera::kPreviewRunning) return;
    if (avCamera_->liveState() == AVCamera::kLiveIdle)
        avCamera_->startLive();
    else
        avCamera_->stopLive();
    lockButton(startButton_, kButtonLock);
}

void AVCameraViewController::actionServerPreview() {
    // Only a running push has anything to preview. The button's selected state tells which way to
    // toggle.
    if (avCamera_->liveState() != AVCamera::kLiveRunning) return;
    if (serverPreviewButton_->isSelected())
        stopServerPreview(false);
    else
        startServerPreview();
    lockButton(serverPreviewButton_, kButtonLock);
}

// The slider's value is passed to the camera as the exposure bias.
void AVCameraViewController::actionISOValueChanged() { avCamera_->setExposureTargetBias(float(evSlider_->value())); }

void AVCameraViewController::actionCameraFlip(const std::shared_ptr<pui::Button>& sender) {
    avCamera_->toggleCamera();
    sender->setEnabled(false);
    std::weak_ptr<pui::Button> weak = sender;
    // The flip button comes back after one second. The weak reference means the button is not kept
    // alive just to re-enable it.
    platform::dispatch::after(1.0, [weak] {
        if (auto b = weak.lock()) b->setEnabled(true);
    });
}

void AVCameraViewController::handleTopTapRecognizer() {
    auto box = rightContainer_;
    auto slider = evSlider_;
    // The box and the slider each flip between hidden and shown, both inside one 0.5 s animation.
    pui::animate(0.5, [box, slider] {
        box->setAlpha(box->alpha() == 0 ? 1 : 0);
        slider->setAlpha(slider->alpha() == 0 ? 1 : 0);
    });
}

// ---- Server preview

void AVCameraViewController::startServerPreview() {
    // The player is made once, muted, and sized by layout(). Later starts reuse it and hand it the
    // current liveParams_ each time.
    if (!player_) {
        player_ = AVLivePlayerWarpperViewController::create();
        player_->setMute(true);
        view()->addSubview(player_->view());
        layout();
    }
    player_->view()->setHidden(false);
    player_->setLiveParams(liveParams_);
    player_->play();
    // The camera picture is dimmed to 0.4 so the mini player stands out over it.
    previewView_->setAlpha(0.4);
    serverPreviewButton_->setSelected(true);
}

void AVCameraViewController::stopServerPreview(bool hide) {
    if (player_) {
        player_->stop();
        player_->view()->setHidden(true);
    }
    previewView_->setAlpha(1.0);
    serverPreviewButton_->setSelected(false);
    // hide = true also hides the button, when the push ends or the preview stops. false keeps it
    // available for another start.
    serverPreviewButton_->setHidden(hide);
}

// ---- Live time

void AVCameraViewController::updateTiming() {
    // The equality check means the button is revealed only once, at second 2 of each run.
    if (timingSeconds_ == kServerPreviewAfter) {
        serverPreviewButton_->setSelected(false);
        serverPreviewButton_->setHidden(false);
    }
    CaptureScreen::updateTiming();
}

// ---- The push client's reports (main thread)

void AVCameraViewController::avCameraPreviewStateDidChangeCallback(int newState, int) {
    // Nothing happens when showPreview rejects the state. Otherwise the slider takes the camera's
    // bias range and starts at zero bias.
    if (!showPreview(newState)) return;
    evSlider_->setMinimumValue(avCamera_->minExposureTargetBias());
    evSlider_->setMaximumValue(avCamera_->maxExposureTargetBias());
    evSlider_->setValue(0);
}

void AVCameraViewController::avCameraLiveStateDidChangeCallback(int newState, int) {
    if (newState == AVCamera::kLiveRunning) {
        startTiming();
    } else if (newState == AVCamera::kLiveStarting) {
        startButton_->setImage(engineImage("ToStop"), normal());
    } else {
        stopTiming();
        stopServerPreview(true);
        startButton_->setImage(engineImage("ToRecord"), normal());
    }
}

void AVCameraViewController::avCameraNetworkStateDidChangeCallback(int newState, int oldState) {
    // Every change cancels any pending delayed update. For example, if the state goes 1→2 and then
    // 2→3 a second later, only 3 is shown, 2 s after the last change. A change to or from 0 shows
    // at once.
    networkStateTimer_.reset();
    if (newState != 0 && oldState != 0) {
        // Between two non-zero states only the one current 2 s after the last change shows.
        networkStateTimer_ = std::make_unique<platform::dispatch::Timer>(
            kNetworkStateDelay, false,
            platform::bindWeak(weakSelf<AVCameraViewController>(), [](AVCameraViewController& self) {
                self.updateNetworkState(self.avCamera_->networkState());
            }));
        networkStateTimer_->start();
        return;
    }
    updateNetworkState(newState);
}

void AVCameraViewController::updateNetworkState(int state) {
    shownNetworkState_ = state;
    // For a state of 2, the image named "NetworkState2" is shown.
    networkStateImageView_->setImage(engineImage("NetworkState" + std::to_string(state)));
}

void AVCameraViewController::avCameraErrorCallback(int, const std::string& message) { showError(message); }

void AVCameraViewController::avCameraAdjustingFocusCallback() {
    // The report can arrive before the views exist. The focus square then appears at the centre of
    // the preview.
    if (!isViewLoaded()) return;
    const auto b = previewView_->frame();
    focusSquare_->show({b.midX(), b.midY()}, true);
}

}  // namespace live::engine
