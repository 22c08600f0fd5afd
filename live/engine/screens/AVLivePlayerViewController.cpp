/*
 * Assembles the viewer's live screen: an embedded live player filling a black, clipped root view,
 * a control bar over it holding one play/pause button, and a tap recognizer and a pan controller
 * on the root. Play state flows from the embedded player's delegate callback into the button's
 * selected look, the pan controller and the bar's auto-hide timer; the start and end of a pan
 * pause and restart that timer. Application notifications are registered on viewWillAppear and
 * dropped on viewWillDisappear; they stop the player in the background and restart it on return.
 * Controls call back through weak bindings, so none of them keeps the screen alive.
 */
#include "live/engine/screens/AVLivePlayerViewController.h"

#include "live/engine/screens/EngineImages.h"
#include "live/engine/screens/PlayerControlBar.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace live::engine {

namespace pui = platform::ui;

// The embedded player exists from construction, so setLiveParams works before the view loads; the
// bar is given this screen's two notification names.
AVLivePlayerViewController::AVLivePlayerViewController()
    : livePlayerWarrper_(AVLivePlayerWarpperViewController::create()),
      bar_(std::make_shared<PlayerControlBar>(kControlViewWillHiddenNotification, kControlViewDidHiddenNotification)) {}

AVLivePlayerViewController::~AVLivePlayerViewController() {
    observers_.clear();
    livePlayerWarrper_->stop();
}

const std::shared_ptr<pui::View>& AVLivePlayerViewController::controlView() const { return bar_->controlView(); }
bool AVLivePlayerViewController::controlViewIsHidden() const { return bar_->controlViewIsHidden(); }
bool AVLivePlayerViewController::controlViewIsAnimating() const { return bar_->controlViewIsAnimating(); }

void AVLivePlayerViewController::loadView() {
    auto root = pui::LayoutView::create();
    root->setClipsToBounds(true);
    root->setBackgroundColor(pui::Color::black());
    std::weak_ptr<PlayerControlBar> weakBar = bar_;
    // Captures the bar weakly: each layout pass lays the bar out over the root's current bounds,
    // and does nothing once the bar is gone.
    root->onLayoutSubviews = [weakBar](pui::LayoutView& v) {
        if (auto bar = weakBar.lock()) bar->layout(v.bounds());
    };
    setView(root);

    // The player fills the view.
    addChildViewController(livePlayerWarrper_);
    // The child is added before its view is placed and is told didMoveToParentViewController
    // afterwards; the flexible mask keeps the picture filling the root as the root resizes.
    const auto& playerView = livePlayerWarrper_->view();
    playerView->setFrame(root->bounds());
    playerView->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    root->addSubview(playerView);
    // The embedded player holds this delegate weakly, so its play-state reports reach this screen
    // only while the screen lives.
    livePlayerWarrper_->setDelegate(weakSelf<AVLivePlayerViewController>());
    livePlayerWarrper_->didMoveToParentViewController(this);

    root->addSubview(bar_->controlView());
    // Normal shows the play image and Selected the pause image; selected means playing, and it is
    // set from the player's state reports rather than by the tap.
    playButton_ = pui::Button::create({0, 0, 40, 40});
    playButton_->setBackgroundColor(pui::Color::clear());
    playButton_->setAdjustsImageWhenDisabled(false);
    playButton_->setAdjustsImageWhenHighlighted(false);
    playButton_->setSelected(false);
    playButton_->setImage(engineImage("AVPlayer_ToPlay"), pui::ControlState::Normal);
    playButton_->setImage(engineImage("AVPlayer_ToPause"), pui::ControlState::Selected);
    playButton_->setAccessibilityLabel("AVPlayer_Play");
    playButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                           platform::bindWeak(weakSelf<AVLivePlayerViewController>(),
                                              [](AVLivePlayerViewController& self) { self.actionPlay(); }));
    bar_->controlView()->addSubview(playButton_);
    // Laid out once now, so the bar has a frame before any later layout pass.
    bar_->layout(root->bounds());

    tap_ = pui::TapGestureRecognizer::create(platform::bindWeak(weakSelf<AVLivePlayerViewController>(),
                                                                [](AVLivePlayerViewController& self) { self.tap(); }));
    root->addGestureRecognizer(tap_);
    // Pans are enabled at once and again on every move to playing; kPanInsets keep them off the
    // view's edges and off the bar.
    panController_ = AVVideoPlayerPanController::create(root, kPanInsets);
    panController_->setDelegate(weakSelf<AVLivePlayerViewController>());
    panController_->setEnabled(true);
}

