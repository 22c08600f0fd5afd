/*
 * Runs a screen with one live player above a grid of every channel of every device in the shared
 * manager's video list. Choosing a cell, a neighbour, or coming back to the foreground stops the
 * player and plays the chosen pair. That pair is kept in curDevice_ and curChannel_, which the
 * history page also reads. Going to the background or disappearing stops the player. checkDevice
 * probes channels and reloads the grid after all have been counted. screenshotCallback turns
 * pictures into scaled thumbnails. Rotation notifications switch between a full-screen layout and
 * the normal one.
 */
#include "devices/screens/ChannelGridViewController.h"

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "devices/ChannelThumbnail.h"
#include "devices/DeviceRecords.h"
#include "devices/DeviceRequests.h"
#include "devices/screens/ChannelImages.h"
#include "devices/screens/HVideoViewerViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/ProgressHud.h"
#include "ui/PullRefreshControl.h"

namespace devices {

using platform::Value;
using platform::ui::Color;

namespace {

// These are notification names exchanged through the default center: landscape permission,
// rotation and status-bar hiding.
constexpr const char* kAllowsLandscape = "SideslipViewControllerAllowsLandscapeNotification";
constexpr const char* kWillRotate = "SideslipViewControllerWillRotateToInterfaceOrientationNotification";
constexpr const char* kHideStatusBar = "SideslipViewControllerHideStatusBarNotification";
// Screenshots taller than this are scaled down to it, keeping their aspect ratio.
constexpr double kThumbnailHeight = 180;  // a phone's

}  // namespace

ChannelGridViewController::ChannelGridViewController(app::SharedManager& sm) : sm_(sm) {}

ChannelGridViewController::~ChannelGridViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

const Value& ChannelGridViewController::list() const { return sm_.videoList(); }

// Visits channels in device order, then in channel order, passing each channel together with its
// device.
void ChannelGridViewController::forEachChannel(
    const std::function<void(const Value& device, const Value& channel)>& visit) const {
    const Value devices = list();
    for (std::size_t d = 0; d < devices.count(); ++d) {
        const Value device = devices.at(d);
        const Value channels = device.get("Channels");
        for (std::size_t c = 0; c < channels.count(); ++c) visit(device, channels.at(c));
    }
}

void ChannelGridViewController::loadAreas(const Color& gridColor, std::function<void()> playback) {
    auto v = view();
    // A strong pointer is needed to install the controller as the player delegate, data source and
    // grid delegate. The callbacks below hold weak references instead.
    auto self = weakSelf<ChannelGridViewController>().lock();
    videoView_ = platform::ui::View::create();
    videoView_->setBackgroundColor(Color::black());
    v->addSubview(videoView_);
    player_ = PlayerViewController::create();
    player_->setVideoDelegate(std::static_pointer_cast<PlayerViewControllerDelegate>(self));
    addChildViewController(player_);
    videoView_->addSubview(player_->view());
    player_->didMoveToParentViewController(this);

    auto layout = std::make_shared<platform::ui::CollectionViewFlowLayout>();
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    grid_ = platform::ui::CollectionView::create({}, layout);
    grid_->setBackgroundColor(gridColor);
    grid_->setAlwaysBounceVertical(true);
    registerCells(*grid_);
    grid_->setDataSource(std::static_pointer_cast<platform::ui::CollectionViewDataSource>(self));
    grid_->setDelegate(std::static_pointer_cast<platform::ui::CollectionViewDelegate>(
        std::static_pointer_cast<platform::ui::CollectionViewDelegateFlowLayout>(self)));
    v->addSubview(grid_);
    refreshControl_ = ui::PullRefreshControl::create({0, 0, 100, 100});
    refreshControl_->setTintColor(Color::fromWhite(150.0 / 255));
    refreshControl_->addTarget(this, platform::ui::ControlEvent::ValueChanged,
                               platform::bindWeak(self, &ChannelGridViewController::refresh));
    grid_->addSubview(refreshControl_);

    hud_ = ui::ProgressHud::initWithView(v, {}, true);
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<void> owner = self;
    center.addObserver(owner, platform::ui::kApplicationDidEnterBackgroundNotification,
                       platform::bindWeak(self, &ChannelGridViewController::applicationDidEnterBackground));
    center.addObserver(owner, platform::ui::kApplicationDidBecomeActiveNotification,
                       platform::bindWeak(self, &ChannelGridViewController::applicationDidBecomeActive));

    talkItem_ =
        platform::ui::BarButtonItem::withTitle(kTalkTitle, platform::ui::BarButtonItemStyle::Plain,
                                               platform::bindWeak(self, &ChannelGridViewController::actionTalk));
    playbackItem_ = platform::ui::BarButtonItem::withTitle(
        kPlaybackTitle, platform::ui::BarButtonItemStyle::Plain,
        [playback = std::move(playback)](platform::ui::BarButtonItem&) { playback(); });
    // The playback button stays disabled until a device with HasCloudStore is played.
    playbackItem_->setEnabled(false);
    navigationItem().setRightBarButtonItems({playbackItem_, talkItem_});
}

void ChannelGridViewController::observeRotation() {
    auto self = weakSelf<ChannelGridViewController>().lock();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The previous token is removed first, so calling this again never registers the rotation
    // handler twice.
    center.removeObserver(rotateToken_);
    rotateToken_ = center.addObserver(std::weak_ptr<void>(self), kWillRotate,
                                      platform::bindWeak(self, &ChannelGridViewController::willRotate));
    center.post(kAllowsLandscape, Value(true));
}

void ChannelGridViewController::viewWillDisappear(bool) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // This undoes observeRotation: rotation is no longer observed, landscape is disallowed, and
    // the player stops.
    center.removeObserver(rotateToken_);
    center.post(kAllowsLandscape, Value(false));
    player_->stop();
}

