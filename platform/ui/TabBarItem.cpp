/*
 * Stores a tab item's selected image and title offset, with each setter reporting the change, and
 * works out its title attributes from per-state values, a shared appearance and fixed defaults.
 */
#include "platform/ui/TabBarItem.h"

namespace platform::ui {

TabBarItem::TabBarItem(std::string title, media::Image image, media::Image selectedImage)
    : selectedImage_(std::move(selectedImage)) {
    setTitle(std::move(title));
    setImage(std::move(image));
}

TabBarItemAppearance& TabBarItem::appearance() {
    // One appearance object is shared by every item and made on first use.
    static TabBarItemAppearance a;
    return a;
}

void TabBarItem::setSelectedImage(media::Image i) {
    selectedImage_ = std::move(i);
    changed();
}

void TabBarItem::setTitlePositionAdjustment(Point p) {
    titleAdjustment_ = p;
    changed();
}

TextAttributes TabBarItem::effectiveTitleAttributes(bool selected, const Color& tint) const {
    std::optional<TextAttributes> normal = titleTextAttributesForState(ControlState::Normal);
    if (!normal) normal = appearance().normalTitleTextAttributes;
    std::optional<TextAttributes> sel = titleTextAttributesForState(ControlState::Selected);
    if (!sel) sel = appearance().selectedTitleTextAttributes;

    const std::optional<TextAttributes>& state = selected ? sel : normal;
    TextAttributes out = state.value_or(TextAttributes{});
    // A missing font falls back to the normal state's font before system 10, so a selected style
    // that sets only a colour keeps the normal font.
    if (!out.font) out.font = normal && normal->font ? *normal->font : Font::systemFont(10);
    // Example: with no attributes set anywhere, a selected item with a blue tint gets system 10 in
    // blue, and an unselected one gets grey 0.57.
    if (!out.foregroundColor) out.foregroundColor = selected ? tint : Color::fromWhite(0.57);
    return out;
}

}  // namespace platform::ui
