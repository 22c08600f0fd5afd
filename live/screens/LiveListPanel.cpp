/*
 * Builds and runs the broadcast grid panel. create() makes the panel and then setUp() wires up a
 * LiveListClient, the collection view, the refresh header and footer, the live service and two
 * notification observers; each of them reaches the panel only through a weak pointer. The client
 * does the requests and calls back through the LiveListView methods to show progress, end
 * refreshing and reload, while the grid reads its counts and records from client_->lists(). An
 * owner's long press goes through the manage sheet, then a delayed confirm sheet, then the
 * client's delete or complete request. The live service's states drive the hud, and its finish
 * presents the camera screen that the cancel callback dismisses.
 */
#include "live/screens/LiveListPanel.h"

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "live/LiveRecord.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/NavigationController.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace live {

using platform::Value;
namespace pui = platform::ui;

namespace {

// Seconds from now to a "yyyy-MM-dd HH:mm:ss" text; an unreadable one is now.
double secondsTo(const Value& record, const char* key, platform::Date now) {
    // A date that fails to parse gives 0, so it counts as now. For example, a BeginTime one hour
    // ahead gives 3600, and an EndTime ten minutes past gives -600.
    auto date = app::CommonHelper::dateFromString(app::stringForKey(record, key));
    return date ? date->seconds - now.seconds : 0;
}

}  // namespace

std::vector<std::string> manageSheetButtons(const Value& record, platform::Date now) {
    const double b = secondsTo(record, "BeginTime", now), e = secondsTo(record, "EndTime", now);
    // Running means the start is not in the future and the end is not in the past. b = -60 with e
    // = 300 is running, so there is no "编辑"; b = 30 is not running, so "编辑" is offered. Two
    // unreadable times give 0 and 0, which counts as running.
    const bool running = !(b > 0 || e < 0);
    std::vector<std::string> buttons;
    if (!running) buttons.push_back("编辑");
    buttons.push_back("删除");
    // The comparison is strict. With e = 121 the button is offered, but with e = 120 it is not.
    // The order of the buttons does not matter to the handler, since manageChosen matches on
    // titles.
    if (e > LiveListPanel::kManageEndMargin) buttons.push_back("提前结束");
    return buttons;
}

platform::Size liveItemSize(double width) { return {width / 2, (width - 30) / 2 * 9 / 16 + 59}; }
// For a width of 320 this gives 160 by 96.
platform::Size liveTypeItemSize(double width) { return {width / 2, width / 2 * 0.6}; }

LiveListPanel::LiveListPanel(std::weak_ptr<pui::ViewController> host, std::shared_ptr<::ui::ProgressHud> hud,
                             Options options)
    : host_(std::move(host)), hud_(std::move(hud)), options_(std::move(options)) {}

LiveListPanel::~LiveListPanel() = default;

// The panel must be made here and not by the bare constructor. setUp needs weak_from_this, which
// is empty until a shared_ptr owns the object, so a panel built any other way has no client, grid
// or controls.
std::shared_ptr<LiveListPanel> LiveListPanel::create(std::weak_ptr<pui::ViewController> host,
                                                     std::shared_ptr<::ui::ProgressHud> hud, Options options) {
    auto panel = std::make_shared<LiveListPanel>(std::move(host), std::move(hud), std::move(options));
    panel->setUp();
    return panel;
}

void LiveListPanel::setUp() {
    std::weak_ptr<LiveListPanel> weak = weak_from_this();
    // The panel owns the client and the client only sees the panel weakly, so neither keeps the
    // other alive.
    client_ = LiveListClient::create(std::weak_ptr<LiveListView>(weak));
    client_->setLiveViewType(int(options_.liveViewType));
    client_->setShowsShared(options_.isShared);
    client_->setPullCount(options_.pullCount);
    // A type ID is set only in mode 2, and only when liveType is a dictionary. In every other case
    // the client gets none.
    if (options_.liveViewType == 2 && options_.liveType.isDictionary())
        client_->setLiveType(options_.liveType.get("LiveTypeID"));

    auto layout = std::make_shared<pui::CollectionViewFlowLayout>();
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    // This frame is only a starting size. The autoresizing mask makes the grid follow whatever
    // view the host puts it in.
    collectionView_ = pui::CollectionView::create({0, 0, 320, 568}, layout);
    collectionView_->setBackgroundColor(pui::Color::white());
    collectionView_->setAlwaysBounceVertical(true);
    collectionView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    // The factory is registered under kNibName, and cellForItemAtIndexPath dequeues with the same
    // identifier, so the two must stay equal.
    collectionView_->registerNib(
        [] {
            return LiveCollectionViewCell::create({0, 0, 160, 140});
        },
        LiveCollectionViewCell::kNibName);
    collectionView_->setDataSource(std::weak_ptr<pui::CollectionViewDataSource>(weak));
    collectionView_->setDelegate(std::weak_ptr<pui::CollectionViewDelegate>(weak));

    // The pull-down header asks for newer broadcasts, and the footer below asks for older ones.
    header_ = pui::RefreshHeader::create(
        [weak] {
            if (auto s = weak.lock()) s->getLiveList(true);
        },
        kHeaderKey);
    header_->attachTo(*collectionView_);
    footer_ = pui::RefreshFooter::create([weak] {
        if (auto s = weak.lock()) s->getLiveList(false);
    });
    footer_->attachTo(*collectionView_);

    liveService_ = LiveService::create();
    liveService_->setDelegate(std::weak_ptr<LiveServiceDelegate>(weak));

    // Coming back to the foreground asks for newer broadcasts.
    observers_.observe(pui::kApplicationDidBecomeActiveNotification, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->getLiveList(true);
    });
    observers_.observe(kRemoteNotification, [weak](const platform::Notification& n) {
        // Only a notification whose object has TypeID 2 triggers a reload; all others are ignored.
        if (app::unsignedIntegerForKey(n.object, "TypeID") != 2) return;
        if (auto s = weak.lock()) s->getLiveList(true);
    });
}

