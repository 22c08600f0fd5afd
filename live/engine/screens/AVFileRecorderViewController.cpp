#include "live/engine/screens/AVFileRecorderViewController.h"

#include "live/engine/screens/AVCameraPreviewView.h"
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
#include "platform/ui/TapGestureRecognizer.h"
#include "ui/ProgressHud.h"

namespace live::engine {

namespace pui = platform::ui;

AVFileRecorderViewController::AVFileRecorderViewController() = default;

AVFileRecorderViewController::~AVFileRecorderViewController() {
    observers_.clear();
    if (avRecorder_) {
        avRecorder_->setDelegate({});
        avRecorder_->shutdown();
    }
}

void AVFileRecorderViewController::installAsRecorderScreen() {
    ::ui::AVFileRecorderViewController::setMaker([] { return create(); });
}

unsigned AVFileRecorderViewController::supportedInterfaceOrientations() const {
    return pui::InterfaceOrientationMaskLandscapeRight;
}

pui::InterfaceOrientation AVFileRecorderViewController::preferredInterfaceOrientationForPresentation() const {
    return pui::InterfaceOrientation::LandscapeRight;
}

pui::StatusBarStyle AVFileRecorderViewController::preferredStatusBarStyle() const {
    return pui::StatusBarStyle::LightContent;
}

int AVFileRecorderViewController::getVideoOrientation(int o) { return o >= 1 && o <= 4 ? o : 1; }

// ---- Views

void AVFileRecorderViewController::loadView() {
    auto root = pui::LayoutView::create(pui::Rect{0, 0, 568, 320});
    root->setBackgroundColor(pui::Color::black());
    root->onLayoutSubviews = platform::bindWeak(weakSelf<AVFileRecorderViewController>(),
                                                [](AVFileRecorderViewController& self) { self.layout(); });
    setView(root);

    previewView_ = AVCameraPreviewView::create(root->bounds());
    root->addSubview(previewView_);
    hud_ = makePlayerHud(root);
    errorLabel_ = hud_->label();

    topStrip_ = pui::View::create();
    topStrip_->setBackgroundColor(pui::Color::fromWhite(0, 0.3));
    root->addSubview(topStrip_);
    cancel_ = makeCancelButton();
    root->addSubview(cancel_);

    auto status = makeStatusBox(108);
    leftContainer_ = status.view;
    recordFlag_ = status.mark;
    timing_ = status.timing;
    root->addSubview(leftContainer_);

    rightContainer_ = pui::View::create({0, 0, 240, 86});
    rightContainer_->setBackgroundColor(pui::Color::clear());
    root->addSubview(rightContainer_);
    starterRing_ = pui::ImageView::create(engineImage("ToCircle"));
    starterRing_->setFrame({240 - 5 - 66, 86 - 66, 66, 66});
    rightContainer_->addSubview(starterRing_);
    starter_ = makeImageButton("ToRecord", {66, 66});
    starter_->setCenter(starterRing_->center());
    starter_->setAccessibilityLabel("Record");
    rightContainer_->addSubview(starter_);
    stillRing_ = pui::ImageView::create(engineImage("ToStillCircle"));
    stillRing_->setFrame({240 - 91 - 47, 86 - 47, 47, 47});
    stillRing_->setHidden(true);
    rightContainer_->addSubview(stillRing_);
    still_ = makeImageButton("ToStill", {47, 47});
    still_->setCenter(stillRing_->center());
    still_->setHidden(true);
    rightContainer_->addSubview(still_);
    focus_ = makeImageButton("FocusAuto", {33, 33});
    focus_->setImage(engineImage("FocusHand"), pui::ControlState::Selected);
    focus_->setBackgroundColor(pui::Color::clear());
    focus_->setFrame({240 - 158 - 33, 86 - 33, 33, 33});
    focus_->setHidden(true);
    rightContainer_->addSubview(focus_);
    focusSquare_ = std::make_unique<FocusSquare>(root);
    layout();
}

void AVFileRecorderViewController::layout() {
    const auto b = view()->bounds();
    previewView_->setFrame(b);
    topStrip_->setFrame({0, 0, b.width(), 20});
    leftContainer_->setFrame({2, b.height() - 2 - 36, 108, 36});
    rightContainer_->setFrame({b.width() - 240, b.height() - 5 - 86, 240, 86});
}

void AVFileRecorderViewController::viewDidLoad() {
    auto weak = weakSelf<AVFileRecorderViewController>();
    starter_->addTarget(this, pui::ControlEvent::TouchUpInside,
                        platform::bindWeak(weak, [](AVFileRecorderViewController& self) { self.actionStart(); }));
    still_->addTarget(this, pui::ControlEvent::TouchUpInside,
                      platform::bindWeak(weak, [](AVFileRecorderViewController& self) { self.actionStill(); }));
    focus_->addTarget(this, pui::ControlEvent::TouchUpInside,
                      platform::bindWeak(weak, [](AVFileRecorderViewController& self) { self.actionFocus(); }));
    cancel_->addTarget(this, pui::ControlEvent::TouchUpInside,
                       platform::bindWeak(weak, [](AVFileRecorderViewController& self) { self.actionCancel(); }));

    pinch_ = pui::PinchGestureRecognizer::create(platform::bindWeak(
        weak, [](AVFileRecorderViewController& self, pui::GestureRecognizer& g) {
            auto& pinch = static_cast<pui::PinchGestureRecognizer&>(g);
            if (pinch.state() == pui::GestureRecognizerState::Began)
                self.avRecorder_->prepareZoom();
            else if (pinch.state() == pui::GestureRecognizerState::Changed)
                self.avRecorder_->zoomWithScale(pinch.scale());
        }));
    previewView_->addGestureRecognizer(pinch_);
    tap_ = pui::TapGestureRecognizer::create(
        platform::bindWeak(weak, [](AVFileRecorderViewController& self, pui::GestureRecognizer& g) {
            self.handleTapRecognizer(static_cast<pui::TapGestureRecognizer&>(g));
        }));
    previewView_->addGestureRecognizer(tap_);
    topTap_ = pui::TapGestureRecognizer::create(
        platform::bindWeak(weak, [](AVFileRecorderViewController& self) { self.handleTopTapRecognizer(); }));
    leftContainer_->addGestureRecognizer(topTap_);

    avRecorder_ = AVFileRecorder::create();
    avRecorder_->setDelegate(weak);
}

void AVFileRecorderViewController::viewWillAppear(bool) {
    auto& app = pui::Application::shared();
    app.setStatusBarStyle(pui::StatusBarStyle::LightContent);
    app.setStatusBarHidden(false);
}

void AVFileRecorderViewController::viewDidAppear(bool) {
    startPreview();
    observers_.clear();
    auto weak = weakSelf<AVFileRecorderViewController>();
    // Going to the background ends the recording; its clip is delivered as after a tap.
    observers_.observe(pui::kApplicationDidEnterBackgroundNotification,
                       platform::bindWeak(weak, [](AVFileRecorderViewController& self) { self.avRecorder_->stopRecord(); }));
    observers_.observe(pui::kApplicationDidBecomeActiveNotification, [](const platform::Notification&) {});
}

void AVFileRecorderViewController::viewDidDisappear(bool) {
    observers_.clear();
    stopPreview();
}

void AVFileRecorderViewController::startPreview() {
    resetUI(false);
    avRecorder_->startup();
}

void AVFileRecorderViewController::stopPreview() {
    focusSquare_->hide();
    stopTiming();
    // A recording still under way is finished and delivered like any other.
    avRecorder_->shutdown();
}

void AVFileRecorderViewController::resetUI(bool enabled) {
    for (const auto& b : {cancel_, focus_, starter_, still_}) b->setEnabled(enabled);
}

// ---- Controls

void AVFileRecorderViewController::startRecording() {
    if (!isRecording()) actionStart();
}

void AVFileRecorderViewController::stopRecording() {
    if (isRecording()) avRecorder_->stopRecord();
}

bool AVFileRecorderViewController::isRecording() const { return avRecorder_ && avRecorder_->recordState() != 0; }

void AVFileRecorderViewController::actionStart() {
    if (avRecorder_->previewState() != 2) return;
    if (avRecorder_->recordState() != 0) {
        avRecorder_->stopRecord();
    } else {
        if (!(videoMaximumDuration_ > 0)) videoMaximumDuration_ = kDefaultMaximumDuration;
        avRecorder_->startRecord();
    }
    lockButton(starter_, kButtonLock);
}

void AVFileRecorderViewController::actionCancel() {
    // A recording under way ends when the screen goes.
    if (auto d = delegate()) d->avFileRecorderViewControllerCancelCallback(*this);
}

void AVFileRecorderViewController::actionStill() {
    if (avRecorder_->previewState() != 2) return;
    avRecorder_->stillImage();
    lockButton(still_, kButtonLock);
}

void AVFileRecorderViewController::actionFocus() {
    if (avRecorder_->previewState() != 2) return;
    const bool wasSelected = focus_->isSelected();
    focus_->setSelected(!wasSelected);
    avRecorder_->setFocusWithMode(wasSelected ? 2 : 1, {0.5, 0.5}, false);
}

void AVFileRecorderViewController::handleTapRecognizer(pui::TapGestureRecognizer& tap) {
    if (!cancel_->isEnabled() || !focus_->isSelected()) return;
    const auto p = tap.locationInView(view().get());
    if (rightContainer_->frame().contains(p)) return;
    if (leftContainer_->frame().contains(p)) {
        rightContainer_->setHidden(!rightContainer_->isHidden());
        return;
    }
    focusSquare_->show(p, false);
    const auto inPreview = previewView_->convertPointFrom(p, view().get());
    avRecorder_->setFocusWithMode(1, previewView_->captureDevicePointOfInterestForPoint(inPreview), false);
}

void AVFileRecorderViewController::handleTopTapRecognizer() {
    auto box = rightContainer_;
    pui::animate(0.5, [box] { box->setAlpha(box->alpha() == 0 ? 1 : 0); });
}

// ---- Time

void AVFileRecorderViewController::startTiming() {
    recordFlag_->startAnimating();
    timingSeconds_ = 0;
    updateTiming();
    timingTimer_ = std::make_unique<platform::dispatch::Timer>(
        1.0, true, platform::bindWeak(weakSelf<AVFileRecorderViewController>(), &AVFileRecorderViewController::timingTimerFired));
    timingTimer_->start();
}

void AVFileRecorderViewController::timingTimerFired() {
    ++timingSeconds_;
    updateTiming();
    if (double(timingSeconds_) >= videoMaximumDuration_) actionStart();
}

void AVFileRecorderViewController::updateTiming() { timing_->setText(captureTimeText(timingSeconds_)); }

void AVFileRecorderViewController::stopTiming() {
    recordFlag_->stopAnimating();
    timingTimer_.reset();
    timingSeconds_ = 0;
    updateTiming();
}

// ---- The recorder's reports

void AVFileRecorderViewController::avFileRecorderPreviewStateDidChangeCallback(AVFileRecorder&, int newState, int) {
    if (newState != 2) return;
    previewView_->setSession(avRecorder_->session());
    previewView_->setVideoOrientation(AVCameraPreviewView::kLandscapeRight);
    resetUI(true);
}

void AVFileRecorderViewController::avFileRecorderRecordStateDidChangeCallback(AVFileRecorder&, int newState, int) {
    auto& app = pui::Application::shared();
    if (newState == 2) {
        startTiming();
        app.setIdleTimerDisabled(true);
    } else if (newState == 1) {
        starter_->setImage(engineImage("ToStop"));
    } else {
        stopTiming();
        app.setIdleTimerDisabled(false);
        starter_->setImage(engineImage("ToRecord"));
    }
}

void AVFileRecorderViewController::avFileRecorderErrorCallback(AVFileRecorder&, int, const std::string& message) {
    starter_->setEnabled(true);
    hud_->showMsg(message);
    hud_->hideMsgDelay2();
}

void AVFileRecorderViewController::avFileRecorderFinishedCallback(AVFileRecorder&, const std::string& path) {
    // The writer's queue: the delegate hears of it on the main queue.
    platform::dispatch::mainQueue()->async(
        platform::bindWeak(weakSelf<AVFileRecorderViewController>(),
                           [path](AVFileRecorderViewController& self) { self.delivered(path); }));
}

void AVFileRecorderViewController::delivered(const std::string& path) {
    auto d = delegate();
    if (!d) return;
    const std::string clip = handOverCopy(path);
    if (clip.empty()) {
        hud_->showMsg(AVFileRecorder::kRecordFailedText);
        hud_->hideMsgDelay2();
        return;
    }
    d->avFileRecorderViewControllerFinishedCallback(*this, clip);
}

}  // namespace live::engine
