#pragma once
// What a viewer sees of a recorded broadcast: the replayer's picture with a bar
// holding play/pause, a progress slider and the current and total times; the
// bar slides away 5 s after each show and back on a tap, and stays once the
// recording has played to its end. Seeking by the slider or by a horizontal
// pan over the picture (the seek overlay shows the target: the whole width is
// 360 s; while a seek pan runs the bar's time and slider show the same target
// instead of the frames still playing); vertical pans set brightness and volume. Background stops the
// replayer, becoming active plays it again.
//
// Times never wrap: a pts below the recording's start reads 00:00:00, and a
// seek near the end (or in a recording shorter than 4 s) asks for the last
// whole second that leaves 4 s, or 0. Closing the screen pauses a replay
// that is connected, as the page expects, and stops one still looking up,
// connecting or waiting to reconnect, so nothing plays on behind a closed
// screen.
//
// The broadcast page embeds it, sets videoID and urlForGetRS (kept in the
// replayer, which exists from construction) and calls play and stop. Make it
// with create(). Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "live/engine/ReplayPackets.h"
#include "live/engine/screens/AVReplayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerPanController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
class Label;
class Slider;
class TapGestureRecognizer;
class View;
}  // namespace platform::ui

namespace live::engine {

class AVReplayerProcessViewController;
class PlayerControlBar;

class AVReplayerViewController : public platform::ui::ViewController,
                                 public AVReplayerWarpperViewControllerDelegate,
                                 public AVVideoPlayerPanControllerDelegate {
public:
    static constexpr const char* kControlViewWillHiddenNotification =
        "AVReplayerViewControllerControlViewWillHiddenNotification";
    static constexpr const char* kControlViewDidHiddenNotification =
        "AVReplayerViewControllerControlViewDidHiddenNotification";
    static constexpr platform::ui::EdgeInsets kPanInsets{10, 10, 40, 10};
    static constexpr std::uint64_t kPanModeSeek = 3;
    // A pan across the whole width moves this many seconds.
    static constexpr double kPanSeekSpan = 360;
    // Seeks keep this many seconds before the end.
    static constexpr std::uint64_t kEndMargin = 4;

    AVReplayerViewController();
    ~AVReplayerViewController() override;
    static std::shared_ptr<AVReplayerViewController> create() { return std::make_shared<AVReplayerViewController>(); }

    // ---- Forwarded to the replayer.
    const std::string& urlForGetRS() const { return replayerWarpper_->urlForGetRS(); }
    void setUrlForGetRS(std::string url) { replayerWarpper_->setUrlForGetRS(std::move(url)); }
    std::uint64_t videoID() const { return replayerWarpper_->videoID(); }
    void setVideoID(std::uint64_t id) { replayerWarpper_->setVideoID(id); }
    std::uint64_t type() const { return replayerWarpper_->type(); }
    void setType(std::uint64_t t) { replayerWarpper_->setType(t); }
    const std::string& beginTime() const { return replayerWarpper_->beginTime(); }
    void setBeginTime(std::string t) { replayerWarpper_->setBeginTime(std::move(t)); }
    const std::string& endTime() const { return replayerWarpper_->endTime(); }
    void setEndTime(std::string t) { replayerWarpper_->setEndTime(std::move(t)); }
    void play();
    void pause();
    void stop();

    // ---- Actions.
    void actionPlay();
    void actionSiderTouchDown();
    void actionSiderValueChanged();
    void actionSiderTouchUp();
    void actionSiderTouchCancel();
    void tap();
    void autoHideControlView();
    void autoHideControlViewCancel();
    void animateControlView();
    // The seek overlay for a pan of x points since it began.
    void setProecessView(double x);
    void addObservers();
    void removeObservers();
    void appDidEnterBackground();
    void appDidBecomeActive();

    // The second a slider value (0 to 1) stands for, kept 4 s before the end.
    std::uint64_t sliderTargetSecond(double value) const;
    // Seconds of the recording (the header's milliseconds, whole).
    std::uint64_t totalSeconds() const { return replayParamsHeader_.duration / 1000; }

    const std::shared_ptr<AVReplayerWarpperViewController>& replayerWarpper() const { return replayerWarpper_; }
    // The picture (the replayer's), once the view has loaded.
    const std::shared_ptr<AVVideoPlayerViewController>& videoPlayer() const { return replayerWarpper_->videoPlayer(); }
    const std::shared_ptr<AVReplayerProcessViewController>& replayerProcess() const { return replayerProcess_; }
    const std::shared_ptr<platform::ui::View>& controlView() const;
    const std::shared_ptr<platform::ui::Button>& playButton() const { return playButton_; }
    const std::shared_ptr<platform::ui::Slider>& processSlider() const { return processSlider_; }
    const std::shared_ptr<platform::ui::Label>& currentTimeLabel() const { return currentTimeLabel_; }
    const std::shared_ptr<platform::ui::Label>& totalTimeLabel() const { return totalTimeLabel_; }
    const ReplayParamsHeader& replayParamsHeader() const { return replayParamsHeader_; }
    std::uint64_t currentPTS() const { return currentPTS_; }
    bool isHandProcess() const { return isHandProcess_; }
    std::uint64_t panBeginProcess() const { return panBeginProcess_; }
    bool controlViewIsHidden() const;
    bool controlViewIsAnimating() const;
    const std::shared_ptr<AVVideoPlayerPanController>& panController() const { return panController_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    const char* className() const override { return "AVReplayerViewController"; }

    // ---- AVReplayerWarpperViewControllerDelegate
    void avReplayerWarpperViewControllerPlayStateDidChangeCallback(AVReplayerWarpperViewController&,
                                                                   std::uint64_t newState,
                                                                   std::uint64_t oldState) override;
    void avReplayerWarpperViewControllerReplayParamsHeaderDidGotCallback(AVReplayerWarpperViewController&,
                                                                         ReplayParamsHeader header) override;
    void avReplayerWarpperViewControllerVideoFrameDidPlayCallback(AVReplayerWarpperViewController&,
                                                                  std::uint64_t pts) override;
    void avReplayerWarpperViewControllerErrorCallback(AVReplayerWarpperViewController&, std::uint64_t errorCode,
                                                      const std::string& errorMessage) override;
    // ---- AVVideoPlayerPanControllerDelegate
    void avVideoPlayerPanControllerStateDidChange(AVVideoPlayerPanController&, std::uint64_t newState,
                                                  std::uint64_t oldState) override;
    void avVideoPlayerPanControllerPanGestureRecognizer(AVVideoPlayerPanController&,
                                                        platform::ui::PanGestureRecognizer&,
                                                        platform::ui::View&) override;

private:
    void layout();
    void showControls(bool shown);
    // What closing (or releasing) the screen leaves of the replay.
    void pauseOrStopForClose();

    std::shared_ptr<AVReplayerWarpperViewController> replayerWarpper_;
    std::shared_ptr<AVReplayerProcessViewController> replayerProcess_;
    std::shared_ptr<PlayerControlBar> bar_;
    std::shared_ptr<platform::ui::Button> playButton_;
    std::shared_ptr<platform::ui::Slider> processSlider_;
    std::shared_ptr<platform::ui::Label> currentTimeLabel_;
    std::shared_ptr<platform::ui::Label> totalTimeLabel_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    std::shared_ptr<AVVideoPlayerPanController> panController_;
    ReplayParamsHeader replayParamsHeader_;
    std::uint64_t currentPTS_ = 0;
    bool isHandProcess_ = false;
    std::uint64_t panBeginProcess_ = 0;
    platform::ObserverSet observers_;
};

}  // namespace live::engine
