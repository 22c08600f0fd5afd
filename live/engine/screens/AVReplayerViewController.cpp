/*
 * Assembles the replay screen: an embedded replayer filling the root, the hidden seek box over it,
 * and a control bar with a play/pause button, a scrub slider and the current and total times.
 * Controls stay hidden and pans stay off until the replayer reports the recording's header; an
 * error hides them again. Frame reports move the time and the slider unless a held slider or a
 * seek pan owns them; in that case the time and slider show the target, and the seek is sent on
 * release. Closing either pauses or stops the replayer, as pauseOrStopForClose picks, and app
 * notifications stop and restart it.
 */
#include "live/engine/screens/AVReplayerViewController.h"

#include <algorithm>
#include <cmath>

#include "live/engine/screens/AVReplayerProcessViewController.h"
#include "live/engine/screens/EngineImages.h"
#include "live/engine/screens/PlayerControlBar.h"
#include "live/engine/screens/TimeText.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace live::engine {

namespace pui = platform::ui;

namespace {
// The header's duration is in milliseconds, pts in microseconds.
std::string valueFromUSEC(std::uint64_t ms) { return valueFromSeconds(ms / 1000); }
std::string valueFromMSEC(std::uint64_t us) { return valueFromSeconds(us / 1000000); }

// Time labels start at 00:00:00, so the first layout has text to size to.
std::shared_ptr<pui::Label> timeLabel(pui::Color color) {
    auto l = pui::Label::create();
    l->setFont(pui::Font::systemFont(12));
    l->setTextColor(color);
    l->setText("00:00:00");
    return l;
}
}  // namespace

// The replayer child and the bar exist from construction; everything else is made in loadView.
AVReplayerViewController::AVReplayerViewController()
    : replayerWarpper_(AVReplayerWarpperViewController::create()),
      bar_(std::make_shared<PlayerControlBar>(kControlViewWillHiddenNotification, kControlViewDidHiddenNotification)) {}

// Uses the same closing rule as viewWillDisappear, so a screen released without disappearing also
// lets go of playback.
AVReplayerViewController::~AVReplayerViewController() {
    observers_.clear();
    pauseOrStopForClose();
}

const std::shared_ptr<pui::View>& AVReplayerViewController::controlView() const { return bar_->controlView(); }
bool AVReplayerViewController::controlViewIsHidden() const { return bar_->controlViewIsHidden(); }
bool AVReplayerViewController::controlViewIsAnimating() const { return bar_->controlViewIsAnimating(); }

