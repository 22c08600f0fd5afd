#include "devices/screens/DeviceListViewController.h"

#include "app/core/CommonHelper.h"
#include "app/core/NSDictionaryHelper.h"
#include "app/core/SharedManager.h"
#include "chat/screens/PullRefreshControl.h"
#include "devices/ChannelThumbnail.h"
#include "devices/DeviceRequests.h"
#include "devices/screens/ChannelImages.h"
#include "devices/screens/HVideoViewerViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/http/Http.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/ProgressHud.h"

namespace devices {

namespace dispatch = platform::dispatch;
using platform::Value;
using platform::ui::Color;

namespace {

constexpr const char* kAllowsLandscape = "SideslipViewControllerAllowsLandscapeNotification";
constexpr const char* kWillRotate = "SideslipViewControllerWillRotateToInterfaceOrientationNotification";
constexpr const char* kHideStatusBar = "SideslipViewControllerHideStatusBarNotification";
constexpr double kThumbnailHeight = 180;  // a phone's

}  // namespace

// ---- Cell ---------------------------------------------------------------------------------

DeviceListCollectionViewCell::DeviceListCollectionViewCell(bool right) : right_(right) {
    setBackgroundColor(Color::white());
    cover_ = platform::ui::ImageView::create();
    cover_->setContentMode(platform::ui::ContentMode::ScaleAspectFill);
    cover_->setClipsToBounds(true);
    cover_->setBackgroundColor(Color::rgb255(205, 205, 205));
    contentView()->addSubview(cover_);
    title_ = platform::ui::Label::create();
    title_->setFont(platform::ui::Font::systemFont(12));
    title_->setTextAlignment(platform::ui::TextAlignment::Center);
    title_->setBackgroundColor(Color::fromWhite(1, 0.8));
    contentView()->addSubview(title_);
}

void DeviceListCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    // The left column keeps a gap on its right, the right one on its left.
    const double left = right_ ? 1 : 2, rightGap = right_ ? 2 : 1;
    const platform::Rect r{{left, 2}, {b.size.width - left - rightGap, b.size.height - 3}};
    cover_->setFrame(r);
    title_->setFrame({{r.origin.x, r.origin.y + r.size.height - 20}, {r.size.width, 20}});
}

// ---- Page ---------------------------------------------------------------------------------

DeviceListViewController::DeviceListViewController(app::SharedManager& sm) : sm_(sm) {}

std::shared_ptr<DeviceListViewController> DeviceListViewController::create() {
    return std::make_shared<DeviceListViewController>(app::SharedManager::manager());
}

DeviceListViewController::~DeviceListViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

const Value& DeviceListViewController::list() const { return sm_.videoList(); }

void DeviceListViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::white());
    videoView_ = platform::ui::View::create();
    videoView_->setBackgroundColor(Color::black());
    v->addSubview(videoView_);
    player_ = PlayerViewController::create();
    player_->setVideoDelegate(std::static_pointer_cast<PlayerViewControllerDelegate>(
        weakSelf<DeviceListViewController>().lock()));
    addChildViewController(player_);
    videoView_->addSubview(player_->view());
    player_->didMoveToParentViewController(this);

    auto layout = std::make_shared<platform::ui::CollectionViewFlowLayout>();
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    grid_ = platform::ui::CollectionView::create({}, layout);
    grid_->setBackgroundColor(Color::fromWhite(252.0 / 255));
    grid_->setAlwaysBounceVertical(true);
    grid_->registerNib([] { return std::make_shared<DeviceListCollectionViewCell>(false); }, "Cell");
    grid_->registerNib([] { return std::make_shared<DeviceListCollectionViewCell>(true); }, "CellR");
    auto self = weakSelf<DeviceListViewController>().lock();
    grid_->setDataSource(std::static_pointer_cast<platform::ui::CollectionViewDataSource>(self));
    grid_->setDelegate(std::static_pointer_cast<platform::ui::CollectionViewDelegate>(
        std::static_pointer_cast<platform::ui::CollectionViewDelegateFlowLayout>(self)));
    v->addSubview(grid_);

    refreshControl_ = chat::PullRefreshControl::create({0, 0, 100, 100});
    refreshControl_->setTintColor(Color::fromWhite(150.0 / 255));
    refreshControl_->addTarget(this, platform::ui::ControlEvent::ValueChanged,
                               platform::bindWeak(self, &DeviceListViewController::refresh));
    grid_->addSubview(refreshControl_);

    hud_ = ui::ProgressHud::initWithView(v, {}, true);
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<void> owner = self;
    center.addObserver(owner, platform::ui::kApplicationDidEnterBackgroundNotification,
                       platform::bindWeak(self, &DeviceListViewController::applicationDidEnterBackground));
    center.addObserver(owner, platform::ui::kApplicationDidBecomeActiveNotification,
                       platform::bindWeak(self, &DeviceListViewController::applicationDidBecomeActive));

    talkItem_ = platform::ui::BarButtonItem::withTitle(kTalkTitle, platform::ui::BarButtonItemStyle::Plain,
                                                       platform::bindWeak(self, &DeviceListViewController::actionTalk));
    playbackItem_ = platform::ui::BarButtonItem::withTitle(
        kPlaybackTitle, platform::ui::BarButtonItemStyle::Plain,
        platform::bindWeak(self, &DeviceListViewController::actionPlayback));
    playbackItem_->setEnabled(false);
    navigationItem().setRightBarButtonItems({playbackItem_, talkItem_});
    setTitle(kTitle);
    layoutAreas();
}

void DeviceListViewController::viewDidLayoutSubviews() { layoutAreas(); }

void DeviceListViewController::layoutAreas() {
    if (!videoView_) return;
    const auto b = view()->bounds();
    const double h = full_ ? b.size.height : double(int(b.size.width * 0.5625));
    videoView_->setFrame({{0, 0}, {b.size.width, h}});
    player_->view()->setFrame(videoView_->bounds());
    grid_->setHidden(full_);
    grid_->setFrame({{0, h}, {b.size.width, std::max(0.0, b.size.height - h)}});
    if (hud_) hud_->setFrame(b);
}

void DeviceListViewController::viewWillAppear(bool) {
    auto self = weakSelf<DeviceListViewController>().lock();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kWillRotate);
    rotateToken_ = center.addObserver(std::weak_ptr<void>(self), kWillRotate,
                                      platform::bindWeak(self, &DeviceListViewController::willRotate));
    center.post(kAllowsLandscape, Value(true));
    refresh();
}

void DeviceListViewController::viewWillDisappear(bool) {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(rotateToken_);
    center.post(kAllowsLandscape, Value(false));
    player_->stop();
}

void DeviceListViewController::refresh() {
    auto end = platform::bindWeak(weakSelf<DeviceListViewController>(), [](DeviceListViewController& me) {
        me.refreshControl_->endRefreshing();
    });
    if (inited_) {
        checkDevice(false);
        dispatch::after(0.2, end);
    } else {
        getDeviceList();
        end();
    }
}

