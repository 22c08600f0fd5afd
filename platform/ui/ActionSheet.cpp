/*
 * Builds and runs an action sheet shown at the bottom of a window. Button titles are kept in one
 * list, destructive first and cancel last, and rebuild turns that list into buttons, separators
 * and a title label inside two rounded groups. sizeThatFits and layoutSubviews stack the title and
 * the other buttons in the upper group, and the cancel button alone in the lower one. showInView
 * hosts the sheet in an overlay that pins it to the bottom and slides it in. A button tap, an
 * outside tap when there is a cancel button, or dismissWithClickedButtonIndex runs the delegate
 * and callbacks and slides it out.
 */
#include "platform/ui/ActionSheet.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/AlertOverlay.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// Metrics shared by sizing and layout, which must agree: sizeThatFits adds the same margins and
// heights that layoutSubviews places.
constexpr double kMargin = 8;
constexpr double kButtonHeight = 44;
constexpr double kTitleHeight = 44;
const Color kButtonColor = Color::rgb(0, 122 / 255.0, 1);
const Color kDestructiveColor = Color::rgb(1, 59 / 255.0, 48 / 255.0);
const Color kGroupColor = Color::fromWhite(0.97, 0.98);
const Color kSeparator = Color::fromWhite(0.78);

std::shared_ptr<View> makeGroup() {
    auto g = View::create();
    g->setBackgroundColor(kGroupColor);
    g->setCornerRadius(4);
    g->setClipsToBounds(true);
    return g;
}

}  // namespace

ActionSheet::ActionSheet(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> d,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : delegate(std::move(d)), title_(std::move(title)) {
    // Index order is destructive, then others, then cancel: destructive "Delete", others {"A"} and
    // cancel "Cancel" give indices 0, 1 and 2.
    if (destructiveButtonTitle) {
        buttonTitles_.push_back(*destructiveButtonTitle);
        destructiveIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
    if (cancelButtonTitle) {
        buttonTitles_.push_back(*cancelButtonTitle);
        cancelIndex_ = long(buttonTitles_.size()) - 1;
    }
    // The title label sits in the upper group, and its text and visibility are set by rebuild. The
    // sheet has no buttons until rebuild runs, which showInView does.
    group_ = makeGroup();
    addSubview(group_);
    cancelGroup_ = makeGroup();
    addSubview(cancelGroup_);
    titleLabel_ = Label::create();
    titleLabel_->setFont(Font::systemFont(13));
    titleLabel_->setTextColor(Color::fromWhite(0.56));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    group_->addSubview(titleLabel_);
}

ActionSheet::~ActionSheet() = default;

void ActionSheet::setTitle(std::optional<std::string> t) {
    title_ = std::move(t);
    // While shown, a change rebuilds every button; while hidden, showInView's rebuild picks it up.
    if (visible_) rebuild();
}

long ActionSheet::addButtonWithTitle(std::string title) {
    long index;
    // New buttons go before the cancel button, which moves down. With titles {Delete, A, Cancel},
    // adding "B" returns 2 and the cancel index becomes 3. Without a cancel button the title is
    // appended.
    if (cancelIndex_ >= 0) {
        index = cancelIndex_;
        buttonTitles_.insert(buttonTitles_.begin() + cancelIndex_, std::move(title));
        ++cancelIndex_;
    } else {
        buttonTitles_.push_back(std::move(title));
        index = long(buttonTitles_.size()) - 1;
    }
    if (visible_) rebuild();
    return index;
}

std::string ActionSheet::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= long(buttonTitles_.size())) return {};
    return buttonTitles_[std::size_t(index)];
}

