#pragma once
// The box the replay screen shows while a horizontal drag over the picture
// seeks: an arrow for the drag's direction, the target and total times and a
// thin bar filled to the target. It only shows; the replay screen reads the
// last target back from `seconds` when the drag ends.
//
// Its view is clear and fills what the replay screen gives it; the box keeps
// 160 x 74 points, centred, 20 points from the top. Main thread only.

#include <cstdint>
#include <memory>

#include "platform/ui/ViewController.h"

namespace platform::ui {
class ImageView;
class Label;
class View;
}  // namespace platform::ui

namespace live::engine {

class AVReplayerProcessViewController : public platform::ui::ViewController {
public:
    static constexpr double kBoxWidth = 160;
    static constexpr double kBoxHeight = 74;

    static std::shared_ptr<AVReplayerProcessViewController> create() {
        return std::make_shared<AVReplayerProcessViewController>();
    }

    // Direction non-zero: forward (the right arrow). A total of 0 leaves the bar empty.
    void setDirection(std::uint64_t direction, std::uint64_t currentSeconds, std::uint64_t totalSeconds);

    std::uint64_t seconds() const { return seconds_; }
    void setSeconds(std::uint64_t s) { seconds_ = s; }

    const std::shared_ptr<platform::ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
    const std::shared_ptr<platform::ui::ImageView>& processIconImageView() const { return processIconImageView_; }
    const std::shared_ptr<platform::ui::Label>& currentTimeLabel() const { return currentTimeLabel_; }
    const std::shared_ptr<platform::ui::Label>& timeLineLabel() const { return timeLineLabel_; }
    const std::shared_ptr<platform::ui::Label>& totalTimeLabel() const { return totalTimeLabel_; }
    const std::shared_ptr<platform::ui::View>& processBackgroundView() const { return processBackgroundView_; }
    const std::shared_ptr<platform::ui::View>& processView() const { return processView_; }

    void loadView() override;
    const char* className() const override { return "AVReplayerProcessViewController"; }

private:
    void layout();

    std::uint64_t seconds_ = 0;
    double filled_ = 0;  // share of the track filled, 0 to 1
    std::shared_ptr<platform::ui::ImageView> backgroundImageView_;
    std::shared_ptr<platform::ui::ImageView> processIconImageView_;
    std::shared_ptr<platform::ui::Label> currentTimeLabel_;
    std::shared_ptr<platform::ui::Label> timeLineLabel_;
    std::shared_ptr<platform::ui::Label> totalTimeLabel_;
    std::shared_ptr<platform::ui::View> processBackgroundView_;
    std::shared_ptr<platform::ui::View> processView_;
};

}  // namespace live::engine
