/*
 * Keeps per-state title, colours, images and attributed title in a map keyed by state, and
 * resolves the current state's values with a fallback to the normal state. Every setter and state
 * change runs updateContent, which copies the resolved values into the title label and image view
 * and asks for layout. layoutSubviews then places image and title side by side in the content
 * rectangle, and drawRect paints the background image behind them.
 */
#include "platform/ui/Button.h"

#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

// Both subviews start hidden; updateContent shows each only once there is text or an image.
Button::Button(Rect frame, ButtonType type) : Control(frame), type_(type) {
    setOpaque(false);
    imageView_ = ImageView::create();
    imageView_->setContentMode(ContentMode::Center);
    imageView_->setHidden(true);
    titleLabel_ = Label::create();
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    titleLabel_->setHidden(true);
    addSubview(imageView_);
    addSubview(titleLabel_);
    updateContent();
}

// nullptr when nothing was ever set for that state.
const Button::StateValues* Button::valuesFor(ControlState s) const {
    auto it = states_.find(unsigned(s));
    return it == states_.end() ? nullptr : &it->second;
}

namespace {
// The value set for the state, else the normal state's.
template <class V, class T>
T pick(const V* cur, const V* normal, T V::*field) {
    // A value equal to a default-constructed T counts as unset, so an empty optional or null image
    // set for the current state still falls back to the normal state: with only a normal image
    // set, a highlighted button shows that image.
    if (cur && !(cur->*field == T())) return cur->*field;
    if (normal) return normal->*field;
    return T();
}
}  // namespace

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    // operator[] creates the state's entry on first use; every setter then refreshes the shown
    // content at once.
    states_[unsigned(state)].title = std::move(title);
    updateContent();
}
void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    states_[unsigned(state)].titleColor = color;
    updateContent();
}
void Button::setTitleShadowColor(std::optional<Color> color, ControlState state) {
    states_[unsigned(state)].titleShadowColor = color;
    updateContent();
}
void Button::setImage(media::Image image, ControlState state) {
    states_[unsigned(state)].image = std::move(image);
    updateContent();
}
void Button::setBackgroundImage(media::Image image, ControlState state) {
    states_[unsigned(state)].backgroundImage = std::move(image);
    updateContent();
}
void Button::setAttributedTitle(std::optional<AttributedString> title, ControlState state) {
    states_[unsigned(state)].attributedTitle = std::move(title);
    updateContent();
}

std::optional<std::string> Button::titleForState(ControlState s) const {
    auto* v = valuesFor(s);
    return v ? v->title : std::nullopt;
}
std::optional<Color> Button::titleColorForState(ControlState s) const {
    auto* v = valuesFor(s);
    return v ? v->titleColor : std::nullopt;
}
media::Image Button::imageForState(ControlState s) const {
    auto* v = valuesFor(s);
    return v ? v->image : media::Image();
}
media::Image Button::backgroundImageForState(ControlState s) const {
    auto* v = valuesFor(s);
    return v ? v->backgroundImage : media::Image();
}
std::optional<AttributedString> Button::attributedTitleForState(ControlState s) const {
    auto* v = valuesFor(s);
    return v ? v->attributedTitle : std::nullopt;
}

std::string Button::currentTitle() const {
    return pick(valuesFor(state()), valuesFor(ControlState::Normal), &StateValues::title).value_or(std::string());
}

Color Button::currentTitleColor() const {
    std::optional<Color> c = pick(valuesFor(state()), valuesFor(ControlState::Normal), &StateValues::titleColor);
    if (c) return *c;
    // With no colour set, a System button derives one from its tint: grey at half alpha when
    // disabled, the tint at alpha 0.2 when highlighted, else the tint itself; a Custom button
    // falls back to white.
    if (type_ == ButtonType::System) {
        Color tint = tintColor();
        if (!isEnabled()) return Color::fromWhite(0.5, 0.5);
        return isHighlighted() ? tint.withAlpha(0.2) : tint;
    }
    return Color::white();
}

media::Image Button::currentImage() const {
    return pick(valuesFor(state()), valuesFor(ControlState::Normal), &StateValues::image);
}
media::Image Button::currentBackgroundImage() const {
    return pick(valuesFor(state()), valuesFor(ControlState::Normal), &StateValues::backgroundImage);
}
std::optional<AttributedString> Button::currentAttributedTitle() const {
    return pick(valuesFor(state()), valuesFor(ControlState::Normal), &StateValues::attributedTitle);
}

const Font& Button::font() const { return titleLabel_->font(); }

void Button::setFont(const Font& f) {
    titleLabel_->setFont(f);
    setNeedsLayout();
}

