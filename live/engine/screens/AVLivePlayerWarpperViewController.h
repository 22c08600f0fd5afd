#pragma once
// The live player as a screen part: the picture of a running broadcast with a
// progress overlay and no controls of its own. The live player screen embeds
// it with itself as delegate; the push screen shows it muted without one.
//
// All the protocol, pacing and sound is the LivePlayClient's; this controller
// owns the video view it draws into and the overlay that shows its wait and its
// failures (each for 3 s, unless errorMessageHidden), and passes state changes
// and failures on to the delegate.
//
// Create with create() (make_shared); the client exists from construction, so
// parameters may be set before the view loads. The delegate is held weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "live/engine/LiveParams.h"
#include "live/engine/LivePlayClient.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ProgressHud;
}

namespace live::engine {

class AVLivePlayerWarpperViewController;
class AVVideoPlayerViewController;

class AVLivePlayerWarpperViewControllerDelegate {
public:
    virtual ~AVLivePlayerWarpperViewControllerDelegate() = default;
    // After every change of playState: 0 before the view loads, 1 playing, 2 stopped.
    virtual void avLivePlayerWarpperViewControllerPlayStateDidChangeCallback(AVLivePlayerWarpperViewController&,
                                                                             int newState, int oldState) {}
    // After every failure, once the overlay shows it.
    virtual void avLivePlayerWarpperViewControllerErrorCallback(AVLivePlayerWarpperViewController&,
                                                                std::uint64_t errorCode,
                                                                const std::string& errorMessage) {}
};

class AVLivePlayerWarpperViewController : public platform::ui::ViewController, public LivePlayClientListener {
public:
    static constexpr double kErrorShownFor = 3.0;

    AVLivePlayerWarpperViewController();
    ~AVLivePlayerWarpperViewController() override;
    static std::shared_ptr<AVLivePlayerWarpperViewController> create() {
        return std::make_shared<AVLivePlayerWarpperViewController>();
    }

    // False while playing or without playable parameters.
    bool play();
    // False when already stopped.
    bool stop();
    int playState() const { return client_->playState(); }

    const std::optional<LiveParams>& liveParams() const { return client_->liveParams(); }
    void setLiveParams(std::optional<LiveParams> params) { client_->setLiveParams(std::move(params)); }
    bool isMute() const { return client_->isMute(); }
    void setMute(bool mute) { client_->setMute(mute); }
    bool errorMessageIsHidden() const { return errorMessageHidden_; }
    void setErrorMessageHidden(bool hidden) { errorMessageHidden_ = hidden; }
    std::shared_ptr<AVLivePlayerWarpperViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AVLivePlayerWarpperViewControllerDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<LivePlayClient>& client() const { return client_; }
    // After the view has loaded.
    const std::shared_ptr<AVVideoPlayerViewController>& videoPlayer() const { return videoPlayer_; }
    const std::shared_ptr<ui::ProgressHud>& hud() const { return hud_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    const char* className() const override { return "AVLivePlayerWarpperViewController"; }

    // ---- LivePlayClientListener
    void livePlayClientPlayStateDidChange(LivePlayClient& client, int newState, int oldState) override;
    void livePlayClientWaitingDidChange(LivePlayClient& client, bool waiting) override;
    void livePlayClientDidFail(LivePlayClient& client, std::uint64_t code, const std::string& message) override;

private:
    // The client reports to this controller (set on first use: not from the constructor).
    void attach();

    std::shared_ptr<LivePlayClient> client_;
    std::shared_ptr<AVVideoPlayerViewController> videoPlayer_;
    std::shared_ptr<ui::ProgressHud> hud_;
    std::weak_ptr<AVLivePlayerWarpperViewControllerDelegate> delegate_;
    bool errorMessageHidden_ = false;
};

}  // namespace live::engine
