/*
 * Runs the device wall: a player area on top and a collection grid of channel tiles below it, each
 * tile a MosaicPhotoQuiltViewCell with a picture, a name strip and an alarm badge. On the first
 * showing the page fetches the device list through a DeviceListView. showVideo then opens every
 * channel, reloads the grid and starts the current channel; later showings only reload.
 * getAlarmCount asks each channel's alarm server for a count and closes the shared database once
 * every channel has answered or been skipped. The column count follows orientation and sets both
 * the reloads and the tile width.
 */
#include "devices/screens/ListViewController.h"

#include <algorithm>
#include <cmath>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "devices/DeviceRecords.h"
#include "devices/DeviceRequests.h"
#include "devices/screens/ChannelImages.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Database.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/ProgressHud.h"
#include "ui/UIImageHelper.h"

namespace devices {

using platform::Value;
using platform::ui::Color;
using platform::ui::InterfaceOrientation;

namespace {

constexpr double kCellHeight = 100;  // a phone's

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

// Calls photoView first so the picture is added beneath the strip; a title requested before the
// photo would otherwise end up covered by it.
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

// Before the first layout the badge does not exist, so the count is only stored and layoutSubviews
// applies it later. A count of zero or less hides the badge.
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
    // Width grows with the text's byte length. One digit gives 8+7=15, which is raised to the
    // 18-point minimum; three digits give 29. The badge sits 2 points from the top-right corner.
    const double w = std::max(18.0, 8.0 + 7.0 * double(badge_->text().size()));
    badge_->setFrame({b.size.width - w - 2, 2, w, 18});
}

// ---- Page ---------------------------------------------------------------------------------

ListViewController::ListViewController(app::SharedManager& sm) : ChannelGridViewController(sm) {
    setTitle(kTitle);
    defaultImage_ = ui::imageWithColor(Color::rgb255(205, 205, 205), {1, 1});
    db_ = app::CommonHelper::database();
}

std::shared_ptr<ListViewController> ListViewController::create() {
    return std::make_shared<ListViewController>(app::SharedManager::manager());
}

ListViewController::~ListViewController() = default;

bool ListViewController::isDatabaseOpen() const { return db_ && db_->isOpen(); }

void ListViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::white());
    // Width times 9/16 (0.0625 is 1/16) gives a 16:9 player area: a view 320 points wide gives
    // 180.
    videoHeight_ = std::int64_t(v->bounds().size.width * 9 * 0.0625);
    firstShow_ = true;
    // Talk and the playing channel's history, as on the camera page.
    loadAreas(Color::white(),
              platform::bindWeak(weakSelf<ListViewController>(), &ListViewController::actionToPlaybackLocal));
    layoutAreas();
}

void ListViewController::registerCells(platform::ui::CollectionView& grid) {
    grid.registerClass([] { return std::make_shared<MosaicPhotoQuiltViewCell>(); },
                       MosaicPhotoQuiltViewCell::kReuseIdentifier);
}

void ListViewController::layoutAreas() {
    if (!videoView_) return;
    const auto b = view()->bounds();
    // Full screen gives the whole view to the video and hides the grid. Otherwise the grid fills
    // the space under the video, with 5 points on each side and its height floored at zero.
    if (full_) {
        videoView_->setFrame(b);
    } else {
        videoView_->setFrame({0, 0, b.size.width, double(videoHeight_)});
        grid_->setFrame(
            {5, double(videoHeight_), b.size.width - 10, std::max(0.0, b.size.height - double(videoHeight_))});
    }
    grid_->setHidden(full_);
    player_->view()->setFrame(videoView_->bounds());
    hud_->setFrame(b);
}

void ListViewController::viewWillAppear(bool) {
    showRealTimeView();
    observeRotation();
}

