#pragma once
// What a navigation bar shows for one screen: the title or a title view, the bar
// buttons on either side, the back item the next screen shows, and whether the
// back button is hidden. Each controller has one (ViewController::navigationItem).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationItem {
public:
    explicit NavigationItem(std::string title = {}) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const ViewRef& titleView() const { return titleView_; }
    void setTitleView(ViewRef v);

    // The item the bar shows as back button when this item is below the top; its
    // title replaces this item's title there.
    const BarButtonItemRef& backBarButtonItem() const { return backBarButtonItem_; }
    void setBackBarButtonItem(BarButtonItemRef item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool h, bool animated = false);
    // With left items, whether the back button still shows (left of them).
    bool leftItemsSupplementBackButton() const { return leftItemsSupplementBackButton_; }
    void setLeftItemsSupplementBackButton(bool s);

    // Left items from the left edge inwards; right items from the right edge inwards.
    const std::vector<BarButtonItemRef>& leftBarButtonItems() const { return leftItems_; }
    void setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false);
    BarButtonItemRef leftBarButtonItem() const { return leftItems_.empty() ? nullptr : leftItems_.front(); }
    void setLeftBarButtonItem(BarButtonItemRef item, bool animated = false);
    const std::vector<BarButtonItemRef>& rightBarButtonItems() const { return rightItems_; }
    void setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false);
    BarButtonItemRef rightBarButtonItem() const { return rightItems_.empty() ? nullptr : rightItems_.front(); }
    void setRightBarButtonItem(BarButtonItemRef item, bool animated = false);

    // Set by the bar that shows the item.
    std::function<void()> changeHandler;

private:
    void changed() {
        if (changeHandler) changeHandler();
    }

    std::string title_;
    ViewRef titleView_;
    BarButtonItemRef backBarButtonItem_;
    bool hidesBackButton_ = false;
    bool leftItemsSupplementBackButton_ = false;
    std::vector<BarButtonItemRef> leftItems_;
    std::vector<BarButtonItemRef> rightItems_;
};

using NavigationItemRef = std::shared_ptr<NavigationItem>;

}  // namespace platform::ui
