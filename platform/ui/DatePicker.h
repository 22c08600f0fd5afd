#pragma once
// Picks a date and time on wheels, in the device time zone, with Chinese labels:
// date mode "2015年" "5月" "12日"; time mode hours 00-23 and minutes;
// date-and-time mode a day wheel ("5月12日 周二", "今天") with hours and minutes
// (minutes in steps of minuteInterval); count-down mode hours and minutes. A turn
// of a wheel sets the date (kept within the minimum and maximum) and sends
// ValueChanged; setDate from code does not.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"

namespace platform::ui {

class PickerView;

// The platform's numbering.
enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

class DatePicker : public Control {
public:
    // A zero frame takes the platform's size (320 x 216).
    explicit DatePicker(Rect frame = {});
    ~DatePicker() override;
    static std::shared_ptr<DatePicker> create(Rect frame = {}) { return std::make_shared<DatePicker>(frame); }

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode m);
    Date date() const { return date_; }
    void setDate(Date d) { setDate(d, false); }
    void setDate(Date d, bool animated);
    std::optional<Date> minimumDate() const { return minimumDate_; }
    void setMinimumDate(std::optional<Date> d);
    std::optional<Date> maximumDate() const { return maximumDate_; }
    void setMaximumDate(std::optional<Date> d);
    int minuteInterval() const { return minuteInterval_; }
    // 1 to 30 and dividing 60, as the platform accepts; others are ignored.
    void setMinuteInterval(int m);
    const std::string& locale() const { return locale_; }
    void setLocale(std::string identifier) { locale_ = std::move(identifier); }
    // Seconds, for the count-down mode.
    double countDownDuration() const { return countDownDuration_; }
    void setCountDownDuration(double s);

    // The wheels (for reading what they show).
    const std::shared_ptr<PickerView>& pickerView() const { return picker_; }

    void layoutSubviews() override;
    const char* className() const override { return "DatePicker"; }

private:
    class Wheels;
    friend class Wheels;

    Date clamp(Date d) const;
    void rebuild();
    void syncWheels();
    void wheelTurned(int component);

    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    Date date_;
    std::optional<Date> minimumDate_;
    std::optional<Date> maximumDate_;
    int minuteInterval_ = 1;
    std::string locale_ = "zh-Hans";
    double countDownDuration_ = 0;
    std::shared_ptr<PickerView> picker_;
    std::shared_ptr<Wheels> wheels_;
};

}  // namespace platform::ui
