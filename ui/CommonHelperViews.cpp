/*
 * Thin static wrappers that forward to the platform's image, colour, text-measuring, image-view
 * and separator calls, so callers keep one entry point.
 */
#include "ui/CommonHelperViews.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"
#include "ui/UIImageHelper.h"

namespace ui {

using namespace platform::ui;

platform::media::Image CommonHelperViews::imageWithColor(Color color, Size size) {
    return ui::imageWithColor(color, size);
}

Color CommonHelperViews::colorWithRGB(std::uint32_t rgb, double alpha) { return Color::fromRGB(rgb, alpha); }

Size CommonHelperViews::getFontSize(const Font& font, std::string_view text, double width, double height) {
    // Measures with word wrap inside width by height; the result is exactly what measureText
    // reports.
    return measureText(text, font, {width, height}, 0, LineBreakMode::WordWrap);
}

std::shared_ptr<ImageView> CommonHelperViews::addNewImageView(View& view, Point pos) {
    // The badge's top-left corner is pos, and its size is fixed at 8 by 8 whatever the view's
    // size.
    auto badge = ImageView::create(Rect{pos, {8, 8}});
    badge->setImage(platform::media::Image::named("new.png"));
    view.addSubview(badge);
    return badge;
}

void CommonHelperViews::setSeparatorInset(TableView& table, EdgeInsets insets) {
    // Layout margins are set to the same insets as the separator so the two agree; the cell
    // overload below does the same.
    table.setSeparatorInset(insets);
    table.setLayoutMargins(insets);
}

void CommonHelperViews::setSeparatorInset(TableViewCell& cell, EdgeInsets insets) {
    cell.setSeparatorInset(insets);
    cell.setLayoutMargins(insets);
}

}  // namespace ui
