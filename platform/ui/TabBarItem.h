#pragma once
// One tab's button on a tab bar: title, image and selected image, enabled, and
// title text attributes per state (normal, selected). Unset attributes fall back to
// the shared appearance, then to grey (normal) and the bar's tint (selected).
// Template images are drawn in those colours, original ones as they are.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BarItem.h"

namespace platform::ui {

struct TabBarItemAppearance {
    std::optional<TextAttributes> normalTitleTextAttributes;
    std::optional<TextAttributes> selectedTitleTextAttributes;
};

class TabBarItem : public BarItem {
public:
    TabBarItem() = default;
    TabBarItem(std::string title, media::Image image, media::Image selectedImage = {});
    static std::shared_ptr<TabBarItem> create(std::string title = {}, media::Image image = {},
                                              media::Image selectedImage = {}) {
        return std::make_shared<TabBarItem>(std::move(title), std::move(image), std::move(selectedImage));
    }
    static TabBarItemAppearance& appearance();

    const media::Image& selectedImage() const { return selectedImage_; }
    void setSelectedImage(media::Image i);
    // How far the title moves from its place.
    Point titlePositionAdjustment() const { return titleAdjustment_; }
    void setTitlePositionAdjustment(Point p);

    // The attributes in force for the state, after the fallbacks (font and colour
    // always present): normal grey 0.57, selected the tint; system font 10.
    TextAttributes effectiveTitleAttributes(bool selected, const Color& tint) const;

private:
    media::Image selectedImage_;
    Point titleAdjustment_;
};

using TabBarItemRef = std::shared_ptr<TabBarItem>;

}  // namespace platform::ui
