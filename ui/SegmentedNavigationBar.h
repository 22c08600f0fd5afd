#pragma once
// A navigation bar with a round header picture at the left and two joined
// segment buttons "消息" and "通话" in the middle; a tap selects the tapped
// segment and deselects the other.

#include <memory>

#include "platform/ui/NavigationBar.h"

namespace platform::ui {
class ImageView;
class NavigationController;
}  // namespace platform::ui

namespace ui {

class RoundedButton;

class SegmentedNavigationBar : public platform::ui::NavigationBar {
public:
    static constexpr double kButtonWidth = 60;
    static constexpr double kButtonHeight = 29;
    static constexpr double kButtonTop = 7;

    explicit SegmentedNavigationBar(platform::Rect frame = {});
    ~SegmentedNavigationBar() override;
    static std::shared_ptr<SegmentedNavigationBar> create(platform::Rect frame = {}) {
        return std::make_shared<SegmentedNavigationBar>(frame);
    }

    const std::shared_ptr<platform::ui::ImageView>& headerImageView() const { return headerImageView_; }
    const std::shared_ptr<RoundedButton>& button0() const { return button0_; }
    const std::shared_ptr<RoundedButton>& button1() const { return button1_; }
    bool isCustomHidden() const { return customHidden_; }
    void setCustomHidden(bool hidden);

    void button0Click(RoundedButton& sender);
    void button1Click(RoundedButton& sender);

    // Keeps the segments centred on the bar's width at every layout, 7 points from the top.
    void layoutSubviews() override;
    const char* className() const override { return "SegmentedNavigationBar"; }

private:
    void setup();
    void select(RoundedButton& tapped, RoundedButton& other);

    std::shared_ptr<platform::ui::ImageView> headerImageView_;
    std::shared_ptr<RoundedButton> button0_;
    std::shared_ptr<RoundedButton> button1_;
    bool customHidden_ = false;
};

// The controller's bar as a segmented bar; nullptr when it is a plain bar.
std::shared_ptr<SegmentedNavigationBar> segmentedNavigationBar(platform::ui::NavigationController& controller);

}  // namespace ui
