#pragma once
// The replayer as a screen part: the picture of a recorded broadcast with a
// progress overlay and no controls of its own. The replay screen makes it,
// becomes its delegate, gives it the GetRS address and the broadcast id, and
// drives it with play, pause, stop and seek.
//
// The protocol, pacing, reconnection and sound are the ReplayClient's; this
// controller owns the video view and the overlay: the wait while looking up
// and connecting, and each failure for 3 s (code 1007 instead keeps "no
// recording" on screen) unless errorMessageHidden. It keeps the device awake
// while on screen.
//
// Create with create() (make_shared); the client exists from construction, so
// properties may be set before the view loads. The delegate is held weakly.

#include <cstdint>
#include <memory>
#include <string>

#include "live/engine/ReplayClient.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ProgressHud;
}

namespace live::engine {

class AVReplayerWarpperViewController;
class AVVideoPlayerViewController;

class AVReplayerWarpperViewControllerDelegate {
public:
    virtual ~AVReplayerWarpperViewControllerDelegate() = default;
    // 0 loaded, 1 looking up, 2 playing, 3 stopped, 4 paused, 5 played to the end.
    virtual void avReplayerWarpperViewControllerPlayStateDidChangeCallback(AVReplayerWarpperViewController&,
                                                                           std::uint64_t newState,
                                                                           std::uint64_t oldState) {}
    // After each accepted login.
    virtual void avReplayerWarpperViewControllerReplayParamsHeaderDidGotCallback(AVReplayerWarpperViewController&,
                                                                                 ReplayParamsHeader header) {}
    // After each video frame handed to the picture.
    virtual void avReplayerWarpperViewControllerVideoFrameDidPlayCallback(AVReplayerWarpperViewController&,
                                                                          std::uint64_t pts) {}
    virtual void avReplayerWarpperViewControllerErrorCallback(AVReplayerWarpperViewController&, std::uint64_t errorCode,
                                                              const std::string& errorMessage) {}
};

class AVReplayerWarpperViewController : public platform::ui::ViewController, public ReplayClientListener {
public:
    static constexpr double kErrorShownFor = 3.0;

    AVReplayerWarpperViewController();
    ~AVReplayerWarpperViewController() override;
    static std::shared_ptr<AVReplayerWarpperViewController> create() {
        return std::make_shared<AVReplayerWarpperViewController>();
    }

    // ---- Operations (see ReplayClient).
    bool play();
    bool pause();
    bool stop();
    bool seek(std::uint64_t seconds);

    // ---- Properties, kept in the client.
    const std::string& urlForGetRS() const { return client_->urlForGetRS(); }
    void setUrlForGetRS(std::string url) { client_->setUrlForGetRS(std::move(url)); }
    std::uint64_t videoID() const { return client_->videoID(); }
    void setVideoID(std::uint64_t id) { client_->setVideoID(id); }
    std::uint64_t type() const { return client_->type(); }
    void setType(std::uint64_t type) { client_->setType(type); }
    const std::string& beginTime() const { return client_->beginTime(); }
    void setBeginTime(std::string t) { client_->setBeginTime(std::move(t)); }
    const std::string& endTime() const { return client_->endTime(); }
    void setEndTime(std::string t) { client_->setEndTime(std::move(t)); }
    bool isMute() const { return client_->isMute(); }
    void setMute(bool mute) { client_->setMute(mute); }
    bool errorMessageIsHidden() const { return errorMessageHidden_; }
    void setErrorMessageHidden(bool hidden) { errorMessageHidden_ = hidden; }
    std::uint64_t playState() const { return client_->playState(); }
    std::uint64_t dataState() const { return client_->dataState(); }
    const ReplayParamsHeader& replayParamsHeader() const { return client_->replayParamsHeader(); }
    const std::optional<RecordParams>& recordParams() const { return client_->recordParams(); }
    std::shared_ptr<AVReplayerWarpperViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AVReplayerWarpperViewControllerDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<ReplayClient>& client() const { return client_; }
    const std::shared_ptr<AVVideoPlayerViewController>& videoPlayer() const { return videoPlayer_; }
    const std::shared_ptr<ui::ProgressHud>& hud() const { return hud_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    const char* className() const override { return "AVReplayerWarpperViewController"; }

    // ---- ReplayClientListener
    void replayClientPlayStateDidChange(ReplayClient& client, std::uint64_t newState, std::uint64_t oldState) override;
    void replayClientWaitingDidChange(ReplayClient& client, bool waiting) override;
    void replayClientParamsHeaderDidGet(ReplayClient& client, const ReplayParamsHeader& header) override;
    void replayClientVideoFrameDidPlay(ReplayClient& client, std::uint64_t pts) override;
    void replayClientDidFail(ReplayClient& client, std::uint64_t code, const std::string& message) override;

private:
    void attach();

    std::shared_ptr<ReplayClient> client_;
    std::shared_ptr<AVVideoPlayerViewController> videoPlayer_;
    std::shared_ptr<ui::ProgressHud> hud_;
    std::weak_ptr<AVReplayerWarpperViewControllerDelegate> delegate_;
    bool errorMessageHidden_ = false;
};

}  // namespace live::engine
