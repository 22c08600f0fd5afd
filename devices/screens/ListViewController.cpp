#include "devices/screens/ListViewController.h"

#include <cmath>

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
#include "platform/foundation/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/ProgressHud.h"
#include "ui/UIImageHelper.h"

namespace devices {

namespace dispatch = platform::dispatch;
using platform::Value;
using platform::ui::Color;
using platform::ui::InterfaceOrientation;

namespace {

constexpr const char* kAllowsLandscape = "SideslipViewControllerAllowsLandscapeNotification";
constexpr const char* kWillRotate = "SideslipViewControllerWillRotateToInterfaceOrientationNotification";
constexpr const char* kHideStatusBar = "SideslipViewControllerHideStatusBarNotification";
constexpr double kCellHeight = 100;  // a phone's
constexpr double kThumbnailHeight = 180;

}  // namespace

// ---- Tile ---------------------------------------------------------------------------------

MosaicPhotoQuiltViewCell::MosaicPhotoQuiltViewCell() { setBackgroundColor(Color::white()); }

const std::shared_ptr<platform::ui::ImageView>& MosaicPhotoQuiltViewCell::photoView() {
    if (!photo_) {
        photo_ = platform::ui::ImageView::create();
        photo_->setContentMode(platform::ui::ContentMode::ScaleAspectFill);
        photo_->setClipsToBounds(true);
        contentView()->addSubview(photo_);
    }
    return photo_;
}

const std::shared_ptr<platform::ui::Label>& MosaicPhotoQuiltViewCell::titleLabel() {
    if (!title_) {
        photoView();
        title_ = platform::ui::Label::create();
        title_->setBackgroundColor(Color::fromWhite(1, 0.8));
        title_->setTextColor(Color::black());
        title_->setFont(platform::ui::Font::systemFont(12));
        title_->setTextAlignment(platform::ui::TextAlignment::Center);
        contentView()->addSubview(title_);
    }
    return title_;
}

void MosaicPhotoQuiltViewCell::setCount(std::int64_t count) {
    count_ = count;
    if (!badge_) return;
    badge_->setText(std::to_string(count));
    badge_->setHidden(count <= 0);
    setNeedsLayout();
}

void MosaicPhotoQuiltViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    photoView()->setFrame(b.inset({0.5, 0.5, 0.5, 0.5}));
    titleLabel()->setFrame({0.5, b.size.height - 20 - 0.5, b.size.width - 1, 20});
    if (!badge_) {
        badge_ = platform::ui::Label::create();
        badge_->setBackgroundColor(Color::rgb255(232, 87, 68, 0.8));
        badge_->setTextColor(Color::white());
        badge_->setFont(platform::ui::Font::boldSystemFont(11));
        badge_->setTextAlignment(platform::ui::TextAlignment::Center);
        badge_->setCornerRadius(9);
        badge_->setClipsToBounds(true);
        badge_->setHidden(true);
        contentView()->addSubview(badge_);
        setCount(count_);
    }
    const double w = std::max(18.0, 8.0 + 7.0 * double(badge_->text().size()));
    badge_->setFrame({b.size.width - w - 2, 2, w, 18});
}

// ---- Page ---------------------------------------------------------------------------------

ListViewController::ListViewController(app::SharedManager& sm) : sm_(sm) {
    setTitle(kTitle);
    defaultImage_ = ui::imageWithColor(Color::rgb255(205, 205, 205), {1, 1});
    db_ = app::CommonHelper::database();
}

std::shared_ptr<ListViewController> ListViewController::create() {
    return std::make_shared<ListViewController>(app::SharedManager::manager());
}

ListViewController::~ListViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

const Value& ListViewController::list() const { return sm_.videoList(); }

bool ListViewController::isDatabaseOpen() const { return db_ && db_->isOpen(); }

void ListViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::white());
    const auto b = v->bounds();
    videoHeight_ = std::int64_t(b.size.width * 9 * 0.0625);
    videoView_ = platform::ui::View::create({0, 0, b.size.width, double(videoHeight_)});
    videoView_->setBackgroundColor(Color::black());
    v->addSubview(videoView_);
    auto layout = std::make_shared<platform::ui::CollectionViewFlowLayout>();
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    grid_ = platform::ui::CollectionView::create({}, layout);
    grid_->setBackgroundColor(Color::white());
    grid_->setAlwaysBounceVertical(true);
    grid_->registerClass([] { return std::make_shared<MosaicPhotoQuiltViewCell>(); },
                         MosaicPhotoQuiltViewCell::kReuseIdentifier);
    auto self = weakSelf<ListViewController>().lock();
    grid_->setDataSource(std::static_pointer_cast<platform::ui::CollectionViewDataSource>(self));
    grid_->setDelegate(std::static_pointer_cast<platform::ui::CollectionViewDelegate>(
        std::static_pointer_cast<platform::ui::CollectionViewDelegateFlowLayout>(self)));
    v->addSubview(grid_);
    refreshControl_ = chat::PullRefreshControl::create({0, 0, 100, 100});
    refreshControl_->setTintColor(Color::fromWhite(150.0 / 255));
    refreshControl_->addTarget(this, platform::ui::ControlEvent::ValueChanged,
                               platform::bindWeak(self, &ListViewController::refresh));
    grid_->addSubview(refreshControl_);
    player_ = PlayerViewController::create();
    player_->setVideoDelegate(std::static_pointer_cast<PlayerViewControllerDelegate>(self));
    addChildViewController(player_);
    videoView_->addSubview(player_->view());
    player_->didMoveToParentViewController(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(std::weak_ptr<void>(self), platform::ui::kApplicationDidEnterBackgroundNotification,
                       platform::bindWeak(self, &ListViewController::applicationDidEnterBackground));
    center.addObserver(std::weak_ptr<void>(self), platform::ui::kApplicationDidBecomeActiveNotification,
                       platform::bindWeak(self, &ListViewController::applicationDidBecomeActive));
    firstShow_ = true;
    hud_ = ui::ProgressHud::initWithView(v, {}, true);
    // Talk and the playing channel's history, as on the camera page.
    talkItem_ = platform::ui::BarButtonItem::withTitle(
        kTalkTitle, platform::ui::BarButtonItemStyle::Plain,
        platform::bindWeak(self, [](ListViewController& me) { me.player_->callTalk(!me.player_->isTalking()); }));
    playbackItem_ = platform::ui::BarButtonItem::withTitle(
        kPlaybackTitle, platform::ui::BarButtonItemStyle::Plain,
        platform::bindWeak(self, &ListViewController::actionToPlaybackLocal));
    playbackItem_->setEnabled(false);
    navigationItem().setRightBarButtonItems({playbackItem_, talkItem_});
    layoutAreas();
}

void ListViewController::viewDidLayoutSubviews() { layoutAreas(); }

void ListViewController::layoutAreas() {
    if (!videoView_) return;
    const auto b = view()->bounds();
    if (full_) {
        videoView_->setFrame(b);
    } else {
        videoView_->setFrame({0, 0, b.size.width, double(videoHeight_)});
        grid_->setFrame({5, double(videoHeight_), b.size.width - 10, std::max(0.0, b.size.height - double(videoHeight_))});
    }
    grid_->setHidden(full_);
    player_->view()->setFrame(videoView_->bounds());
    hud_->setFrame(b);
}

void ListViewController::viewWillAppear(bool) {
    showRealTimeView();
    auto self = weakSelf<ListViewController>().lock();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(rotateToken_);
    rotateToken_ = center.addObserver(std::weak_ptr<void>(self), kWillRotate,
                                      platform::bindWeak(self, &ListViewController::willRotate));
    center.post(kAllowsLandscape, Value(true));
}

void ListViewController::viewWillDisappear(bool) {
    player_->stop();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(rotateToken_);
    center.post(kAllowsLandscape, Value(false));
}

void ListViewController::showRealTimeView() {
    view();
    if (firstShow_) {
        firstShow_ = false;
        listView_ = std::make_shared<DeviceListView>(sm_);
        if (!listView_->getDeviceList(hud_)) {
            listView_->setDelegate(std::static_pointer_cast<DeviceListViewDelegate>(weakSelf<ListViewController>().lock()));
            return;
        }
    }
    hud_->hideMsg(false);
    showVideo();
}

void ListViewController::didGetDeviceListCallback(std::int64_t result) {
    if (result != 0) {
        hud_->showMsgThenHide("获取设备列表失败.");
        return;
    }
    hud_->hideMsg(false);
    showVideo();
}

void ListViewController::showVideo() {
    const auto orientation = platform::ui::Application::shared().deviceOrientation();
    if (inited_) {
        reloadDataWithOrientation(orientation);
        return;
    }
    inited_ = true;
    const Value devices = list();
    for (std::size_t d = 0; d < devices.count(); ++d) {
        const Value channels = devices.at(d).get("Channels");
        for (std::size_t c = 0; c < channels.count(); ++c) channels.at(c).set("bOpen", Value(true));
    }
    grid_->setHidden(false);
    reloadDataWithOrientation(orientation);
    checkDevice(true);
    playWithDeiceIndexAndChannelIndex(std::size_t(curDevice_), std::size_t(curChannel_));
    fullScreen(isLandscape(orientation));
}

