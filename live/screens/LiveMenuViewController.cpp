#include "live/screens/LiveMenuViewController.h"

#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/MenuTableViewCell.h"
#include "ui/ViewCategories.h"

namespace live {

namespace pui = platform::ui;

std::shared_ptr<LiveMenuViewController> LiveMenuViewController::initWithOptions(std::uint64_t options) {
    auto menu = std::make_shared<LiveMenuViewController>();
    menu->setOptions(options);
    return menu;
}

void LiveMenuViewController::loadView() {
    tableView_ = pui::TableView::create({0, 0, 130, 233}, pui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    auto root = pui::View::create({0, 0, 130, 233});
    tableView_->setFrame({0, 13, 130, 220});
    root->addSubview(tableView_);
    setView(root);
}

void LiveMenuViewController::viewDidLoad() {
    view()->setBackgroundColor(pui::Color::clear());
    // The dark panel under the rows, with room for the pointer at its top.
    tableView_->setBackgroundColor(pui::Color::rgb255(40, 40, 40, 0.92));
    tableView_->setCornerRadius(4);
    tableView_->setScrollEnabled(false);
    ::ui::MenuTableViewCell::registerInterfaceFile();
    tableView_->setDataSource(weakSelf<LiveMenuViewController>());
    tableView_->setDelegate(weakSelf<LiveMenuViewController>());
    setIsFavorited(false);
}

void LiveMenuViewController::setIsFavorited(bool favorited) {
    if (favorited == isFavorited_) return;
    isFavorited_ = favorited;
    ++reloads_;
    if (tableView_) tableView_->reloadData();
}

std::shared_ptr<pui::TableViewCell> LiveMenuViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                  pui::IndexPath ip) {
    auto cell = ::ui::getCellWithNibName(table, ::ui::MenuTableViewCell::kNibName);
    cell->setBackgroundColor(pui::Color::clear());
    cell->setSelectionStyle(pui::TableViewCellSelectionStyle::Default);
    const auto& row = menus_[std::size_t(ip.row)];
    const std::string title = row.options == kMenuFavorite ? favoriteRowTitle(isFavorited_) : row.title;
    if (auto menuCell = std::dynamic_pointer_cast<::ui::MenuTableViewCell>(cell)) {
        if (auto icon = menuCell->icon()) icon->setImage(platform::media::Image::named(title + ".png"));
        if (auto label = menuCell->title()) {
            label->setText(title);
            label->setTextColor(pui::Color::white());
        }
    }
    auto selected = pui::View::create(cell->frame());
    selected->setBackgroundColor(pui::Color::rgb(80 / 255.0, 80 / 255.0, 80 / 255.0, 1));
    cell->setSelectedBackgroundView(selected);
    return cell;
}

void LiveMenuViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    table.deselectRowAtIndexPath(ip, false);
    if (auto d = delegate()) d->menuViewControllerSelectedCallback(menus_[std::size_t(ip.row)].options);
}

}  // namespace live
