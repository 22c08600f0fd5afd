/*
 * Builds, lays out and runs a centred alert. show rebuilds the labels and buttons, wraps the alert
 * in an AlertOverlay that recentres it on every layout, and tells the delegate before and after
 * the fade-in. A button tap reports to the delegate and to onClickedButton, then dismisses through
 * the overlay. visible_ and dismissing_ gate repeated calls. sizeThatFits and layoutSubviews walk
 * the same vertical order, so measured height matches the placed subviews.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/AlertOverlay.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {

constexpr double kPadding = 16;
constexpr double kTop = 20;
constexpr double kButtonHeight = 44;
const Color kButtonColor = Color::rgb(0, 122 / 255.0, 1);
const Color kSeparator = Color::fromWhite(0.78);

}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> d,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Rect{0, 0, kWidth, 100}), delegate(std::move(d)), title_(std::move(title)), message_(std::move(message)) {
    // Only a given cancel title takes index 0; without one, cancelIndex_ stays -1 and the other
    // titles start at 0.
    if (cancelButtonTitle) {
        buttonTitles_.push_back(*cancelButtonTitle);
        cancelIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
    setBackgroundColor(Color::fromWhite(0.97, 0.98));
    setCornerRadius(7);
    setClipsToBounds(true);
    titleLabel_ = Label::create();
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    addSubview(titleLabel_);
    messageLabel_ = Label::create();
    messageLabel_->setFont(Font::systemFont(13));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    addSubview(messageLabel_);
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string t) {
    title_ = std::move(t);
    // Text changes only rebuild while visible, because show always rebuilds first.
    if (visible_) rebuild();
}

void AlertView::setMessage(std::string m) {
    message_ = std::move(m);
    if (visible_) rebuild();
}

long AlertView::addButtonWithTitle(std::string title) {
    buttonTitles_.push_back(std::move(title));
    if (visible_) rebuild();
    // New titles go at the end, so the cancel index never moves; with a cancel title and two
    // others, the next added button is index 3.
    return long(buttonTitles_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
    // An out-of-range index yields an empty string rather than failing.
    if (index < 0 || index >= long(buttonTitles_.size())) return {};
    return buttonTitles_[std::size_t(index)];
}

long AlertView::firstOtherButtonIndex() const {
    // Example: with a cancel title and three titles in all this gives 1; with only a cancel title,
    // 1 is not below 1, so it gives -1.
    long first = cancelIndex_ == 0 ? 1 : 0;
    return first < long(buttonTitles_.size()) ? first : -1;
}

std::shared_ptr<Button> AlertView::buttonAtIndex(long index) const {
    if (index < 0 || index >= long(buttons_.size())) return nullptr;
    return buttons_[std::size_t(index)];
}

std::shared_ptr<AlertView> AlertView::visibleAlert() {
    // Overlays are searched newest first, and alerts already fading out are skipped.
    auto overlays = AlertOverlay::shownOverlays();
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if (auto a = std::dynamic_pointer_cast<AlertView>((*it)->panel()); a && a->visible_ && !a->dismissing_)
            return a;
    return nullptr;
}

void AlertView::rebuild() {
    titleLabel_->setText(title_);
    titleLabel_->setHidden(title_.empty());
    messageLabel_->setText(message_);
    messageLabel_->setHidden(message_.empty());
    // Buttons are rebuilt from scratch each time, so the buttons always match buttonTitles_ in
    // order and count.
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (std::size_t i = 0; i < buttonTitles_.size(); ++i) {
        auto b = Button::create();
        b->setTitle(buttonTitles_[i]);
        b->setTitleColor(kButtonColor);
        b->setTitleColor(kButtonColor.withAlpha(0.3), ControlState::Highlighted);
        // Only the cancel button gets the bold font.
        bool cancel = long(i) == cancelIndex_;
        b->setFont(cancel ? Font::boldSystemFont(17) : Font::systemFont(17));
        b->setAccessibilityLabel(buttonTitles_[i]);
        long index = long(i);
        // The index is captured by value, so each button reports its own position.
        b->addTarget(this, ControlEvent::TouchUpInside,
                     bindWeak<AlertView>(weak_from_this(), [index](AlertView& a) { a.tapped(index); }));
        addSubview(b);
        buttons_.push_back(b);
    }
    // Only the size changes here; the origin is kept and re-centred later by the overlay's
    // onLayout.
    setFrame({frame().x(), frame().y(), kWidth, sizeThatFits({kWidth, 0}).height});
    layoutSubviews();
}

// The buttons side by side when there are exactly two.
static bool sideBySide(std::size_t count) { return count == 2; }

// Example: with a title measuring 21, no message and two buttons, the height is 20 + 21 + 20 + 44
// = 105.
Size AlertView::sizeThatFits(Size) const {
    const double textWidth = kWidth - 2 * kPadding;
    double h = kTop;
    if (!title_.empty()) h += std::ceil(titleLabel_->sizeThatFits({textWidth, 0}).height);
    if (!message_.empty())
        h += (title_.empty() ? 0 : 4) + std::ceil(messageLabel_->sizeThatFits({textWidth, 0}).height);
    h += kTop;
    std::size_t n = buttonTitles_.size();
    // Two buttons share one row; any other count takes a row each, so zero buttons add nothing.
    h += sideBySide(n) ? kButtonHeight : kButtonHeight * double(n);
    return {kWidth, h};
}

void AlertView::layoutSubviews() {
    const double textWidth = kWidth - 2 * kPadding;
    double y = kTop;
    if (!title_.empty()) {
        double th = std::ceil(titleLabel_->sizeThatFits({textWidth, 0}).height);
        titleLabel_->setFrame({kPadding, y, textWidth, th});
        y += th;
    }
    if (!message_.empty()) {
        if (!title_.empty()) y += 4;
        double mh = std::ceil(messageLabel_->sizeThatFits({textWidth, 0}).height);
        messageLabel_->setFrame({kPadding, y, textWidth, mh});
        y += mh;
    }
    y += kTop;
    const std::size_t n = buttons_.size();
    if (sideBySide(n)) {
        // Side by side keeps index order, so a cancel button at index 0 sits on the left.
        buttons_[0]->setFrame({0, y, kWidth / 2, kButtonHeight});
        buttons_[1]->setFrame({kWidth / 2, y, kWidth / 2, kButtonHeight});
        return;
    }
    // Stacked: the others in order, cancel at the bottom.
    for (std::size_t i = 0; i < n; ++i) {
        if (long(i) == cancelIndex_) continue;
        buttons_[i]->setFrame({0, y, kWidth, kButtonHeight});
        y += kButtonHeight;
    }
    // Cancel is placed after the loop so it lands below every other button.
    if (cancelIndex_ >= 0 && std::size_t(cancelIndex_) < n)
        buttons_[std::size_t(cancelIndex_)]->setFrame({0, y, kWidth, kButtonHeight});
}

void AlertView::drawRect(Canvas& canvas, const Rect&) {
    for (auto& b : buttons_) {
        Rect f = b->frame();
        // Each button gets a hairline along its top; only a button not at the left edge also gets
        // one down its left side.
        canvas.fillRect({f.x(), f.y(), f.width(), 0.5}, kSeparator);
        if (f.x() > 0) canvas.fillRect({f.x(), f.y(), 0.5, f.height()}, kSeparator);
    }
}

void AlertView::show() {
    // A second show while visible does nothing.
    if (visible_) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    rebuild();
    auto window = AlertOverlay::hostWindow();
    auto overlay = AlertOverlay::create(window->bounds());
    // On every overlay layout the alert is centred with its origin rounded to whole points; bounds
    // of 320 by 480 and a size of 270 by 105 give x 25 and y 188.
    overlay->onLayout = bindWeak(self, [](AlertView& a, AlertOverlay& o) {
        Size s = a.sizeThatFits({kWidth, 0});
        Rect b = o.bounds();
        a.setFrame({std::round((b.width() - s.width) / 2), std::round((b.height() - s.height) / 2), s.width, s.height});
    });
    overlay_ = overlay;
    // visible_ is set before willPresent, so the delegate already sees isVisible as true.
    visible_ = true;
    if (auto d = delegate.lock()) d->willPresentAlertView(*this);
    // The completion holds the alert alive until the fade-in ends.
    overlay->showPanel(window, self, true, [self] {
        if (auto d = self->delegate.lock()) d->didPresentAlertView(*self);
    });
}

void AlertView::tapped(long index) {
    // Taps are ignored while the alert is hidden or already dismissing.
    if (!visible_ || dismissing_) return;
    // The strong reference keeps the alert alive through callbacks that may drop its last other
    // owner.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate.lock()) d->clickedButtonAtIndex(*this, index);
    if (onClickedButton) onClickedButton(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(long index, bool animated) {
    if (!visible_ || dismissing_) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    // dismissing_ blocks another dismiss and further taps, and hides the alert from visibleAlert
    // during the fade.
    dismissing_ = true;
    if (auto d = delegate.lock()) d->willDismissWithButtonIndex(*this, index);
    // State is cleared before didDismiss, so the delegate may show the alert again from that
    // callback.
    auto finish = [self, index] {
        self->visible_ = false;
        self->dismissing_ = false;
        self->overlay_.reset();
        if (auto d = self->delegate.lock()) d->didDismissWithButtonIndex(*self, index);
        if (self->onDidDismiss) self->onDidDismiss(*self, index);
    };
    // With no overlay left, finish runs at once, so the delegate still hears didDismiss.
    if (auto o = overlay_.lock())
        o->dismiss(animated, finish);
    else
        finish();
}

}  // namespace platform::ui
