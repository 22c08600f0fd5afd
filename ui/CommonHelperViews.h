#pragma once
// The shared helpers' view side: solid images, colours from 0xRRGGBB, text
// measuring, the "new" badge and separator insets. Class operations, as the app
// calls them.

#include <memory>
#include <string_view>

#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {
class ImageView;
class TableView;
class TableViewCell;
class View;
}  // namespace platform::ui

namespace ui {

struct CommonHelperViews {
    static platform::media::Image imageWithColor(platform::ui::Color color, platform::Size size);
    static platform::ui::Color colorWithRGB(std::uint32_t rgb, double alpha);
    // The size the text needs in the font within width x height: wrapped lines, the
    // font's leading, lines past the height dropped.
    static platform::Size getFontSize(const platform::ui::Font& font, std::string_view text, double width,
                                      double height);
    // An 8 x 8 "new.png" badge at the point, added to the view.
    static std::shared_ptr<platform::ui::ImageView> addNewImageView(platform::ui::View& view, platform::Point pos);
    static void setSeparatorInset(platform::ui::TableView& table, platform::EdgeInsets insets);
    static void setSeparatorInset(platform::ui::TableViewCell& cell, platform::EdgeInsets insets);
};

}  // namespace ui
