/*
 * Shared behaviour for the two camera screens, built once for each base view controller class. A
 * screen calls loadCaptureViews and then bindControls, and it must provide the capture rig, start,
 * cancel and background handling. Appearing starts the preview with the controls disabled.
 * showPreview enables them once the rig reports a running preview. Disappearing stops the timer
 * and the focus square and shuts the rig down. The running time counts whole seconds from
 * startTiming until stopTiming, and each tick redraws the status box label.
 */
#include "live/engine/screens/CaptureScreen.h"

#include "live/engine/CaptureRig.h"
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
#include "platform/ui/ViewController.h"
#include "ui/AVFileRecorderViewController.h"
#include "ui/ProgressHud.h"

namespace live::engine {

namespace pui = platform::ui;

template <class Base>
CaptureScreen<Base>::CaptureScreen() = default;

template <class Base>
CaptureScreen<Base>::~CaptureScreen() = default;

template <class Base>
unsigned CaptureScreen<Base>::supportedInterfaceOrientations() const {
    return pui::InterfaceOrientationMaskLandscapeRight;
}

template <class Base>
pui::InterfaceOrientation CaptureScreen<Base>::preferredInterfaceOrientationForPresentation() const {
    return pui::InterfaceOrientation::LandscapeRight;
}

template <class Base>
pui::StatusBarStyle CaptureScreen<Base>::preferredStatusBarStyle() const {
    return pui::StatusBarStyle::LightContent;
}

// Example: 3 stays 3, while 0 or 7 becomes 1.
template <class Base>
int CaptureScreen<Base>::getVideoOrientation(int o) {
    return o >= 1 && o <= 4 ? o : 1;
}

// ---- Views

template <class Base>
void CaptureScreen<Base>::loadCaptureViews(double statusWidth, const char* startLabel) {
    // The fixed frame only seeds the layout. layout() fits every piece to the real bounds each
    // time the root lays out its subviews.
    auto root = pui::LayoutView::create(pui::Rect{0, 0, 568, 320});
    root->setBackgroundColor(pui::Color::black());
    root->onLayoutSubviews =
        platform::bindWeak(this->template weakSelf<CaptureScreen>(), [](CaptureScreen& self) { self.layout(); });
    this->setView(root);

    // The preview is added before the HUD and the other pieces, so they draw above the camera
    // picture.
    previewView_ = AVCameraPreviewView::create(root->bounds());
    root->addSubview(previewView_);
    hud_ = makePlayerHud(root);

    topStrip_ = pui::View::create();
    topStrip_->setBackgroundColor(pui::Color::fromWhite(0, 0.3));
    root->addSubview(topStrip_);
    cancelButton_ = makeCancelButton();
    root->addSubview(cancelButton_);

    // The width is kept because layout() needs it again when it resizes the status box.
    statusWidth_ = statusWidth;
    auto status = makeStatusBox(statusWidth);
    leftContainer_ = status.view;
    recordFlag_ = status.mark;
    timingLabel_ = status.timing;
    root->addSubview(leftContainer_);

    rightContainer_ = pui::View::create({0, 0, 240, 86});
    rightContainer_->setBackgroundColor(pui::Color::clear());
    root->addSubview(rightContainer_);
    startRing_ = pui::ImageView::create(engineImage("ToCircle"));
    // The ring sits at x 169, y 20 inside the 240 × 86 control box, bottom-aligned with a 5-point
    // right margin.
    startRing_->setFrame({240 - 5 - 66, 86 - 66, 66, 66});
    rightContainer_->addSubview(startRing_);
    startButton_ = makeImageButton("ToRecord", {66, 66});
    // The start button is centred on the ring, so both move together inside the control box.
    startButton_->setCenter(startRing_->center());
    startButton_->setAccessibilityLabel(startLabel);
    rightContainer_->addSubview(startButton_);
    focusSquare_ = std::make_unique<FocusSquare>(root);
}

template <class Base>
void CaptureScreen<Base>::layout() {
    // Example: for bounds of 568 × 320, the status box goes to (2, 282) and the control box to
    // (328, 229).
    const auto b = this->view()->bounds();
    previewView_->setFrame(b);
    topStrip_->setFrame({0, 0, b.width(), 20});
    leftContainer_->setFrame({2, b.height() - 2 - 36, statusWidth_, 36});
    rightContainer_->setFrame({b.width() - 240, b.height() - 5 - 86, 240, 86});
}

template <class Base>
void CaptureScreen<Base>::bindControls() {
    auto weak = this->template weakSelf<CaptureScreen>();
    // Each button calls its member action on the screen through a weak reference to it.
    auto bind = [&](const std::shared_ptr<pui::Button>& button, void (CaptureScreen::*action)()) {
        button->addTarget(this, pui::ControlEvent::TouchUpInside,
                          platform::bindWeak(weak, [action](CaptureScreen& self) { (self.*action)(); }));
    };
    bind(startButton_, &CaptureScreen::actionStart);
    bind(stillButton_, &CaptureScreen::actionStill);
    bind(focusButton_, &CaptureScreen::actionFocus);
    bind(cancelButton_, &CaptureScreen::actionCancel);

    pinch_ = pui::PinchGestureRecognizer::create(
        platform::bindWeak(weak, [](CaptureScreen& self, pui::GestureRecognizer& g) {
            auto& pinch = static_cast<pui::PinchGestureRecognizer&>(g);
            // Began lets the rig prepare for zooming, and Changed passes the pinch's scale. Ended
            // and other states do nothing.
            if (pinch.state() == pui::GestureRecognizerState::Began)
                self.captureRig().prepareZoom();
            else if (pinch.state() == pui::GestureRecognizerState::Changed)
                self.captureRig().zoomWithScale(pinch.scale());
        }));
    previewView_->addGestureRecognizer(pinch_);
    tap_ =
        pui::TapGestureRecognizer::create(platform::bindWeak(weak, [](CaptureScreen& self, pui::GestureRecognizer& g) {
            self.handleTapRecognizer(static_cast<pui::TapGestureRecognizer&>(g));
        }));
    previewView_->addGestureRecognizer(tap_);
    topTap_ = pui::TapGestureRecognizer::create(
        platform::bindWeak(weak, [](CaptureScreen& self) { self.handleTopTapRecognizer(); }));
    leftContainer_->addGestureRecognizer(topTap_);
}

// ---- Appearance

template <class Base>
void CaptureScreen<Base>::viewWillAppear(bool) {
    auto& app = pui::Application::shared();
    app.setStatusBarStyle(pui::StatusBarStyle::LightContent);
    app.setStatusBarHidden(false);
}

template <class Base>
void CaptureScreen<Base>::viewDidAppear(bool) {
    // Observers are cleared before they are registered again, so showing the screen repeatedly
    // never leaves two background handlers.
    startPreview();
    observers_.clear();
    auto weak = this->template weakSelf<CaptureScreen>();
    observers_.observe(pui::kApplicationDidEnterBackgroundNotification,
                       platform::bindWeak(weak, [](CaptureScreen& self) { self.applicationDidEnterBackground(); }));
    observers_.observe(pui::kApplicationDidBecomeActiveNotification, [](const platform::Notification&) {});
}

template <class Base>
void CaptureScreen<Base>::viewDidDisappear(bool) {
    // Observers are removed before the preview stops, so applicationDidEnterBackground is not
    // reached for a screen that has gone.
    observers_.clear();
    stopPreview();
}

template <class Base>
void CaptureScreen<Base>::startPreview() {
    // Controls stay disabled until showPreview sees a running preview.
    resetUI(false);
    captureRig().startup();
}

template <class Base>
void CaptureScreen<Base>::stopPreview() {
    // The focus square, the timer and the subclass hook all finish before the rig shuts down.
    focusSquare_->hide();
    stopTiming();
    previewWillStop();
    // Ends a push or a recording under way too; a recording's clip is
    // delivered like any other.
    captureRig().shutdown();
}

template <class Base>
bool CaptureScreen<Base>::showPreview(int previewState) {
    // Any state other than running leaves the controls as they are.
    if (previewState != CaptureRig::kPreviewRunning) return false;
    previewView_->setSession(captureRig().session());
    previewView_->setVideoOrientation(AVCameraPreviewView::kLandscapeRight);
    resetUI(true);
    return true;
}

template <class Base>
void CaptureScreen<Base>::showError(const std::string& message) {
    // Re-enabling start lets the user try again after an error.
    startButton_->setEnabled(true);
    hud_->showMsg(message);
    hud_->hideMsgDelay2();
}

template <class Base>
void CaptureScreen<Base>::resetUI(bool enabled) {
    // Every caller must create these four buttons first, because a null button would be
    // dereferenced here.
    for (const auto& b : {cancelButton_, focusButton_, startButton_, stillButton_}) b->setEnabled(enabled);
}

// ---- Controls

template <class Base>
void CaptureScreen<Base>::actionStill() {
    // The still button is disabled for kButtonLock (1 s) after each shot, so repeated taps in that
    // window do nothing.
    if (captureRig().previewState() != CaptureRig::kPreviewRunning) return;
    captureRig().stillImage();
    lockButton(stillButton_, kButtonLock);
}

template <class Base>
void CaptureScreen<Base>::actionFocus() {
    if (captureRig().previewState() != CaptureRig::kPreviewRunning) return;
    const bool wasSelected = focusButton_->isSelected();
    focusButton_->setSelected(!wasSelected);
    // Tap-to-focus switched off: the camera focuses by itself again.
    captureRig().setFocusWithMode(wasSelected ? 2 : 1, {0.5, 0.5}, false);
}

template <class Base>
void CaptureScreen<Base>::handleTapRecognizer(pui::TapGestureRecognizer& tap) {
    // The cancel button's enabled flag stands in for a running preview, since resetUI sets all
    // four buttons together.
    if (!cancelButton_->isEnabled() || !focusButton_->isSelected()) return;
    const auto p = tap.locationInView(this->view().get());
    // Taps on the control box are left to its buttons. Taps on the status box toggle the control
    // box instead of focusing.
    if (rightContainer_->frame().contains(p)) return;
    if (leftContainer_->frame().contains(p)) {
        rightContainer_->setHidden(!rightContainer_->isHidden());
        return;
    }
    focusSquare_->show(p, false);
    // The tap point is converted from the root view into the preview's coordinates, then into the
    // device's point of interest.
    const auto inPreview = previewView_->convertPointFrom(p, this->view().get());
    captureRig().setFocusWithMode(1, previewView_->captureDevicePointOfInterestForPoint(inPreview), false);
}

// ---- Time

template <class Base>
void CaptureScreen<Base>::startTiming() {
    recordFlag_->startAnimating();
    timingSeconds_ = 0;
    // Shows the zero time at once, before the first one-second tick.
    updateTiming();
    // The capture may report its start twice: one timer only.
    timingTimer_ = std::make_unique<platform::dispatch::Timer>(
        1.0, true, platform::bindWeak(this->template weakSelf<CaptureScreen>(), [](CaptureScreen& self) {
            self.timingTimerFired();
        }));
    timingTimer_->start();
}

template <class Base>
void CaptureScreen<Base>::timingTimerFired() {
    // Each tick adds one second, so the time shown is the number of ticks since startTiming.
    ++timingSeconds_;
    updateTiming();
}

template <class Base>
void CaptureScreen<Base>::updateTiming() {
    timingLabel_->setText(captureTimeText(timingSeconds_));
}

template <class Base>
void CaptureScreen<Base>::stopTiming() {
    recordFlag_->stopAnimating();
    // Destroying the timer stops the ticks, and the label falls back to the zero time.
    timingTimer_.reset();
    timingSeconds_ = 0;
    updateTiming();
}

// The push screen and the clip recorder screen.
template class CaptureScreen<pui::ViewController>;
// Only these two bases are compiled, because the template's members are defined in this file.
template class CaptureScreen<::ui::AVFileRecorderViewController>;

}  // namespace live::engine