// ---- LiveListView -----------------------------------------------------------------

void LiveListPanel::showIndeterminate(bool animated) {
    // The hud may be null, so each hud call in this file checks it first.
    if (hud_) hud_->showIndeterminate(animated);
}
void LiveListPanel::hideProgress() {
    if (hud_) hud_->hideMsg(false);
}
void LiveListPanel::showMessage(const std::string& text, double seconds) {
    if (hud_) hud_->showMsgThenHide(text, seconds);
}
void LiveListPanel::endRefreshing() {
    // Both controls are stopped whichever one started the request, and then the host's hook runs.
    header_->endRefreshing();
    footer_->endRefreshing();
    if (onEndRefreshing) onEndRefreshing();
}
void LiveListPanel::reloadList() {
    collectionView_->reloadData();
    // The footer goes under the new content.
    collectionView_->layoutIfNeeded();
    // placeNow reads the layout computed just above, so it must come after layoutIfNeeded.
    footer_->placeNow();
}

void LiveListPanel::showLivePlay(const Value& record) {
    auto host = host_.lock();
    auto nav = host ? host->navigationController() : nullptr;
    // Without a live host inside a navigation controller, no page opens.
    if (!nav) return;
    auto page = LivePlayViewController::create();
    page->setItem(record);
    // The panel is the page's delegate, which is how a favourite removal or a list refresh made on
    // the page reaches the client and the grid.
    page->setDelegate(std::weak_ptr<LivePlayViewControllerDelegate>(weak_from_this()));
    page->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(page, true);
}

// ---- Collection view --------------------------------------------------------------

int LiveListPanel::numberOfItemsInSection(pui::CollectionView&, int) { return int(client_->lists().count()); }

std::shared_ptr<pui::CollectionViewCell> LiveListPanel::cellForItemAtIndexPath(pui::CollectionView& cv,
                                                                               pui::IndexPath ip) {
    // If the dequeued cell is not a LiveCollectionViewCell, an empty plain cell is returned.
    auto cell = std::dynamic_pointer_cast<LiveCollectionViewCell>(
        cv.dequeueReusableCellWithReuseIdentifier(LiveCollectionViewCell::kNibName, ip));
    if (!cell) return pui::CollectionViewCell::create();
    const auto n = std::size_t(ip.item());
    // An index past the list leaves the cell unfilled, though it still gets the delegate. The flag
    // is true for items 0, 2, 4 and so on, which are the first of each row of two.
    if (n < client_->lists().count()) cell->initCellForView1WithItem(client_->lists().itemAt(n), n % 2 == 0);
    cell->setDelegate(std::weak_ptr<LiveCollectionViewCellDelegate>(weak_from_this()));
    return cell;
}

std::optional<platform::Size> LiveListPanel::sizeForItemAtIndexPath(pui::CollectionView& cv, pui::CollectionViewLayout&,
                                                                    pui::IndexPath) {
    // The size is worked out from the grid's current width on every call, so it follows rotation
    // and resizing.
    return liveItemSize(cv.bounds().size.width);
}

void LiveListPanel::didSelectItemAtIndexPath(pui::CollectionView& cv, pui::IndexPath ip) {
    // The selection is cleared at once. The page opens only after the client's details request,
    // not straight from the tapped record.
    cv.deselectItemAtIndexPath(ip, false);
    const auto n = std::size_t(ip.item());
    if (n < client_->lists().count()) client_->getLiveDetails(client_->lists().itemAt(n));
}

// ---- Managing one's own broadcasts ---------------------------------------------------

void LiveListPanel::didLongPressGestureRecognizerCallback(const Value& record) { showSheetWithItem(record); }