void AVLivePlayerViewController::play() { livePlayerWarrper_->play(); }
void AVLivePlayerViewController::stop() { livePlayerWarrper_->stop(); }

void AVLivePlayerViewController::actionPlay() {
    // The button's look follows the player's state, not the tap.
    if (playButton_->isSelected())
        livePlayerWarrper_->stop();
    else
        livePlayerWarrper_->play();
}

void AVLivePlayerViewController::tap() { animateControlView(); }
void AVLivePlayerViewController::autoHideControlView() { bar_->autoHideControlView(); }
void AVLivePlayerViewController::autoHideControlViewCancel() { bar_->autoHideControlViewCancel(); }
void AVLivePlayerViewController::animateControlView() { bar_->animateControlView(); }

// Starts from an empty set, so a second viewWillAppear does not register the same notifications
// twice.
void AVLivePlayerViewController::addObservers() {
    observers_.clear();
    auto weak = weakSelf<AVLivePlayerViewController>();
    observers_.observe(
        pui::kApplicationDidEnterBackgroundNotification,
        platform::bindWeak(weak, [](AVLivePlayerViewController& self) { self.appDidEnterBackground(); }));
    observers_.observe(pui::kApplicationDidBecomeActiveNotification,
                       platform::bindWeak(weak, [](AVLivePlayerViewController& self) { self.appDidBecomeActive(); }));
}

void AVLivePlayerViewController::removeObservers() { observers_.clear(); }

// The button is deselected here directly, without waiting for the player's report.
void AVLivePlayerViewController::appDidEnterBackground() {
    livePlayerWarrper_->stop();
    playButton_->setSelected(false);
}

// Marks the button as playing at once, before the player reports its state.
void AVLivePlayerViewController::appDidBecomeActive() {
    livePlayerWarrper_->play();
    playButton_->setSelected(true);
}

void AVLivePlayerViewController::viewWillAppear(bool) { addObservers(); }

// Playing starts only once the screen is on view, and the bar's hide timer starts with it.
void AVLivePlayerViewController::viewDidAppear(bool) {
    livePlayerWarrper_->play();
    autoHideControlView();
}

void AVLivePlayerViewController::viewWillDisappear(bool) {
    removeObservers();
    livePlayerWarrper_->stop();
    autoHideControlViewCancel();  // nothing of the screen runs on after it closes
}

void AVLivePlayerViewController::avLivePlayerWarpperViewControllerPlayStateDidChangeCallback(
    AVLivePlayerWarpperViewController&, int newState, int) {
    // Reports that arrive before loadView has built the button are ignored. Any state other than
    // playing, including stopped or not yet loaded, deselects the button and holds the hide timer.
    if (!playButton_) return;
    if (newState == LivePlayClient::kPlaying) {
        playButton_->setSelected(true);
        panController_->setEnabled(true);
        autoHideControlView();
    } else {
        autoHideControlViewCancel();  // shown controls stay shown
        playButton_->setSelected(false);
    }
}

void AVLivePlayerViewController::avVideoPlayerPanControllerStateDidChange(AVVideoPlayerPanController&,
                                                                          std::uint64_t newState, std::uint64_t) {
    // A pan holds the bar where it is while the finger moves and rearms the hide timer when the
    // pan ends; other pan states leave the timer alone.
    if (newState == AVVideoPlayerPanController::kStateEnded)
        autoHideControlView();
    else if (newState == AVVideoPlayerPanController::kStateBegan)
        autoHideControlViewCancel();
}

}  // namespace live::engine
