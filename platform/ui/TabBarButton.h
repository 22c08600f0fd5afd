#pragma once
// The button a tab bar shows for one item: the item's image over its title. An
// image higher than the room above the title (one that carries its own label) is
// centred over the whole button instead.

#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/TabBarItem.h"

namespace platform::ui {

class ImageView;
class Label;
class TabBar;

class TabBarButton : public Control {
public:
    TabBarButton(TabBarItemRef item, std::weak_ptr<TabBar> bar);
    ~TabBarButton() override;

    const TabBarItemRef& item() const { return item_; }
    // Shows the item's image and title for the state in those colours.
    void update(bool selected, const Color& tint);

    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    void layoutSubviews() override;
    const char* className() const override { return "TabBarButton"; }

    static constexpr double kImageTop = 4;
    static constexpr double kMaxImageHeight = 32;

private:
    TabBarItemRef item_;
    std::weak_ptr<TabBar> bar_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> titleLabel_;
};

}  // namespace platform::ui