void ChannelGridViewController::endRefreshing(double seconds) {
    auto end = platform::bindWeak(weakSelf<ChannelGridViewController>(),
                                  [](ChannelGridViewController& me) { me.refreshControl_->endRefreshing(); });
    // A positive delay defers ending the refresh; the weak binding means a deferred end does
    // nothing once the controller is gone.
    if (seconds > 0)
        platform::dispatch::after(seconds, end);
    else
        end();
}

void ChannelGridViewController::checkDevice(bool force) {
    const double t = platform::Clock::monotonicNow();
    // A non-forced check within kCheckInterval of the last one is skipped. The monotonic clock
    // keeps wall-clock changes from affecting this.
    if (!force && lastCheckTime_ && t - *lastCheckTime_ < kCheckInterval) return;
    lastCheckTime_ = t;
    // One counter is shared by every reply and failure callback. The grid reloads when it reaches
    // the channel count. For example, with three channels, one without a port counts at once, and
    // the second of the two answers triggers the reload.
    auto answered = std::make_shared<std::size_t>(0);
    auto weak = weakSelf<ChannelGridViewController>();
    auto count = [answered](ChannelGridViewController& me) {
        if (++*answered == me.getChannelCount())
            me.reloadGrid(platform::ui::Application::shared().statusBarOrientation());
    };
    forEachChannel([&](const Value& device, const Value& channel) {
        const std::int64_t port = app::integerForKey(device, "ServerPort");
        // A port of zero or less gives no URL, and that channel is counted as answered straight
        // away.
        const auto url = port > 0 ? checkUrl(app::stringForKey(device, "ServerIP"), std::uint16_t(port),
                                             app::intForKey(device, "ID"), app::intForKey(channel, "ChannelPort"),
                                             app::stringForKey(device, "Code"), app::stringForKey(device, "ACode"))
                                  : std::nullopt;
        if (!url) {
            count(*this);
            return;
        }
        // Only checks actually sent are counted here.
        ++checksSent_;
        app::CommonHelper::getJSON(
            *url, kProbeTimeout,
            platform::bindWeak(weak,
                               [device, channel, count](ChannelGridViewController& me, const Value& reply) {
                                   applyCheckReply(device, channel, reply);
                                   count(me);
                               }),
            platform::bindWeak(weak, [channel, count](ChannelGridViewController& me) {
                applyCheckFailure(channel);
                count(me);
            }));
    });
}

std::size_t ChannelGridViewController::getChannelCount() const { return channelCount(list()); }

Value ChannelGridViewController::getChannelFromChannelID(std::uint64_t id) const { return channelWithID(list(), id); }