void AVReplayerViewController::loadView() {
    auto root = pui::LayoutView::create();
    root->setClipsToBounds(true);
    root->setBackgroundColor(pui::Color::black());
    root->onLayoutSubviews =
        platform::bindWeak(weakSelf<AVReplayerViewController>(), [](AVReplayerViewController& self) { self.layout(); });
    setView(root);
    auto weak = weakSelf<AVReplayerViewController>();

    // Each child fills the root and follows its size; it is added before its view is placed and
    // notified afterwards.
    auto embed = [&](const std::shared_ptr<pui::ViewController>& child) {
        addChildViewController(child);
        child->view()->setFrame(root->bounds());
        child->view()->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
        root->addSubview(child->view());
        child->didMoveToParentViewController(this);
    };
    embed(replayerWarpper_);
    replayerWarpper_->setDelegate(weak);
    replayerProcess_ = AVReplayerProcessViewController::create();
    embed(replayerProcess_);
    // The seek box stays hidden until a seek pan shows it, and it takes no touches, so touches
    // still reach the root's tap and pan.
    replayerProcess_->view()->setHidden(true);
    replayerProcess_->view()->setUserInteractionEnabled(false);

    const auto& bar = bar_->controlView();
    root->addSubview(bar);
    playButton_ = pui::Button::create({0, 0, 40, 40});
    playButton_->setBackgroundColor(pui::Color::clear());
    playButton_->setAdjustsImageWhenDisabled(false);
    playButton_->setAdjustsImageWhenHighlighted(false);
    playButton_->setImage(engineImage("AVPlayer_ToPlay"), pui::ControlState::Normal);
    playButton_->setImage(engineImage("AVPlayer_ToPause"), pui::ControlState::Selected);
    playButton_->setAccessibilityLabel("AVPlayer_Play");
    playButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                           platform::bindWeak(weak, [](AVReplayerViewController& self) { self.actionPlay(); }));
    bar->addSubview(playButton_);

    totalTimeLabel_ = timeLabel(pui::Color::rgb255(222, 222, 222));
    currentTimeLabel_ = timeLabel(pui::Color::white());
    bar->addSubview(totalTimeLabel_);
    bar->addSubview(currentTimeLabel_);

    processSlider_ = pui::Slider::create();
    // The slider runs from 0 to 1 as a share of the recording; sliderTargetSecond turns that share
    // into seconds.
    processSlider_->setMinimumValue(0);
    processSlider_->setMaximumValue(1);
    processSlider_->setMinimumTrackImage(engineImage("AVPlayer_SliderMinimumTrackImage")
                                             .resizable({0, 1, 0, 1}, platform::media::ImageResizingMode::Stretch));
    processSlider_->setMaximumTrackImage(engineImage("AVPlayer_SliderMaximumTrackImage")
                                             .resizable({0, 1, 0, 1}, platform::media::ImageResizingMode::Stretch));
    processSlider_->setThumbImage(engineImage("AVPlayer_SliderThumbImage"));
    // Touch down, release inside or outside, cancel and value changes each go to their own action,
    // which keeps a drag apart from playback updates.
    processSlider_->addTarget(
        this, pui::ControlEvent::TouchDown,
        platform::bindWeak(weak, [](AVReplayerViewController& self) { self.actionSiderTouchDown(); }));
    processSlider_->addTarget(
        this, pui::ControlEvent::TouchUpInside | pui::ControlEvent::TouchUpOutside,
        platform::bindWeak(weak, [](AVReplayerViewController& self) { self.actionSiderTouchUp(); }));
    processSlider_->addTarget(
        this, pui::ControlEvent::TouchCancel,
        platform::bindWeak(weak, [](AVReplayerViewController& self) { self.actionSiderTouchCancel(); }));
    processSlider_->addTarget(
        this, pui::ControlEvent::ValueChanged,
        platform::bindWeak(weak, [](AVReplayerViewController& self) { self.actionSiderValueChanged(); }));
    bar->addSubview(processSlider_);
    showControls(false);  // until the recording is known

    tap_ =
        pui::TapGestureRecognizer::create(platform::bindWeak(weak, [](AVReplayerViewController& self) { self.tap(); }));
    root->addGestureRecognizer(tap_);
    panController_ = AVVideoPlayerPanController::create(root, kPanInsets);
    panController_->setDelegate(weak);
    // Pans start disabled and are enabled by the header report.
    panController_->setEnabled(false);
    layout();
}

// All frames are in the bar's coordinates and aligned to the bottom of its height. Worked: in a
// 320-wide bar with a 50-wide total label, the label sits at x 266, 4 points in from the right,
// and the current time sits directly above it. The slider runs from x 44 to 8 points short of the
// label, which makes it 214 wide, and its width never drops below 0.
void AVReplayerViewController::layout() {
    bar_->layout(view()->bounds());
    const double w = bar_->controlView()->bounds().width(), h = PlayerControlBar::kHeight;
    playButton_->setFrame({0, h - 40, 40, 40});
    totalTimeLabel_->sizeToFit();
    const auto total = totalTimeLabel_->bounds().size;
    const pui::Rect totalFrame{w - 4 - total.width, h - 4 - total.height, total.width, total.height};
    totalTimeLabel_->setFrame(totalFrame);
    currentTimeLabel_->sizeToFit();
    const auto current = currentTimeLabel_->bounds().size;
    currentTimeLabel_->setFrame({totalFrame.x(), totalFrame.y() - current.height, current.width, current.height});
    const double sliderHeight = processSlider_->sizeThatFits({}).height;
    const double left = 40 + 4;
    processSlider_->setFrame({left, h - 6 - sliderHeight, std::max(0.0, totalFrame.x() - 8 - left), sliderHeight});
}