void ListViewController::refresh() {
    checkDevice(false);
    dispatch::after(0.2, platform::bindWeak(weakSelf<ListViewController>(), [](ListViewController& me) {
                        me.refreshControl_->endRefreshing();
                    }));
}

void ListViewController::checkDevice(bool force) {
    const double t = platform::Clock::monotonicNow();
    if (!force && lastCheckTime_ && t - *lastCheckTime_ < kCheckInterval) return;
    lastCheckTime_ = t;
    auto answered = std::make_shared<std::size_t>(0);
    auto count = [answered](ListViewController& me) {
        if (++*answered == me.getChannelCount())
            me.reloadDataWithOrientation(platform::ui::Application::shared().statusBarOrientation());
    };
    auto weak = weakSelf<ListViewController>();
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
                platform::bindWeak(weak, [device, channel, count](ListViewController& me, const Value& reply) {
                    applyCheckReply(device, channel, reply);
                    count(me);
                }),
                platform::bindWeak(weak, [channel, count](ListViewController& me) {
                    applyCheckFailure(channel);
                    count(me);
                }));
        }
    }
}

void ListViewController::getAlarmCount() {
    if (!db_ || !db_->open()) return;
    // Each sweep counts its own channels, so an overlapping sweep's answers
    // do not close the database or reload early.
    auto finished = std::make_shared<std::size_t>(0);
    auto weak = weakSelf<ListViewController>();
    const Value devices = list();
    const std::size_t total = getChannelCount();
    if (total == 0) {
        // Nothing to count: the database closes now rather than staying open.
        sweepDone();
        return;
    }
    auto done = [finished, total](ListViewController& me) {
        if (++*finished == total) me.sweepDone();
    };
    for (std::size_t d = 0; d < devices.count(); ++d) {
        const Value device = devices.at(d);
        const Value channels = device.get("Channels");
        for (std::size_t c = 0; c < channels.count(); ++c) {
            const Value channel = channels.at(c);
            const std::int64_t port = app::integerForKey(device, "ASPort");
            std::optional<std::string> url;
            if (app::boolForKey(device, "HasAlarm") && port > 0) {
                std::int64_t maxAlarmID = 0;
                auto rows = db_->executeQuery("SELECT MaxAlarmID FROM ChannelAlarmCount WHERE ChannelID = ?",
                                              {channel.get("ID")});
                if (rows.next()) maxAlarmID = rows.intForColumn("MaxAlarmID");
                url = countUrl(app::stringForKey(device, "ASIP"), std::uint16_t(port & 0xffff),
                               app::intForKey(device, "ID"), app::intForKey(channel, "ChannelPort"), maxAlarmID,
                               app::stringForKey(device, "Code"), app::stringForKey(device, "ACode"));
            }
            if (!url) {
                done(*this);
                continue;
            }
            ++countsSent_;
            app::CommonHelper::getJSON(
                *url, kProbeTimeout,
                platform::bindWeak(weak, [channel, done](ListViewController& me, const Value& reply) {
                    applyCountReply(channel, reply);
                    done(me);
                }),
                platform::bindWeak(weak, [done](ListViewController& me) { done(me); }));
        }
    }
}

void ListViewController::sweepDone() {
    if (db_) db_->close();
    reloadDataWithOrientation(platform::ui::Application::shared().statusBarOrientation());
}

std::size_t ListViewController::getChannelCount() const { return channelCount(list()); }

Value ListViewController::getChannelFromChannelID(std::uint64_t id) const { return channelWithID(list(), id); }

Value ListViewController::getFilteredChannelFromFilteredGlobalChannelIndex(std::int64_t index) const {
    return channelAt(list(), index);
}

