/*
 * Lays out a row of bar button items inside a bar view. Each setter stores its value and lays out
 * again at once, and each item's changeHandler is set to call layoutSubviews when that item
 * changes. layoutSubviews first paints the background view and hairline. It then measures the
 * items in one pass and places them in a second pass, giving each flexible space an equal share of
 * the leftover width. The views placed are kept in shownViews_ so that, on the next pass, views of
 * items that are gone can be taken out.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/ImageView.h"

namespace platform::ui {

namespace {
// Inset kept free at both the left and right ends of the row; kSpacing is the gap counted after
// each item that is not a space.
constexpr double kMargin = 8;
constexpr double kSpacing = 8;
}  // namespace

Toolbar::Toolbar(Rect frame) : BarView(frame) {}

// Clears the handler on each item, since items are shared and can outlive this toolbar.
Toolbar::~Toolbar() {
    for (auto& item : items_) item->changeHandler = nullptr;
}

// The animated flag is ignored. Items missing from the new list lose their handler, and kept or
// new items get a fresh one. Null entries are dropped before binding, so every later pass may
// dereference each item.
void Toolbar::setItems(std::vector<BarButtonItemRef> items, bool) {
    for (auto& old : items_)
        if (std::find(items.begin(), items.end(), old) == items.end()) old->changeHandler = nullptr;
    items_ = std::move(items);
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    // weak_from_this is empty unless a shared_ptr owns this toolbar, as create() arranges.
    auto relayout = bindWeak<Toolbar>(weak_from_this(), &Toolbar::layoutSubviews);
    for (auto& item : items_) item->changeHandler = relayout;
    layoutSubviews();
}

void Toolbar::setBarStyle(BarStyle s) {
    barStyle_ = s;
    layoutSubviews();
}
void Toolbar::setTranslucent(bool t) {
    translucent_ = t;
    layoutSubviews();
}
void Toolbar::setBarTintColor(std::optional<Color> c) {
    barTintColor_ = c;
    layoutSubviews();
}
void Toolbar::setBackgroundImage(media::Image i) {
    backgroundImage_ = std::move(i);
    layoutSubviews();
}

void Toolbar::layoutSubviews() {
    const double w = bounds().width(), h = bounds().height();
    // An explicit bar tint wins; otherwise the style picks a near-black or near-white.
    Color bg = barTintColor_                  ? *barTintColor_
               : barStyle_ == BarStyle::Black ? Color::fromWhite(0.11)
                                              : Color::fromWhite(0.97);
    // Translucency scales the alpha, so an opaque colour with alpha 1.0 becomes 0.92.
    if (translucent_) bg = bg.withAlpha(bg.alpha * 0.92);
    background_->setFrame({0, 0, w, h});
    background_->setImage(backgroundImage_);
    // A background image replaces the colour entirely rather than drawing over it.
    background_->setBackgroundColor(backgroundImage_.isNull() ? std::optional<Color>(bg) : std::nullopt);
    // The hairline sits half a point above the top edge, at y = -0.5, outside the bounds.
    hairline_->setFrame({0, -0.5, w, 0.5});
    hairline_->setBackgroundColor(Color::fromWhite(0, 0.3));

    std::vector<ViewRef> next;
    const Color tint = tintColor();
    double fixed = 0;
    int flexible = 0;
    std::vector<Size> sizes;
    // First pass. Flexible spaces push an empty size so that sizes stays indexed like items_.
    // Fixed spaces add only their width.
    for (auto& item : items_) {
        if (item->isFlexibleSpace()) {
            ++flexible;
            sizes.push_back({});
            continue;
        }
        if (!item->isFixedSpace()) item->updateLook(tint);
        Size s = item->preferredSize(h);
        sizes.push_back(s);
        fixed += s.width + (item->isFixedSpace() ? 0 : kSpacing);
    }
    // Takes off the spacing counted after the last item. For buttons 30 and 40 wide: fixed = 30 +
    // 8 + 40 + 8 - 8 = 78.
    if (!items_.empty()) fixed -= kSpacing;
    // Width 320 with 16 of margins and fixed 78 leaves spare 226: one flexible space gets 226, and
    // two get 113 each. The value is clamped at zero, so an overfull bar runs past its right edge.
    double spare = std::max(0.0, w - 2 * kMargin - fixed);
    double flex = flexible ? spare / flexible : 0;
    double x = kMargin;
    // Second pass: advances x by the same amounts the first pass measured.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->isFlexibleSpace()) {
            x += flex;
            continue;
        }
        if (item->isFixedSpace()) {
            x += item->width();
            continue;
        }
        ViewRef v = item->view();
        // An item without a view takes neither width nor spacing here, though the first pass
        // counted it.
        if (!v) continue;
        if (v->superview().get() != this) addSubview(v);  // re-adding would ask for another layout
        // Vertically centred: an item 30 high in a 44-high bar gets y = 7.
        v->setFrame({x, (h - sizes[i].height) / 2, sizes[i].width, sizes[i].height});
        next.push_back(v);
        x += sizes[i].width + kSpacing;
    }
    // Views shown last time but not placed now are removed, but only while this toolbar is still
    // their superview.
    for (auto& v : shownViews_)
        if (std::find(next.begin(), next.end(), v) == next.end() && v->superview().get() == this)
            v->removeFromSuperview();
    shownViews_ = std::move(next);
}

}  // namespace platform::ui
