/*
 * Shows a list of room dictionaries in a plain table. The constructor keeps the items and the key
 * whose value each row shows. viewDidLoad builds the table and makes the controller its data
 * source and delegate through weak references. Rows are read from items_ by index, and a tap
 * passes that row's dictionary to the delegate before the list pops itself. refreshList does
 * nothing until viewDidLoad has made the table.
 */
#include "chat/screens/ChatRoomListViewController.h"

#include "core/NSDictionaryHelper.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace chat {

namespace pui = platform::ui;

ChatRoomListViewController::ChatRoomListViewController(std::string nibName, platform::Value items, std::string nameKey)
    : ViewController(std::move(nibName)), items_(std::move(items)), nameKey_(std::move(nameKey)) {
    setTitle(kTitle);
}

ChatRoomListViewController::~ChatRoomListViewController() = default;

void ChatRoomListViewController::viewDidLoad() {
    const auto screen = pui::Screen::main().bounds().size;
    view()->setFrame({0, 0, screen.width, screen.height});
    // Below the navigation bar; the table reaches 20 points above the view and
    // its content starts below them, so no row hides under the bar.
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    tableView_ = pui::TableView::create({0, -20, screen.width, screen.height + 20});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setContentInset({20, 0, 0, 0});
    view()->addSubview(tableView_);
    tableView_->setDataSource(weakSelf<ChatRoomListViewController>());
    tableView_->setDelegate(weakSelf<ChatRoomListViewController>());
}

void ChatRoomListViewController::refreshList() {
    if (tableView_) tableView_->reloadData();
}

int ChatRoomListViewController::numberOfRowsInSection(pui::TableView&, int) {
    // Items that are not an array give an empty list rather than an error.
    return items_.isArray() ? int(items_.count()) : 0;
}

std::shared_ptr<pui::TableViewCell> ChatRoomListViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                      pui::IndexPath ip) {
    // Cells are reused under one identifier; font, accessory and selection style are set only when
    // a cell is first made, so reused cells keep them.
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Subtitle, "Cell");
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
        cell->setAccessoryType(pui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setFont(pui::Font::systemFont(14));
    }
    cell->textLabel()->setText(app::stringForKey(items_.at(std::size_t(ip.row)), nameKey_));
    return cell;
}

void ChatRoomListViewController::didSelectRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    // A row past the end of items_ is ignored, so a stale index never reaches at(). The delegate
    // is told before the list leaves its navigation controller.
    if (!items_.isArray() || std::size_t(ip.row) >= items_.count()) return;
    if (auto d = delegate_.lock()) d->chatRoomSelectedCallback(items_.at(std::size_t(ip.row)));
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace chat
