#pragma once
// The bar of tab buttons at the bottom of a tab bar controller: one button per
// item, equal widths, the selected one in the tint colour. A tap on an enabled
// item asks shouldSelectItem (when set) and then selects it and calls
// onDidSelectItem; a tab bar controller answers both. 49 points high.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/BarView.h"
#include "platform/ui/TabBarItem.h"

namespace platform::ui {

class ImageView;
class TabBarButton;

struct TabBarAppearance {
    std::optional<bool> translucent;
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    media::Image backgroundImage;
    media::Image shadowImage;
};

class TabBar : public BarView {
public:
    static constexpr double kHeight = 49;

    explicit TabBar(Rect frame = {});
    ~TabBar() override;
    static std::shared_ptr<TabBar> create(Rect frame = {}) { return std::make_shared<TabBar>(frame); }
    static TabBarAppearance& appearance();

    const std::vector<TabBarItemRef>& items() const { return items_; }
    void setItems(std::vector<TabBarItemRef> items, bool animated = false);
    TabBarItemRef selectedItem() const { return selected_.lock(); }
    // Selects without asking anyone (nullptr: none).
    void setSelectedItem(const TabBarItemRef& item);

    std::function<bool(TabBarItem&)> shouldSelectItem;
    std::function<void(TabBarItem&)> onDidSelectItem;
    // When set, a tap on an enabled item goes here instead (a tab bar controller
    // decides the selection itself).
    std::function<void(TabBarItem&)> onItemTapped;
    // A tap on the item's button (what the buttons call).
    void itemTapped(const TabBarItemRef& item);

    // ---- Look (explicit, then the appearance, then defaults).
    bool isTranslucent() const;
    void setTranslucent(bool t);
    // The selected item's colour.
    Color selectedTintColor() const;
    void setTintColor(std::optional<Color> c);
    std::optional<Color> barTintColor() const;
    void setBarTintColor(std::optional<Color> c);
    media::Image backgroundImage() const;
    void setBackgroundImage(media::Image i);
    media::Image shadowImage() const;
    void setShadowImage(media::Image i);

    // The button showing the item (nullptr when not shown).
    std::shared_ptr<TabBarButton> buttonForItem(const TabBarItem& item) const;

    void layoutSubviews() override;
    void didMoveToWindow() override;
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
    const char* className() const override { return "TabBar"; }

private:
    void rebuild();
    void refresh();

    std::vector<TabBarItemRef> items_;
    std::weak_ptr<TabBarItem> selected_;
    std::vector<std::shared_ptr<TabBarButton>> buttons_;
    std::optional<bool> translucent_;
    std::optional<Color> tintColor_;
    std::optional<Color> barTintColor_;
    media::Image backgroundImage_;
    media::Image shadowImage_;
};

}  // namespace platform::ui
