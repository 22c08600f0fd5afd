#include "messages/screens/MainMenuViewController.h"

#include <algorithm>

#include "platform/media/Image.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Path.h"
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

namespace {

// The menu's background: an opaque dark panel with rounded corners under a
// pointer towards the menu button at its top right. Stretched by its caps, so
// the pointer keeps its place and size at any menu size.
platform::media::Image menuBackground() {
    static const platform::media::Image picture = [] {
        const double w = 32, h = 26, pointer = 7, tip = w - 13;
        pui::Canvas canvas({w, h}, 2);
        pui::Path shape = pui::Path::roundedRect({0, pointer, w, h - pointer}, 4);
        pui::Path arrow;
        arrow.moveTo({tip - 7, pointer + 0.5});
        arrow.lineTo({tip, 0});
        arrow.lineTo({tip + 7, pointer + 0.5});
        arrow.close();
        shape.append(arrow);
        canvas.fillPath(shape, MainMenuViewController::kPanelColor);
        return canvas.makeImage().resizable(MainMenuViewController::kBackgroundCaps,
                                            platform::media::ImageResizingMode::Stretch);
    }();
    return picture;
}

}  // namespace

void MainMenuViewController::loadView() {
    auto root = pui::View::create({0, 0, kWidth, 189});
    // Rows the menu has no room for stay inside it.
    root->setClipsToBounds(true);
    backgroundImageView_ = pui::ImageView::create(root->bounds());
    backgroundImageView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    root->addSubview(backgroundImageView_);
    tableView_ = pui::TableView::create({0, kTopInset, kWidth, 189 - kTopInset}, pui::TableViewStyle::Plain);
    // The menu is placed by its opener, not laid out as a child screen.
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    root->addSubview(tableView_);
    setView(root);
}

void MainMenuViewController::viewDidLoad() {
    view()->setBackgroundColor(pui::Color::clear());
    tableView_->setBackgroundColor(pui::Color::clear());
    backgroundImageView_->setImage(menuBackground());
    prepareTable();
    // No lines under the last row; the lines between rows just show on the panel.
    ::ui::setExtraCellLineHidden(*tableView_, false);
    tableView_->setSeparatorColor(kSeparatorColor);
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