void AVReplayerViewController::showControls(bool shown) {
    for (const std::shared_ptr<pui::View>& v : std::initializer_list<std::shared_ptr<pui::View>>{
             playButton_, processSlider_, currentTimeLabel_, totalTimeLabel_})
        v->setHidden(!shown);
}

// ---- Operations.

void AVReplayerViewController::play() { replayerWarpper_->play(); }
void AVReplayerViewController::pause() { replayerWarpper_->pause(); }
void AVReplayerViewController::stop() { replayerWarpper_->stop(); }

// Stops a replay that is still looking up, or one playing or paused whose client has disconnected
// before the data ended; every other state is only paused.
void AVReplayerViewController::pauseOrStopForClose() {
    const auto state = replayerWarpper_->playState();
    const bool live = state == ReplayClient::kPlaying || state == ReplayClient::kPaused;
    if (state == ReplayClient::kLookingUp || (live && !replayerWarpper_->client()->isConnected() &&
                                              replayerWarpper_->dataState() != ReplayClient::kDataEnded))
        replayerWarpper_->stop();
    else
        replayerWarpper_->pause();
}

// Worked: a value of 0.5 on a 120000 ms recording gives 60 s of 120. A result within kEndMargin of
// the end, or past it, is pulled back to kEndMargin before the end and never below 0; a
// non-positive product gives 0, and the cast truncates.
std::uint64_t AVReplayerViewController::sliderTargetSecond(double value) const {
    const std::uint32_t d = replayParamsHeader_.duration;
    const float seconds = float(value) * float(d) / 1000.0f;
    const std::uint64_t s = seconds > 0 ? std::uint64_t(seconds) : 0;
    const std::uint64_t total = d / 1000;
    return s + kEndMargin < total ? s : saturatingMinus(total, kEndMargin);
}

// ---- Actions.

void AVReplayerViewController::actionPlay() {
    // Acts on the button's selected look, which the replayer's state reports keep in step with
    // playback.
    if (playButton_->isSelected())
        replayerWarpper_->pause();
    else
        replayerWarpper_->play();
}

// While isHandProcess_ is set, frame reports leave the time and the slider to the finger, and the
// bar's hide timer is held.
void AVReplayerViewController::actionSiderTouchDown() {
    isHandProcess_ = true;
    autoHideControlViewCancel();
}

void AVReplayerViewController::actionSiderValueChanged() {
    // Shows where a release would seek, without seeking.
    currentTimeLabel_->setText(valueFromSeconds(sliderTargetSecond(processSlider_->value())));
}

// The seek goes out only on release, at the same clamped second the label showed.
void AVReplayerViewController::actionSiderTouchUp() {
    isHandProcess_ = false;
    replayerWarpper_->seek(sliderTargetSecond(processSlider_->value()));
    autoHideControlView();
}

// A cancelled touch still seeks to the slider's current place.
void AVReplayerViewController::actionSiderTouchCancel() { actionSiderTouchUp(); }

void AVReplayerViewController::tap() { animateControlView(); }
void AVReplayerViewController::autoHideControlView() { bar_->autoHideControlView(); }
void AVReplayerViewController::autoHideControlViewCancel() { bar_->autoHideControlViewCancel(); }
void AVReplayerViewController::animateControlView() { bar_->animateControlView(); }

