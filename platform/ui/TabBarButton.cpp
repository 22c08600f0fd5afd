/*
 * Builds a tab bar's button for one item out of an image view and a title label. Both subviews
 * pass touches through to the button. update picks the selected or normal image, tints it unless
 * the item asks for its original rendering, and applies the item's title attributes, enabled state
 * and tag, then asks for layout. layoutSubviews reads the item and the current title font again to
 * put the title at the bottom and the image above it or centred. A tap reaches the owning tab bar
 * through the TouchUpInside target, and the bar is held only weakly.
 */
#include "platform/ui/TabBarButton.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBar.h"

namespace platform::ui {

TabBarButton::TabBarButton(TabBarItemRef item, std::weak_ptr<TabBar> bar)
    : item_(std::move(item)), bar_(std::move(bar)) {
    imageView_ = ImageView::create();
    imageView_->setContentMode(ContentMode::Center);
    // Subviews ignore touches, so a tap on the picture or the title lands on the button itself and
    // fires its TouchUpInside target.
    imageView_->setUserInteractionEnabled(false);
    addSubview(imageView_);
    titleLabel_ = Label::create();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setUserInteractionEnabled(false);
    addSubview(titleLabel_);
    // The handler casts the sender back to this button; if the bar has already gone, the tap is
    // dropped.
    addTarget(this, ControlEvent::TouchUpInside, [](Control& sender, ControlEvent) {
        auto& self = static_cast<TabBarButton&>(sender);
        if (auto tabBar = self.bar_.lock()) tabBar->itemTapped(self.item_);
    });
}

TabBarButton::~TabBarButton() = default;

void TabBarButton::update(bool selected, const Color& tint) {
    const TabBarItem& item = *item_;
    TextAttributes attrs = item.effectiveTitleAttributes(selected, tint);
    // A selected item with no selected image of its own falls back to its normal image.
    media::Image image = selected && !item.selectedImage().isNull() ? item.selectedImage() : item.image();
    // Template images take the tint when selected and grey 0.57 otherwise; empty images and
    // AlwaysOriginal images are left as they are.
    if (!image.isNull() && item.imageRenderingMode() != ImageRenderingMode::AlwaysOriginal)
        image = tintedImage(image, selected ? tint : Color::fromWhite(0.57));
    imageView_->setImage(image);
    titleLabel_->setText(item.title());
    titleLabel_->setFont(attrs.font.value_or(Font::systemFont(10)));
    titleLabel_->setTextColor(attrs.foregroundColor.value_or(Color::black()));
    // An empty title hides the label, and layoutSubviews then centres the image over the whole
    // button.
    titleLabel_->setHidden(item.title().empty());
    setSelected(selected);
    setEnabled(item.isEnabled());
    // A disabled item is drawn at half opacity as well as refusing touches.
    setAlpha(item.isEnabled() ? 1.0 : 0.5);
    setAccessibilityLabel(item.title());
    setTag(item.tag());
    setNeedsLayout();
}

void TabBarButton::layoutSubviews() {
    const double w = bounds().width(), h = bounds().height();
    const TabBarItem& item = *item_;
    const bool hasTitle = !item.title().empty();
    const double titleHeight = std::ceil(titleLabel_->font().lineHeight());
    // The title sits 3 points above the bottom edge: a 49-high button with a line height ceiled to
    // 12 gives titleTop 34.
    const double titleTop = h - titleHeight - 3;
    Size img = imageView_->image().isNull() ? Size{} : imageView_->image().size();
    // The image is never wider than the button; its height is capped below.
    img.width = std::min(img.width, w);
    // A picture too high for the room above the title carries its own label: it
    // is centred over the whole button, the title's place included.
    const bool overTitle = hasTitle && img.height > kMaxImageHeight;
    // With a title and an image that fits, the height caps at kMaxImageHeight; otherwise it caps
    // at the full button height.
    img.height = std::min(img.height, hasTitle && !overTitle ? kMaxImageHeight : h);
    EdgeInsets in = item.imageInsets();
    // Example in a 49-high button with a title: a 30-high image starts at kImageTop 4, while a
    // 40-high one goes over the title and starts at (49 - 40) / 2 = 4.5.
    double imageTop = hasTitle && !overTitle ? kImageTop : (h - img.height) / 2;
    Rect imageRect{(w - img.width) / 2, imageTop, img.width, img.height};
    // Image insets are applied after centring, so they shrink the centred box.
    imageView_->setFrame(imageRect.inset(in));
    Point adj = item.titlePositionAdjustment();
    // The title spans the full width with centred text; the item's adjustment shifts it on both
    // axes without resizing it.
    titleLabel_->setFrame({adj.x, titleTop + adj.y, w, titleHeight});
}

}  // namespace platform::ui
