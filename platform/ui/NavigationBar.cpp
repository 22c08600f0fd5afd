/*
 * Implements a navigation bar that shows the top of a stack of navigation items. It shows a back
 * button naming the item below, the top item's left and right bar button items, and a title or
 * title view centred between them. Item changes, look setters, layout passes and changes reported
 * through changeHandler all funnel into rebuild(), which recomputes the whole bar. Look properties
 * fall back from per-bar values to the shared appearance() and then to built-in defaults.
 * rebuild() remembers the views it placed, so the next pass removes only those no longer shown.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {

constexpr double kMargin = 8;
constexpr double kSpacing = 8;
constexpr double kBackGap = 6;

// The back chevron, drawn in the colour.
media::Image chevron(const Color& color) {
    // A one-entry cache shared by every bar: rebuilds repeat with the same tint, so the chevron is
    // redrawn only when the colour changes.
    static Color lastColor;
    static media::Image last;
    if (!last.isNull() && lastColor == color) return last;
    // A 12.5×21-point canvas at scale 2, stroked from top right to middle left to bottom right.
    Canvas canvas({12.5, 21}, 2);
    Path p;
    p.moveTo({10.5, 1.5});
    p.lineTo({1.5, 10.5});
    p.lineTo({10.5, 19.5});
    canvas.setLineCap(LineCap::Round);
    canvas.setLineJoin(LineJoin::Round);
    canvas.strokePath(p, color, 3);
    last = canvas.makeImage();
    lastColor = color;
    return last;
}

}  // namespace

NavigationBarAppearance& NavigationBar::appearance() {
    // One appearance shared by all bars; a value set on a bar overrides it.
    static NavigationBarAppearance a;
    return a;
}

NavigationBar::NavigationBar(Rect frame) : BarView(frame) {
    titleLabel_ = Label::create();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::boldSystemFont(17));
    addSubview(titleLabel_);
}

NavigationBar::~NavigationBar() {
    // Items may outlive the bar, so their handlers are cleared and no longer point at it.
    for (auto& item : items_) item->changeHandler = nullptr;
}

// ---- Items.

void NavigationBar::attach(const NavigationItemRef& item) {
    // Points the item and each of its bar button items at this bar's rebuild through a weak
    // pointer. rebuild() attaches every item on each pass, so buttons added since the last pass
    // get hooked too.
    auto refresh = bindWeak<NavigationBar>(weak_from_this(), &NavigationBar::rebuild);
    item->changeHandler = refresh;
    for (auto* list : {&item->leftBarButtonItems(), &item->rightBarButtonItems()})
        for (auto& b : *list) b->changeHandler = refresh;
    if (item->backBarButtonItem()) item->backBarButtonItem()->changeHandler = refresh;
}

void NavigationBar::setItems(std::vector<NavigationItemRef> items, bool) {
    // Items dropped from the stack stop notifying, while items that stay keep their handler. The
    // animated flag is ignored.
    for (auto& old : items_)
        if (std::find(items.begin(), items.end(), old) == items.end()) old->changeHandler = nullptr;
    items_ = std::move(items);
    // Null entries are removed, so items_ never holds null.
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    rebuild();
}

void NavigationBar::pushNavigationItem(NavigationItemRef item, bool animated) {
    if (!item) return;
    // Works on a copy so setItems can compare the old and new lists.
    auto items = items_;
    items.push_back(std::move(item));
    setItems(std::move(items), animated);
}

NavigationItemRef NavigationBar::popNavigationItemAnimated(bool animated) {
    // Popping an empty bar returns null and changes nothing.
    if (items_.empty()) return nullptr;
    auto items = items_;
    auto top = items.back();
    items.pop_back();
    setItems(std::move(items), animated);
    return top;
}

std::string NavigationBar::backButtonTitle() const {
    auto back = backItem();
    if (!back) return {};
    // The title comes from the item below, in this order: its own back button's title, then its
    // title, then kDefaultBackTitle.
    if (back->backBarButtonItem()) return back->backBarButtonItem()->title();
    if (!back->title().empty()) return back->title();
    return kDefaultBackTitle;
}

void NavigationBar::backTapped() {
    if (onBackButton) {
        // Copied before the call, so the handler survives if the call replaces onBackButton.
        auto keep = onBackButton;
        keep();
    } else {
        popNavigationItemAnimated(true);
    }
}

std::shared_ptr<Button> NavigationBar::backButton() const {
    // The button object is kept between passes, so this reports it only while it is actually shown
    // on the bar.
    if (!backButton_ || !backButton_->superview() || backButton_->isHidden()) return nullptr;
    return backButton_;
}

// ---- Look.

BarStyle NavigationBar::barStyle() const {
    return barStyle_ ? *barStyle_ : appearance().barStyle.value_or(BarStyle::Default);
}
void NavigationBar::setBarStyle(BarStyle s) {
    barStyle_ = s;
    rebuild();
}
bool NavigationBar::isTranslucent() const {
    return translucent_ ? *translucent_ : appearance().translucent.value_or(true);
}
void NavigationBar::setTranslucent(bool t) {
    translucent_ = t;
    rebuild();
}
std::optional<Color> NavigationBar::barTintColor() const {
    return barTintColor_ ? barTintColor_ : appearance().barTintColor;
}
void NavigationBar::setBarTintColor(std::optional<Color> c) {
    barTintColor_ = c;
    rebuild();
}
Color NavigationBar::itemTintColor() const {
    if (tintColor_) return *tintColor_;
    if (appearance().tintColor) return *appearance().tintColor;
    return View::tintColor();
}
void NavigationBar::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    View::setTintColor(c);
    rebuild();
}
std::optional<TextAttributes> NavigationBar::titleTextAttributes() const {
    return titleTextAttributes_ ? titleTextAttributes_ : appearance().titleTextAttributes;
}
void NavigationBar::setTitleTextAttributes(std::optional<TextAttributes> a) {
    titleTextAttributes_ = std::move(a);
    rebuild();
}
media::Image NavigationBar::backgroundImage() const {
    return backgroundImage_.isNull() ? appearance().backgroundImage : backgroundImage_;
}
void NavigationBar::setBackgroundImage(media::Image i) {
    backgroundImage_ = std::move(i);
    rebuild();
}
media::Image NavigationBar::shadowImage() const {
    return shadowImage_.isNull() ? appearance().shadowImage : shadowImage_;
}
void NavigationBar::setShadowImage(media::Image i) {
    shadowImage_ = std::move(i);
    rebuild();
}

Color NavigationBar::effectiveBackgroundColor() const {
    const bool translucent = isTranslucent();
    // Translucency scales alpha by 0.92: an opaque tint becomes 0.92, and a tint at 0.5 becomes
    // 0.46.
    if (auto tint = barTintColor()) return translucent ? tint->withAlpha(tint->alpha * 0.92) : *tint;
    if (barStyle() == BarStyle::Black) return translucent ? Color::fromWhite(0.11, 0.92) : Color::fromWhite(0.11);
    return translucent ? Color::fromWhite(0.97, 0.92) : Color::fromWhite(0.97);
}

// ---- Layout.

void NavigationBar::layoutSubviews() { rebuild(); }

void NavigationBar::rebuild() {
    const double w = bounds().width();
    const double h = std::max(bounds().height(), 0.0);
    // The background reaches up under the status bar above the bar.
    const double above = std::max(0.0, frame().y());
    // Without its own tint, the bar hands the appearance tint to View, so View::tintColor()
    // reports it.
    if (!tintColor_ && appearance().tintColor) View::setTintColor(appearance().tintColor);
    const Color tint = tintColor_ ? *tintColor_ : appearance().tintColor.value_or(View::tintColor());

    // For a bar at y=20 with h=44, the background runs from -20 to 44.
    background_->setFrame({0, -above, w, h + above});
    media::Image bg = backgroundImage();
    background_->setImage(bg);
    // A background image replaces the computed colour; without an image, the colour shows.
    background_->setBackgroundColor(bg.isNull() ? std::optional<Color>(effectiveBackgroundColor()) : std::nullopt);
    media::Image shadow = shadowImage();
    // Placed half a point high just below the bar's bottom edge.
    hairline_->setFrame({0, h, w, 0.5});
    hairline_->setImage(shadow);
    hairline_->setBackgroundColor(shadow.isNull() ? std::optional<Color>(Color::fromWhite(0, 0.3)) : std::nullopt);

    // Views stay where they are when they stay shown: re-adding would ask for
    // another layout pass.
    std::vector<ViewRef> nextItemViews;
    ViewRef nextTitleView;
    auto show = [this](const ViewRef& v) {
        if (v->superview().get() != this) addSubview(v);
    };

    auto top = topItem();
    for (auto& item : items_) attach(item);

    // Left side: back button, then the left items.
    double left = kMargin;
    // The back button needs at least two items and must not be hidden by the top item. The top
    // item must also have no left items, or left items that supplement it.
    const bool showBack = top && items_.size() >= 2 && !top->hidesBackButton() &&
                          (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
    if (showBack) {
        // Created once and reused across passes.
        if (!backButton_) {
            backButton_ = Button::create();
            backButton_->addTarget(this, ControlEvent::TouchUpInside,
                                   bindWeak<NavigationBar>(weak_from_this(), &NavigationBar::backTapped));
        }
        std::string title = backButtonTitle();
        Font font = Font::systemFont(17);
        backButton_->setTitle(title);
        backButton_->setFont(font);
        backButton_->setTitleColor(tint);
        // While highlighted, the title shows at 20% of the tint's alpha.
        backButton_->setTitleColor(tint.withAlpha(tint.alpha * 0.2), ControlState::Highlighted);
        backButton_->setImage(chevron(tint));
        backButton_->setTitleEdgeInsets({0, kBackGap, 0, -kBackGap});
        backButton_->setAccessibilityLabel(title);
        backButton_->setHidden(false);
        Size fit = backButton_->sizeThatFits({0, 0});
        // The title is shifted past the chevron by kBackGap, and the width grows by the same gap.
        // A fitting width of 60.2 gives 61 + 6 = 67, which moves left to 8 + 67 + 8 = 83.
        double bw = std::ceil(fit.width) + kBackGap;
        if (backButton_->superview().get() != this) addSubview(backButton_);
        backButton_->setFrame({left, 0, bw, h});
        left += bw + kSpacing;
    } else if (backButton_) {
        // Only taken off the bar; the object stays for the next time it is shown.
        if (backButton_->superview().get() == this) backButton_->removeFromSuperview();
    }

    // Places one item and moves x inward. A fixed space only shifts x by its width, and a flexible
    // space takes nothing. Other items are centred vertically and followed by kSpacing. From the
    // right, x is the right edge, so the frame starts at x - width.
    auto place = [&](const BarButtonItemRef& item, double& x, bool fromRight) {
        if (item->isFixedSpace()) {
            x += fromRight ? -item->width() : item->width();
            return;
        }
        if (item->isFlexibleSpace()) return;
        item->updateLook(tint);
        ViewRef v = item->view();
        // Items without a view take no room.
        if (!v) return;
        Size s = item->preferredSize(h);
        double y = (h - s.height) / 2;
        Rect f = fromRight ? Rect{x - s.width, y, s.width, s.height} : Rect{x, y, s.width, s.height};
        show(v);
        v->setFrame(f);
        nextItemViews.push_back(v);
        x += fromRight ? -(s.width + kSpacing) : s.width + kSpacing;
    };
    double right = w - kMargin;
    if (top) {
        for (auto& item : top->leftBarButtonItems()) place(item, left, false);
        for (auto& item : top->rightBarButtonItems()) place(item, right, true);
    }

    // The title: centred on the bar when it fits between the sides.
    const double lo = left, hi = right;
    // Centres on the whole bar, then clamps into [lo, hi - width]; anything wider than the gap
    // gets the whole gap. With w=320, hi=312 and width 100, the centre x of 110 stays when lo=83
    // but moves to 150 when lo=150.
    auto centre = [&](double width) {
        double x = (w - width) / 2;
        if (width > hi - lo) return std::pair{lo, std::max(0.0, hi - lo)};
        x = std::clamp(x, lo, hi - width);
        return std::pair{x, width};
    };
    if (top && top->titleView()) {
        titleLabel_->setHidden(true);
        nextTitleView = top->titleView();
        Size s = nextTitleView->frame().size;
        // A title view with no size yet is asked to fit between the sides, and its height is
        // capped at the bar's.
        if (s.isZero()) s = nextTitleView->sizeThatFits({hi - lo, h});
        s.height = std::min(s.height, h);
        auto [x, width] = centre(s.width);
        show(nextTitleView);
        nextTitleView->setFrame({x, (h - s.height) / 2, width, s.height});
    } else {
        auto attrs = titleTextAttributes();
        // The label is hidden when there is no top item or its title is empty.
        titleLabel_->setHidden(!top || top->title().empty());
        titleLabel_->setText(top ? top->title() : std::string());
        titleLabel_->setFont(attrs && attrs->font ? *attrs->font : Font::boldSystemFont(17));
        Color fallback = barStyle() == BarStyle::Black ? Color::white() : Color::black();
        titleLabel_->setTextColor(attrs && attrs->foregroundColor ? *attrs->foregroundColor : fallback);
        Size fit = titleLabel_->sizeThatFits({0, 0});
        auto [x, width] = centre(std::ceil(fit.width));
        titleLabel_->setFrame({x, 0, width, h});
    }
    // Removes views shown on the last pass that are not shown now. A view that moved between the
    // items and the title view is kept, and so is one another superview has taken.
    for (auto& v : shownItemViews_)
        if (std::find(nextItemViews.begin(), nextItemViews.end(), v) == nextItemViews.end() && v != nextTitleView &&
            v->superview().get() == this)
            v->removeFromSuperview();
    // The old title view goes only if it is not the new title view, is still on this bar and is
    // not now an item view.
    if (shownTitleView_ && shownTitleView_ != nextTitleView && shownTitleView_->superview().get() == this &&
        std::find(nextItemViews.begin(), nextItemViews.end(), shownTitleView_) == nextItemViews.end())
        shownTitleView_->removeFromSuperview();
    shownItemViews_ = std::move(nextItemViews);
    shownTitleView_ = std::move(nextTitleView);
}

}  // namespace platform::ui