long ActionSheet::firstOtherButtonIndex() const {
    // Gives -1 when every title is the destructive or the cancel one.
    for (long i = 0; i < long(buttonTitles_.size()); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(long index) const {
    if (index < 0 || index >= long(buttons_.size())) return nullptr;
    return buttons_[std::size_t(index)];
}

std::shared_ptr<ActionSheet> ActionSheet::visibleActionSheet() {
    auto overlays = AlertOverlay::shownOverlays();
    // Overlays are searched newest first, and a sheet already dismissing is skipped.
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if (auto s = std::dynamic_pointer_cast<ActionSheet>((*it)->panel()); s && s->visible_ && !s->dismissing_)
            return s;
    return nullptr;
}

void ActionSheet::rebuild() {
    const bool hasTitle = title_ && !title_->empty();
    titleLabel_->setText(hasTitle ? *title_ : std::string());
    titleLabel_->setHidden(!hasTitle);
    // Old buttons and separators are removed and made anew, so buttons obtained from buttonAtIndex
    // before a rebuild are no longer in the sheet.
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (std::size_t i = 0; i < buttonTitles_.size(); ++i) {
        const long index = long(i);
        auto b = Button::create();
        b->setTitle(buttonTitles_[i]);
        Color c = index == destructiveIndex_ ? kDestructiveColor : kButtonColor;
        b->setTitleColor(c);
        b->setTitleColor(c.withAlpha(0.3), ControlState::Highlighted);
        b->setFont(index == cancelIndex_ ? Font::boldSystemFont(20) : Font::systemFont(20));
        b->setAccessibilityLabel(buttonTitles_[i]);
        // The handler is bound to a weak reference to the sheet and carries the button's index to
        // tapped.
        b->addTarget(this, ControlEvent::TouchUpInside,
                     bindWeak<ActionSheet>(weak_from_this(), [index](ActionSheet& s) { s.tapped(index); }));
        (index == cancelIndex_ ? cancelGroup_ : group_)->addSubview(b);
        buttons_.push_back(b);
    }
    cancelGroup_->setHidden(cancelIndex_ < 0);
    for (auto& line : separators_) line->removeFromSuperview();
    separators_.clear();
    // One line per title after the first, enough for every gap in the upper group; layoutSubviews
    // hides the ones it does not place.
    for (std::size_t i = 1; i < buttonTitles_.size(); ++i) {
        auto line = View::create();
        line->setBackgroundColor(kSeparator);
        line->setUserInteractionEnabled(false);
        group_->addSubview(line);
        separators_.push_back(line);
    }
}

Size ActionSheet::sizeThatFits(Size size) const {
    // A zero width means none was given, and 320 is used.
    const double width = size.width > 0 ? size.width : 320;
    const double inner = width - 2 * kMargin;
    double h = kMargin;
    // The destructive button counts among the upper group's rows.
    std::size_t others = buttonTitles_.size() - (cancelIndex_ >= 0 ? 1 : 0);
    double group = 0;
    // The title row is 44 high, or the wrapped text height rounded up plus 28 if that is more.
    // Example at width 320 with a 16-high title, two upper buttons and a cancel button: 8 + (44 +
    // 88) + 8 + 44 + 8 = 200.
    if (title_ && !title_->empty())
        group += std::max(kTitleHeight, std::ceil(titleLabel_->sizeThatFits({inner - 2 * kMargin, 0}).height) + 28);
    group += kButtonHeight * double(others);
    h += group;
    // The gap before the cancel group is left out when the upper group is empty.
    if (cancelIndex_ >= 0) h += (group > 0 ? kMargin : 0) + kButtonHeight;
    return {width, h + kMargin};
}

void ActionSheet::layoutSubviews() {
    const double width = bounds().width();
    const double inner = width - 2 * kMargin;
    double y = 0;
    if (title_ && !title_->empty()) {
        double th = std::max(kTitleHeight, std::ceil(titleLabel_->sizeThatFits({inner - 2 * kMargin, 0}).height) + 28);
        titleLabel_->setFrame({kMargin, 0, inner - 2 * kMargin, th});
        y = th;
    }
    // Thin lines between the rows of the group.
    std::size_t lines = 0;
    for (auto& line : separators_) line->setHidden(true);
    // A row gets a line above it unless it is the group's first row. With a title, even the first
    // button gets one, separating it from the title.
    bool first = y == 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (long(i) == cancelIndex_) continue;
        if (!first && lines < separators_.size()) {
            separators_[lines]->setFrame({0, y, inner, 0.5});
            separators_[lines++]->setHidden(false);
        }
        first = false;
        buttons_[i]->setFrame({0, y, inner, kButtonHeight});
        y += kButtonHeight;
    }
    double top = kMargin;
    // The group starts one margin down and is as tall as its rows; when empty it is hidden,
    // matching sizeThatFits.
    group_->setFrame({kMargin, top, inner, y});
    group_->setHidden(y <= 0);
    if (cancelIndex_ >= 0 && std::size_t(cancelIndex_) < buttons_.size()) {
        // The cancel group sits one margin below the upper group, or at the top margin when that
        // group is empty; the cancel button fills it.
        double cy = top + y + (y > 0 ? kMargin : 0);
        cancelGroup_->setFrame({kMargin, cy, inner, kButtonHeight});
        buttons_[std::size_t(cancelIndex_)]->setFrame({0, 0, inner, kButtonHeight});
    }
}

void ActionSheet::showInView(const ViewRef& view) {
    // A second call while shown does nothing.
    if (visible_) return;
    // Keeps the sheet alive through the presentation; shared_from_this needs the sheet to be owned
    // by a shared_ptr already.
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    rebuild();
    std::shared_ptr<Window> window = view ? view->window() : nullptr;
    // When the view is not in a window, the overlay's host window is used.
    if (!window) window = AlertOverlay::hostWindow();
    auto overlay = AlertOverlay::create(window->bounds());
    // On each overlay layout the sheet is fitted to the overlay's width and pinned to its bottom
    // edge.
    overlay->onLayout = bindWeak(self, [](ActionSheet& s, AlertOverlay& o) {
        Rect b = o.bounds();
        Size size = s.sizeThatFits({b.width(), 0});
        s.setFrame({0, b.height() - size.height, b.width(), size.height});
        s.layoutSubviews();
    });
    overlay->onTapOutside = bindWeak(self, [](ActionSheet& s) {
        // An outside tap counts as tapping cancel; a sheet without a cancel button ignores it.
        if (s.cancelIndex_ >= 0) s.tapped(s.cancelIndex_);
    });
    overlay_ = overlay;
    visible_ = true;
    // The delegate hears willPresent before the panel is shown, and didPresent only after the
    // slide completes.
    if (auto d = delegate.lock()) d->willPresentActionSheet(*this);
    overlay->showPanel(window, self, false);
    // The sheet slides up while the dimming fades in.
    Rect end = frame();
    // The current frame is kept as the resting place, and the sheet is moved one full height lower
    // to slide up from there.
    setFrame(end.offsetBy(0, end.height()));
    overlay->setAlpha(0);
    animate(
        kSlideDuration,
        [self, overlay, end] {
            self->setFrame(end);
            overlay->setAlpha(1);
        },
        [self](bool) {
            if (auto d = self->delegate.lock()) d->didPresentActionSheet(*self);
        });
}

void ActionSheet::tapped(long index) {
    // Taps while hidden or dismissing are ignored, so a second tap during the slide-out reports
    // nothing.
    if (!visible_ || dismissing_) return;
    // Held so the sheet outlives delegate and callback code that drops its last outside reference.
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto d = delegate.lock()) d->clickedButtonAtIndex(*this, index);
    if (onClickedButton) onClickedButton(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(long index, bool animated) {
    if (!visible_ || dismissing_) return;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    // Set before any callback, so calls made from willDismiss, or a repeated tap, return at the
    // check above.
    dismissing_ = true;
    if (auto d = delegate.lock()) d->willDismissWithButtonIndex(*this, index);
    auto overlay = overlay_.lock();
    // finish removes the overlay without animation and clears the state so the sheet can be shown
    // again. Only then are the delegate and onDidDismiss told, so they see a sheet that is no
    // longer visible.
    auto finish = [self, overlay, index] {
        if (overlay) overlay->dismiss(false, {});
        self->visible_ = false;
        self->dismissing_ = false;
        self->overlay_.reset();
        if (auto d = self->delegate.lock()) d->didDismissWithButtonIndex(*self, index);
        if (self->onDidDismiss) self->onDidDismiss(*self, index);
    };
    // If the dismissal is unanimated, or the overlay is already gone, the sheet finishes at once.
    if (!animated || !overlay) {
        finish();
        return;
    }
    Rect f = frame();
    animate(
        kSlideDuration,
        [self, overlay, f] {
            // Slides down by its own height while the dimming fades, reversing the presentation.
            self->setFrame(f.offsetBy(0, f.height()));
            overlay->setAlpha(0);
        },
        [finish](bool) { finish(); });
}

}  // namespace platform::ui
