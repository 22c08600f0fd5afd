/*
 * A two-row table screen whose rows lead to the nickname and password screens. loadView makes the
 * table that is the whole view. viewDidLoad then makes this controller the table's data source and
 * delegate. Each tap pushes a new screen onto the enclosing navigation controller.
 */
#include "app/screens/UserSettingsTableViewController.h"

#include "app/screens/NicknameViewController.h"
#include "app/screens/PasswordViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/ViewCategories.h"

namespace app {

namespace pui = platform::ui;

UserSettingsTableViewController::UserSettingsTableViewController() { setTitle("我的账户"); }

void UserSettingsTableViewController::loadView() {
    // A fixed starting frame; the flexible width and height mask lets the table follow its
    // superview's size from there.
    tableView_ = pui::TableView::create({0, 0, 320, 568});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    setView(tableView_);
}

void UserSettingsTableViewController::viewDidLoad() {
    // The form starts below the navigation bar.
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    // tableView_ is only set by loadView, so this relies on loadView having run before
    // viewDidLoad.
    tableView_->setDataSource(weakSelf<UserSettingsTableViewController>());
    tableView_->setDelegate(weakSelf<UserSettingsTableViewController>());
    ::ui::setExtraCellLineHidden(*tableView_, true);
}

std::shared_ptr<pui::TableViewCell> UserSettingsTableViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                           pui::IndexPath ip) {
    // Cells are reused under the "Cell" identifier and only a new one gets its look, so the title
    // must be set on every call, reused or not.
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Default, "Cell");
        cell->setBackgroundColor(pui::Color::clear());
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::Default);
        cell->setAccessoryType(pui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    // Any row other than 0 gets the password title, which fits the fixed count of 2 rows.
    cell->textLabel()->setText(ip.row == 0 ? "改昵称" : "改密码");
    return cell;
}

void UserSettingsTableViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    // Deselected first so the highlight goes even when there is no navigation controller and
    // nothing is pushed.
    table.deselectRowAtIndexPath(ip, true);
    auto nav = navigationController();
    if (!nav) return;
    if (ip.row == 0)
        nav->pushViewController(std::make_shared<NicknameViewController>(), true);
    else
        nav->pushViewController(std::make_shared<PasswordViewController>(), true);
}

}  // namespace app
