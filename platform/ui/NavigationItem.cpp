/*
 * Holds what the bar shows for one screen, and every setter stores its value and then calls
 * changed(). Only setTitle skips an unchanged value, so an equal title sends no notice; the
 * animated flags are ignored.
 */
#include "platform/ui/NavigationItem.h"

namespace platform::ui {

void NavigationItem::setTitle(std::string t) {
    if (t == title_) return;
    title_ = std::move(t);
    changed();
}

void NavigationItem::setTitleView(ViewRef v) {
    titleView_ = std::move(v);
    changed();
}

void NavigationItem::setBackBarButtonItem(BarButtonItemRef item) {
    backBarButtonItem_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool h, bool) {
    hidesBackButton_ = h;
    changed();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool s) {
    leftItemsSupplementBackButton_ = s;
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool) {
    leftItems_ = std::move(items);
    changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItemRef item, bool animated) {
    std::vector<BarButtonItemRef> items;
    // A null item gives an empty list, which clears the left items.
    if (item) items.push_back(std::move(item));
    setLeftBarButtonItems(std::move(items), animated);
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool) {
    rightItems_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItemRef item, bool animated) {
    std::vector<BarButtonItemRef> items;
    if (item) items.push_back(std::move(item));
    setRightBarButtonItems(std::move(items), animated);
}

}  // namespace platform::ui
