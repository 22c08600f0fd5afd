/*
 * Builds a dimmed overlay holding a framed panel with a date picker, and formats the picker's date
 * through a shared date formatter. Picker value changes and each call of setHidden(false) both go
 * to onDatePickerChanged, which passes the view to the delegate if it is still alive.
 * dateByAddingMonths is a free helper that getPriousorLaterDateWithMonth uses to shift the current
 * time by calendar months.
 */
#include "ui/TimeView.h"

#include <cmath>
#include <ctime>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "platform/ui/DatePicker.h"
#include "ui/PopupFade.h"

namespace ui {

using namespace platform::ui;

std::shared_ptr<TimeView> TimeView::initWithFrame(Rect frame, const std::string& format, int datePickerMode) {
    return std::make_shared<TimeView>(frame, format, datePickerMode);
}

TimeView::TimeView(Rect frame, const std::string& format, int datePickerMode) : View(frame), format_(format) {
    // Calls the base setHidden directly, so construction neither fades nor reports to the
    // delegate.
    View::setHidden(true);
    setBackgroundColor(Color::fromWhite(0.0, 25.0 / 255));

    // The panel is kPanelHeight tall, inset 1 point left and right, and centred vertically on the
    // view's center y.
    contentView_ = View::create({1, center().y - kPanelHeight / 2, frame.size.width - 2, kPanelHeight});
    addFramedBackground(*contentView_);
    addSubview(contentView_);

    const Rect panel = contentView_->bounds();
    datePicker_ = DatePicker::create({2, 2, panel.size.width - 4, panel.size.height - 4});
    // Numbers outside 0 to 3 leave the picker in its own default mode.
    if (datePickerMode >= 0 && datePickerMode <= 3) datePicker_->setDatePickerMode(DatePickerMode(datePickerMode));
    datePicker_->setLocale("Chinese");
    datePicker_->addTarget(this, ControlEvent::ValueChanged,
                           [this](Control& sender, ControlEvent) { onDatePickerChanged(&sender); });
    contentView_->addSubview(datePicker_);

    formatter_ = &platform::text::DateFormatter::shared(format_, "zh-Hans");
}

TimeView::~TimeView() = default;

platform::Date TimeView::date() const { return datePicker_->date(); }

void TimeView::setDate(platform::Date d) { datePicker_->setDate(d, false); }

std::string TimeView::strDate() const { return formatter_->format(date()); }

void TimeView::setHidden(bool hidden) {
    if (hidden) {
        fade_.hide(self<View>(), kFadeOutDuration);
        return;
    }
    fade_.show(*this);
    const auto& panel = contentView_->subviews();
    // onDatePickerChanged ignores this argument; the delegate hears the current date on every
    // showing.
    onDatePickerChanged(panel.size() > 1 ? panel[1].get() : nullptr);
}

void TimeView::touchesBegan(const TouchSet&, const Event&) { setHidden(true); }

void TimeView::onDatePickerChanged(const View*) {
    if (auto d = delegate()) d->didSelDateCallback(*this);
}

std::string TimeView::getPriousorLaterDateWithMonth(std::int32_t month) const {
    return formatter_->format(dateByAddingMonths(platform::Clock::wallNow(), month));
}

platform::Date dateByAddingMonths(platform::Date d, int months) {
    const auto c = platform::text::components(d);
    const double whole = std::floor(d.seconds);
    const double fraction = d.seconds - whole;
    // Counting months from year 0 turns the shift into one integer sum, and floor division brings
    // the year back; negative indexes need the (monthIndex - 11) / 12 form. Example: 31 March 2024
    // minus 1 month gives 2024*12 + 2 - 1 = 24289, so year 2024 and month0 1.
    long long monthIndex = static_cast<long long>(c.year) * 12 + (c.month - 1) + months;
    int year = static_cast<int>(monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12);
    int month0 = static_cast<int>(monthIndex - static_cast<long long>(year) * 12);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gains a day in Gregorian leap years; in the example 2024 is leap, so lastDay is 29
    // and day 31 clamps to 29.
    const int lastDay = kDays[month0] + (month0 == 1 && leap ? 1 : 0);
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month0;
    tm.tm_mday = c.day < lastDay ? c.day : lastDay;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // -1 lets mktime decide daylight saving for the local time zone.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // A time mktime cannot represent leaves the date unchanged; otherwise the sub-second part of
    // the input is added back.
    if (t == static_cast<std::time_t>(-1)) return d;
    return platform::Date{static_cast<double>(t) + fraction};
}

}  // namespace ui