void DeviceListViewController::getDeviceList() {
    view();
    hud_->showIndeterminate(false);
    const std::string url = deviceListUrl(sm_.values());
    auto weak = weakSelf<DeviceListViewController>();
    app::CommonHelper::getJSON(
        url, kListTimeout,
        platform::bindWeak(weak,
                           [](DeviceListViewController& me, const Value& reply) {
                               me.hud_->hideMsg(false);
                               const std::int64_t code = app::integerForKey(reply, "ResultCode");
                               if (code == 200) me.inited_ = true;
                               if (code == 10000) {
                                   me.inited_ = true;
                                   platform::NotificationCenter::defaultCenter().post(
                                       "LoginViewControllerLogoutNotification", Value(1));
                                   return;
                               }
                               if (code != 200) {
                                   // A failed load is asked again on the next appearance or
                                   // pull, so the page does not stay empty.
                                   if (code < 600)
                                       me.hud_->showMsgThenHide2("获取视频列表失败,请重试.错误码:" +
                                                                 std::to_string(code) + "(Core)");
                                   else
                                       me.hud_->showMsgThenHide2(app::stringForKey(reply, "Message"));
                                   return;
                               }
                               storeDeviceList(me.sm_, reply);
                               me.hud_->hideMsg(false);
                               me.checkDevice(true);
                               me.grid_->reloadData();
                               me.playWithDeiceIndexAndChannelIndex(0, 0);
                           }),
        platform::bindWeak(weak, [](DeviceListViewController& me, const app::RequestError& error) {
            me.hud_->hideMsg(false);
            if (error.code == -1001)
                me.hud_->showMsgThenHide2("获取视频列表超时.请再试.(Core)");
            else
                me.hud_->showMsgThenHide2("获取视频列表失败,请重试.错误码:" + std::to_string(error.code) + "(Core)");
        }));
}

void DeviceListViewController::checkDevice(bool force) {
    const double t = platform::Clock::monotonicNow();
    if (!force && lastCheckTime_ && t - *lastCheckTime_ < kCheckInterval) return;
    lastCheckTime_ = t;
    auto answered = std::make_shared<std::size_t>(0);
    auto weak = weakSelf<DeviceListViewController>();
    auto count = [answered](DeviceListViewController& me) {
        if (++*answered == me.getChannelCount()) me.grid_->reloadData();
    };
    const Value devices = list();
    for (std::size_t d = 0; d < devices.count(); ++d) {
        const Value device = devices.at(d);
        const Value channels = device.get("Channels");
        for (std::size_t c = 0; c < channels.count(); ++c) {
            const Value channel = channels.at(c);
            const std::int64_t port = app::integerForKey(device, "ServerPort");
            const auto url =
                port > 0 ? checkUrl(app::stringForKey(device, "ServerIP"), std::uint16_t(port),
                                    app::intForKey(device, "ID"), app::intForKey(channel, "ChannelPort"),
                                    app::stringForKey(device, "Code"), app::stringForKey(device, "ACode"))
                         : std::nullopt;
            if (!url) {
                count(*this);
                continue;
            }
            ++checksSent_;
            app::CommonHelper::getJSON(
                *url, kProbeTimeout,
                platform::bindWeak(weak, [device, channel, count](DeviceListViewController& me, const Value& reply) {
                    applyCheckReply(device, channel, reply);
                    count(me);
                }),
                platform::bindWeak(weak, [channel, count](DeviceListViewController& me) {
                    applyCheckFailure(channel);
                    count(me);
                }));
        }
    }
}

std::size_t DeviceListViewController::getChannelCount() const { return channelCount(list()); }

Value DeviceListViewController::getChannelFromGlobalChannelIndex(std::int64_t index) const {
    return channelAt(list(), index);
}

Value DeviceListViewController::getChannelFromChannelID(std::uint64_t id) const { return channelWithID(list(), id); }

void DeviceListViewController::playWithDeiceIndexAndChannelIndex(std::size_t d, std::size_t c) {
    const Value devices = list();
    if (devices.count() == 0) return;
    player_->stop();
    curDevice_ = std::int64_t(d);
    curChannel_ = std::int64_t(c);
    const Value device = devices.at(d);
    const Value channel = device.get("Channels").at(c);
    if (playbackItem_) playbackItem_->setEnabled(app::boolForKey(device, "HasCloudStore"));
    const auto request = liveRequestLine(app::intForKey(device, "ID"), app::intForKey(channel, "ChannelPort"),
                                         app::stringForKey(device, "Code"), app::stringForKey(device, "ACode"));
    if (!request) return;
    player_->play(app::stringForKey(device, "ServerIP"),
                  std::uint16_t(app::integerForKey(device, "ServerPort") & 0xffff), *request,
                  liveUserData(device, channel));
}