void LiveListPanel::showSheetWithItem(const Value& record) {
    // The sheet is only for panels with manages set and in mode 0; a long press anywhere else does
    // nothing.
    if (!options_.manages || options_.liveViewType != 0) return;
    // Ownership is checked against the signed-in user's values in the shared manager.
    if (!isOwnBroadcast(record, app::SharedManager::manager().values())) return;
    auto host = host_.lock();
    if (!host) return;
    // The buttons are worked out from the wall clock at the moment of the press.
    auto sheet = pui::ActionSheet::create("直播管理", {}, "取消", std::nullopt,
                                          manageSheetButtons(record, platform::Clock::wallNow()));
    std::weak_ptr<LiveListPanel> weak = weak_from_this();
    // The handler goes by button title rather than index, because the set of buttons changes from
    // record to record. The record is captured by value.
    sheet->onClickedButton = [weak, record](pui::ActionSheet& s, long index) {
        if (auto self = weak.lock()) self->manageChosen(s.buttonTitleAtIndex(index), record);
    };
    // The panel holds the sheet for as long as it is shown.
    allSheet_ = sheet;
    sheet->showInView(host->view());
}

void LiveListPanel::manageChosen(const std::string& title, const Value& record) {
    // Editing pushes the form straight away, with no confirmation, and keeps the bottom bar.
    if (title == "编辑") {
        showForm(record, false);
        return;
    }
    std::shared_ptr<pui::ActionSheet> confirm;
    if (title == "删除")
        confirm = pui::ActionSheet::create("直播删除", {}, "取消", "确认删除");
    else if (title == "提前结束")
        confirm = pui::ActionSheet::create("直播提前结束", {}, "取消", "确认结束");
    else
        return;
    std::weak_ptr<LiveListPanel> weak = weak_from_this();
    confirm->onClickedButton = [weak, record](pui::ActionSheet& s, long index) {
        if (auto self = weak.lock()) self->confirmChosen(s.buttonTitleAtIndex(index), record);
    };
    // The confirm sheet is held in sheet_ and in the delayed block across the kConfirmDelay wait
    // of 0.4 s.
    sheet_ = confirm;
    // The manage sheet slides away first.
    platform::dispatch::after(kConfirmDelay, [weak, confirm] {
        // If the panel is gone by then, the confirm sheet never shows.
        if (auto self = weak.lock()) self->showConfirm(confirm);
    });
}

void LiveListPanel::showConfirm(const std::shared_ptr<pui::ActionSheet>& sheet) {
    auto host = host_.lock();
    // A missing host or a null sheet shows nothing.
    if (host && sheet) sheet->showInView(host->view());
}

void LiveListPanel::confirmChosen(const std::string& title, const Value& record) {
    // Any other title, the cancel button included, sends nothing.
    if (title == "确认删除")
        client_->deleteLive(record);
    else if (title == "确认结束")
        client_->completeLive(record);
}

void LiveListPanel::showForm(const Value& record, bool hidesBottomBar) {
    auto host = host_.lock();
    auto nav = host ? host->navigationController() : nullptr;
    if (!nav) return;
    auto form = LiveAddViewController::create();
    form->setDelegate(std::weak_ptr<LiveAddViewControllerDelegate>(weak_from_this()));
    // A record that is not a dictionary leaves the form empty, for a new broadcast.
    if (record.isDictionary()) form->setItem(record);
    form->setHidesBottomBarWhenPushed(hidesBottomBar);
    nav->pushViewController(form, true);
}

// ---- Device live service ---------------------------------------------------------------

void LiveListPanel::liveServiceGetSSStateDidChange(LiveService&, std::uint64_t state, std::uint64_t) {
    if (!hud_) return;
    // Requesting shows the spinner, and done or failed hides it. Any other state leaves the hud as
    // it is.
    if (state == LiveService::kRequesting)
        hud_->showIndeterminate(false);
    else if (state == LiveService::kDone || state == LiveService::kFailed)
        hud_->hideMsg(false);
}

void LiveListPanel::liveServiceErrorCode(LiveService&, std::uint64_t, const std::string& message) {
    // The error code is ignored; only the message is shown.
    if (hud_) hud_->showMsgThenHide2(message);
}

void LiveListPanel::liveServiceFinished(LiveService&, const engine::LiveParams& params) {
    auto host = host_.lock();
    if (!host) return;
    // Each finish makes a new camera screen, and pushScreen_ holds it until the cancel callback.
    pushScreen_ = engine::AVCameraViewController::create();
    pushScreen_->setDelegate(std::weak_ptr<engine::AVCameraViewControllerDelegate>(weak_from_this()));
    pushScreen_->setLiveParams(params);
    ::ui::showViewController(*host, pushScreen_);
}

void LiveListPanel::avCameraViewControllerCancelCallback(engine::AVCameraViewController&) {
    if (auto host = host_.lock()) host->dismissViewControllerAnimated(true);
    // The screen is released right after the dismissal is asked for.
    pushScreen_.reset();
}

}  // namespace live
