#include "messages/screens/MainMenuViewController.h"

#include <algorithm>

#include "platform/ui/ImageView.h"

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
    prepareTable();
}

void MainMenuViewController::viewDidLayoutSubviews() {
    const auto b = view()->bounds();
    backgroundImageView_->setFrame(b);
    tableView_->setFrame({0, kTopInset, b.size.width, std::max(0.0, b.size.height - kTopInset)});
}

void MainMenuViewController::rowSelected(std::size_t row) {
    if (auto d = delegate()) d->mainMenuViewController(*this, menus_[row].options);
}

}  // namespace messages
