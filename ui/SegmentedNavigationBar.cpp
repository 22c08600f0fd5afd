/*
 * Navigation bar with two rounded buttons that work as a two-way switch and a round header image
 * at the left. layoutSubviews centres the buttons 30 points either side of the bar's middle and
 * lifts all three views above whatever the base layout arranges. Tapping the button that is not
 * selected selects it and clears the other; this only changes the buttons' selected state.
 * setCustomHidden shows or hides all three together, and segmentedNavigationBar returns a
 * navigation controller's bar as this type, or null when it is another type.
 */
#include "ui/SegmentedNavigationBar.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "ui/DrawnButtons.h"

namespace ui {

using namespace platform::ui;

SegmentedNavigationBar::SegmentedNavigationBar(Rect frame) : NavigationBar(frame) { setup(); }

SegmentedNavigationBar::~SegmentedNavigationBar() = default;

void SegmentedNavigationBar::setup() {
    setBarStyle(BarStyle::Black);
    setTranslucent(false);

    // The tags 0 and 1 mark each button's place, and button 0 starts selected, so exactly one is
    // selected from the start.
    button0_ = RoundedButton::create();
    button0_->setTag(0);
    button0_->setSelected(true);
    // The outer corners alone are rounded, so the two buttons read as one split control.
    button0_->setRoundingCorners(RectCornerTopLeft | RectCornerBottomLeft);
    button0_->setTitle(std::string("消息"), ControlState::Normal);
    addSubview(button0_);

    button1_ = RoundedButton::create();
    button1_->setTag(1);
    button1_->setSelected(false);
    button1_->setRoundingCorners(RectCornerTopRight | RectCornerBottomRight);
    button1_->setTitle(std::string("通话"), ControlState::Normal);
    addSubview(button1_);

    headerImageView_ = ImageView::create({10, 6, 32, 32});
    headerImageView_->setContentMode(ContentMode::ScaleAspectFit);
    headerImageView_->setBackgroundColor(Color::white());
    // A radius of 16 on a 32×32 frame makes the image a circle.
    headerImageView_->setCornerRadius(16);
    headerImageView_->setClipsToBounds(true);
    headerImageView_->setBorderWidth(1);
    headerImageView_->setBorderColor(Color::rgb255(106, 200, 234));
    addSubview(headerImageView_);

    // The buttons belong to the bar, so `this` outlives their actions.
    button0_->addTarget(this, ControlEvent::TouchUpInside, [this](Control&, ControlEvent) { button0Click(*button0_); });
    button1_->addTarget(this, ControlEvent::TouchUpInside, [this](Control&, ControlEvent) { button1Click(*button1_); });
    setNeedsLayout();
}

void SegmentedNavigationBar::layoutSubviews() {
    NavigationBar::layoutSubviews();
    const double cx = bounds().size.width / 2;
    // Each button's centre sits 30 points from the bar's middle, on the left for button 0 and on
    // the right for button 1.
    button0_->setFrame({cx - 30 - kButtonWidth / 2, kButtonTop, kButtonWidth, kButtonHeight});
    button1_->setFrame({cx + 30 - kButtonWidth / 2, kButtonTop, kButtonWidth, kButtonHeight});
    // The base layout runs first, so bringing these views to the front afterwards keeps them above
    // anything it places.
    bringSubviewToFront(button0_.get());
    bringSubviewToFront(button1_.get());
    bringSubviewToFront(headerImageView_.get());
}

void SegmentedNavigationBar::select(RoundedButton& tapped, RoundedButton& other) {
    // Tapping the selected button does nothing, which keeps exactly one button selected.
    if (tapped.isSelected()) return;
    tapped.setSelected(true);
    other.setSelected(false);
}

void SegmentedNavigationBar::button0Click(RoundedButton& sender) { select(sender, *button1_); }

void SegmentedNavigationBar::button1Click(RoundedButton& sender) { select(sender, *button0_); }

void SegmentedNavigationBar::setCustomHidden(bool hidden) {
    // Hiding all three again when nothing has changed is skipped.
    if (hidden == customHidden_) return;
    customHidden_ = hidden;
    button0_->setHidden(hidden);
    button1_->setHidden(hidden);
    headerImageView_->setHidden(hidden);
}

std::shared_ptr<SegmentedNavigationBar> segmentedNavigationBar(NavigationController& controller) {
    // A bar of any other type gives null, so callers must check the result.
    return std::dynamic_pointer_cast<SegmentedNavigationBar>(controller.navigationBar());
}

}  // namespace ui
