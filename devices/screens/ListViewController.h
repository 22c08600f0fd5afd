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

#include "devices/screens/ChannelGridViewController.h"
#include "devices/screens/DeviceListView.h"
#include "platform/ui/CollectionViewCell.h"

namespace platform {
class Database;
}
namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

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

class ListViewController : public ChannelGridViewController, public DeviceListViewDelegate {
public:
    explicit ListViewController(app::SharedManager& sm);
    ~ListViewController() override;
    static std::shared_ptr<ListViewController> create();
    static std::shared_ptr<ListViewController> create(app::SharedManager& sm) {
        return std::make_shared<ListViewController>(sm);
    }

    void showRealTimeView();
    void didGetDeviceListCallback(std::int64_t result) override;
    void showVideo();
    void refresh() override;
    void getAlarmCount();
    platform::Value getFilteredChannelFromFilteredGlobalChannelIndex(std::int64_t index) const;
    // Nothing for a device index past the list.
    void playWithDeiceIndexAndChannelIndex(std::size_t device, std::size_t channel) override;
    void playFirstChannelWithFilteredDeviceIndex(std::int64_t device);
    void playChannelWithFilteredGlobalChannelIndex(std::int64_t index);
    void reloadDataWithOrientation(platform::ui::InterfaceOrientation orientation);
    void actionToPlaybackLocal();

    int columns() const { return columns_; }
    bool isDatabaseOpen() const;
    std::uint64_t countsSent() const { return countsSent_; }
    const std::shared_ptr<platform::ui::CollectionView>& quiltView() const { return grid_; }
    const platform::media::Image& defaultImage() const { return defaultImage_; }

    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(platform::ui::CollectionView&,
                                                                             platform::ui::IndexPath ip) override;
    std::optional<platform::Size> sizeForItemAtIndexPath(platform::ui::CollectionView&,
                                                         platform::ui::CollectionViewLayout&,
                                                         platform::ui::IndexPath) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    const char* className() const override { return "ListViewController"; }

private:
    void registerCells(platform::ui::CollectionView& grid) override;
    void layoutAreas() override;
    void reloadGrid(platform::ui::InterfaceOrientation orientation) override { reloadDataWithOrientation(orientation); }
    void willRotateTo(platform::ui::InterfaceOrientation orientation) override {
        reloadDataWithOrientation(orientation);
    }
    void sweepDone();

    std::unique_ptr<platform::Database> db_;
    bool firstShow_ = true;
    int columns_ = 2;
    platform::media::Image defaultImage_;
    std::shared_ptr<DeviceListView> listView_;
    std::int64_t videoHeight_ = 0;
    std::uint64_t countsSent_ = 0;
};

}  // namespace devices
