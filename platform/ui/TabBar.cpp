/*
 * Holds the items, a weak reference to the selected item, and one TabBarButton per item, all
 * rebuilt together whenever the items change. Each look is resolved from the bar's own setting,
 * then the shared appearance, then a default, and is read at layout time. layoutSubviews applies
 * the selection and tint to the buttons and sizes the background, the hairline and the equal-width
 * buttons. Each item's changeHandler is bound weakly to refresh and is cleared when the item
 * leaves the bar or the bar is destroyed.
 */
#include "platform/ui/TabBar.h"

#include <algorithm>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TabBarButton.h"

namespace platform::ui {

TabBarAppearance& TabBar::appearance() {
    // A single appearance is shared by every TabBar; changing it affects each bar at its next
    // layout.
    static TabBarAppearance a;
    return a;
}

TabBar::TabBar(Rect frame) : BarView(frame) {}

TabBar::~TabBar() {
    // Clearing the handlers stops items that outlive the bar from calling back into it.
    for (auto& item : items_) item->changeHandler = nullptr;
}

void TabBar::setItems(std::vector<TabBarItemRef> items, bool) {
    // Only items that are not in the new list lose their handler; rebuild binds the kept ones
    // again.
    for (auto& old : items_)
        if (std::find(items.begin(), items.end(), old) == items.end()) old->changeHandler = nullptr;
    items_ = std::move(items);
    // Null entries are dropped, so every item has a button.
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    auto sel = selected_.lock();
    // The selection is cleared if its item is no longer in the bar.
    if (sel && std::find(items_.begin(), items_.end(), sel) == items_.end()) selected_.reset();
    rebuild();
}

void TabBar::setSelectedItem(const TabBarItemRef& item) {
    // An item that is not in the bar is ignored; nullptr clears the selection.
    if (item && std::find(items_.begin(), items_.end(), item) == items_.end()) return;
    selected_ = item;
    refresh();
}

void TabBar::itemTapped(const TabBarItemRef& item) {
    if (!item || !item->isEnabled()) return;
    if (onItemTapped) {
        // Calls a copy of the callback, so a handler that reassigns onItemTapped does not destroy
        // the function while it runs.
        auto keep = onItemTapped;
        keep(*item);
        return;
    }
    // shouldSelectItem can veto the selection; in that case onDidSelectItem is not called.
    if (shouldSelectItem && !shouldSelectItem(*item)) return;
    setSelectedItem(item);
    if (onDidSelectItem) onDidSelectItem(*item);
}

std::shared_ptr<TabBarButton> TabBar::buttonForItem(const TabBarItem& item) const {
    // Items are matched by identity (address), not by content.
    for (auto& b : buttons_)
        if (b->item().get() == &item) return b;
    return nullptr;
}

// ---- Look.

bool TabBar::isTranslucent() const { return translucent_ ? *translucent_ : appearance().translucent.value_or(true); }
void TabBar::setTranslucent(bool t) {
    translucent_ = t;
    refresh();
}
Color TabBar::selectedTintColor() const {
    if (tintColor_) return *tintColor_;
    if (appearance().tintColor) return *appearance().tintColor;
    return View::tintColor();
}
void TabBar::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    View::setTintColor(c);
    refresh();
}
std::optional<Color> TabBar::barTintColor() const { return barTintColor_ ? barTintColor_ : appearance().barTintColor; }
void TabBar::setBarTintColor(std::optional<Color> c) {
    barTintColor_ = c;
    refresh();
}
media::Image TabBar::backgroundImage() const {
    return backgroundImage_.isNull() ? appearance().backgroundImage : backgroundImage_;
}
void TabBar::setBackgroundImage(media::Image i) {
    backgroundImage_ = std::move(i);
    refresh();
}
media::Image TabBar::shadowImage() const { return shadowImage_.isNull() ? appearance().shadowImage : shadowImage_; }
void TabBar::setShadowImage(media::Image i) {
    shadowImage_ = std::move(i);
    refresh();
}

// ---- Buttons.

void TabBar::rebuild() {
    // The old buttons leave the view tree before new ones are made.
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    // The buttons and item handlers get only a weak reference, so they do not keep the bar alive.
    std::weak_ptr<TabBar> weak = std::static_pointer_cast<TabBar>(weak_from_this().lock());
    for (auto& item : items_) {
        auto b = std::make_shared<TabBarButton>(item, weak);
        addSubview(b);
        buttons_.push_back(b);
        item->changeHandler = bindWeak(weak, &TabBar::refresh);
    }
    refresh();
}

// Refreshing lays out at once instead of waiting for the next layout pass.
void TabBar::refresh() { layoutSubviews(); }

void TabBar::didMoveToWindow() {
    BarView::didMoveToWindow();
    // A layout is requested on entering a window, so appearance values set since then take effect.
    setNeedsLayout();
}

void TabBar::layoutSubviews() {
    // The shared looks are read here, not when the items were set: a look set
    // after the bar was built still holds from the first frame.
    auto sel = selected_.lock();
    const Color tint = selectedTintColor();
    // A button is drawn as selected when its item is the current selection.
    for (auto& b : buttons_) b->update(b->item() == sel, tint);

    const double w = bounds().width(), h = bounds().height();
    background_->setFrame({0, 0, w, h});
    media::Image bg = backgroundImage();
    background_->setImage(bg);
    if (bg.isNull()) {
        Color c = barTintColor().value_or(Color::fromWhite(0.97));
        // A translucent bar draws its colour at 92% of that colour's alpha.
        if (isTranslucent()) c = c.withAlpha(c.alpha * 0.92);
        background_->setBackgroundColor(c);
    } else {
        background_->setBackgroundColor(std::nullopt);
    }
    media::Image shadow = shadowImage();
    // The hairline is half a point tall and sits just above the bar's top edge.
    hairline_->setFrame({0, -0.5, w, 0.5});
    hairline_->setImage(shadow);
    // With no shadow image, the hairline is black at 30% alpha.
    hairline_->setBackgroundColor(shadow.isNull() ? std::optional<Color>(Color::fromWhite(0, 0.3)) : std::nullopt);
    if (buttons_.empty()) return;
    // The buttons get equal widths: 320 points with 4 buttons gives 80 each, at x 0, 80, 160 and
    // 240.
    const double bw = w / double(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setFrame({bw * double(i), 0, bw, h});
        // Each button is laid out immediately so it matches its new frame.
        buttons_[i]->layoutSubviews();
    }
}

}  // namespace platform::ui