void Button::setContentEdgeInsets(EdgeInsets e) {
    contentEdgeInsets_ = e;
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(EdgeInsets e) {
    titleEdgeInsets_ = e;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(EdgeInsets e) {
    imageEdgeInsets_ = e;
    setNeedsLayout();
}

// Reapplies the content for the new state and redraws, since the background image may differ per
// state.
void Button::stateDidChange() {
    updateContent();
    setNeedsDisplay();
}

void Button::updateContent() {
    // An attributed title takes over both text and colour; otherwise the plain title and resolved
    // colour are applied.
    if (auto at = currentAttributedTitle()) {
        titleLabel_->setAttributedText(*at);
    } else {
        titleLabel_->setText(currentTitle());
        titleLabel_->setTextColor(currentTitleColor());
    }
    // An empty label is hidden, and titleSize then reports zero, so it takes no room in layout.
    titleLabel_->setHidden(titleLabel_->text().empty());
    media::Image img = currentImage();
    imageView_->setImage(img);
    imageView_->setHidden(img.isNull());
    // The image is dimmed while highlighted only when adjusting is on and no highlighted image was
    // set; likewise a disabled button without its own disabled image shows the image at half
    // alpha.
    bool explicitHighlight = !imageForState(ControlState::Highlighted).isNull();
    imageView_->setDimmed(isHighlighted() && adjustsImageWhenHighlighted_ && !explicitHighlight);
    imageView_->setAlpha(
        !isEnabled() && adjustsImageWhenDisabled_ && imageForState(ControlState::Disabled).isNull() ? 0.5 : 1.0);
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::titleSize() const {
    if (titleLabel_->text().empty()) return {0, 0};
    return titleLabel_->sizeThatFits({0, 0});
}

Size Button::imageSize() const { return currentImage().size(); }

// Image and title are placed as one row: the image width is clipped to its own inset rectangle,
// the title width to what is left of the title rectangle after the image. With 100 points of
// content, a 20-point image and a 40-point title, Center puts the image at x 20 and the title at
// 40; Right ends the pair at the right edge.
Rect Button::imageRectForContentRect(const Rect& contentRect) const {
    Size is = imageSize();
    // No image gives a zero-size rectangle at the content centre.
    if (is.isZero()) return {contentRect.center(), {0, 0}};
    Rect r = contentRect.inset(imageEdgeInsets_);
    Rect tr = contentRect.inset(titleEdgeInsets_);
    double iw = std::min(is.width, std::max(0.0, r.size.width)), ih = std::min(is.height, std::max(0.0, r.size.height));
    double tw = std::min(titleSize().width, std::max(0.0, tr.size.width - iw));
    double x = 0, y = 0;
    switch (contentHorizontalAlignment()) {
        case ContentHorizontalAlignment::Center:
            x = r.origin.x + (r.size.width - iw - tw) / 2;
            break;
        case ContentHorizontalAlignment::Left:
            x = r.origin.x;
            break;
        case ContentHorizontalAlignment::Right:
            x = r.origin.x + r.size.width - iw - tw;
            break;
        case ContentHorizontalAlignment::Fill:
            x = r.origin.x;
            break;
    }
    switch (contentVerticalAlignment()) {
        case ContentVerticalAlignment::Center:
            y = r.origin.y + (r.size.height - ih) / 2;
            break;
        case ContentVerticalAlignment::Top:
            y = r.origin.y;
            break;
        case ContentVerticalAlignment::Bottom:
            y = r.origin.y + r.size.height - ih;
            break;
        case ContentVerticalAlignment::Fill:
            y = r.origin.y;
            ih = r.size.height;
            break;
    }
    return {x, y, iw, ih};
}

// Mirrors imageRectForContentRect: the title starts after the image width; horizontal Fill
// stretches it over the rest of its rectangle, vertical Fill over the full height.
Rect Button::titleRectForContentRect(const Rect& contentRect) const {
    Size ts = titleSize();
    if (ts.isZero()) return {contentRect.center(), {0, 0}};
    Rect r = contentRect.inset(titleEdgeInsets_);
    Size is = imageSize();
    Rect ir = contentRect.inset(imageEdgeInsets_);
    double iw = std::min(is.width, std::max(0.0, ir.size.width));
    double tw = std::min(ts.width, std::max(0.0, r.size.width - iw));
    double th = std::min(ts.height, std::max(0.0, r.size.height));
    double x = 0, y = 0;
    switch (contentHorizontalAlignment()) {
        case ContentHorizontalAlignment::Center:
            x = r.origin.x + (r.size.width - iw - tw) / 2 + iw;
            break;
        case ContentHorizontalAlignment::Left:
            x = r.origin.x + iw;
            break;
        case ContentHorizontalAlignment::Right:
            x = r.origin.x + r.size.width - tw;
            break;
        case ContentHorizontalAlignment::Fill:
            x = r.origin.x + iw;
            tw = std::max(0.0, r.size.width - iw);
            break;
    }
    switch (contentVerticalAlignment()) {
        case ContentVerticalAlignment::Center:
            y = r.origin.y + (r.size.height - th) / 2;
            break;
        case ContentVerticalAlignment::Top:
            y = r.origin.y;
            break;
        case ContentVerticalAlignment::Bottom:
            y = r.origin.y + r.size.height - th;
            break;
        case ContentVerticalAlignment::Fill:
            y = r.origin.y;
            th = r.size.height;
            break;
    }
    return {x, y, tw, th};
}

// The proposed size is ignored: width is image plus title plus left and right content insets,
// height the taller of the two plus top and bottom, each at least the background image's and
// rounded up. A 20x20 image beside a 40.4x18 title with no insets gives 61x20.
Size Button::sizeThatFits(Size) const {
    Size is = imageSize(), ts = titleSize();
    const EdgeInsets& c = contentEdgeInsets_;
    Size s{is.width + ts.width + c.left + c.right, std::max(is.height, ts.height) + c.top + c.bottom};
    Size bg = currentBackgroundImage().size();
    return {std::ceil(std::max(s.width, bg.width)), std::ceil(std::max(s.height, bg.height))};
}

// Goes through the virtual rectangle methods, so a subclass can move the image and title by
// overriding them.
void Button::layoutSubviews() {
    Rect content = contentRectForBounds(bounds());
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
}

// Only the background image is drawn here, scaled to fill backgroundRectForBounds; title and image
// are subviews. Disabled without a disabled background, it draws at half alpha.
void Button::drawRect(Canvas& canvas, const Rect&) {
    media::Image bg = currentBackgroundImage();
    if (bg.isNull()) return;
    double alpha = !isEnabled() && adjustsImageWhenDisabled_ && backgroundImageForState(ControlState::Disabled).isNull()
                       ? 0.5
                       : 1.0;
    canvas.drawImage(bg, backgroundRectForBounds(bounds()), ContentMode::ScaleToFill, alpha);
}

}  // namespace platform::ui
