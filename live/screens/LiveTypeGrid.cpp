/*
 * Shows server-supplied live types in a collection view with pull-to-refresh, and pushes a list
 * screen for the type tapped on the host's navigation controller. create() builds the grid and
 * then setUp(), which wires the collection view and refresh control to the grid through weak
 * pointers. A pull goes through refreshLiveTypeList, a delay, a throttle and then getLiveTypeList.
 * That request rebuilds liveTypeList_, which the data source methods read by index. Two free
 * helpers make a find-all button and switch between a list view and the grid.
 */
#include "live/screens/LiveTypeGrid.h"

#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "live/LiveRequests.h"
#include "live/screens/LiveCollectionViewCell.h"
#include "live/screens/LiveListPanel.h"
#include "live/screens/LiveViewControllerInternal.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/HeadImage.h"
#include "ui/ProgressHud.h"
#include "ui/PullRefreshControl.h"

namespace live {

using platform::Value;
namespace pui = platform::ui;

LiveTypeGrid::LiveTypeGrid(std::weak_ptr<pui::ViewController> host, std::shared_ptr<::ui::ProgressHud> hud, bool isMine,
                           bool opensShared)
    : host_(std::move(host)), hud_(std::move(hud)), isMine_(isMine), opensShared_(opensShared) {}

std::shared_ptr<LiveTypeGrid> LiveTypeGrid::create(std::weak_ptr<pui::ViewController> host,
                                                   std::shared_ptr<::ui::ProgressHud> hud, bool isMine,
                                                   bool opensShared) {
    // setUp runs only after make_shared because weak_from_this() is empty inside the constructor;
    // a grid built directly has no collection view.
    auto grid = std::make_shared<LiveTypeGrid>(std::move(host), std::move(hud), isMine, opensShared);
    grid->setUp();
    return grid;
}

void LiveTypeGrid::setUp() {
    // The data source, the delegate and the refresh action all hold the grid weakly, so its views
    // never keep it alive.
    std::weak_ptr<LiveTypeGrid> weak = weak_from_this();
    auto layout = std::make_shared<pui::CollectionViewFlowLayout>();
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    // This fixed starting frame is resized by the autoresizing mask once the host lays it out.
    collectionView_ = pui::CollectionView::create({0, 0, 320, 568}, layout);
    collectionView_->setBackgroundColor(pui::Color::white());
    collectionView_->setAlwaysBounceVertical(true);
    collectionView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    collectionView_->registerClass([] { return FindCollectionViewCell::create(false); },
                                   FindCollectionViewCell::kIdentifier);
    collectionView_->registerClass([] { return FindCollectionViewCell::create(true); },
                                   FindCollectionViewCell::kIdentifierR);
    collectionView_->setDataSource(std::weak_ptr<pui::CollectionViewDataSource>(weak));
    collectionView_->setDelegate(std::weak_ptr<pui::CollectionViewDelegate>(weak));

    refreshControl_ = ui::PullRefreshControl::create({0, 0, 320, 50});
    refreshControl_->setTintColor(pui::Color::rgb255(150, 150, 150));
    // A finished pull sends ValueChanged here, which starts the refresh path.
    refreshControl_->addTarget(this, pui::ControlEvent::ValueChanged, [weak](pui::Control&, pui::ControlEvent) {
        if (auto s = weak.lock()) s->refreshLiveTypeList();
    });
    collectionView_->addSubview(refreshControl_);
}

// The first call, and any call at least kThrottle seconds after the last accepted one, stores the
// current time and returns false. With a limit of 3 s, calls at 0, 2 and 3.5 s return false, true
// and false; the rejected call at 2 s does not move the stamp.
bool LiveTypeGrid::throttled() {
    const platform::Date now = platform::Clock::wallNow();
    if (lastRefeshTime_ && now.seconds - lastRefeshTime_->seconds < kThrottle) return true;
    lastRefeshTime_ = now;
    return false;
}

void LiveTypeGrid::endRefreshing() { refreshControl_->endRefreshing(); }

void LiveTypeGrid::refreshLiveTypeList() {
    // Until one load has succeeded, a pull only stops the spinner.
    if (!isInited_) {
        endRefreshing();
        return;
    }
    std::weak_ptr<LiveTypeGrid> weak = weak_from_this();
    // The request is sent kRefreshDelay after the pull, and only while the grid still exists.
    platform::dispatch::after(kRefreshDelay, [weak] {
        if (auto s = weak.lock()) s->refreshLiveTypeListToTable();
    });
}

void LiveTypeGrid::refreshLiveTypeListToTable() {
    if (throttled()) {
        endRefreshing();
        return;
    }
    getLiveTypeList();
}

void LiveTypeGrid::getLiveTypeList() {
    // One type request at a time: a second would only repeat the first.
    if (requesting_) return;
    requesting_ = true;
    // The blocking HUD appears only while the grid is empty, so a refresh keeps the existing cells
    // visible.
    if (liveTypeList_.count() == 0 && hud_) hud_->showIndeterminate();
    Value fields = credentialFields();
    fields.set("IsMine", Value(isMine_ ? "true" : "false"));
    std::weak_ptr<LiveTypeGrid> weak = weak_from_this();
    // Clearing requesting_ here lets a later refresh send again after a failure or a malformed
    // reply.
    auto failed = [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->requesting_ = false;
        s->endRefreshing();
        if (s->hud_) s->hud_->showMsgThenHide("获取列表失败.", 1);
    };
    liveGet(
        "LiveApi/Client/GetLiveTypeList", fields, kTimeout,
        [weak, failed](const Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            // A reply of another shape is no list: a failure of its request.
            if (!reply.isDictionary()) return failed();
            s->requesting_ = false;
            s->endRefreshing();
            auto outcome = app::ServerReply::handle(reply);
            // For a signed-out reply, ServerReply handles the case and the current list stays as
            // it was.
            if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
            if (outcome.kind == app::ServerReply::Kind::Failure) {
                if (s->hud_) s->hud_->showMsgThenHide(outcome.message, 1);
                return;
            }
            if (s->hud_) s->hud_->hideMsg();
            // Only a successful reply sets isInited_, which turns pull-to-refresh on.
            s->isInited_ = true;
            const Value types = reply.get("LiveTypes");
            // The list is rebuilt from scratch and non-dictionary entries are dropped. A missing
            // or non-array LiveTypes yields an empty grid.
            s->liveTypeList_ = Value::array();
            for (std::size_t i = 0; types.isArray() && i < types.count(); ++i)
                if (types.at(i).isDictionary()) s->liveTypeList_.append(types.at(i));
            s->collectionView_->reloadData();
        },
        [failed](const app::RequestError&) { failed(); });
}

// Does nothing when the host is gone or has no navigation controller. A plain create() stands in
// when the storyboard does not yield the expected screen type.
void LiveTypeGrid::openType(const Value& type) {
    auto host = host_.lock();
    auto nav = host ? host->navigationController() : nullptr;
    if (!nav) return;
    auto list = std::dynamic_pointer_cast<LiveViewControllerInternal>(
        pui::Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
            LiveViewControllerInternal::kIdentifier));
    if (!list) list = LiveViewControllerInternal::create();
    list->setIsShared(opensShared_);
    list->setLiveViewType(2);
    list->setLiveType(type);
    list->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(list, true);
}

