/*
 * Builds bar items through factories and turns any item that is neither a space nor a custom view
 * into a Button made on first use. Setters store a value and call changed() so the bar showing the
 * item can react. The bar then calls updateLook, which resolves colour, font and image onto the
 * button, and reads preferredSize to place it. A tap on the button reaches sendAction.
 */
#include "platform/ui/BarButtonItem.h"

#include <cmath>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform::ui {

BarButtonItem::~BarButtonItem() = default;

// make_shared gives the shared ownership that weak_from_this in button() relies on; setTitle
// notifies, but changeHandler is still empty at this point.
std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->setTitle(std::move(title));
    item->style_ = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(media::Image image, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->setImage(std::move(image));
    item->style_ = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(ViewRef view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

// Done and Save also take the Done style, which gives the bold font when no attributes set one;
// the two spaces get no title and never get a button.
std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem_ = system;
    item->action = std::move(action);
    switch (system) {
        case BarButtonSystemItem::Done:
            item->setTitle("完成");
            item->style_ = BarButtonItemStyle::Done;
            break;
        case BarButtonSystemItem::Cancel:
            item->setTitle("取消");
            break;
        case BarButtonSystemItem::Edit:
            item->setTitle("编辑");
            break;
        case BarButtonSystemItem::Save:
            item->setTitle("保存");
            item->style_ = BarButtonItemStyle::Done;
            break;
        case BarButtonSystemItem::Add:
            item->setTitle("+");
            break;
        case BarButtonSystemItem::Refresh:
            item->setTitle("刷新");
            break;
        case BarButtonSystemItem::Trash:
            item->setTitle("删除");
            break;
        case BarButtonSystemItem::FlexibleSpace:
        case BarButtonSystemItem::FixedSpace:
            break;
    }
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto item = withSystemItem(BarButtonSystemItem::FixedSpace);
    item->width_ = width;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace() {
    return withSystemItem(BarButtonSystemItem::FlexibleSpace);
}

void BarButtonItem::setStyle(BarButtonItemStyle s) {
    style_ = s;
    changed();
}

void BarButtonItem::setWidth(double w) {
    width_ = w;
    changed();
}

void BarButtonItem::setCustomView(ViewRef v) {
    customView_ = std::move(v);
    changed();
}

void BarButtonItem::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    changed();
}

// The copy keeps the callable alive while it runs, even if it assigns a new action to this item.
void BarButtonItem::sendAction() {
    if (!isEnabled() || !action) return;
    auto keep = action;  // the action may replace itself
    keep(*this);
}

ViewRef BarButtonItem::view() {
    if (customView_) return customView_;
    if (isSpace()) return nullptr;
    return button();
}

// The button is made once and reused, styled first with a fixed default tint that the bar's own
// updateLook later replaces; button_ is assigned before that call so the nested updateLook finds
// it instead of making another.
std::shared_ptr<Button> BarButtonItem::button() {
    if (customView_ || isSpace()) return nullptr;
    if (!button_) {
        button_ = Button::create();
        button_->addTarget(this, ControlEvent::TouchUpInside, bindWeak(weak_from_this(), &BarButtonItem::sendAction));
        updateLook(Color::rgb(0, 122 / 255.0, 1));
    }
    return button_;
}

void BarButtonItem::updateLook(const Color& barTint, const std::optional<TextAttributes>& barAttributes) {
    if (customView_) {
        customView_->setAccessibilityLabel(accessibilityLabel());
        return;
    }
    // Spaces return here; an item without a button makes it first, which applies the default look,
    // and this call then restyles it with the bar's values.
    if (isSpace() || !button_) {
        if (!isSpace() && !button_) button();
        if (!button_) return;
    }
    auto own = titleTextAttributesForState(ControlState::Normal);
    // Colour order: the item's tintColor, then the title colour set on the item for the normal
    // state, then the bar's attribute colour, then the bar tint.
    std::optional<Color> attrColor = own && own->foregroundColor                       ? own->foregroundColor
                                     : barAttributes && barAttributes->foregroundColor ? barAttributes->foregroundColor
                                                                                       : std::nullopt;
    Color color = tintColor_ ? *tintColor_ : attrColor ? *attrColor : barTint;
    // Font order: the item's normal-state font, then the bar's, then the 17-point system font,
    // bold for the Done style.
    Font font = own && own->font                       ? *own->font
                : barAttributes && barAttributes->font ? *barAttributes->font
                : style_ == BarButtonItemStyle::Done   ? Font::boldSystemFont(17)
                                                       : Font::systemFont(17);
    button_->setTitle(title().empty() ? std::nullopt : std::optional<std::string>(title()));
    button_->setFont(font);
    button_->setTitleColor(color);
    // Both scale the resolved alpha: an opaque colour shows at 0.2 while highlighted and 0.35
    // while disabled.
    button_->setTitleColor(color.withAlpha(color.alpha * 0.2), ControlState::Highlighted);
    button_->setTitleColor(color.withAlpha(color.alpha * 0.35), ControlState::Disabled);
    if (image().isNull()) {
        button_->setImage({});
    } else {
        // Only AlwaysOriginal keeps the image's own colours; Automatic and AlwaysTemplate both get
        // the tinted copy.
        media::Image shown =
            imageRenderingMode() == ImageRenderingMode::AlwaysOriginal ? image() : tintedImage(image(), color);
        button_->setImage(shown);
        button_->setImageEdgeInsets(imageInsets());
    }
    button_->setEnabled(isEnabled());
    button_->setAccessibilityLabel(accessibilityLabel().empty() ? title() : accessibilityLabel());
    button_->setTag(tag());
}

Size BarButtonItem::preferredSize(double barHeight) {
    if (customView_) return customView_->frame().size;
    if (isFixedSpace()) return {width_, 0};
    if (isFlexibleSpace()) return {0, 0};
    auto b = button();
    Size fit = b->sizeThatFits({0, 0});
    double w = width_ > 0 ? width_ : std::ceil(fit.width);
    return {std::max(w, 22.0), barHeight};
}

}  // namespace platform::ui
