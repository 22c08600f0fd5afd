#pragma once
// The camera page "监控视频": the device player in a 16:9 area on top, playing
// one channel live, and below it a two-column grid of every channel of every
// device of the signed-in user, each with its last picture and its name (black
// when its device server answered the channel's check, grey otherwise).
//
// The list comes from the application server ("VuskDeviceList") and is kept in
// SharedManager's videoList; every channel is probed with "Check" (a sweep at
// most once a minute unless forced); the player's tenth picture of a channel
// becomes its thumbnail file. Taps play a channel, swipes over the video play
// the next or previous one; landscape shows the video alone.
//
// The navigation bar carries two buttons of this app: "对讲" switches talk with
// the playing camera, "回放" (enabled for devices with cloud storage) opens the
// history playback page of the playing channel.
//
// Main thread only. Create with create().

#include <cstdint>
#include <memory>
#include <optional>

#include "devices/DeviceRecords.h"
#include "devices/screens/PlayerViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/ViewController.h"

namespace app {
class SharedManager;
}
namespace chat {
class PullRefreshControl;
}
namespace platform::ui {
class BarButtonItem;
class ImageView;
class Label;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace devices {

class DeviceListCollectionViewCell : public platform::ui::CollectionViewCell {
public:
    explicit DeviceListCollectionViewCell(bool right);
    const std::shared_ptr<platform::ui::ImageView>& coverImageView() const { return cover_; }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return title_; }
    void layoutSubviews() override;
    const char* className() const override { return "DeviceListCollectionViewCell"; }

private:
    bool right_;
    std::shared_ptr<platform::ui::ImageView> cover_;
    std::shared_ptr<platform::ui::Label> title_;
};

class DeviceListViewController : public platform::ui::ViewController,
                                 public platform::ui::CollectionViewDataSource,
                                 public platform::ui::CollectionViewDelegateFlowLayout,
                                 public PlayerViewControllerDelegate {
public:
    static constexpr const char* kTitle = "监控视频";
    static constexpr double kListTimeout = 5;
    static constexpr double kCheckInterval = 60;
    static constexpr const char* kTalkTitle = "对讲";
    static constexpr const char* kPlaybackTitle = "回放";

    explicit DeviceListViewController(app::SharedManager& sm);
    static std::shared_ptr<DeviceListViewController> create();
    static std::shared_ptr<DeviceListViewController> create(app::SharedManager& sm) {
        return std::make_shared<DeviceListViewController>(sm);
    }
    ~DeviceListViewController() override;

    void getDeviceList();
    void checkDevice(bool force);
    void refresh();
    std::size_t getChannelCount() const;
    platform::Value getChannelFromGlobalChannelIndex(std::int64_t index) const;
    platform::Value getChannelFromChannelID(std::uint64_t id) const;
    void playWithDeiceIndexAndChannelIndex(std::size_t device, std::size_t channel);
    void adjustPageIndexAndPageMode(int mode);
    void fullScreen(bool full);
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();
    // Talk with the playing camera on or off (the "对讲" button).
    void actionTalk();
    // The history playback page of the playing channel (the "回放" button).
    void actionPlayback();

    bool isInited() const { return inited_; }
    bool isFullScreen() const { return full_; }
    std::int64_t curDeviceIndex() const { return curDevice_; }
    std::int64_t curChannelIndex() const { return curChannel_; }
    const std::shared_ptr<PlayerViewController>& videoViewerVC() const { return player_; }
    const std::shared_ptr<platform::ui::View>& videoView() const { return videoView_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const { return grid_; }
    const std::shared_ptr<ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& playbackButton() const { return playbackItem_; }
    // Check requests sent so far (all sweeps).
    std::uint64_t checksSent() const { return checksSent_; }

    // ---- Grid.
    int numberOfItemsInSection(platform::ui::CollectionView&, int section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(platform::ui::CollectionView&,
                                                                             platform::ui::IndexPath ip) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView&, platform::ui::IndexPath ip) override;
    std::optional<platform::Size> sizeForItemAtIndexPath(platform::ui::CollectionView&,
                                                         platform::ui::CollectionViewLayout&,
                                                         platform::ui::IndexPath) override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;

    // ---- Player.
    bool screenshotCallback(std::uint64_t channelID, const platform::media::Image& image) override;
    void playNextCallback() override { adjustPageIndexAndPageMode(1); }
    void playPreviousCallback() override { adjustPageIndexAndPageMode(-1); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "DeviceListViewController"; }

private:
    void layoutAreas();
    void willRotate(const platform::Notification& n);
    const platform::Value& list() const;

    app::SharedManager& sm_;
    std::shared_ptr<ui::ProgressHud> hud_;
    bool inited_ = false;
    bool full_ = false;
    std::shared_ptr<chat::PullRefreshControl> refreshControl_;
    std::optional<double> lastCheckTime_;
    std::shared_ptr<PlayerViewController> player_;
    std::shared_ptr<platform::ui::View> videoView_;
    std::shared_ptr<platform::ui::CollectionView> grid_;
    std::shared_ptr<platform::ui::BarButtonItem> talkItem_;
    std::shared_ptr<platform::ui::BarButtonItem> playbackItem_;
    std::int64_t curDevice_ = 0;
    std::int64_t curChannel_ = 0;
    std::uint64_t checksSent_ = 0;
    std::uint64_t rotateToken_ = 0;
};

}  // namespace devices
