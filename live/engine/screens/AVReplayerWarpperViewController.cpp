/*
 * Connects a ReplayClient to the screen: this controller owns the video view and the progress
 * overlay, sends the client's events to the overlay or the delegate, and keeps the device awake
 * while visible. The client exists from construction. loadView hands it the picture as its
 * renderer, and viewDidLoad registers this controller as listener and starts loading. Each
 * callback meant for the delegate first locks the weak delegate and skips the call if the delegate
 * is gone.
 */
#include "live/engine/screens/AVReplayerWarpperViewController.h"

#include "live/engine/EngineMessages.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/engine/screens/PlayerHud.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "ui/ProgressHud.h"

namespace live::engine {

using platform::ui::AutoresizingFlexibleHeight;
using platform::ui::AutoresizingFlexibleWidth;

AVReplayerWarpperViewController::AVReplayerWarpperViewController() : client_(ReplayClient::create()) {}

AVReplayerWarpperViewController::~AVReplayerWarpperViewController() {
    // Clears the listener before stopping, so anything stop reports no longer reaches a controller
    // being destroyed.
    client_->setListener({});
    client_->stop();
}

// Passes a weak reference, so the client does not keep this controller alive.
void AVReplayerWarpperViewController::attach() { client_->setListener(weakSelf<AVReplayerWarpperViewController>()); }

void AVReplayerWarpperViewController::loadView() {
    ViewController::loadView();
    videoPlayer_ = embedVideoPlayer(*this);
    hud_ = makePlayerHud(view());
    // The client draws into the embedded picture, so this must follow embedVideoPlayer.
    client_->setRenderer(videoPlayer_);
}

void AVReplayerWarpperViewController::viewDidLoad() {
    attach();
    client_->load();
}

void AVReplayerWarpperViewController::viewWillAppear(bool) {
    platform::ui::Application::shared().setIdleTimerDisabled(true);
}

void AVReplayerWarpperViewController::viewWillDisappear(bool) {
    platform::ui::Application::shared().setIdleTimerDisabled(false);
}

bool AVReplayerWarpperViewController::play() {
    // Attaches before playing, because play can be called before the view has loaded and
    // viewDidLoad has attached.
    attach();
    return client_->play();
}

bool AVReplayerWarpperViewController::pause() { return client_->pause(); }

bool AVReplayerWarpperViewController::stop() { return client_->stop(); }

bool AVReplayerWarpperViewController::seek(std::uint64_t seconds) {
    attach();
    return client_->seek(seconds);
}

void AVReplayerWarpperViewController::replayClientPlayStateDidChange(ReplayClient&, std::uint64_t newState,
                                                                     std::uint64_t oldState) {
    if (auto d = delegate()) d->avReplayerWarpperViewControllerPlayStateDidChangeCallback(*this, newState, oldState);
}

void AVReplayerWarpperViewController::replayClientWaitingDidChange(ReplayClient&, bool waiting) {
    // The overlay exists only after loadView, so waiting changes that arrive earlier are dropped.
    if (!hud_) return;
    if (waiting)
        hud_->showIndeterminate(false);
    else
        hud_->hideMsg(false);
}

void AVReplayerWarpperViewController::replayClientParamsHeaderDidGet(ReplayClient&, const ReplayParamsHeader& header) {
    if (auto d = delegate()) d->avReplayerWarpperViewControllerReplayParamsHeaderDidGotCallback(*this, header);
}

void AVReplayerWarpperViewController::replayClientVideoFrameDidPlay(ReplayClient&, std::uint64_t pts) {
    if (auto d = delegate()) d->avReplayerWarpperViewControllerVideoFrameDidPlayCallback(*this, pts);
}

void AVReplayerWarpperViewController::replayClientDidFail(ReplayClient&, std::uint64_t code,
                                                          const std::string& message) {
    // With errorMessageHidden set, or before the view loads, a failure reaches only the delegate.
    if (!errorMessageHidden_ && hud_) {
        if (code == std::uint64_t(kNoRecordingCode)) {
            hud_->showMsg(kNoRecordingText, false);  // stays: nothing will change it
        } else {
            // Any other failure shows the client's own message for kErrorShownFor seconds.
            hud_->showMsg(message, false);
            hud_->hideMsgDelay(kErrorShownFor);
        }
    }
    if (auto d = delegate()) d->avReplayerWarpperViewControllerErrorCallback(*this, code, message);
}

}  // namespace live::engine