void ChannelGridViewController::playWithDeiceIndexAndChannelIndex(std::size_t d, std::size_t c) {
    const Value devices = list();
    if (devices.count() == 0) return;
    // The current play stops before anything else, and the indices are recorded even when no
    // request line can be built. Resuming and the history page use those indices.
    player_->stop();
    curDevice_ = std::int64_t(d);
    curChannel_ = std::int64_t(c);
    const Value device = devices.at(d);
    const Value channel = device.get("Channels").at(c);
    if (playbackItem_) playbackItem_->setEnabled(app::boolForKey(device, "HasCloudStore"));
    const auto request = liveRequestLine(app::intForKey(device, "ID"), app::intForKey(channel, "ChannelPort"),
                                         app::stringForKey(device, "Code"), app::stringForKey(device, "ACode"));
    // With no request line, the player stays stopped.
    if (!request) return;
    player_->play(app::stringForKey(device, "ServerIP"),
                  std::uint16_t(app::integerForKey(device, "ServerPort") & 0xffff), *request,
                  liveUserData(device, channel));
}

void ChannelGridViewController::adjustPageIndexAndPageMode(int mode) {
    const auto next = neighbourChannel(list(), {std::size_t(curDevice_), std::size_t(curChannel_)}, mode);
    // When neighbourChannel gives no position for this mode, playback is left as it is.
    if (next) playWithDeiceIndexAndChannelIndex(next->device, next->channel);
}

bool ChannelGridViewController::screenshotCallback(std::uint64_t channelID, const platform::media::Image& image) {
    // Every path answers true. A null image or a channel ID not in the list is ignored.
    if (!image) return true;
    if (!getChannelFromChannelID(channelID)) return true;
    platform::media::Image scaled = image;
    // For example, 1280x720 is taller than 180, so it becomes 1280*180/720 = 320 wide and 180
    // high.
    if (image.size().height > kThumbnailHeight)
        scaled = image.scaledTo({image.size().width * kThumbnailHeight / image.size().height, kThumbnailHeight}, 1);
    writeChannelThumbnail(scaled, channelID);
    setChannelImage(channelID, scaled);
    reloadGrid(platform::ui::Application::shared().deviceOrientation());
    return true;
}

void ChannelGridViewController::willRotate(const platform::Notification& n) {
    // A Mode of "Landscape" makes the layout full screen and hides the status bar; any other Mode
    // undoes both.
    const bool landscape = n.object.get("Mode").string() == "Landscape";
    fullScreen(landscape);
    willRotateTo(platform::ui::InterfaceOrientation(app::intForKey(n.object, "ToInterfaceOrientation")));
    platform::NotificationCenter::defaultCenter().post(kHideStatusBar, Value(landscape));
}

void ChannelGridViewController::fullScreen(bool full) {
    full_ = full;
    // The navigation bar is hidden or shown without animation, then the areas are laid out again
    // for the new mode.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(full, false);
    layoutAreas();
}

void ChannelGridViewController::applicationDidEnterBackground() {
    auto nav = navigationController();
    // This acts only while this controller's view is loaded, visible and on top of its navigation
    // stack.
    if (!isViewLoaded() || view()->isHidden() || !nav || nav->topViewController().get() != this) return;
    player_->stop();
}

void ChannelGridViewController::applicationDidBecomeActive() {
    auto nav = navigationController();
    if (!isViewLoaded() || view()->isHidden() || !nav || nav->topViewController().get() != this) return;
    // Resumes the device and channel played last.
    playWithDeiceIndexAndChannelIndex(std::size_t(curDevice_), std::size_t(curChannel_));
}

// Each tap flips talking to the opposite of the player's current state.
void ChannelGridViewController::actionTalk() { player_->callTalk(!player_->isTalking()); }

void ChannelGridViewController::pushHistoryPage(platform::ui::NavigationController& nav) {
    auto page = HVideoViewerViewController::create(sm_);
    // The history page opens on the channel currently played.
    page->setupData(curDevice_, curChannel_);
    nav.pushViewController(page, true);
}

// ---- Grid ---------------------------------------------------------------------------------

int ChannelGridViewController::numberOfItemsInSection(platform::ui::CollectionView&, int) {
    // There is one item per channel, counted across all devices.
    return int(getChannelCount());
}

void ChannelGridViewController::didSelectItemAtIndexPath(platform::ui::CollectionView&, platform::ui::IndexPath ip) {
    // The flat item index is mapped back to a device and channel; nothing happens when no position
    // matches.
    if (const auto p = channelPosition(list(), ip.item())) playWithDeiceIndexAndChannelIndex(p->device, p->channel);
}

void ChannelGridViewController::scrollViewDidScroll(platform::ui::ScrollView& scrollView) {
    // Scrolls are forwarded so the pull-to-refresh control can follow the drag.
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

}  // namespace devices
