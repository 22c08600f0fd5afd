#pragma once
// The teacher's push screen: full screen in landscape right only, the camera's
// picture with start/stop, stills, continuous or tap focus, an exposure
// slider standing on the right, pinch zoom, the live time with its blinking
// mark and the network icon; once the push has run 2 s, a button shows what
// the media server sends back in a muted mini player over the picture. The
// screen owns the push client and never dismisses itself: the page that
// presents it dismisses it on the cancel report.
//
// Closing the screen ends everything it started, whatever the push was doing
// (connecting included): the push, the mini player, the timers.
//
// Make it with create(); set the delegate (held weakly) and liveParams before
// presenting it. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "live/engine/AVCamera.h"
#include "live/engine/LiveParams.h"
#include "live/engine/screens/CaptureScreen.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Slider;
}

namespace live::engine {

class AVCameraViewController;
class AVLivePlayerWarpperViewController;

extern template class CaptureScreen<platform::ui::ViewController>;

class AVCameraViewControllerDelegate {
public:
    virtual ~AVCameraViewControllerDelegate() = default;
    virtual void avCameraViewControllerCancelCallback(AVCameraViewController&) {}
    // Declared for the pages; failures show on the screen itself and this is never sent.
    virtual void avCameraViewControllerErrorCallback(AVCameraViewController&, std::uint64_t errorCode,
                                                     const std::string& errorMessage) {}
};

class AVCameraViewController : public CaptureScreen<platform::ui::ViewController>,
                               public AVCameraDelegate,
                               public AVCameraDataSource {
public:
    static constexpr double kNetworkStateDelay = 2.0;
    // The live second at which the server preview becomes available.
    static constexpr std::uint64_t kServerPreviewAfter = 2;
    static constexpr platform::ui::Size kMiniPlayerSize{352, 198};
    static constexpr platform::ui::Size kTabletMiniPlayerSize{480, 270};
    // The mini player's size on this device: a tablet's is larger.
    static platform::ui::Size miniPlayerSize();

    AVCameraViewController();
    ~AVCameraViewController() override;
    static std::shared_ptr<AVCameraViewController> create() { return std::make_shared<AVCameraViewController>(); }

    std::shared_ptr<AVCameraViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AVCameraViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::optional<LiveParams>& liveParams() const { return liveParams_; }
    void setLiveParams(std::optional<LiveParams> params) { liveParams_ = std::move(params); }

    // ---- Actions (with stills, focus and taps: CaptureScreen).
    void actionCancel() override;
    void actionStart() override;
    void actionServerPreview();
    void actionISOValueChanged();
    void actionCameraFlip(const std::shared_ptr<platform::ui::Button>& sender);
    void handleTopTapRecognizer() override;
    void startServerPreview();
    void stopServerPreview(bool hide);

    // ---- What the screen holds.
    const std::shared_ptr<AVCamera>& avCamera() const { return avCamera_; }
    const std::shared_ptr<platform::ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::ui::Button>& startButton() const { return startButton_; }
    const std::shared_ptr<platform::ui::Button>& serverPreviewButton() const { return serverPreviewButton_; }
    const std::shared_ptr<platform::ui::View>& leftContainerView() const { return leftContainer_; }
    const std::shared_ptr<platform::ui::View>& rightContainerView() const { return rightContainer_; }
    const std::shared_ptr<platform::ui::Label>& timingLabel() const { return timingLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& networkStateImageView() const { return networkStateImageView_; }
    // The network state the icon shows.
    int shownNetworkState() const { return shownNetworkState_; }
    const std::shared_ptr<platform::ui::Slider>& evSlider() const { return evSlider_; }
    std::uint64_t timingSeconds() const { return timingSeconds_; }
    // The mini player, once the server preview has been asked for.
    const std::shared_ptr<AVLivePlayerWarpperViewController>& player() const { return player_; }
    const std::unique_ptr<FocusSquare>& focusLayer() const { return focusSquare_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    const char* className() const override { return "AVCameraViewController"; }

    // ---- AVCameraDelegate
    void avCameraErrorCallback(int code, const std::string& message) override;
    void avCameraLiveStateDidChangeCallback(int newState, int oldState) override;
    void avCameraNetworkStateDidChangeCallback(int newState, int oldState) override;
    void avCameraPreviewStateDidChangeCallback(int newState, int oldState) override;
    void avCameraAdjustingFocusCallback() override;
    // ---- AVCameraDataSource
    std::optional<LiveParams> avCameraLiveParams() override { return liveParams_; }

private:
    CaptureRig& captureRig() override { return *avCamera_; }
    void layout() override;
    void applicationDidEnterBackground() override { avCamera_->stopLive(); }
    void previewWillStop() override;
    void updateTiming() override;
    void updateNetworkState(int state);

    std::weak_ptr<AVCameraViewControllerDelegate> delegate_;
    std::optional<LiveParams> liveParams_;
    std::shared_ptr<AVCamera> avCamera_;
    std::shared_ptr<platform::ui::Button> serverPreviewButton_;
    std::shared_ptr<platform::ui::ImageView> networkStateImageView_;
    int shownNetworkState_ = 0;
    std::shared_ptr<platform::ui::Slider> evSlider_;
    std::unique_ptr<platform::dispatch::Timer> networkStateTimer_;
    std::shared_ptr<AVLivePlayerWarpperViewController> player_;
};

}  // namespace live::engine
