#pragma once
// A dimmed overlay with a framed date picker. The creator gives the picker's mode
// and the text format of the chosen date; every change of the date, and every
// showing of the panel, is reported to the delegate. The overlay starts hidden;
// a touch beside the panel fades it out.
//
// setHidden here shadows View::setHidden: call it on a TimeView (not through a
// plain View reference) to get the fade and the report.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "ui/PopupFade.h"

namespace platform::text {
class DateFormatter;
}
namespace platform::ui {
class DatePicker;
}

namespace ui {

class TimeView;

class TimeViewDelegate {
public:
    virtual ~TimeViewDelegate() = default;
    virtual void didSelDateCallback(TimeView& /*timeView*/) {}
};

class TimeView : public platform::ui::View {
public:
    static constexpr double kPanelHeight = 216;
    static constexpr double kFadeOutDuration = 0.3;

    // `datePickerMode` is the platform's number (0 time, 1 date, 2 date and time,
    // 3 count-down). The view comes back hidden.
    static std::shared_ptr<TimeView> initWithFrame(platform::Rect frame, const std::string& format, int datePickerMode);
    TimeView(platform::Rect frame, const std::string& format, int datePickerMode);
    ~TimeView() override;

    const std::shared_ptr<platform::ui::DatePicker>& datePicker() const { return datePicker_; }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<platform::ui::View> v) { contentView_ = std::move(v); }
    std::shared_ptr<TimeViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TimeViewDelegate> d) { delegate_ = std::move(d); }

    // The picker's date; setting it does not animate and reports nothing.
    platform::Date date() const;
    void setDate(platform::Date d);
    // The picker's date in the creator's format, Chinese names.
    std::string strDate() const;
    const std::string& format() const { return format_; }

    // NO: shown at once (no fade) and the delegate hears the date; YES: fades out
    // over 0.3 s (ease-in), hidden when the fade ends.
    void setHidden(bool hidden);
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    // The picker's value-changed action; the sender is not used.
    void onDatePickerChanged(const platform::ui::View* sender);
    // The current moment moved by that many calendar months, in the format.
    std::string getPriousorLaterDateWithMonth(std::int32_t month) const;

    const char* className() const override { return "TimeView"; }

private:
    std::shared_ptr<platform::ui::DatePicker> datePicker_;
    std::shared_ptr<platform::ui::View> contentView_;
    std::weak_ptr<TimeViewDelegate> delegate_;
    std::string format_;
    const platform::text::DateFormatter* formatter_ = nullptr;
    PopupFade fade_;
};

// The date moved by whole Gregorian months in the device time zone; a day past the
// end of the target month becomes its last day (31 March - 1 month = 28/29 Feb).
platform::Date dateByAddingMonths(platform::Date d, int months);

}  // namespace ui
