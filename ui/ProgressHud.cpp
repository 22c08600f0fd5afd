/*
 * Draws a rounded panel centred on its host, with a spinner, a custom view or nothing above an
 * optional wrapped text. setMode and setCustomView go through updateIndicator, which decides what
 * view sits above the text; layoutSubviews then measures both parts and computes panel_, and
 * drawRect fills panel_. show and hide fade alpha and both bump generation_, so the end of an
 * older fade cannot hide an overlay that has been shown again. A delayed hide runs on a weakly
 * bound timer that any later show or hide cancels. finishHide hides the view, can remove it from
 * its host and then tells the delegate.
 */
#include "ui/ProgressHud.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/media/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Path.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

namespace ui {

using namespace platform::ui;

namespace {

// Used by the icon overlays. The short delay is used by the Delay1 and ThenHide1 calls, and the
// long delay by the Delay2 and ThenHide2 calls.
constexpr double kIconHideDelay = 0.7;
constexpr double kShortDelay = 1.0;
constexpr double kLongDelay = 2.0;

// When there is no key window either, this returns null and the class operations return nullptr.
std::shared_ptr<View> hostOrKeyWindow(std::shared_ptr<View> view) {
    if (view) return view;
    return Window::keyWindow();
}

}  // namespace

// The overlay starts hidden at alpha 0. Because mode_ starts as Indeterminate, the updateIndicator
// call at the end adds the spinner and starts it.
ProgressHud::ProgressHud(Rect frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setAlpha(0);
    setHidden(true);
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);

    indicator_ = ActivityIndicatorView::create(ActivityIndicatorStyle::WhiteLarge);
    // Whether the spinner is seen depends on updateIndicator adding or removing it, not on whether
    // it is animating.
    indicator_->setHidesWhenStopped(false);
    label_ = Label::create();
    label_->setFont(Font::boldSystemFont(kLabelFontSize));
    label_->setTextColor(Color::white());
    label_->setTextAlignment(TextAlignment::Center);
    // Zero lines lets long messages wrap. layoutSubviews measures them against the same maximum
    // width.
    label_->setNumberOfLines(0);
    label_->setBackgroundColor(Color::clear());
    label_->setOpaque(false);
    addSubview(label_);
    updateIndicator();
}

ProgressHud::~ProgressHud() = default;

std::shared_ptr<ProgressHud> ProgressHud::create(const std::shared_ptr<View>& host) {
    // A null host gives a zero-sized frame.
    return std::make_shared<ProgressHud>(host ? host->bounds() : Rect{});
}

void ProgressHud::setMode(ProgressHudMode m) {
    // Setting the mode it already has does not touch the views.
    if (mode_ == m) return;
    mode_ = m;
    updateIndicator();
}

