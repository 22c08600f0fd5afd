/*
 * Wraps a LivePlayClient, created along with the controller, in a view. loadView embeds a video
 * player as the client's renderer and adds a progress overlay; viewDidLoad hooks the client's
 * listener to this controller and loads the client; play and stop pass through to the client. The
 * client reports back through the listener methods: waiting toggles the overlay's spinner,
 * failures show on the overlay, and every state change and failure goes on to the weakly held
 * delegate.
 */
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"

#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/engine/screens/PlayerHud.h"
#include "platform/ui/Color.h"
#include "ui/ProgressHud.h"

namespace live::engine {

using platform::ui::AutoresizingFlexibleHeight;
using platform::ui::AutoresizingFlexibleWidth;

AVLivePlayerWarpperViewController::AVLivePlayerWarpperViewController() : client_(LivePlayClient::create()) {}

// Unhooks the listener first, so the stop below reports to nobody while this object is going away.
AVLivePlayerWarpperViewController::~AVLivePlayerWarpperViewController() {
    client_->setListener({});
    client_->stop();
}

void AVLivePlayerWarpperViewController::loadView() {
    ViewController::loadView();
    videoPlayer_ = embedVideoPlayer(*this);
    hud_ = makePlayerHud(view());
    client_->setRenderer(videoPlayer_);
}

// Kept out of the constructor because weakSelf needs the controller to be owned by a shared_ptr
// already. Each play and stop repeats it, so the client reports here whichever call runs first.
void AVLivePlayerWarpperViewController::attach() {
    client_->setListener(weakSelf<AVLivePlayerWarpperViewController>());
}

void AVLivePlayerWarpperViewController::viewDidLoad() {
    attach();
    client_->load();
}

void AVLivePlayerWarpperViewController::viewWillDisappear(bool) { stop(); }

bool AVLivePlayerWarpperViewController::play() {
    attach();
    return client_->play();
}

bool AVLivePlayerWarpperViewController::stop() {
    attach();
    return client_->stop();
}

void AVLivePlayerWarpperViewController::livePlayClientPlayStateDidChange(LivePlayClient&, int newState, int oldState) {
    if (auto d = delegate()) d->avLivePlayerWarpperViewControllerPlayStateDidChangeCallback(*this, newState, oldState);
}

void AVLivePlayerWarpperViewController::livePlayClientWaitingDidChange(LivePlayClient&, bool waiting) {
    if (!hud_) return;
    if (waiting)
        hud_->showIndeterminate(false);
    else
        hud_->hideMsg(false);
}

void AVLivePlayerWarpperViewController::livePlayClientDidFail(LivePlayClient&, std::uint64_t code,
                                                              const std::string& message) {
    // The delegate hears of every failure, even when errorMessageHidden keeps the overlay quiet.
    if (!errorMessageHidden_ && hud_) {
        hud_->showMsg(message, false);
        hud_->hideMsgDelay(kErrorShownFor);
    }
    if (auto d = delegate()) d->avLivePlayerWarpperViewControllerErrorCallback(*this, code, message);
}

}  // namespace live::engine
