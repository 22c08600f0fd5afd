/*
 * Builds the device wall page on top of ChannelGridViewController: a two-column grid of channel
 * cells under the player. Each viewWillAppear starts following rotations and calls refresh.
 * refresh loads the device list until a load is answered, and afterwards only runs a Check sweep.
 * A successful load stores the records, forces a sweep, reloads the grid and plays the first
 * channel of the first device. Each cell shows its channel's held picture and name, coloured by
 * check status.
 */
#include "devices/screens/DeviceListViewController.h"

#include <algorithm>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "devices/DeviceRecords.h"
#include "devices/DeviceRequests.h"
#include "devices/screens/ChannelImages.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/ProgressHud.h"

namespace devices {

using platform::Value;
using platform::ui::Color;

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
    // A left cell of 100 by 60 puts the cover at (2, 2) at a size of 97 by 57. That leaves 2
    // points on the left, 1 on the right, 2 above and 1 below, and the title takes the cover's
    // bottom 20 points.
    const platform::Rect r{{left, 2}, {b.size.width - left - rightGap, b.size.height - 3}};
    cover_->setFrame(r);
    title_->setFrame({{r.origin.x, r.origin.y + r.size.height - 20}, {r.size.width, 20}});
}

// ---- Page ---------------------------------------------------------------------------------

DeviceListViewController::DeviceListViewController(app::SharedManager& sm) : ChannelGridViewController(sm) {}

std::shared_ptr<DeviceListViewController> DeviceListViewController::create() {
    return std::make_shared<DeviceListViewController>(app::SharedManager::manager());
}

void DeviceListViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::white());
    loadAreas(Color::fromWhite(252.0 / 255),
              platform::bindWeak(weakSelf<DeviceListViewController>(), &DeviceListViewController::actionPlayback));
    setTitle(kTitle);
    layoutAreas();
}

void DeviceListViewController::registerCells(platform::ui::CollectionView& grid) {
    grid.registerNib([] { return std::make_shared<DeviceListCollectionViewCell>(false); }, "Cell");
    grid.registerNib([] { return std::make_shared<DeviceListCollectionViewCell>(true); }, "CellR");
}

void DeviceListViewController::layoutAreas() {
    // Returns until loadAreas has made the video area, since the frames below depend on it.
    if (!videoView_) return;
    const auto b = view()->bounds();
    // Out of full screen the video takes a 16:9 band of the width, cut to whole points, so a
    // 375-wide view gives 210. In full screen it takes the whole height, and the hidden grid gets
    // a height of 0.
    const double h = full_ ? b.size.height : double(int(b.size.width * 0.5625));
    videoView_->setFrame({{0, 0}, {b.size.width, h}});
    player_->view()->setFrame(videoView_->bounds());
    grid_->setHidden(full_);
    grid_->setFrame({{0, h}, {b.size.width, std::max(0.0, b.size.height - h)}});
    if (hud_) hud_->setFrame(b);
}

void DeviceListViewController::viewWillAppear(bool) {
    observeRotation();
    refresh();
}

void DeviceListViewController::refresh() {
    // inited_ is set once a list load is answered. Before that each pull asks for the list again;
    // after it, a pull runs a non-forced sweep limited to one per kCheckInterval.
    if (inited_) {
        checkDevice(false);
        endRefreshing(0.2);
    } else {
        getDeviceList();
        endRefreshing(0);
    }
}

void DeviceListViewController::getDeviceList() {
    // Called so that the view, and with it hud_, is loaded before hud_ is used.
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
                               // Codes 200 and 10000 both mark the page inited, and 10000 also
                               // posts the logout notification and stops.
                               if (code == 200) me.inited_ = true;
                               if (code == 10000) {
                                   me.inited_ = true;
                                   platform::NotificationCenter::defaultCenter().post(
                                       "LoginViewControllerLogoutNotification", Value(1));
                                   return;
                               }
                               // Codes below 600 get the fixed message carrying the code, and
                               // higher codes get the reply's Message.
                               if (code != 200) {
                                   // A failed load is asked again on the next appearance or
                                   // pull, so the page does not stay empty.
                                   if (code < 600)
                                       me.hud_->showMsgThenHide2(
                                           "获取视频列表失败,请重试.错误码:" + std::to_string(code) + "(Core)");
                                   else
                                       me.hud_->showMsgThenHide2(app::stringForKey(reply, "Message"));
                                   return;
                               }
                               storeDeviceList(me.sm_, reply);
                               me.hud_->hideMsg(false);
                               // The forced sweep runs before the grid reloads, so every name
                               // shows grey until its channel's answer arrives.
                               me.checkDevice(true);
                               me.grid_->reloadData();
                               me.playWithDeiceIndexAndChannelIndex(0, 0);
                           }),
        platform::bindWeak(weak, [](DeviceListViewController& me, const app::RequestError& error) {
            me.hud_->hideMsg(false);
            // Error code -1001 gets the timeout message, and any other code is shown in the
            // failure message.
            if (error.code == -1001)
                me.hud_->showMsgThenHide2("获取视频列表超时.请再试.(Core)");
            else
                me.hud_->showMsgThenHide2("获取视频列表失败,请重试.错误码:" + std::to_string(error.code) + "(Core)");
        }));
}

Value DeviceListViewController::getChannelFromGlobalChannelIndex(std::int64_t index) const {
    return channelAt(list(), index);
}

void DeviceListViewController::actionPlayback() {
    auto nav = navigationController();
    // Does nothing without a navigation controller or with an empty device list. Otherwise it
    // stops the player before pushing the history page.
    if (!nav || list().count() == 0) return;
    player_->stop();
    pushHistoryPage(*nav);
}

// ---- Grid ---------------------------------------------------------------------------------

std::shared_ptr<platform::ui::CollectionViewCell> DeviceListViewController::cellForItemAtIndexPath(
    platform::ui::CollectionView& cv, platform::ui::IndexPath ip) {
    // Even items use the left cell and odd items the right, matching the two columns that
    // sizeForItemAtIndexPath makes.
    auto cell = std::static_pointer_cast<DeviceListCollectionViewCell>(
        cv.dequeueReusableCellWithReuseIdentifier(ip.item() % 2 == 0 ? "Cell" : "CellR", ip));
    const Value channel = getChannelFromGlobalChannelIndex(ip.item());
    // With no fallback given, a channel with no held picture and no thumbnail file gets an empty
    // image.
    cell->coverImageView()->setImage(channelImage(channel));
    cell->titleLabel()->setText(app::stringForKey(channel, "Name"));
    // Only a CheckStatus of 1 shows the name in black; any other value shows it grey.
    cell->titleLabel()->setTextColor(app::intForKey(channel, "CheckStatus") == 1 ? Color::black()
                                                                                 : Color::fromWhite(0.6));
    return cell;
}

std::optional<platform::Size> DeviceListViewController::sizeForItemAtIndexPath(platform::ui::CollectionView& cv,
                                                                               platform::ui::CollectionViewLayout&,
                                                                               platform::ui::IndexPath) {
    // Fits two items per row, each 16:9, so a 375-wide grid gives items of 187.5 by about 105.5.
    const double w = cv.bounds().size.width / 2;
    return platform::Size{w, w * 9 / 16};
}

}  // namespace devices