void DeviceListViewController::adjustPageIndexAndPageMode(int mode) {
    const auto next = neighbourChannel(list(), {std::size_t(curDevice_), std::size_t(curChannel_)}, mode);
    if (next) playWithDeiceIndexAndChannelIndex(next->device, next->channel);
}

bool DeviceListViewController::screenshotCallback(std::uint64_t channelID, const platform::media::Image& image) {
    if (!image) return true;
    const Value channel = getChannelFromChannelID(channelID);
    if (!channel) return true;
    platform::media::Image scaled = image;
    if (image.size().height > kThumbnailHeight)
        scaled = image.scaledTo({image.size().width * kThumbnailHeight / image.size().height, kThumbnailHeight}, 1);
    writeChannelThumbnail(scaled, channelID);
    setChannelImage(channelID, scaled);
    grid_->reloadData();
    return true;
}

void DeviceListViewController::willRotate(const platform::Notification& n) {
    const bool landscape = n.object.get("Mode").string() == "Landscape";
    fullScreen(landscape);
    platform::NotificationCenter::defaultCenter().post(kHideStatusBar, Value(landscape));
}

void DeviceListViewController::fullScreen(bool full) {
    full_ = full;
    if (auto nav = navigationController()) nav->setNavigationBarHidden(full, false);
    layoutAreas();
}

void DeviceListViewController::applicationDidEnterBackground() {
    auto nav = navigationController();
    if (!isViewLoaded() || view()->isHidden() || !nav || nav->topViewController().get() != this) return;
    player_->stop();
}

void DeviceListViewController::applicationDidBecomeActive() {
    auto nav = navigationController();
    if (!isViewLoaded() || view()->isHidden() || !nav || nav->topViewController().get() != this) return;
    playWithDeiceIndexAndChannelIndex(std::size_t(curDevice_), std::size_t(curChannel_));
}

void DeviceListViewController::actionTalk() { player_->callTalk(!player_->isTalking()); }

void DeviceListViewController::actionPlayback() {
    auto nav = navigationController();
    if (!nav || list().count() == 0) return;
    player_->stop();
    auto page = HVideoViewerViewController::create(sm_);
    page->setupData(curDevice_, curChannel_);
    nav->pushViewController(page, true);
}

// ---- Grid ---------------------------------------------------------------------------------

int DeviceListViewController::numberOfItemsInSection(platform::ui::CollectionView&, int) {
    return int(getChannelCount());
}

std::shared_ptr<platform::ui::CollectionViewCell> DeviceListViewController::cellForItemAtIndexPath(
    platform::ui::CollectionView& cv, platform::ui::IndexPath ip) {
    auto cell = std::static_pointer_cast<DeviceListCollectionViewCell>(
        cv.dequeueReusableCellWithReuseIdentifier(ip.item() % 2 == 0 ? "Cell" : "CellR", ip));
    const Value channel = getChannelFromGlobalChannelIndex(ip.item());
    cell->coverImageView()->setImage(channelImage(channel));
    cell->titleLabel()->setText(app::stringForKey(channel, "Name"));
    cell->titleLabel()->setTextColor(app::intForKey(channel, "CheckStatus") == 1 ? Color::black()
                                                                                 : Color::fromWhite(0.6));
    return cell;
}

void DeviceListViewController::didSelectItemAtIndexPath(platform::ui::CollectionView&, platform::ui::IndexPath ip) {
    if (const auto p = channelPosition(list(), ip.item())) playWithDeiceIndexAndChannelIndex(p->device, p->channel);
}

std::optional<platform::Size> DeviceListViewController::sizeForItemAtIndexPath(platform::ui::CollectionView& cv,
                                                                              platform::ui::CollectionViewLayout&,
                                                                              platform::ui::IndexPath) {
    const double w = cv.bounds().size.width / 2;
    return platform::Size{w, w * 9 / 16};
}

void DeviceListViewController::scrollViewDidScroll(platform::ui::ScrollView& scrollView) {
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

}  // namespace devices
