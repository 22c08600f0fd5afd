/*
 * Serves a subclass's rows to its table. prepareTable must run before the table loads, because it
 * registers the menu cell's interface file and makes this controller the data source and delegate.
 * Each cell then gets its title, white text and the icon named after the title. A tap is
 * deselected, bounds-checked and passed to rowSelected.
 */
#include "ui/MenuViewController.h"

#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/MenuTableViewCell.h"
#include "ui/ViewCategories.h"

namespace ui {

namespace pui = platform::ui;

void MenuViewController::prepareTable() {
    tableView_->setScrollEnabled(false);
    MenuTableViewCell::registerInterfaceFile();
    // Weak references keep the table, which this controller holds, from keeping the controller
    // alive.
    tableView_->setDataSource(weakSelf<MenuViewController>());
    tableView_->setDelegate(weakSelf<MenuViewController>());
}

std::shared_ptr<pui::TableViewCell> MenuViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                              pui::IndexPath ip) {
    auto cell = getCellWithNibName(table, MenuTableViewCell::kNibName);
    cell->setBackgroundColor(pui::Color::clear());
    cell->setSelectionStyle(pui::TableViewCellSelectionStyle::Default);
    const std::string title = rowTitle(std::size_t(ip.row));
    if (auto menuCell = std::dynamic_pointer_cast<MenuTableViewCell>(cell)) {
        // A row titled "Send" asks for the image named "Send.png".
        if (auto icon = menuCell->icon()) icon->setImage(platform::media::Image::named(title + ".png"));
        if (auto label = menuCell->title()) {
            label->setText(title);
            label->setTextColor(pui::Color::white());
        }
    }
    // The highlight view takes the cell's current frame and a dark grey of 80/255 in each channel.
    auto selected = pui::View::create(cell->frame());
    selected->setBackgroundColor(pui::Color::rgb(80 / 255.0, 80 / 255.0, 80 / 255.0, 1));
    cell->setSelectedBackgroundView(selected);
    return cell;
}

void MenuViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    table.deselectRowAtIndexPath(ip, false);
    // Deselection comes before the range check, so the row never stays highlighted, even for an
    // index outside the rows.
    if (ip.row < 0 || std::size_t(ip.row) >= rowCount()) return;
    rowSelected(std::size_t(ip.row));
}

}  // namespace ui
