#pragma once
// The period picker of the history playback page: a day (today back to six
// days ago, through two cycling buttons: 今天 → 昨天 → 前天 and 三天前 → ... →
// 六天前) and the 24-hour dial. A tap on the dial's pointer hands the page five
// minutes from the time under it, {BeginTime, EndTime} as "yyyyMMddHHmmss",
// never crossing into the next day.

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

class PlaybackLocalViewControllerDelegate {
public:
    virtual ~PlaybackLocalViewControllerDelegate() = default;
    virtual void playbackLocalCallback(const platform::Value& period) {}
};

// The day texts of a day's offset, 0 to 6.
const char* playbackDayTitle(std::uint64_t day);
// Begin and end of the five minutes from h:m:s on the day text "yyyyMMdd".
std::pair<std::string, std::string> fiveMinutePeriod(const std::string& day, std::uint64_t h, std::uint64_t m,
                                                     std::uint64_t s, bool capAtMidnight);

class PlaybackLocalViewController : public platform::ui::ViewController, public Hour24WheelDelegate {
public:
    static constexpr const char* kNibName = "PlaybackLocalView";

    PlaybackLocalViewController();
    static std::shared_ptr<PlaybackLocalViewController> create() {
        return std::make_shared<PlaybackLocalViewController>();
    }

    void setDelegate(std::weak_ptr<PlaybackLocalViewControllerDelegate> d) { delegate_ = std::move(d); }
    void resetUI();
    void resetButtonTitle();
    void actionSelectedDay(int tag);
    void setSelectedDateTime(platform::Date date);
    std::string selectedDateTime() const;
    void getDateTimeStringAndSeconds(const HHmmss& value);
    void callback(const std::string& begin, const std::string& end);
    void hour24WheelValueSelectedCallback(const HHmmss& value) override;

    std::uint64_t day() const { return day_; }
    std::uint64_t dayIndex() const { return dayIndex_; }
    const std::string& beginTime() const { return beginTime_; }
    const std::string& endTime() const { return endTime_; }
    const std::shared_ptr<Hour24Wheel>& hour24Wheel() const { return wheel_; }
    const std::shared_ptr<platform::ui::Button>& btnDay0() const { return btnDay0_; }
    const std::shared_ptr<platform::ui::Button>& btnDay1() const { return btnDay1_; }
    const std::shared_ptr<platform::ui::View>& timeperiodContainerView() const { return container_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "PlaybackLocalViewController"; }

private:
    std::shared_ptr<platform::ui::Button> btnDay0_, btnDay1_;
    std::shared_ptr<platform::ui::View> container_;
    std::shared_ptr<Hour24Wheel> wheel_;
    std::uint64_t dayIndex_ = 0;
    std::uint64_t day_ = 0;
    std::string beginTime_, endTime_;
    bool inited_ = false;
    std::weak_ptr<PlaybackLocalViewControllerDelegate> delegate_;
};

}  // namespace devices
