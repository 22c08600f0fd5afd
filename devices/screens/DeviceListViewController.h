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

#include <memory>
#include <optional>

#include "devices/screens/ChannelGridViewController.h"
#include "platform/ui/CollectionViewCell.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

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

class DeviceListViewController : public ChannelGridViewController {
public:
    static constexpr double kListTimeout = 5;

    explicit DeviceListViewController(app::SharedManager& sm);
    static std::shared_ptr<DeviceListViewController> create();
    static std::shared_ptr<DeviceListViewController> create(app::SharedManager& sm) {
        return std::make_shared<DeviceListViewController>(sm);
    }

    void getDeviceList();
    void refresh() override;
    platform::Value getChannelFromGlobalChannelIndex(std::int64_t index) const;
    // The history playback page of the playing channel (the "回放" button).
    void actionPlayback();

    const std::shared_ptr<platform::ui::View>& videoView() const { return videoView_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const { return grid_; }

    // ---- Grid.
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAtIndexPath(platform::ui::CollectionView&,
                                                                             platform::ui::IndexPath ip) override;
    std::optional<platform::Size> sizeForItemAtIndexPath(platform::ui::CollectionView&,
                                                         platform::ui::CollectionViewLayout&,
                                                         platform::ui::IndexPath) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    const char* className() const override { return "DeviceListViewController"; }

private:
    void registerCells(platform::ui::CollectionView& grid) override;
    void layoutAreas() override;
};

}  // namespace devices
