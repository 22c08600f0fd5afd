/*
 * Builds a tooltip bubble as an image view with a white, shadowed two-line label inset 10 points,
 * and refits the bubble's height to its text whenever setText runs. create goes through make,
 * which calls buildUserInterface after construction, so the valid and invalid subclasses can add
 * their own stretchable background picture. A touch on the bubble focuses the rule's text field,
 * if that field is a responder, and then removes the bubble.
 */
#include "ui/TooltipView.h"

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

namespace ui {

using platform::Rect;
using platform::media::Image;
using platform::ui::Color;

std::shared_ptr<TooltipView> TooltipView::create() { return make<TooltipView>(); }

void TooltipView::buildUserInterface() {
    setAutoresizingMask(platform::ui::AutoresizingFlexibleLeftMargin | platform::ui::AutoresizingFlexibleWidth |
                        platform::ui::AutoresizingFlexibleRightMargin);
    setUserInteractionEnabled(true);
    textLabel_ = platform::ui::Label::create(Rect{10, 10, frame().width() - 20, 50});
    textLabel_->setTextColor(Color::white());
    textLabel_->setFont(platform::ui::Font::named(kFontName, 14));
    textLabel_->setNumberOfLines(2);
    textLabel_->setAdjustsFontSizeToFitWidth(true);
    textLabel_->setMinimumScaleFactor(0.5);
    textLabel_->setBackgroundColor(Color::clear());
    textLabel_->setLineBreakMode(platform::ui::LineBreakMode::WordWrap);
    textLabel_->setTextShadowColor(Color::black().withAlpha(0.5));
    textLabel_->setTextShadowOffset({0, 1});
    addSubview(textLabel_);
}

void TooltipView::setText(const std::string& text) {
    text_ = text;
    updateUserInterface();
}

void TooltipView::updateUserInterface() {
    textLabel_->setText(text_);
    collapseToContent();
}

void TooltipView::collapseToContent() {
    const double width = frame().width() - 20;
    // The height of the text wrapped at the label's width, with effectively no height limit.
    const double h = platform::ui::measureText(text_, textLabel_->font(), {width, 9999}).height;
    textLabel_->setFrame({10, 10, width, h});
    Rect f = frame();
    // This is 10 points above the label plus 4 below; e.g. text 34 tall gives a 48-point bubble.
    f.size.height = h + 14;
    setFrame(f);
}

void TooltipView::touchesBegan(const platform::ui::TouchSet&, const platform::ui::Event&) {
    // Keep ourselves alive while leaving the tree.
    auto keep = shared_from_this();
    // The field gets the focus before the bubble leaves the tree. With no rule, or a field that is
    // not a responder, the bubble is only removed.
    if (rule_)
        if (auto field = std::dynamic_pointer_cast<platform::ui::Responder>(rule_->textField()))
            field->becomeFirstResponder();
    removeFromSuperview();
}

void ValidTooltipView::buildUserInterface() {
    TooltipView::buildUserInterface();
    // The picture is made stretchable, so it fills whatever frame collapseToContent gives the
    // bubble.
    setImage(Image::named("image_tooltip_valid.png").stretchable(48, 18));
}

void InvalidTooltipView::buildUserInterface() {
    TooltipView::buildUserInterface();
    setImage(Image::named("image_tooltip_invalid.png").stretchable(48, 18));
}

}  // namespace ui