void ListViewController::showRealTimeView() {
    view();
    if (firstShow_) {
        firstShow_ = false;
        listView_ = std::make_shared<DeviceListView>(sm_);
        // Only the first showing fetches the list. When getDeviceList returns false, the page
        // registers as delegate and waits, and didGetDeviceListCallback finishes the steps below.
        if (!listView_->getDeviceList(hud_)) {
            listView_->setDelegate(
                std::static_pointer_cast<DeviceListViewDelegate>(weakSelf<ListViewController>().lock()));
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
    // After the first run only the columns and the grid are refreshed. actionToPlaybackLocal
    // clears inited_, so the full setup runs again.
    if (inited_) {
        reloadDataWithOrientation(orientation);
        return;
    }
    inited_ = true;
    // Marks every channel open, so a tile's name turns black once its check status is 1.
    forEachChannel([](const Value&, const Value& channel) { channel.set("bOpen", Value(true)); });
    grid_->setHidden(false);
    reloadDataWithOrientation(orientation);
    checkDevice(true);
    // The override returns early when the current device index lies past the list.
    playWithDeiceIndexAndChannelIndex(std::size_t(curDevice_), std::size_t(curChannel_));
    fullScreen(isLandscape(orientation));
}

void ListViewController::refresh() {
    checkDevice(false);
    endRefreshing(0.2);
}

void ListViewController::getAlarmCount() {
    // A failed open skips the whole sweep.
    if (!db_ || !db_->open()) return;
    // Each sweep counts its own channels, so an overlapping sweep's answers
    // do not close the database or reload early.
    auto finished = std::make_shared<std::size_t>(0);
    auto weak = weakSelf<ListViewController>();
    const std::size_t total = getChannelCount();
    if (total == 0) {
        // Nothing to count: the database closes now rather than staying open.
        sweepDone();
        return;
    }
    // Shared by every reply and failure handler of this sweep; whichever call brings the count to
    // total closes the database and reloads. With 3 channels, the third completion of any kind
    // triggers sweepDone.
    auto done = [finished, total](ListViewController& me) {
        if (++*finished == total) me.sweepDone();
    };
    forEachChannel([&](const Value& device, const Value& channel) {
        const std::int64_t port = app::integerForKey(device, "ASPort");
        std::optional<std::string> url;
        // Only a device with HasAlarm and a positive port gets a URL. The query counts from the
        // channel's stored MaxAlarmID, or from 0 when the table has no row.
        if (app::boolForKey(device, "HasAlarm") && port > 0) {
            std::int64_t maxAlarmID = 0;
            auto rows =
                db_->executeQuery("SELECT MaxAlarmID FROM ChannelAlarmCount WHERE ChannelID = ?", {channel.get("ID")});
            if (rows.next()) maxAlarmID = rows.intForColumn("MaxAlarmID");
            url = countUrl(app::stringForKey(device, "ASIP"), std::uint16_t(port & 0xffff),
                           app::intForKey(device, "ID"), app::intForKey(channel, "ChannelPort"), maxAlarmID,
                           app::stringForKey(device, "Code"), app::stringForKey(device, "ACode"));
        }
        // Skipped channels count as finished at once, so a sweep with no alarm servers still ends.
        if (!url) {
            done(*this);
            return;
        }
        ++countsSent_;
        // Both the success and the failure handler call done, so a failed request still advances
        // the sweep. Success first writes the reply into the channel.
        app::CommonHelper::getJSON(*url, kProbeTimeout,
                                   platform::bindWeak(weak,
                                                      [channel, done](ListViewController& me, const Value& reply) {
                                                          applyCountReply(channel, reply);
                                                          done(me);
                                                      }),
                                   platform::bindWeak(weak, [done](ListViewController& me) { done(me); }));
    });
}

void ListViewController::sweepDone() {
    if (db_) db_->close();
    reloadDataWithOrientation(platform::ui::Application::shared().statusBarOrientation());
}

Value ListViewController::getFilteredChannelFromFilteredGlobalChannelIndex(std::int64_t index) const {
    return channelAt(list(), index);
}

void ListViewController::playWithDeiceIndexAndChannelIndex(std::size_t d, std::size_t c) {
    if (d >= list().count()) return;
    ChannelGridViewController::playWithDeiceIndexAndChannelIndex(d, c);
}

void ListViewController::playFirstChannelWithFilteredDeviceIndex(std::int64_t device) {
    const Value devices = list();
    if (device < 0 || std::size_t(device) >= devices.count()) return;
    // Looks the ID up again and plays the first device carrying it from channel 0, so among
    // duplicate IDs the earliest one wins.
    const std::int32_t id = app::intForKey(devices.at(std::size_t(device)), "ID");
    for (std::size_t d = 0; d < devices.count(); ++d)
        if (app::intForKey(devices.at(d), "ID") == id) {
            playWithDeiceIndexAndChannelIndex(d, 0);
            return;
        }
}

void ListViewController::playChannelWithFilteredGlobalChannelIndex(std::int64_t index) {
    // Turns a flat grid index into a device and channel pair; an index outside the list does
    // nothing.
    const auto p = channelPosition(list(), index);
    if (!p) return;
    const std::int32_t id = app::intForKey(list().at(p->device), "ID");
    for (std::size_t d = 0; d < list().count(); ++d)
        if (app::intForKey(list().at(d), "ID") == id) {
            playWithDeiceIndexAndChannelIndex(d, p->channel);
            return;
        }
}

void ListViewController::reloadDataWithOrientation(InterfaceOrientation orientation) {
    columns_ = isLandscape(orientation) ? 3 : 2;
    grid_->reloadData();
}

void ListViewController::actionToPlaybackLocal() {
    player_->stop();
    // Clearing inited_ makes showVideo rerun the full setup when the page shows again.
    inited_ = false;
    auto nav = navigationController();
    // The player stays stopped even when there is no navigation controller or no device to show
    // history for.
    if (!nav || list().count() == 0) return;
    pushHistoryPage(*nav);
}

// ---- Grid ---------------------------------------------------------------------------------

std::shared_ptr<platform::ui::CollectionViewCell> ListViewController::cellForItemAtIndexPath(
    platform::ui::CollectionView& cv, platform::ui::IndexPath ip) {
    auto cell = std::static_pointer_cast<MosaicPhotoQuiltViewCell>(
        cv.dequeueReusableCellWithReuseIdentifier(MosaicPhotoQuiltViewCell::kReuseIdentifier, ip));
    const Value channel = getFilteredChannelFromFilteredGlobalChannelIndex(ip.item());
    cell->photoView()->setImage(channelImage(channel, defaultImage_));
    cell->titleLabel()->setText(app::stringForKey(channel, "Name"));
    cell->setCount(app::integerForKey(channel, "AlarmCount"));
    // A name is black only when the channel's check succeeded (CheckStatus 1) and the channel is
    // marked open; otherwise it is grey.
    const bool open = app::intForKey(channel, "CheckStatus") == 1 && app::boolForKey(channel, "bOpen");
    cell->titleLabel()->setTextColor(open ? Color::black() : Color::fromWhite(0.6));
    return cell;
}

std::optional<platform::Size> ListViewController::sizeForItemAtIndexPath(platform::ui::CollectionView& cv,
                                                                         platform::ui::CollectionViewLayout&,
                                                                         platform::ui::IndexPath) {
    // Grid width over the column count, rounded down: a 310-point grid gives 155 in portrait and
    // 103 in landscape.
    return platform::Size{std::floor(cv.bounds().size.width / columns_), kCellHeight};
}

}  // namespace devices