void ProgressHud::setLabelText(std::string t) {
    labelText_ = std::move(t);
    label_->setText(labelText_);
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHud::setCustomView(std::shared_ptr<View> v) {
    customView_ = std::move(v);
    updateIndicator();
}

void ProgressHud::setColor(std::optional<Color> c) {
    color_ = c;
    setNeedsDisplay();
}

void ProgressHud::setDimBackground(bool d) {
    dimBackground_ = d;
    setNeedsDisplay();
}

// Puts the view the mode asks for above the text: the spinner, the custom view, or
// nothing.
void ProgressHud::updateIndicator() {
    std::shared_ptr<View> want;
    if (mode_ == ProgressHudMode::CustomView)
        want = customView_;
    else if (mode_ != ProgressHudMode::Text)
        want = indicator_;
    // When nothing changes, the spinner is not restarted and the layout is not redone.
    if (want == indicatorView_) return;
    if (indicatorView_) indicatorView_->removeFromSuperview();
    // The spinner is stopped whenever it leaves the panel, so it never animates while detached.
    if (indicatorView_ == indicator_) indicator_->stopAnimating();
    indicatorView_ = want;
    if (indicatorView_) {
        addSubview(indicatorView_);
        if (indicatorView_ == indicator_) indicator_->startAnimating();
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHud::layoutSubviews() {
    const Rect b = bounds();
    // The panel keeps 2 × kMargin clear on each side of the host. For a 320-wide host, content may
    // be at most 240 wide.
    const double maxWidth = std::max(0.0, b.size.width - 4 * kMargin);
    Size indicatorSize{};
    if (indicatorView_) {
        indicatorSize = indicatorView_ == indicator_ ? indicator_->sizeThatFits({}) : indicatorView_->frame().size;
        indicatorSize.width = std::min(indicatorSize.width, maxWidth);
    }
    Size labelSize{};
    const bool hasText = !labelText_.empty();
    label_->setHidden(!hasText);
    if (hasText) labelSize = measureText(labelText_, label_->font(), {maxWidth, 0});
    // This also applies when there is no text, where the width is already 0.
    labelSize.width = std::min(labelSize.width, maxWidth);

    // The gap is used only when both an indicator and text are present.
    const double gap = indicatorView_ && hasText ? kPadding : 0;
    const double contentWidth = std::max(indicatorSize.width, labelSize.width);
    const double contentHeight = indicatorSize.height + gap + labelSize.height;
    const Size panelSize{contentWidth + 2 * kMargin, contentHeight + 2 * kMargin};
    // Worked example: a 320×568 host in Text mode with a label measuring 100×20 gives gap 0, a
    // panel of 140×60 and an origin of (90, 254).
    panel_ = {{b.origin.x + (b.size.width - panelSize.width) / 2, b.origin.y + (b.size.height - panelSize.height) / 2},
              panelSize};

    double y = panel_.origin.y + kMargin;
    const double midX = panel_.origin.x + panelSize.width / 2;
    if (indicatorView_) {
        indicatorView_->setFrame({{midX - indicatorSize.width / 2, y}, indicatorSize});
        y += indicatorSize.height + gap;
    }
    if (hasText) label_->setFrame({{midX - labelSize.width / 2, y}, labelSize});
    setNeedsDisplay();
}

void ProgressHud::drawRect(Canvas& canvas, const Rect&) {
    // The dimming covers the whole host area at half-black and is drawn before the panel.
    if (dimBackground_) canvas.fillRect(bounds(), Color::fromWhite(0, 0.5));
    canvas.fillPath(Path::roundedRect(panel_, kCornerRadius), color_.value_or(defaultColor()));
}

std::shared_ptr<View> ProgressHud::hitTest(Point p, const Event* event) {
    // A fading-out overlay no longer blocks the screen below it.
    if (!showing_) return nullptr;
    return View::hitTest(p, event);
}

bool ProgressHud::hasPendingHide() const { return hideTimer_ && hideTimer_->isValid(); }

void ProgressHud::cancelPendingHide() {
    if (hideTimer_) hideTimer_->cancel();
    hideTimer_.reset();
}

// Bumping generation_ makes the end of any running fade-out stale. removeAllAnimations stops that
// fade, and the layout is done without animation so the panel does not slide from an old frame.
void ProgressHud::show(bool animated) {
    cancelPendingHide();
    ++generation_;
    showing_ = true;
    if (auto s = superview()) s->bringSubviewToFront(this);
    removeAllAnimations();
    performWithoutAnimation([&] {
        setHidden(false);
        setNeedsLayout();
        layoutIfNeeded();
    });
    if (animated) {
        // An animated show always starts from alpha 0, even when it interrupts a fade-out part way
        // through.
        performWithoutAnimation([&] { setAlpha(0); });
        animate(kFadeDuration, [&] { setAlpha(1); });
    } else {
        performWithoutAnimation([&] { setAlpha(1); });
    }
}

void ProgressHud::hide(bool animated) {
    cancelPendingHide();
    // A second hide of an overlay that is already hidden does nothing, so the delegate is not told
    // twice. Any pending timer is still cancelled first.
    if (!showing_ && isHidden()) return;
    showing_ = false;
    // The fade's completion compares against this value and does nothing if a show or hide has
    // happened since.
    const unsigned gen = ++generation_;
    if (!animated) {
        performWithoutAnimation([&] { setAlpha(0); });
        finishHide();
        return;
    }
    animate(
        kFadeDuration, [&] { setAlpha(0); },
        platform::bindWeak<ProgressHud>(shared_from_this(), [gen](ProgressHud& self) {
            // A show that came during the fade owns the overlay now.
            if (self.generation_ == gen) self.finishHide();
        }));
}

// Each call replaces any earlier timer. A show made before the delay runs out cancels it, so only
// a hide scheduled after the last show takes effect.
void ProgressHud::hide(bool animated, double afterDelay) {
    cancelPendingHide();
    hideTimer_ = std::make_unique<platform::dispatch::Timer>(
        afterDelay, false,
        platform::bindWeak<ProgressHud>(shared_from_this(), [animated](ProgressHud& self) { self.hide(animated); }));
    hideTimer_->start();
}

void ProgressHud::finishHide() {
    // Keep ourselves alive while the host lets go of us.
    auto self = std::static_pointer_cast<ProgressHud>(shared_from_this());
    setHidden(true);
    if (indicatorView_ == indicator_) indicator_->stopAnimating();
    if (removeFromSuperViewOnHide_) removeFromSuperview();
    if (auto d = delegate()) d->hudWasHidden(*this);
}

// ---- Creation.

std::shared_ptr<ProgressHud> ProgressHud::initWithView(const std::shared_ptr<View>& host,
                                                       std::weak_ptr<ProgressHudDelegate> delegate, bool needColor) {
    // The overlay is added but neither shown nor removed on hide, so a screen can show and hide it
    // many times.
    auto hud = create(host);
    if (needColor) hud->setColor(Color::fromWhite(59 / 255.0, 0.5));
    hud->setDelegate(std::move(delegate));
    // With a null host the overlay is returned sized to zero and not added anywhere.
    if (host) host->addSubview(hud);
    return hud;
}

std::shared_ptr<ProgressHud> ProgressHud::show(const std::string& text, const std::string& icon,
                                               std::shared_ptr<View> view) {
    auto host = hostOrKeyWindow(std::move(view));
    if (!host) return nullptr;
    auto hud = create(host);
    host->addSubview(hud);
    hud->setLabelText(text);
    // The icon is looked up by its bundle path, e.g. "ProgressHud.bundle/error.png".
    auto image = platform::media::Image::named(std::string(kResourceBundle) + "/" + icon);
    hud->setCustomView(ImageView::create(image));
    hud->setMode(ProgressHudMode::CustomView);
    hud->setRemoveFromSuperViewOnHide(true);
    // The order matters: show cancels any pending hide, so the timed hide has to be scheduled
    // after it.
    hud->show(true);
    hud->hide(true, kIconHideDelay);
    return hud;
}

std::shared_ptr<ProgressHud> ProgressHud::showError(const std::string& text, std::shared_ptr<View> view) {
    return show(text, "error.png", std::move(view));
}

std::shared_ptr<ProgressHud> ProgressHud::showSuccess(const std::string& text, std::shared_ptr<View> view) {
    return show(text, "success.png", std::move(view));
}

// Unlike the icon overlays, no hide is scheduled. The overlay is dimmed and removes itself only
// when its caller hides it.
std::shared_ptr<ProgressHud> ProgressHud::showMessag(const std::string& text, std::shared_ptr<View> view) {
    auto host = hostOrKeyWindow(std::move(view));
    if (!host) return nullptr;
    auto hud = create(host);
    host->addSubview(hud);
    hud->setLabelText(text);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setDimBackground(true);
    hud->show(true);
    return hud;
}

// ---- Messages. Each family ends in one operation.

void ProgressHud::showIndeterminate() { showIndeterminateWithMsg({}, true); }
void ProgressHud::showIndeterminate(bool animated) { showIndeterminateWithMsg({}, animated); }
void ProgressHud::showIndeterminateWithMsg(const std::string& msg) { showIndeterminateWithMsg(msg, true); }
void ProgressHud::showIndeterminateWithMsg(const std::string& msg, bool animated) {
    // Mode and text are set before show, so the layout done in show already sees the new content.
    setMode(ProgressHudMode::Indeterminate);
    setLabelText(msg);
    show(animated);
}

void ProgressHud::showMsg(const std::string& msg) { showMsg(msg, true); }
void ProgressHud::showMsg(const std::string& msg, bool animated) {
    setMode(ProgressHudMode::Text);
    setLabelText(msg);
    show(animated);
}

void ProgressHud::showMsgThenHide(const std::string& msg) { showMsgThenHide(msg, kShortDelay, true); }
void ProgressHud::showMsgThenHide1(const std::string& msg) { showMsgThenHide(msg, kShortDelay, true); }
void ProgressHud::showMsgThenHide1(const std::string& msg, bool animated) {
    showMsgThenHide(msg, kShortDelay, animated);
}
void ProgressHud::showMsgThenHide2(const std::string& msg) { showMsgThenHide(msg, kLongDelay, true); }
void ProgressHud::showMsgThenHide2(const std::string& msg, bool animated) {
    showMsgThenHide(msg, kLongDelay, animated);
}
void ProgressHud::showMsgThenHide(const std::string& msg, double delay) { showMsgThenHide(msg, delay, true); }
void ProgressHud::showMsgThenHide(const std::string& msg, double delay, bool animated) {
    // The timed hide follows the show for the same reason as in the icon overlays: show cancels
    // pending hides.
    showMsg(msg, animated);
    hide(animated, delay);
}

void ProgressHud::hideMsg() { hide(true); }
// These hide overloads only pick defaults: animated true, and the short or long delay, passed to
// hide.
void ProgressHud::hideMsg(bool animated) { hide(animated); }
void ProgressHud::hideMsgDelay1() { hide(true, kShortDelay); }
void ProgressHud::hideMsgDelay1(bool animated) { hide(animated, kShortDelay); }
void ProgressHud::hideMsgDelay2() { hide(true, kLongDelay); }
void ProgressHud::hideMsgDelay2(bool animated) { hide(animated, kLongDelay); }
void ProgressHud::hideMsgDelay(double delay) { hide(true, delay); }
void ProgressHud::hideMsgDelay(double delay, bool animated) { hide(animated, delay); }

}  // namespace ui
