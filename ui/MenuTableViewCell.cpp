/*
 * Builds the menu row in code. The constructor adds an aspect-fit icon and a 15-point title to the
 * content view and keeps weak references to both. layoutSubviews places them from the content
 * view's size, and registerInterfaceFile makes the nib name produce a fresh cell.
 */
#include "ui/MenuTableViewCell.h"

#include <algorithm>

#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"

namespace ui {

using namespace platform::ui;

MenuTableViewCell::MenuTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setFrame({0, 0, 140, 44});
    auto icon = ImageView::create();
    icon->setContentMode(ContentMode::ScaleAspectFit);
    auto title = Label::create();
    title->setFont(Font::systemFont(15));
    contentView()->addSubview(icon);
    contentView()->addSubview(title);
    // The content view owns both subviews, so icon() and title() return null once those subviews
    // are gone.
    icon_ = icon;
    title_ = title;
}

void MenuTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Size size = contentView()->bounds().size;
    // Centred vertically: in a 44-point row the icon's top is (44 - 24) / 2 = 10.
    if (auto i = icon()) i->setFrame({12, (size.height - 24) / 2, 24, 24});
    // std::max keeps the width at 0 when the content is narrower than 52 points (44 for the left
    // inset plus 8 at the right).
    if (auto t = title()) t->setFrame({44, 0, std::max(0.0, size.width - 52), size.height});
}

void MenuTableViewCell::registerInterfaceFile() {
    if (InterfaceFiles::hasNib(kNibName)) return;
    InterfaceFiles::registerNib(kNibName,
                                [](Responder*) { return std::vector<ViewRef>{std::make_shared<MenuTableViewCell>()}; });
}

}  // namespace ui
