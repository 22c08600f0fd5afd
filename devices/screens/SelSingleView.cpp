/*
 * Builds and runs the preset picker: create() makes the view, then build() lays out a centred
 * panel holding a one-column wheel and a button. The view is its wheel's data source and delegate.
 * Rows map to presets one higher, and the chosen preset is kept in selItem_. The button hands that
 * preset to the delegate, while a touch that reaches the view itself hands it nothing. Hiding
 * fades the view out before it is really hidden.
 */
#include "devices/screens/SelSingleView.h"

#include "devices/screens/DeviceImages.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace devices {

using platform::ui::Color;

SelSingleView::SelSingleView(platform::Rect frame) : View(frame) {}

std::shared_ptr<SelSingleView> SelSingleView::create(platform::Rect frame) {
    auto v = std::make_shared<SelSingleView>(frame);
    // build() calls shared_from_this(), which only works once a shared_ptr owns the view, so it
    // cannot run from the constructor.
    v->build();
    return v;
}

void SelSingleView::build() {
    selItem_ = 1;
    const auto f = frame();
    // The panel keeps 150 points free on each side and is 220 tall, its middle 30 points above the
    // host's middle: a 1024 by 768 host gives {150, 244, 724, 220}.
    content_ = platform::ui::View::create({150, f.size.height / 2 - 110 - 30, f.size.width - 300, 220});
    addSubview(content_);
    auto background = platform::ui::ImageView::create(content_->bounds());
    background->setImage(
        deviceImage("New_VBtnBG_74_Top.png").resizable({10, 10, 10, 10}, platform::media::ImageResizingMode::Stretch));
    background->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);
    content_->addSubview(background);
    // The wheel takes the panel's top 180 points inset by 2 on each side; the max keeps the width
    // at 0 rather than negative on a host under 304 points wide.
    picker_ = platform::ui::PickerView::create({2, 0, std::max(0.0, content_->bounds().size.width - 4), 180});
    auto self = std::static_pointer_cast<SelSingleView>(shared_from_this());
    picker_->setDataSource(std::static_pointer_cast<platform::ui::PickerViewDataSource>(self));
    picker_->setDelegate(std::static_pointer_cast<platform::ui::PickerViewDelegate>(self));
    content_->addSubview(picker_);
    // The button sits under the wheel, from 179.5 to 219.5, inside the panel's 220.
    button_ = platform::ui::Button::create({0.5, 179.5, std::max(0.0, content_->bounds().size.width - 1), 40});
    button_->setBackgroundColor(Color::rgb255(99, 96, 96));
    button_->setTitle(kButtonTitle);
    button_->setTitleColor(Color::white());
    button_->setFont(platform::ui::Font::boldSystemFont(16));
    button_->addTarget(this, platform::ui::ControlEvent::TouchUpInside,
                       platform::bindWeak(self, &SelSingleView::actionCallPreset));
    content_->addSubview(button_);
    // A nearly clear black layer over the whole host dims what lies under the panel.
    setBackgroundColor(Color::fromWhite(0, 25.0 / 255));
}

std::optional<std::string> SelSingleView::titleForRow(platform::ui::PickerView&, int row, int) {
    // Rows count from 0 and presets from 1, so row 0 shows "1" and row 255 shows "256", matching
    // didSelectRow's row + 1.
    return std::to_string(row + 1);
}

// Showing is immediate, while hiding first fades the alpha to 0 over 0.3 seconds and only then
// hides the view.
void SelSingleView::setHidden(bool hidden) {
    if (!hidden) {
        View::setHidden(false);
        setAlpha(1);
        return;
    }
    // The completion holds the view weakly, so a view released during the fade is neither kept
    // alive nor touched.
    std::weak_ptr<SelSingleView> weak = std::static_pointer_cast<SelSingleView>(shared_from_this());
    platform::ui::AnimationOptions options;
    options.curve = platform::ui::AnimationCurve::EaseIn;
    platform::ui::animate(
        0.3, 0, options, [this] { setAlpha(0); },
        [weak](bool) {
            if (auto v = weak.lock()) v->View::setHidden(true);
        });
}

void SelSingleView::actionCallPreset() {
    // selItem_ starts at 1, so pressing the button before turning the wheel calls preset 1.
    if (delegate_) delegate_->hideSelSingleViewCallback(selItem_);
}

void SelSingleView::touchesBegan(const platform::ui::TouchSet&, const platform::ui::Event&) {
    // No value tells the host the picker was dismissed without a choice.
    if (delegate_) delegate_->hideSelSingleViewCallback(std::nullopt);
}

}  // namespace devices