void ListViewController::playWithDeiceIndexAndChannelIndex(std::size_t d, std::size_t c) {
    const Value devices = list();
    if (devices.count() == 0 || d >= devices.count()) return;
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

void ListViewController::playFirstChannelWithFilteredDeviceIndex(std::int64_t device) {
    const Value devices = list();
    if (device < 0 || std::size_t(device) >= devices.count()) return;
    const std::int32_t id = app::intForKey(devices.at(std::size_t(device)), "ID");
    for (std::size_t d = 0; d < devices.count(); ++d)
        if (app::intForKey(devices.at(d), "ID") == id) {
            playWithDeiceIndexAndChannelIndex(d, 0);
            return;
        }
}

void ListViewController::playChannelWithFilteredGlobalChannelIndex(std::int64_t index) {
    const auto p = channelPosition(list(), index);
    if (!p) return;
    const std::int32_t id = app::intForKey(list().at(p->device), "ID");
    for (std::size_t d = 0; d < list().count(); ++d)
        if (app::intForKey(list().at(d), "ID") == id) {
            playWithDeiceIndexAndChannelIndex(d, p->channel);
            return;
        }
}

void ListViewController::adjustPageIndexAndPageMode(int mode) {
    const auto next = neighbourChannel(list(), {std::size_t(curDevice_), std::size_t(curChannel_)}, mode);
    if (next) playWithDeiceIndexAndChannelIndex(next->device, next->channel);
}

bool ListViewController::screenshotCallback(std::uint64_t channelID, const platform::media::Image& image) {
    if (!image) return true;
    if (!getChannelFromChannelID(channelID)) return true;
    platform::media::Image scaled = image;
    if (image.size().height > kThumbnailHeight)
        scaled = image.scaledTo({image.size().width * kThumbnailHeight / image.size().height, kThumbnailHeight}, 1);
    writeChannelThumbnail(scaled, channelID);
    setChannelImage(channelID, scaled);
    reloadDataWithOrientation(platform::ui::Application::shared().deviceOrientation());
    return true;
}

void ListViewController::reloadDataWithOrientation(InterfaceOrientation orientation) {
    columns_ = isLandscape(orientation) ? 3 : 2;
    grid_->reloadData();
}

void ListViewController::willRotate(const platform::Notification& n) {
    const bool landscape = n.object.get("Mode").string() == "Landscape";
    fullScreen(landscape);
    reloadDataWithOrientation(InterfaceOrientation(app::intForKey(n.object, "ToInterfaceOrientation")));
    platform::NotificationCenter::defaultCenter().post(kHideStatusBar, Value(landscape));
}

void ListViewController::fullScreen(bool full) {
    full_ = full;
    if (auto nav = navigationController()) nav->setNavigationBarHidden(full, false);
    layoutAreas();
}

void ListViewController::actionToPlaybackLocal() {
    player_->stop();
    inited_ = false;
    auto nav = navigationController();
    if (!nav || list().count() == 0) return;
    auto page = HVideoViewerViewController::create(sm_);
    page->setupData(curDevice_, curChannel_);
    nav->pushViewController(page, true);
}

void ListViewController::applicationDidEnterBackground() {
    auto nav = navigationController();
    if (!isViewLoaded() || view()->isHidden() || !nav || nav->topViewController().get() != this) return;
    player_->stop();
}

void ListViewController::applicationDidBecomeActive() {
    auto nav = navigationController();
    if (!isViewLoaded() || view()->isHidden() || !nav || nav->topViewController().get() != this) return;
    playWithDeiceIndexAndChannelIndex(std::size_t(curDevice_), std::size_t(curChannel_));
}

// ---- Grid ---------------------------------------------------------------------------------

int ListViewController::numberOfItemsInSection(platform::ui::CollectionView&, int) { return int(getChannelCount()); }

std::shared_ptr<platform::ui::CollectionViewCell> ListViewController::cellForItemAtIndexPath(
    platform::ui::CollectionView& cv, platform::ui::IndexPath ip) {
    auto cell = std::static_pointer_cast<MosaicPhotoQuiltViewCell>(
        cv.dequeueReusableCellWithReuseIdentifier(MosaicPhotoQuiltViewCell::kReuseIdentifier, ip));
    const Value channel = getFilteredChannelFromFilteredGlobalChannelIndex(ip.item());
    cell->photoView()->setImage(channelImage(channel, defaultImage_));
    cell->titleLabel()->setText(app::stringForKey(channel, "Name"));
    cell->setCount(app::integerForKey(channel, "AlarmCount"));
    const bool open = app::intForKey(channel, "CheckStatus") == 1 && app::boolForKey(channel, "bOpen");
    cell->titleLabel()->setTextColor(open ? Color::black() : Color::fromWhite(0.6));
    return cell;
}

void ListViewController::didSelectItemAtIndexPath(platform::ui::CollectionView&, platform::ui::IndexPath ip) {
    if (const auto p = channelPosition(list(), ip.item())) playWithDeiceIndexAndChannelIndex(p->device, p->channel);
}

std::optional<platform::Size> ListViewController::sizeForItemAtIndexPath(platform::ui::CollectionView& cv,
                                                                        platform::ui::CollectionViewLayout&,
                                                                        platform::ui::IndexPath) {
    return platform::Size{std::floor(cv.bounds().size.width / columns_), kCellHeight};
}

void ListViewController::scrollViewDidScroll(platform::ui::ScrollView& scrollView) {
    if (refreshControl_) refreshControl_->scrollViewDidScroll(scrollView);
}

}  // namespace devices