// Works out the seek second for a pan moved x points: panBeginProcess_ plus x as a share of the
// view width, times kPanSeekSpan, held between 0 and the total (a NaN also ends at 0). A drag
// across half the width moves half of kPanSeekSpan, and a leftward drag shows the left arrow.
void AVReplayerViewController::setProecessView(double x) {
    const double width = view()->bounds().width();
    const std::uint64_t total = totalSeconds();
    // The whole target is cut to a second, not the step: 100 s less 10.5 is 89, not 90.
    double target = std::trunc(double(panBeginProcess_) + (width > 0 ? x / width * kPanSeekSpan : 0.0));
    if (!(target > 0)) target = 0;
    if (target > double(total)) target = double(total);
    replayerProcess_->setDirection(x > 0 ? 1 : 0, std::uint64_t(target), total);
    replayerProcess_->view()->setHidden(false);
    // The bar shows the same target as the overlay above it, as it does for a held slider.
    currentTimeLabel_->setText(valueFromSeconds(std::uint64_t(target)));
    processSlider_->setValue(total > 0 ? target / double(total) : 0.0);
}

void AVReplayerViewController::addObservers() {
    // Starts from an empty set, so repeated appearances do not register twice.
    observers_.clear();
    auto weak = weakSelf<AVReplayerViewController>();
    observers_.observe(pui::kApplicationDidEnterBackgroundNotification,
                       platform::bindWeak(weak, [](AVReplayerViewController& self) { self.appDidEnterBackground(); }));
    observers_.observe(pui::kApplicationDidBecomeActiveNotification,
                       platform::bindWeak(weak, [](AVReplayerViewController& self) { self.appDidBecomeActive(); }));
}

void AVReplayerViewController::removeObservers() { observers_.clear(); }

void AVReplayerViewController::appDidEnterBackground() {
    // Backgrounding stops playback rather than pausing it, and deselects the button at once.
    replayerWarpper_->stop();
    playButton_->setSelected(false);
}

void AVReplayerViewController::appDidBecomeActive() {
    replayerWarpper_->play();
    playButton_->setSelected(true);
}

void AVReplayerViewController::viewWillAppear(bool) { addObservers(); }

void AVReplayerViewController::viewDidAppear(bool) {
    // Playback starts once the screen is on view, and the hide timer starts with it.
    replayerWarpper_->play();
    autoHideControlView();
}

void AVReplayerViewController::viewWillDisappear(bool) {
    removeObservers();
    pauseOrStopForClose();
    autoHideControlViewCancel();
}

// ---- The replayer's reports.

void AVReplayerViewController::avReplayerWarpperViewControllerPlayStateDidChangeCallback(
    AVReplayerWarpperViewController&, std::uint64_t newState, std::uint64_t) {
    // Reports that arrive before loadView has built the controls are ignored. Looking up and
    // playing let the bar hide again. The end of the recording shows the full duration as the
    // played time and keeps the bar showing, bringing it back if it was hidden.
    if (!playButton_) return;
    switch (newState) {
        case ReplayClient::kLookingUp:
        case ReplayClient::kPlaying:
            bar_->setKeepsShown(false);
            playButton_->setSelected(true);
            break;
        case ReplayClient::kStopped:
        case ReplayClient::kPaused:
            playButton_->setSelected(false);
            break;
        case ReplayClient::kPlayedOut:
            currentTimeLabel_->setText(valueFromUSEC(replayParamsHeader_.duration));
            bar_->setKeepsShown(true);  // the end keeps the bar in view
            if (bar_->controlViewIsHidden()) animateControlView();
            break;
        default:
            break;
    }
}

void AVReplayerViewController::avReplayerWarpperViewControllerReplayParamsHeaderDidGotCallback(
    AVReplayerWarpperViewController&, ReplayParamsHeader header) {
    // The header makes seeking possible: controls and pans come on, the total is shown, and any
    // held-slider flag left over is cleared. Layout runs again because the total label's width may
    // change.
    if (!playButton_) return;
    showControls(true);
    panController_->setEnabled(true);
    replayParamsHeader_ = header;
    totalTimeLabel_->setText(valueFromUSEC(header.duration));
    isHandProcess_ = false;
    layout();
}

