#pragma once
// The device wall "监控视频": the device player on top and under it a grid of
// tiles, one per channel, each with its picture, its name on a light strip and a
// red badge with the channel's alarm count. The list comes through a
// DeviceListView; "Check" probes colour the names; the "Count" probe asks each
// alarm server how many alarms lie past the channel's MaxAlarmID of the local
// table ChannelAlarmCount. Tiles play their channel; the playing channel's
// recorded periods open in the history playback page.
//
// Main thread only. Create with create().

#include <cstdint>
#include <memory>
#include <optional>

#include "devices/DeviceRecords.h"
#include "devices/screens/DeviceListView.h"
#include "devices/screens/PlayerViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/ViewController.h"

namespace app {
class SharedManager;
}
namespace chat {
class PullRefreshControl;
}
namespace platform {
class Database;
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

class MosaicPhotoQuiltViewCell : public platform::ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PhotoCell";

    MosaicPhotoQuiltViewCell();
    const std::shared_ptr<platform::ui::ImageView>& photoView();
    const std::shared_ptr<platform::ui::Label>& titleLabel();
    // The badge: made on the first layout, showing the last count set.
    const std::shared_ptr<platform::ui::Label>& jView() const { return badge_; }
    void setCount(std::int64_t count);
    std::int64_t count() const { return count_; }
    void layoutSubviews() override;
    const char* className() const override { return "MosaicPhotoQuiltViewCell"; }

private:
    std::shared_ptr<platform::ui::ImageView> photo_;
    std::shared_ptr<platform::ui::Label> title_;
    std::shared_ptr<platform::ui::Label> badge_;
    std::int64_t count_ = 0;
};

class ListViewController : public platform::ui::ViewController,
                           public platform::ui::CollectionViewDataSource,
                           public platform::ui::CollectionViewDelegateFlowLayout,
                           public PlayerViewControllerDelegate,
                           public DeviceListViewDelegate {
public:
    static constexpr const char* kTitle = "监控视频";
    static constexpr const char* kTalkTitle = "对讲";
    static constexpr const char* kPlaybackTitle = "回放";
    static constexpr double kCheckInterval = 60;

    explicit ListViewController(app::SharedManager& sm);
    ~ListViewController() override;
    static std::shared_ptr<ListViewController> create();
    static std::shared_ptr<ListViewController> create(app::SharedManager& sm) {
        return std::make_shared<ListViewController>(sm);
    }

    void showRealTimeView();
    void didGetDeviceListCallback(std::int64_t result) override;
    void showVideo();
    void refresh();
    void checkDevice(bool force);
    void getAlarmCount();
    std::size_t getChannelCount() const;
    platform::Value getChannelFromChannelID(std::uint64_t id) const;
    platform::Value getFilteredChannelFromFilteredGlobalChannelIndex(std::int64_t index) const;
    void playWithDeiceIndexAndChannelIndex(std::size_t device, std::size_t channel);
    void playFirstChannelWithFilteredDeviceIndex(std::int64_t device);
    void playChannelWithFilteredGlobalChannelIndex(std::int64_t index);
    void adjustPageIndexAndPageMode(int mode);
    void reloadDataWithOrientation(platform::ui::InterfaceOrientation orientation);
    void fullScreen(bool full);
    void actionToPlaybackLocal();
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();

    bool isInited() const { return inited_; }
    bool isFullScreen() const { return full_; }
    int columns() const { return columns_; }
    std::int64_t curDeviceIndex() const { return curDevice_; }
    std::int64_t curChannelIndex() const { return curChannel_; }
    bool isDatabaseOpen() const;
    std::uint64_t checksSent() const { return checksSent_; }
    std::uint64_t countsSent() const { return countsSent_; }
    const std::shared_ptr<PlayerViewController>& videoViewerVC() const { return player_; }
    const std::shared_ptr<platform::ui::CollectionView>& quiltView() const { return grid_; }
    const std::shared_ptr<ui::ProgressHud>& hud() const { return hud_; }
    // The bar's "回放" (enabled for a device with cloud storage) and "对讲".
    const std::shared_ptr<platform::ui::BarButtonItem>& playbackButton() const { return playbackItem_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& talkButton() const { return talkItem_; }
    const platform::media::Image& defaultImage() const { return defaultImage_; }

    int numberOfItemsInSection(platform::ui::CollectionView&, int section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(platform::ui::CollectionView&,
                                                                             platform::ui::IndexPath ip) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView&, platform::ui::IndexPath ip) override;
    std::optional<platform::Size> sizeForItemAtIndexPath(platform::ui::CollectionView&,
                                                         platform::ui::CollectionViewLayout&,
                                                         platform::ui::IndexPath) override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;

    bool screenshotCallback(std::uint64_t channelID, const platform::media::Image& image) override;
    void playNextCallback() override { adjustPageIndexAndPageMode(1); }
    void playPreviousCallback() override { adjustPageIndexAndPageMode(-1); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "ListViewController"; }

private:
    void layoutAreas();
    void willRotate(const platform::Notification& n);
    void sweepDone();
    const platform::Value& list() const;

    app::SharedManager& sm_;
    std::shared_ptr<ui::ProgressHud> hud_;
    std::unique_ptr<platform::Database> db_;
    bool inited_ = false;
    bool firstShow_ = true;
    bool full_ = false;
    int columns_ = 2;
    std::shared_ptr<chat::PullRefreshControl> refreshControl_;
    platform::media::Image defaultImage_;
    std::optional<double> lastCheckTime_;
    std::shared_ptr<PlayerViewController> player_;
    std::shared_ptr<platform::ui::View> videoView_;
    std::shared_ptr<platform::ui::CollectionView> grid_;
    std::shared_ptr<DeviceListView> listView_;
    std::shared_ptr<platform::ui::BarButtonItem> talkItem_;
    std::shared_ptr<platform::ui::BarButtonItem> playbackItem_;
    std::int64_t videoHeight_ = 0;
    std::int64_t curDevice_ = 0, curChannel_ = 0;
    std::uint64_t checksSent_ = 0, countsSent_ = 0;
    std::uint64_t rotateToken_ = 0;
};

}  // namespace devices
