/*
 * Implements the screen that hosts a MoviePlayerController with full-screen controls. loadView
 * embeds the player's view and hooks onFinish. viewDidAppear starts playback once, and
 * viewWillDisappear stops or pauses the player. playerFinished dismisses the screen on a later
 * turn of the main queue when it was presented to do so. The free functions present with
 * dismiss-on-finish turned on, and they dismiss after stopping the player.
 */
#include "platform/ui/MoviePlayerViewController.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"

namespace platform::ui {

MoviePlayerViewController::MoviePlayerViewController(std::string contentURL)
    : moviePlayer_(MoviePlayerController::create(std::move(contentURL))) {
    moviePlayer_->setControlStyle(MovieControlStyle::Fullscreen);
    moviePlayer_->setFullscreen(true);
}

MoviePlayerViewController::~MoviePlayerViewController() {
    // Someone may still hold moviePlayer(), so callbacks that could point at this screen are
    // cleared.
    moviePlayer_->onDone = nullptr;
    moviePlayer_->onFinish = nullptr;
}

void MoviePlayerViewController::loadView() {
    ViewController::loadView();
    view()->setBackgroundColor(Color::black());
    const auto& playerView = moviePlayer_->view();
    playerView->setFrame(view()->bounds());
    playerView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view()->addSubview(playerView);
    // The player is held strongly by this screen: its messages come back weakly.
    auto* self = this;
    moviePlayer_->onFinish = [self](MovieFinishReason) { self->playerFinished(); };
}

void MoviePlayerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // autoplayed_ limits autoplay to the first appearance; coming back after being covered does
    // not restart the movie.
    if (autoplayed_ || !moviePlayer_->shouldAutoplay()) return;
    autoplayed_ = true;
    moviePlayer_->play();
}

void MoviePlayerViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Closed: the sound ends with the screen. Covered: it waits.
    if (isBeingDismissed() || isMovingFromParentViewController())
        moviePlayer_->stop();
    else
        moviePlayer_->pause();
}

void MoviePlayerViewController::playerFinished() {
    // Only a screen still presented, not already leaving, and set to dismiss on finish reacts.
    if (!dismissesWhenFinished_ || !presentingViewController() || isBeingDismissed()) return;
    // After the finish notification has reached every observer.
    dispatch::mainQueue()->async(bindWeak<ViewController>(weak_from_this(), [](ViewController& self) {
        // Checked again because a dismissal may have started between the post and this block.
        if (self.presentingViewController() && !self.isBeingDismissed()) self.dismissViewControllerAnimated(true);
    }));
}

void presentMoviePlayerViewControllerAnimated(ViewController& presenter,
                                              std::shared_ptr<MoviePlayerViewController> player) {
    if (!player) return;
    player->setDismissesWhenFinished(true);
    presenter.presentViewController(std::move(player), true);
}

void dismissMoviePlayerViewControllerAnimated(ViewController& presenter) {
    auto presented = std::dynamic_pointer_cast<MoviePlayerViewController>(presenter.presentedViewController());
    if (!presented) return;
    // stop() calls no finish, so this dismissal does not also run playerFinished's dismissal.
    presented->moviePlayer()->stop();
    presenter.dismissViewControllerAnimated(true);
}

}  // namespace platform::ui
