/*
 * Declares Toolbar, a BarView whose state is its item list, bar style, translucency, tint colour
 * and background image. Every setter lays the bar out again. sizeThatFits keeps the offered width
 * and always answers kHeight.
 */
#pragma once
// A bar of buttons along the bottom of a screen: items laid out left to right,
// flexible spaces sharing what is left. 44 points high.

#include <memory>
#include <optional>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/BarView.h"
#include "platform/ui/NavigationBar.h"

namespace platform::ui {

class ImageView;

class Toolbar : public BarView {
public:
    static constexpr double kHeight = 44;

    explicit Toolbar(Rect frame = {});
    ~Toolbar() override;
    // Use this rather than the constructor, so that weak_from_this gives the item handlers a live
    // pointer.
    static std::shared_ptr<Toolbar> create(Rect frame = {}) { return std::make_shared<Toolbar>(frame); }

    const std::vector<BarButtonItemRef>& items() const { return items_; }
    void setItems(std::vector<BarButtonItemRef> items, bool animated = false);

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t);
    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> c);
    void setBackgroundImage(media::Image i);
    const media::Image& backgroundImage() const { return backgroundImage_; }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
    const char* className() const override { return "Toolbar"; }

private:
    // Holds no nulls after setItems, and each entry's changeHandler calls back into this toolbar.
    std::vector<BarButtonItemRef> items_;
    // Item views placed by the last layout, in item order.
    std::vector<ViewRef> shownViews_;
    BarStyle barStyle_ = BarStyle::Default;
    // Translucent by default, so the background alpha is scaled unless this is turned off.
    bool translucent_ = true;
    std::optional<Color> barTintColor_;
    media::Image backgroundImage_;
};

}  // namespace platform::ui