void AVReplayerViewController::avReplayerWarpperViewControllerVideoFrameDidPlayCallback(
    AVReplayerWarpperViewController&, std::uint64_t pts) {
    // The pts is kept even while the bar is held, because a seek pan starts from it.
    currentPTS_ = pts;
    // A held slider or a seek pan decides what the bar shows until it is let go.
    const bool seekPan = panController_ && panController_->panMode() == kPanModeSeek;
    if (isHandProcess_ || seekPan || !currentTimeLabel_) return;
    // Worked: a startPTS of 1000000 and a pts of 31000000 give 30000000 µs played, shown as
    // 00:00:30; over a 120000 ms duration the slider goes to 30000 / 120000 = 0.25. A pts before
    // the start counts as 0.
    const std::uint64_t played = saturatingMinus(pts, replayParamsHeader_.startPTS);
    currentTimeLabel_->setText(valueFromMSEC(played));
    const double duration = replayParamsHeader_.duration;
    processSlider_->setValue(duration > 0 ? double(played) / 1000.0 / duration : 0.0);
}

void AVReplayerViewController::avReplayerWarpperViewControllerErrorCallback(AVReplayerWarpperViewController&,
                                                                            std::uint64_t, const std::string&) {
    // A failed replayer leaves nothing to seek, so controls hide and pans stop until a new header
    // arrives.
    if (!playButton_) return;
    showControls(false);
    panController_->setEnabled(false);
}

// ---- Pans.

void AVReplayerViewController::avVideoPlayerPanControllerStateDidChange(AVVideoPlayerPanController&,
                                                                        std::uint64_t newState, std::uint64_t) {
    // The bar's hide timer holds during any pan and rearms when the pan ends.
    if (newState == AVVideoPlayerPanController::kStateEnded)
        autoHideControlView();
    else if (newState == AVVideoPlayerPanController::kStateBegan)
        autoHideControlViewCancel();
}

void AVReplayerViewController::avVideoPlayerPanControllerPanGestureRecognizer(AVVideoPlayerPanController& pan,
                                                                              pui::PanGestureRecognizer& recognizer,
                                                                              pui::View& v) {
    const double x = recognizer.translationInView(&v).x;
    const pui::Point at = recognizer.locationInView(&v);
    const double w = v.bounds().width(), h = v.bounds().height();
    // A seek pan starts only from no mode, inside the left, right and bottom insets, with a real
    // nonzero horizontal move, and not in the kLoaded or kLookingUp state; it starts from the
    // second now playing.
    if (pan.panMode() == AVVideoPlayerPanController::kPanModeNone && at.x > kPanInsets.left &&
        at.x < w - kPanInsets.right && at.y < h - kPanInsets.bottom && x != 0 && !std::isnan(x)) {
        const auto state = replayerWarpper_->playState();
        if (state == ReplayClient::kLoaded || state == ReplayClient::kLookingUp) return;
        panBeginProcess_ = saturatingMinus(currentPTS_, replayParamsHeader_.startPTS) / 1000000;
        pan.setPanMode(kPanModeSeek);
    }
    // Every move, the last included, updates the box and the bar's time and slider.
    if (pan.panMode() == kPanModeSeek) setProecessView(x);

    const auto phase = recognizer.state();
    if (phase == pui::GestureRecognizerState::Ended || phase == pui::GestureRecognizerState::Cancelled) {
        // Release seeks to the box's last second, held back from the end the same way the slider's
        // target is; the mode is reset for any pan, seek or not.
        if (pan.panMode() == kPanModeSeek) {
            replayerProcess_->view()->setHidden(true);
            const std::uint64_t s = replayerProcess_->seconds(), total = totalSeconds();
            replayerWarpper_->seek(s + kEndMargin < total ? s : saturatingMinus(total, kEndMargin));
        }
        pan.setPanMode(AVVideoPlayerPanController::kPanModeNone);
    }
}

}  // namespace live::engine