int LiveTypeGrid::numberOfItemsInSection(pui::CollectionView&, int) { return int(liveTypeList_.count()); }

std::shared_ptr<pui::CollectionViewCell> LiveTypeGrid::cellForItemAtIndexPath(pui::CollectionView& cv,
                                                                              pui::IndexPath ip) {
    // Cell kinds alternate by index: items 0 and 2 use kIdentifier, item 1 uses kIdentifierR.
    const bool odd = ip.item() % 2 == 1;
    auto cell = std::dynamic_pointer_cast<FindCollectionViewCell>(cv.dequeueReusableCellWithReuseIdentifier(
        odd ? FindCollectionViewCell::kIdentifierR : FindCollectionViewCell::kIdentifier, ip));
    // A cell of the wrong type, or an index past the current list, gets a blank cell.
    if (!cell || std::size_t(ip.item()) >= liveTypeList_.count()) return pui::CollectionViewCell::create();
    const Value type = liveTypeList_.at(std::size_t(ip.item()));
    const std::string image = app::stringForKey(type, "ImageURL");
    // A reused cell may still be loading an earlier image. Cancelling that load stops it from
    // landing over the placeholder.
    if (image.empty()) {
        ::ui::cancelImageLoad(*cell->coverImageView());
        cell->coverImageView()->setImage(platform::media::Image::named(kPlaceholder));
    } else {
        ::ui::getImageWithURL(*cell->coverImageView(), Value(app::AppServerBase() + image), kPlaceholder);
    }
    cell->liveCountLabel()->setText(app::stringForKey(type, "LiveCount"));
    cell->liveTypeNameLabel()->setText(app::stringForKey(type, "Name"));
    return cell;
}

std::optional<platform::Size> LiveTypeGrid::sizeForItemAtIndexPath(pui::CollectionView& cv, pui::CollectionViewLayout&,
                                                                   pui::IndexPath) {
    // Item size depends only on the collection view's width.
    return liveTypeItemSize(cv.bounds().size.width);
}

void LiveTypeGrid::didSelectItemAtIndexPath(pui::CollectionView& cv, pui::IndexPath ip) {
    cv.deselectItemAtIndexPath(ip, false);
    // This bounds check skips a tap on an index the list no longer has.
    if (std::size_t(ip.item()) < liveTypeList_.count()) openType(liveTypeList_.at(std::size_t(ip.item())));
}

// Scroll offsets are forwarded so the refresh control can follow the pull.
void LiveTypeGrid::scrollViewDidScroll(pui::ScrollView& sv) { refreshControl_->scrollViewDidScroll(sv); }

}  // namespace live

namespace live {

// The button starts selected. The action receives the tapped button and is called only if the
// control really is a Button.
std::shared_ptr<platform::ui::Button> makeFindAllButton(std::function<void(platform::ui::Button&)> action) {
    auto button = pui::Button::create({0, 0, 28, 28});
    button->setImage(platform::media::Image::named("FindAll.png"), pui::ControlState::Normal);
    button->setImage(platform::media::Image::named("FindAllSelected.png"), pui::ControlState::Selected);
    button->setSelected(true);
    button->setAccessibilityLabel("FindAll");
    button->addTarget(button.get(), pui::ControlEvent::TouchUpInside,
                      [action = std::move(action)](pui::Control& c, pui::ControlEvent) {
                          if (auto* b = dynamic_cast<pui::Button*>(&c)) action(*b);
                      });
    return button;
}

// Selected shows the list and hides the grid; unselected does the reverse. Because the button
// starts selected, the first tap shows the grid.
void toggleFindAll(pui::Button& button, pui::View& list, pui::View& grid) {
    button.setSelected(!button.isSelected());
    grid.setHidden(button.isSelected());
    list.setHidden(!button.isSelected());
}

}  // namespace live
