#pragma once
// The bar at the top of a navigation stack: the top item's title (or title view)
// in the middle, its bar buttons at the sides, and a back button titled after the
// item below (its back item's title, else its title, else "返回"). 44 points high;
// its background reaches up under the status bar when the bar sits below it, and
// a hairline image view lies along its bottom edge.
//
// Look: explicit settings win, then the shared appearance (set once at start-up,
// read whenever the bar lays out), then the platform's defaults.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/BarView.h"
#include "platform/ui/NavigationItem.h"

namespace platform::ui {

class Button;
class ImageView;
class Label;

enum class BarStyle { Default, Black };

struct NavigationBarAppearance {
    std::optional<bool> translucent;
    std::optional<BarStyle> barStyle;
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    std::optional<TextAttributes> titleTextAttributes;
    media::Image backgroundImage;
    media::Image shadowImage;
};

class NavigationBar : public BarView {
public:
    static constexpr double kHeight = 44;
    static constexpr const char* kDefaultBackTitle = "返回";

    explicit NavigationBar(Rect frame = {});
    ~NavigationBar() override;
    static std::shared_ptr<NavigationBar> create(Rect frame = {}) { return std::make_shared<NavigationBar>(frame); }
    static NavigationBarAppearance& appearance();

    // ---- Items (the stack the bar shows; the top is last).
    const std::vector<NavigationItemRef>& items() const { return items_; }
    void setItems(std::vector<NavigationItemRef> items, bool animated = false);
    void pushNavigationItem(NavigationItemRef item, bool animated = false);
    NavigationItemRef popNavigationItemAnimated(bool animated);
    NavigationItemRef topItem() const { return items_.empty() ? nullptr : items_.back(); }
    NavigationItemRef backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
    // The title the back button shows for the item below the top.
    std::string backButtonTitle() const;

    // A tap on the back button: the owner pops (a bar without owner pops its item).
    std::function<void()> onBackButton;

    // ---- Look.
    BarStyle barStyle() const;
    void setBarStyle(BarStyle s);
    bool isTranslucent() const;
    void setTranslucent(bool t);
    std::optional<Color> barTintColor() const;
    void setBarTintColor(std::optional<Color> c);
    // The colour of the bar buttons and the back button.
    Color itemTintColor() const;
    void setTintColor(std::optional<Color> c);
    std::optional<TextAttributes> titleTextAttributes() const;
    void setTitleTextAttributes(std::optional<TextAttributes> a);
    media::Image backgroundImage() const;
    void setBackgroundImage(media::Image i);
    media::Image shadowImage() const;
    void setShadowImage(media::Image i);
    // What the background shows when no image is set.
    Color effectiveBackgroundColor() const;

    // ---- The views, for inspection.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    // nullptr while no back button shows.
    std::shared_ptr<Button> backButton() const;

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
    const char* className() const override { return "NavigationBar"; }

private:
    void attach(const NavigationItemRef& item);
    void rebuild();
    void backTapped();

    std::vector<NavigationItemRef> items_;
    std::optional<BarStyle> barStyle_;
    std::optional<bool> translucent_;
    std::optional<Color> barTintColor_;
    std::optional<Color> tintColor_;
    std::optional<TextAttributes> titleTextAttributes_;
    media::Image backgroundImage_;
    media::Image shadowImage_;

    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    ViewRef shownTitleView_;
    std::vector<ViewRef> shownItemViews_;
};

}  // namespace platform::ui
