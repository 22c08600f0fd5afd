#include "messages/screens/MainMenuViewController.h"

#include <algorithm>

#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/MenuTableViewCell.h"
#include "ui/ViewCategories.h"

namespace messages {

namespace pui = platform::ui;

std::shared_ptr<MainMenuViewController> MainMenuViewController::initWithOptions(std::uint64_t options) {
    auto menu = std::make_shared<MainMenuViewController>();
    menu->setOptions(options);
    return menu;
}

void MainMenuViewController::setOptions(std::uint64_t options) {
    static const Row kRows[] = {{"发帖", 1}, {"联系人", 2}, {"学生考勤", 4}, {"监控视频", 8}};
    menus_.clear();
    for (const auto& row : kRows)
        if (options & row.options) menus_.push_back(row);
    if (tableView_) tableView_->reloadData();
}

void MainMenuViewController::loadView() {
    auto root = pui::View::create({0, 0, kWidth, 189});
    backgroundImageView_ = pui::ImageView::create(root->bounds());
    backgroundImageView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    root->addSubview(backgroundImageView_);
    tableView_ = pui::TableView::create({0, kTopInset, kWidth, 189 - kTopInset}, pui::TableViewStyle::Plain);
    root->addSubview(tableView_);
    setView(root);
}

void MainMenuViewController::viewDidLoad() {
    view()->setBackgroundColor(pui::Color::clear());
    tableView_->setBackgroundColor(pui::Color::clear());
    // The dark panel under the rows; the top inset leaves room above them.
    backgroundImageView_->setBackgroundColor(pui::Color::rgb255(40, 40, 40, 0.92));
    backgroundImageView_->setCornerRadius(4);
    tableView_->setScrollEnabled(false);
    ::ui::MenuTableViewCell::registerInterfaceFile();
    tableView_->setDataSource(weakSelf<MainMenuViewController>());
    tableView_->setDelegate(weakSelf<MainMenuViewController>());
}

void MainMenuViewController::viewDidLayoutSubviews() {
    const auto b = view()->bounds();
    backgroundImageView_->setFrame(b);
    tableView_->setFrame({0, kTopInset, b.size.width, std::max(0.0, b.size.height - kTopInset)});
}

std::shared_ptr<pui::TableViewCell> MainMenuViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                  pui::IndexPath ip) {
    auto cell = ::ui::getCellWithNibName(table, ::ui::MenuTableViewCell::kNibName);
    cell->setBackgroundColor(pui::Color::clear());
    cell->setSelectionStyle(pui::TableViewCellSelectionStyle::Default);
    const auto& row = menus_[std::size_t(ip.row)];
    if (auto menuCell = std::dynamic_pointer_cast<::ui::MenuTableViewCell>(cell)) {
        if (auto icon = menuCell->icon()) icon->setImage(platform::media::Image::named(row.title + ".png"));
        if (auto label = menuCell->title()) {
            label->setText(row.title);
            label->setTextColor(pui::Color::white());
        }
    }
    auto selected = pui::View::create(cell->frame());
    selected->setBackgroundColor(pui::Color::rgb(80 / 255.0, 80 / 255.0, 80 / 255.0, 1));
    cell->setSelectedBackgroundView(selected);
    return cell;
}

void MainMenuViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    table.deselectRowAtIndexPath(ip, false);
    if (ip.row < 0 || std::size_t(ip.row) >= menus_.size()) return;
    if (auto d = delegate()) d->mainMenuViewController(*this, menus_[std::size_t(ip.row)].options);
}

}  // namespace messages
