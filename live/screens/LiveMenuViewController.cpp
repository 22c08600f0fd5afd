/*
 * Builds the menu's views in code and answers the base MenuViewController's row questions. The
 * rows come from the option bits passed to initWithOptions, and the favourite row's title follows
 * isFavorited_. A tapped row passes that row's option to the delegate.
 */
#include "live/screens/LiveMenuViewController.h"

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
    // The root is 233 high and the table starts 13 down, so the table fills the remaining 220.
    tableView_->setFrame({0, 13, 130, 220});
    root->addSubview(tableView_);
    setView(root);
}

void LiveMenuViewController::viewDidLoad() {
    view()->setBackgroundColor(pui::Color::clear());
    // The dark panel under the rows, with room for the pointer at its top.
    tableView_->setBackgroundColor(pui::Color::rgb255(40, 40, 40, 0.92));
    tableView_->setCornerRadius(4);
    prepareTable();
    setIsFavorited(false);
}

void LiveMenuViewController::setIsFavorited(bool favorited) {
    // Setting the same value reloads nothing. reloads_ counts each change, even one made before
    // the table exists.
    if (favorited == isFavorited_) return;
    isFavorited_ = favorited;
    ++reloads_;
    if (tableView_) tableView_->reloadData();
}

std::string LiveMenuViewController::rowTitle(std::size_t row) const {
    const auto& menu = menus_[row];
    // Every row except the favourite one keeps the title it was given by liveMenuRows.
    return menu.options == kMenuFavorite ? favoriteRowTitle(isFavorited_) : menu.title;
}

void LiveMenuViewController::rowSelected(std::size_t row) {
    if (auto d = delegate()) d->menuViewControllerSelectedCallback(menus_[row].options);
}

}  // namespace live
