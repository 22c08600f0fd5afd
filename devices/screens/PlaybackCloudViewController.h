#pragma once
// The simpler cloud period picker: one button cycles the day (今天, 昨天, 前天)
// and the 12-hour dial covers 07:00:00 to 18:59:59. A tap on the dial's pointer
// hands the delegate five minutes from the time under it, {BeginSeek, EndSeek}
// as "yyyyMMddHHmmss".

#include <cstdint>
#include <memory>
#include <string>

#include "devices/screens/Hour24Wheel.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
}

namespace devices {

class PlaybackCloudViewControllerDelegate {
public:
    virtual ~PlaybackCloudViewControllerDelegate() = default;
    virtual void playbackCloudCallback(const platform::Value& period) {}
};

class PlaybackCloudViewController : public platform::ui::ViewController, public HourWheelDelegate {
public:
    explicit PlaybackCloudViewController(std::string nibName = "PlaybackCloudView");
    static std::shared_ptr<PlaybackCloudViewController> create() {
        return std::make_shared<PlaybackCloudViewController>();
    }

    void setDelegate(std::weak_ptr<PlaybackCloudViewControllerDelegate> d) { delegate_ = std::move(d); }
    void resetUI();
    void resetButtonTitle();
    void actionSelectedDay();
    std::optional<std::string> selectedDateTime() const { return std::nullopt; }
    void hourWheelValueSelectedCallback(const platform::Value& values) override;
    void callback(const std::string& beginSeek, const std::string& endSeek);

    std::uint64_t day() const { return day_; }
    const std::shared_ptr<HourWheel>& hourWheel() const { return wheel_; }
    const std::shared_ptr<platform::ui::Button>& btnDay0() const { return btnDay0_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override { inited_ = true; }
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "PlaybackCloudViewController"; }

private:
    std::shared_ptr<platform::ui::Button> btnDay0_;
    std::shared_ptr<platform::ui::View> container_;
    std::shared_ptr<HourWheel> wheel_;
    std::uint64_t day_ = 0;
    bool inited_ = false;
    std::weak_ptr<PlaybackCloudViewControllerDelegate> delegate_;
};

}  // namespace devices
