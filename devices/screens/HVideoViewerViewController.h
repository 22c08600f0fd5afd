#pragma once
// The page "历史回放": a device player above, the period picker below. A picked
// period of the page's channel is asked of the device's record server as a
// cloud playback and played with its time slider; landscape shows the video
// alone. The page is opened for a device and channel of SharedManager's
// videoList (indexes the caller has checked).

#include <cstdint>
#include <memory>

#include "devices/screens/PlaybackLocalViewController.h"
#include "devices/screens/PlayerViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace app {
class SharedManager;
}

namespace devices {

class HVideoViewerViewController : public platform::ui::ViewController,
                                   public PlayerViewControllerDelegate,
                                   public PlaybackLocalViewControllerDelegate {
public:
    static constexpr const char* kNibName = "HVideoViewerView_iPhone";
    static constexpr const char* kTitle = "历史回放";

    explicit HVideoViewerViewController(app::SharedManager& sm);
    ~HVideoViewerViewController() override;
    static std::shared_ptr<HVideoViewerViewController> create(app::SharedManager& sm) {
        return std::make_shared<HVideoViewerViewController>(sm);
    }

    void setupData(std::int64_t device, std::int64_t channel, platform::Value playbackLocalValues = {});
    void setupDataWithChannelPort(std::int64_t device, std::int64_t channelPort,
                                  platform::Value playbackLocalValues = {});
    void playbackLocalCallback(const platform::Value& period) override;
    void playLHVideo();
    void autoPlay() { playLHVideo(); }
    void stopVideo();
    void startVideo();
    void fullScreen(bool full);
    void appDidEnterBackground();
    void appDidBecomeActive();

    const std::shared_ptr<PlayerViewController>& playerVC() const { return player_; }
    const std::shared_ptr<PlaybackLocalViewController>& playbackLocalVC() const { return picker_; }
    const std::shared_ptr<platform::ui::View>& videoContainerView() const { return videoArea_; }
    const std::shared_ptr<platform::ui::View>& historyContainerView() const { return pickerArea_; }
    const platform::Value& playbackLocalValues() const { return values_; }
    std::int64_t videoHeight() const { return videoHeight_; }
    bool isFullScreen() const { return full_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    const char* className() const override { return "HVideoViewerViewController"; }

private:
    bool onTop() const;

    app::SharedManager& sm_;
    std::int64_t device_ = 0, channel_ = 0;
    platform::Value values_;
    std::shared_ptr<PlaybackLocalViewController> picker_;
    std::shared_ptr<PlayerViewController> player_;
    std::shared_ptr<platform::ui::View> videoArea_, pickerArea_;
    std::int64_t videoHeight_ = 0;
    bool inited_ = false;
    bool full_ = false;
};

}  // namespace devices
