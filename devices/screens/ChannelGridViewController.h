#pragma once
// What the camera page and the device wall have in common: the device player
// in a video area on top, under it a grid of every channel of the signed-in
// user's devices (SharedManager's videoList) with a pull to refresh, the
// "Check" sweep that colours the channels' names, the player's pictures kept as
// thumbnails, swipes to the next or previous channel, landscape showing the
// video alone, the bar's "对讲" and "回放", and no playing in the background.
// Each page makes its own cells and lays its areas out.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "devices/screens/PlayerViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/ViewController.h"

namespace app {
class SharedManager;
}
namespace ui {
class PullRefreshControl;
}
namespace platform {
struct Notification;
}
namespace platform::ui {
class BarButtonItem;
struct Color;
class NavigationController;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace devices {

class ChannelGridViewController : public platform::ui::ViewController,
                                  public platform::ui::CollectionViewDataSource,
                                  public platform::ui::CollectionViewDelegateFlowLayout,
                                  public PlayerViewControllerDelegate {
public:
    static constexpr const char* kTitle = "监控视频";
    static constexpr const char* kTalkTitle = "对讲";
    static constexpr const char* kPlaybackTitle = "回放";
    static constexpr double kCheckInterval = 60;

    ~ChannelGridViewController() override;

    // The pull to refresh.
    virtual void refresh() = 0;

    // Probes every channel with "Check" (at most once a kCheckInterval unless
    // forced); the grid reloads once every channel has its answer.
    void checkDevice(bool force);
    std::size_t getChannelCount() const;
    platform::Value getChannelFromChannelID(std::uint64_t id) const;
    virtual void playWithDeiceIndexAndChannelIndex(std::size_t device, std::size_t channel);
    void adjustPageIndexAndPageMode(int mode);
    void fullScreen(bool full);
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();
    // Talk with the playing camera on or off (the "对讲" button).
    void actionTalk();

    bool isInited() const { return inited_; }
    bool isFullScreen() const { return full_; }
    std::int64_t curDeviceIndex() const { return curDevice_; }
    std::int64_t curChannelIndex() const { return curChannel_; }
    // Check requests sent so far (all sweeps).
    std::uint64_t checksSent() const { return checksSent_; }
    const std::shared_ptr<PlayerViewController>& videoViewerVC() const { return player_; }
    const std::shared_ptr<ui::ProgressHud>& hud() const { return hud_; }
    // The bar's "回放" (enabled for a device with cloud storage) and "对讲".
    const std::shared_ptr<platform::ui::BarButtonItem>& playbackButton() const { return playbackItem_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& talkButton() const { return talkItem_; }

    // ---- Grid.
    int numberOfItemsInSection(platform::ui::CollectionView&, int section) override;
    void didSelectItemAtIndexPath(platform::ui::CollectionView&, platform::ui::IndexPath ip) override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;

    // ---- Player.
    bool screenshotCallback(std::uint64_t channelID, const platform::media::Image& image) override;
    void playNextCallback() override { adjustPageIndexAndPageMode(1); }
    void playPreviousCallback() override { adjustPageIndexAndPageMode(-1); }

    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override { layoutAreas(); }

protected:
    explicit ChannelGridViewController(app::SharedManager& sm);

    // The video area with the player, the grid with the refresh control, the
    // HUD, the background observers and the bar's buttons; "回放" runs `playback`.
    void loadAreas(const platform::ui::Color& gridColor, std::function<void()> playback);
    // The page's cells, before the grid shows anything.
    virtual void registerCells(platform::ui::CollectionView& grid) = 0;
    virtual void layoutAreas() = 0;
    // The grid again after a sweep or a new thumbnail; the orientation is the
    // one the page's columns follow.
    virtual void reloadGrid(platform::ui::InterfaceOrientation) { grid_->reloadData(); }
    // Between the change to full screen and the status bar's on a rotation.
    virtual void willRotateTo(platform::ui::InterfaceOrientation) {}
    // Follows rotations while the page shows, and lets the container turn.
    void observeRotation();
    void pushHistoryPage(platform::ui::NavigationController& nav);
    // Ends the pull's spinner, after `seconds` when positive.
    void endRefreshing(double seconds);
    const platform::Value& list() const;
    // Every channel of every device in the list, with its device.
    void forEachChannel(
        const std::function<void(const platform::Value& device, const platform::Value& channel)>& visit) const;

    app::SharedManager& sm_;
    std::shared_ptr<ui::ProgressHud> hud_;
    bool inited_ = false;
    bool full_ = false;
    std::shared_ptr<ui::PullRefreshControl> refreshControl_;
    std::optional<double> lastCheckTime_;
    std::shared_ptr<PlayerViewController> player_;
    std::shared_ptr<platform::ui::View> videoView_;
    std::shared_ptr<platform::ui::CollectionView> grid_;
    std::shared_ptr<platform::ui::BarButtonItem> talkItem_;
    std::shared_ptr<platform::ui::BarButtonItem> playbackItem_;
    std::int64_t curDevice_ = 0;
    std::int64_t curChannel_ = 0;
    std::uint64_t checksSent_ = 0;

private:
    void willRotate(const platform::Notification& n);

    std::uint64_t rotateToken_ = 0;
};

}  // namespace devices
