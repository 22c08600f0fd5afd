#include "app/screens/LiveViewController.h"

#include "app/core/Helper.h"
#include "app/core/NSDictionaryHelper.h"
#include "live/LiveRecord.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {
constexpr const char* kCellIdentifier = "LiveStandInCell";
constexpr pui::Color kLiveRed = pui::Color::rgb255(208, 7, 17);
}  // namespace

void LiveViewController::loadView() {
    tableView_ = pui::TableView::create({0, 0, 320, 568}, pui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    setView(tableView_);
}

void LiveViewController::viewDidLoad() {
    RootTabBarViewController::viewDidLoad();
    setTitle("直播");
    ::ui::setExtraCellLineHidden(*tableView_, true);
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, true);
    client_ = live::LiveListClient::create(std::weak_ptr<live::LiveListView>(weakSelf<LiveViewController>()));
    tableView_->setDataSource(weakSelf<LiveViewController>());
    tableView_->setDelegate(weakSelf<LiveViewController>());
}

void LiveViewController::viewWillAppear(bool animated) {
    RootTabBarViewController::viewWillAppear(animated);
    client_->getLiveList(true);
}

void LiveViewController::showIndeterminate(bool animated) { hud_->showIndeterminate(animated); }
void LiveViewController::hideProgress() { hud_->hideMsg(false); }
void LiveViewController::showMessage(const std::string& text, double seconds) { hud_->showMsgThenHide(text, seconds); }
void LiveViewController::reloadList() { tableView_->reloadData(); }

void LiveViewController::showLivePlay(const Value& record) {
    auto page = live::LivePlayViewController::create();
    page->setItem(record);
    page->setDelegate(std::weak_ptr<live::LivePlayViewControllerDelegate>(weakSelf<LiveViewController>()));
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

std::shared_ptr<pui::TableViewCell> LiveViewController::cellForRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Subtitle, kCellIdentifier);
        cell->setAccessoryType(pui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    const Value record = client_->lists().itemAt(std::size_t(ip.row));
    cell->textLabel()->setText(app::stringForKey(record, "Title", "历史标题为空"));
    cell->textLabel()->setFont(pui::Font::systemFont(16));
    const std::string state =
        Helper::fromTheRemainingTimeNow(app::stringForKey(record, "BeginTime"), app::stringForKey(record, "EndTime"));
    const std::string owner = app::stringForKey(app::dictionaryForKey(record, "User"), "DisplayName");
    cell->detailTextLabel()->setText(state + "  " + owner);
    cell->detailTextLabel()->setTextColor(live::isLive(record) && app::boolForKey(record, "bStart") ? kLiveRed
                                                                                                   : pui::Color::gray());
    return cell;
}

void LiveViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    table.deselectRowAtIndexPath(ip, true);
    client_->getLiveDetails(client_->lists().itemAt(std::size_t(ip.row)));
}

}  // namespace app
