#include "live/engine/screens/AVCameraViewController.h"

#include <algorithm>
#include <cmath>

#include "live/engine/screens/AVCameraPreviewView.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/CaptureScreenParts.h"
#include "live/engine/screens/EngineImages.h"
#include "live/engine/screens/PlayerHud.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "ui/ProgressHud.h"

namespace live::engine {

namespace pui = platform::ui;

namespace {
constexpr double kPi = 3.14159265358979323846;
pui::ControlState normal() { return pui::ControlState::Normal; }
}  // namespace

AVCameraViewController::AVCameraViewController() = default;

AVCameraViewController::~AVCameraViewController() {
    observers_.clear();
    if (player_) player_->stop();
    if (avCamera_) {
        avCamera_->setDelegate({});
        avCamera_->shutdown();
    }
    if (previewView_) previewView_->setSession(nullptr);
}

unsigned AVCameraViewController::supportedInterfaceOrientations() const {
    return pui::InterfaceOrientationMaskLandscapeRight;
}

pui::InterfaceOrientation AVCameraViewController::preferredInterfaceOrientationForPresentation() const {
    return pui::InterfaceOrientation::LandscapeRight;
}

pui::StatusBarStyle AVCameraViewController::preferredStatusBarStyle() const { return pui::StatusBarStyle::LightContent; }

int AVCameraViewController::getVideoOrientation(int o) { return o >= 1 && o <= 4 ? o : 1; }

// ---- Views

void AVCameraViewController::loadView() {
    auto root = pui::LayoutView::create(pui::Rect{0, 0, 568, 320});
    root->setBackgroundColor(pui::Color::black());
    root->onLayoutSubviews = platform::bindWeak(weakSelf<AVCameraViewController>(),
                                                [](AVCameraViewController& self) { self.layout(); });
    setView(root);

    previewView_ = AVCameraPreviewView::create(root->bounds());
    root->addSubview(previewView_);
    hud_ = makePlayerHud(root);

    topStrip_ = pui::View::create();
    topStrip_->setBackgroundColor(pui::Color::fromWhite(0, 0.3));
    root->addSubview(topStrip_);
    cancelButton_ = makeCancelButton();
    root->addSubview(cancelButton_);

    auto status = makeStatusBox(144);
    leftContainerView_ = status.view;
    recordFlag_ = status.mark;
    timingLabel_ = status.timing;
    networkStateImageView_ = pui::ImageView::create(engineImage("NetworkState0"));
    networkStateImageView_->setFrame(
        {144 - 5 - 32, timingLabel_->frame().midY() - 8, 32, 16});
    leftContainerView_->addSubview(networkStateImageView_);
    root->addSubview(leftContainerView_);

    rightContainerView_ = pui::View::create({0, 0, 240, 86});
    rightContainerView_->setBackgroundColor(pui::Color::clear());
    root->addSubview(rightContainerView_);
    startRing_ = pui::ImageView::create(engineImage("ToCircle"));
    startRing_->setFrame({240 - 5 - 66, 86 - 66, 66, 66});
    rightContainerView_->addSubview(startRing_);
    startButton_ = makeImageButton("ToRecord", {66, 66});
    startButton_->setCenter(startRing_->center());
    startButton_->setAccessibilityLabel("Start");
    rightContainerView_->addSubview(startButton_);
    const double startRight = startButton_->frame().maxX();
    stillButton_ = makeImageButton("ToStill", {48, 48});
    stillButton_->setFrame({startRight - 76 - 48, 86 - 48, 48, 48});
    rightContainerView_->addSubview(stillButton_);
    focusButton_ = makeImageButton("FocusAuto", {48, 48});
    focusButton_->setImage(engineImage("FocusHand"), pui::ControlState::Selected);
    focusButton_->setBackgroundColor(pui::Color::clear());
    focusButton_->setFrame({stillButton_->frame().maxX() - 58 - 48, 86 - 48, 48, 48});
    rightContainerView_->addSubview(focusButton_);
    serverPreviewButton_ = makeImageButton("ServerPreview", {48, 48});
    serverPreviewButton_->setBackgroundColor(pui::Color::clear());
    serverPreviewButton_->setFrame({focusButton_->frame().maxX() - 58 - 48, 86 - 48, 48, 48});
    serverPreviewButton_->setHidden(true);
    rightContainerView_->addSubview(serverPreviewButton_);

    evSlider_ = pui::Slider::create();
    evSlider_->setMinimumTrackTintColor(pui::Color::rgb255(76, 217, 100));
    evSlider_->setMaximumTrackTintColor(pui::Color::white());
    evSlider_->setValue(0.5);
    root->addSubview(evSlider_);
    focusLayer_ = std::make_unique<FocusSquare>(root);
    layout();
}

void AVCameraViewController::layout() {
    const auto b = view()->bounds();
    const double w = b.width(), h = b.height();
    previewView_->setFrame(b);
    topStrip_->setFrame({0, 0, w, 20});
    leftContainerView_->setFrame({2, h - 2 - 36, 144, 36});
    rightContainerView_->setFrame({w - 240, h - 5 - 86, 240, 86});
    // Standing on the right between the strip and the control box, its minimum at the bottom.
    evSlider_->setTransform({});
    evSlider_->setFrame({0, 0, std::max(0.0, h - 126), evSlider_->sizeThatFits({}).height});
    evSlider_->setCenter({w - 40, (h - 106) / 2 + 20});
    evSlider_->setTransform(pui::AffineTransform::makeRotation(-kPi / 2));
    if (player_) {
        const auto& v = player_->view();
        v->setFrame({(w - kMiniPlayerSize.width) / 2, (h - kMiniPlayerSize.height) / 2, kMiniPlayerSize.width,
                     kMiniPlayerSize.height});
    }
}

void AVCameraViewController::viewDidLoad() {
    auto weak = weakSelf<AVCameraViewController>();
    auto bind = [&](const std::shared_ptr<pui::Control>& c, pui::ControlEvent e, void (AVCameraViewController::*m)()) {
        c->addTarget(this, e, platform::bindWeak(weak, [m](AVCameraViewController& self) { (self.*m)(); }));
    };
    bind(startButton_, pui::ControlEvent::TouchUpInside, &AVCameraViewController::actionStart);
    bind(stillButton_, pui::ControlEvent::TouchUpInside, &AVCameraViewController::actionStill);
    bind(focusButton_, pui::ControlEvent::TouchUpInside, &AVCameraViewController::actionFocus);
    bind(serverPreviewButton_, pui::ControlEvent::TouchUpInside, &AVCameraViewController::actionServerPreview);
    bind(cancelButton_, pui::ControlEvent::TouchUpInside, &AVCameraViewController::actionCancel);
    bind(evSlider_, pui::ControlEvent::ValueChanged, &AVCameraViewController::actionISOValueChanged);

    pinch_ = pui::PinchGestureRecognizer::create(
        platform::bindWeak(weak, [](AVCameraViewController& self, pui::GestureRecognizer& g) {
            auto& pinch = static_cast<pui::PinchGestureRecognizer&>(g);
            if (pinch.state() == pui::GestureRecognizerState::Began)
                self.avCamera_->prepareZoom();
            else if (pinch.state() == pui::GestureRecognizerState::Changed)
                self.avCamera_->zoomWithScale(pinch.scale());
        }));
    previewView_->addGestureRecognizer(pinch_);
    tap_ = pui::TapGestureRecognizer::create(
        platform::bindWeak(weak, [](AVCameraViewController& self, pui::GestureRecognizer& g) {
            self.handleTapRecognizer(static_cast<pui::TapGestureRecognizer&>(g));
        }));
    previewView_->addGestureRecognizer(tap_);
    topTap_ = pui::TapGestureRecognizer::create(
        platform::bindWeak(weak, [](AVCameraViewController& self) { self.handleTopTapRecognizer(); }));
    leftContainerView_->addGestureRecognizer(topTap_);

    avCamera_ = AVCamera::create();
    avCamera_->setDelegate(weak);
    avCamera_->setDataSource(weak);
}

void AVCameraViewController::viewWillAppear(bool) {
    auto& app = pui::Application::shared();
    app.setStatusBarStyle(pui::StatusBarStyle::LightContent);
    app.setStatusBarHidden(false);
    app.setIdleTimerDisabled(true);  // the screen stays on while it shows
}

void AVCameraViewController::viewDidAppear(bool) {
    startPreview();
    observers_.clear();
    auto weak = weakSelf<AVCameraViewController>();
    observers_.observe(pui::kApplicationDidEnterBackgroundNotification,
                       platform::bindWeak(weak, [](AVCameraViewController& self) { self.avCamera_->stopLive(); }));
    observers_.observe(pui::kApplicationDidBecomeActiveNotification, [](const platform::Notification&) {});
}

void AVCameraViewController::viewWillDisappear(bool) { pui::Application::shared().setIdleTimerDisabled(false); }

void AVCameraViewController::viewDidDisappear(bool) {
    observers_.clear();
    stopPreview();
}

void AVCameraViewController::startPreview() {
    resetUI(false);
    avCamera_->startup();
}

void AVCameraViewController::stopPreview() {
    focusLayer_->hide();
    stopTiming();
    stopServerPreview(true);
    networkStateTimer_.reset();
    avCamera_->shutdown();  // ends a push too, wherever it was
}

void AVCameraViewController::resetUI(bool enabled) {
    for (const auto& b : {cancelButton_, focusButton_, startButton_, stillButton_}) b->setEnabled(enabled);
}

// ---- Controls

void AVCameraViewController::actionCancel() {
    if (!cancelButton_->isEnabled()) return;
    if (auto d = delegate()) d->avCameraViewControllerCancelCallback(*this);
}

void AVCameraViewController::actionStart() {
    if (avCamera_->previewState() != AVCamera::kPreviewRunning) return;
    if (avCamera_->liveState() == AVCamera::kLiveIdle)
        avCamera_->startLive();
    else
        avCamera_->stopLive();
    lockButton(startButton_, kButtonLock);
}

void AVCameraViewController::actionStill() {
    if (avCamera_->previewState() != AVCamera::kPreviewRunning) return;
    avCamera_->stillImage();
    lockButton(stillButton_, kButtonLock);
}

void AVCameraViewController::actionFocus() {
    if (avCamera_->previewState() != AVCamera::kPreviewRunning) return;
    const bool wasSelected = focusButton_->isSelected();
    focusButton_->setSelected(!wasSelected);
    // Tap-to-focus switched off: the camera focuses by itself again.
    avCamera_->setFocusWithMode(wasSelected ? 2 : 1, {0.5, 0.5}, false);
}

void AVCameraViewController::actionServerPreview() {
    if (avCamera_->liveState() != AVCamera::kLiveRunning) return;
    if (serverPreviewButton_->isSelected())
        stopServerPreview(false);
    else
        startServerPreview();
    lockButton(serverPreviewButton_, kButtonLock);
}

void AVCameraViewController::actionISOValueChanged() { avCamera_->setExposureTargetBias(float(evSlider_->value())); }

void AVCameraViewController::actionCameraFlip(const std::shared_ptr<pui::Button>& sender) {
    avCamera_->toggleCamera();
    sender->setEnabled(false);
    std::weak_ptr<pui::Button> weak = sender;
    platform::dispatch::after(1.0, [weak] {
        if (auto b = weak.lock()) b->setEnabled(true);
    });
}

void AVCameraViewController::handleTapRecognizer(pui::TapGestureRecognizer& tap) {
    if (!cancelButton_->isEnabled() || !focusButton_->isSelected()) return;
    const auto p = tap.locationInView(view().get());
    if (rightContainerView_->frame().contains(p)) return;
    if (leftContainerView_->frame().contains(p)) {
        rightContainerView_->setHidden(!rightContainerView_->isHidden());
        return;
    }
    focusLayer_->show(p, false);
    const auto inPreview = previewView_->convertPointFrom(p, view().get());
    avCamera_->setFocusWithMode(1, previewView_->captureDevicePointOfInterestForPoint(inPreview), false);
}

void AVCameraViewController::handleTopTapRecognizer() {
    auto box = rightContainerView_;
    auto slider = evSlider_;
    pui::animate(0.5, [box, slider] {
        box->setAlpha(box->alpha() == 0 ? 1 : 0);
        slider->setAlpha(slider->alpha() == 0 ? 1 : 0);
    });
}

// ---- Server preview

void AVCameraViewController::startServerPreview() {
    if (!player_) {
        player_ = AVLivePlayerWarpperViewController::create();
        player_->setMute(true);
        view()->addSubview(player_->view());
        layout();
    }
    player_->view()->setHidden(false);
    player_->setLiveParams(liveParams_);
    player_->play();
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
    serverPreviewButton_->setHidden(hide);
}

// ---- Live time

void AVCameraViewController::startTiming() {
    recordFlag_->startAnimating();
    timingSeconds_ = 0;
    // The push client may report live twice: one timer only.
    timingTimer_ = std::make_unique<platform::dispatch::Timer>(
        1.0, true, platform::bindWeak(weakSelf<AVCameraViewController>(), &AVCameraViewController::timingTimerFired));
    timingTimer_->start();
    updateTiming();
}

void AVCameraViewController::timingTimerFired() {
    ++timingSeconds_;
    updateTiming();
}

void AVCameraViewController::updateTiming() {
    if (timingSeconds_ == kServerPreviewAfter) {
        serverPreviewButton_->setSelected(false);
        serverPreviewButton_->setHidden(false);
    }
    timingLabel_->setText(captureTimeText(timingSeconds_));
}

void AVCameraViewController::stopTiming() {
    recordFlag_->stopAnimating();
    timingTimer_.reset();
    timingSeconds_ = 0;
    updateTiming();
}

// ---- The push client's reports (main thread)

void AVCameraViewController::avCameraPreviewStateDidChangeCallback(int newState, int) {
    if (newState != AVCamera::kPreviewRunning) return;
    previewView_->setSession(avCamera_->session());
    previewView_->setVideoOrientation(AVCameraPreviewView::kLandscapeRight);
    resetUI(true);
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
    networkStateTimer_.reset();
    if (newState != 0 && oldState != 0) {
        // Between two non-zero states only the one current 2 s after the last change shows.
        networkStateTimer_ = std::make_unique<platform::dispatch::Timer>(
            kNetworkStateDelay, false, platform::bindWeak(weakSelf<AVCameraViewController>(), [](AVCameraViewController& self) {
                self.updateNetworkState(self.avCamera_->networkState());
            }));
        networkStateTimer_->start();
        return;
    }
    updateNetworkState(newState);
}

void AVCameraViewController::updateNetworkState(int state) {
    shownNetworkState_ = state;
    networkStateImageView_->setImage(engineImage("NetworkState" + std::to_string(state)));
}

void AVCameraViewController::avCameraErrorCallback(int, const std::string& message) {
    startButton_->setEnabled(true);
    hud_->showMsg(message);
    hud_->hideMsgDelay2();
}

void AVCameraViewController::avCameraAdjustingFocusCallback() {
    if (!isViewLoaded()) return;
    const auto b = previewView_->frame();
    focusLayer_->show({b.midX(), b.midY()}, true);
}

}  // namespace live::engine
