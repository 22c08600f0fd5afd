#pragma once
// What a viewer sees of a running broadcast: the live player's picture with a
// thin bar holding one play/pause button, the bar sliding away 5 s after each
// show and back on a tap, vertical pans for brightness (left half) and volume
// (right half), and the player stopped while the app is in the background and
// started again when it returns.
//
// The broadcast page embeds it as a child, sets liveParams (kept in the
// embedded player) and calls play and stop. Closing the screen stops the
// player whatever it was doing (connecting included) and the bar's timer.
// Make it with create(). Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "live/engine/LiveParams.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerPanController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
class TapGestureRecognizer;
class View;
}  // namespace platform::ui

namespace live::engine {

class PlayerControlBar;

class AVLivePlayerViewController : public platform::ui::ViewController,
                                   public AVLivePlayerWarpperViewControllerDelegate,
                                   public AVVideoPlayerPanControllerDelegate {
public:
    static constexpr const char* kControlViewWillHiddenNotification =
        "AVLivePlayerViewControllerControlViewWillHiddenNotification";
    static constexpr const char* kControlViewDidHiddenNotification =
        "AVLivePlayerViewControllerControlViewDidHiddenNotification";
    // The pans leave the edges and the bar free.
    static constexpr platform::ui::EdgeInsets kPanInsets{10, 10, 40, 10};

    AVLivePlayerViewController();
    ~AVLivePlayerViewController() override;
    static std::shared_ptr<AVLivePlayerViewController> create() {
        return std::make_shared<AVLivePlayerViewController>();
    }

    void play();
    void stop();
    const std::optional<LiveParams>& liveParams() const { return livePlayerWarrper_->liveParams(); }
    void setLiveParams(std::optional<LiveParams> params) { livePlayerWarrper_->setLiveParams(std::move(params)); }

    // ---- Actions.
    void actionPlay();
    void tap();
    void autoHideControlView();
    void autoHideControlViewCancel();
    void animateControlView();
    void appDidEnterBackground();
    void appDidBecomeActive();
    void addObservers();
    void removeObservers();

    const std::shared_ptr<AVLivePlayerWarpperViewController>& livePlayerWarrper() const { return livePlayerWarrper_; }
    // The picture (the embedded player's), once the view has loaded.
    const std::shared_ptr<AVVideoPlayerViewController>& videoPlayer() const {
        return livePlayerWarrper_->videoPlayer();
    }
    const std::shared_ptr<platform::ui::View>& controlView() const;
    const std::shared_ptr<platform::ui::Button>& playButton() const { return playButton_; }
    bool controlViewIsHidden() const;
    bool controlViewIsAnimating() const;
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tap_; }
    const std::shared_ptr<AVVideoPlayerPanController>& panController() const { return panController_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    const char* className() const override { return "AVLivePlayerViewController"; }

    // ---- AVLivePlayerWarpperViewControllerDelegate
    void avLivePlayerWarpperViewControllerPlayStateDidChangeCallback(AVLivePlayerWarpperViewController&, int newState,
                                                                     int oldState) override;
    // ---- AVVideoPlayerPanControllerDelegate
    void avVideoPlayerPanControllerStateDidChange(AVVideoPlayerPanController&, std::uint64_t newState,
                                                  std::uint64_t oldState) override;

private:
    std::shared_ptr<AVLivePlayerWarpperViewController> livePlayerWarrper_;
    std::shared_ptr<PlayerControlBar> bar_;
    std::shared_ptr<platform::ui::Button> playButton_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    std::shared_ptr<AVVideoPlayerPanController> panController_;
    platform::ObserverSet observers_;
};

}  // namespace live::engine
