/*
 * Drives a picker's wheels from a date in local time, and turns them back into a date. Wheels is
 * the picker's data source and delegate, and reads the owner's mode, interval and limits. rebuild
 * sets the year range and the day-wheel window from date_ and the limits, then reloads and calls
 * syncWheels. syncWheels selects the rows for date_ or the count-down duration. A wheel turn
 * reaches wheelTurned, which builds the date from the selected rows, clamps it, turns the wheels
 * back if it was clamped, and sends ValueChanged.
 */
#include "platform/ui/DatePicker.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/ui/PickerView.h"

namespace platform::ui {

namespace {

constexpr int kDayWheelReach = 1000;  // days before and after the date on the day wheel
constexpr double kDay = 86400;

struct Local {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int weekday = 0;  // 0 = Sunday
    double fraction = 0;
};

Local toLocal(Date d) {
    // floor keeps sub-second parts positive for negative times: 10.75 gives 10 and 0.75, and -0.5
    // gives -1 and 0.5.
    double whole = std::floor(d.seconds);
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     tm.tm_wday, d.seconds - whole};
}

Date fromLocal(const Local& l) {
    std::tm tm{};
    tm.tm_year = l.year - 1900;
    tm.tm_mon = l.month - 1;
    tm.tm_mday = l.day;
    tm.tm_hour = l.hour;
    tm.tm_min = l.minute;
    tm.tm_sec = l.second;
    // -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    return Date{double(std::mktime(&tm)) + l.fraction};
}

Date midnight(Date d) {
    Local l = toLocal(d);
    l.hour = l.minute = l.second = 0;
    l.fraction = 0;
    return fromLocal(l);
}

Date addDays(Date dayStart, int days) {
    Local l = toLocal(dayStart);
    // Out-of-range days are normalised by mktime: day 30 plus 5 in a 31-day month becomes day 4 of
    // the next month.
    l.day += days;
    return fromLocal(l);
}

int daysBetween(Date a, Date b) { return int(std::lround((midnight(b).seconds - midnight(a).seconds) / kDay)); }

int daysInMonth(int year, int month) {
    Local l;
    l.year = year;
    l.month = month + 1;
    // mktime reads day 0 of the next month as the last day of this one: year 2015, month 2 becomes
    // March 0, which is February 28.
    l.day = 0;  // the last day of `month`
    // Noon keeps the normalised time away from the hours a daylight-saving change can skip or
    // repeat.
    l.hour = 12;
    return toLocal(fromLocal(l)).day;
}

const char* weekdayName(int w) {
    static const char* names[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    return names[std::clamp(w, 0, 6)];
}

}  // namespace

// The wheels' data source and delegate: rows per mode, titles, and turns.
class DatePicker::Wheels : public PickerViewDataSource, public PickerViewDelegate {
public:
    explicit Wheels(DatePicker* owner) : owner_(owner) {}

    int yearFirst = 1970, yearLast = 2099;
    Date dayBase;
    int dayCount = 2 * kDayWheelReach + 1;

    int numberOfComponentsInPickerView(PickerView&) override {
        // The date and date-and-time modes have three wheels. Time and count-down have two: hours
        // and minutes.
        return owner_->mode_ == DatePickerMode::DateAndTime || owner_->mode_ == DatePickerMode::Date ? 3 : 2;
    }

    // Interval 15 gives 4 rows (0, 15, 30, 45); setMinuteInterval only accepts divisors of 60.
    int minuteRows() const { return 60 / owner_->minuteInterval_; }

    int numberOfRowsInComponent(PickerView& p, int c) override {
        switch (owner_->mode_) {
            case DatePickerMode::Date: {
                if (c == 0) return yearLast - yearFirst + 1;
                if (c == 1) return 12;
                // The day wheel's row count follows the year and month now selected. A negative
                // selection counts as the first row.
                int y = yearFirst + std::max(0, p.selectedRowInComponent(0));
                int m = 1 + std::max(0, p.selectedRowInComponent(1));
                return daysInMonth(y, m);
            }
            case DatePickerMode::DateAndTime:
                // The first wheel is the day window set by rebuild, counted from dayBase.
                return c == 0 ? dayCount : c == 1 ? 24 : minuteRows();
            case DatePickerMode::Time:
            case DatePickerMode::CountDownTimer:
                return c == 0 ? 24 : minuteRows();
        }
        return 0;
    }

    std::optional<double> widthForComponent(PickerView&, int c) override {
        switch (owner_->mode_) {
            case DatePickerMode::Date:
                return c == 0 ? 100.0 : 70.0;
            case DatePickerMode::DateAndTime:
                return c == 0 ? 160.0 : 60.0;
            case DatePickerMode::Time:
                return 80.0;
            case DatePickerMode::CountDownTimer:
                return 120.0;
        }
        return std::nullopt;
    }

    std::optional<std::string> titleForRow(PickerView&, int row, int c) override {
        int interval = owner_->minuteInterval_;
        switch (owner_->mode_) {
            case DatePickerMode::Date:
                if (c == 0) return stringWithFormat("%d年", {yearFirst + row});
                if (c == 1) return stringWithFormat("%d月", {row + 1});
                return stringWithFormat("%d日", {row + 1});
            case DatePickerMode::DateAndTime: {
                if (c == 1) return stringWithFormat("%02d", {row});
                if (c == 2) return stringWithFormat("%02d", {row * interval});
                // Each row is one day after dayBase; the row for the current wall-clock day gets
                // its own label.
                Date day = addDays(dayBase, row);
                if (daysBetween(day, Clock::wallNow()) == 0) return std::string("今天");
                Local l = toLocal(day);
                return stringWithFormat("%d月%d日 %s", {l.month, l.day, weekdayName(l.weekday)});
            }
            case DatePickerMode::Time:
                return stringWithFormat("%02d", {c == 0 ? row : row * interval});
            case DatePickerMode::CountDownTimer:
                return c == 0 ? stringWithFormat("%d 小时", {row}) : stringWithFormat("%d 分钟", {row * interval});
        }
        return std::nullopt;
    }

    // Every wheel turn goes to the owner, which rebuilds the date from all the wheels.
    void didSelectRow(PickerView&, int, int component) override { owner_->wheelTurned(component); }

private:
    DatePicker* owner_;
};

DatePicker::DatePicker(Rect frame)
    : Control(frame.size.isZero() ? Rect{frame.origin, {320, PickerView::kDefaultHeight}} : frame) {
    date_ = Clock::wallNow();
    wheels_ = std::make_shared<Wheels>(this);
    picker_ = PickerView::create(bounds());
    picker_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(picker_);
    // Runs last because it reads date_ and needs picker_ and wheels_ in place.
    rebuild();
}

DatePicker::~DatePicker() = default;

Date DatePicker::clamp(Date d) const {
    // The minimum is checked first and the maximum second, so if the minimum lies after the
    // maximum the maximum wins.
    if (minimumDate_ && d.seconds < minimumDate_->seconds) d = *minimumDate_;
    if (maximumDate_ && d.seconds > maximumDate_->seconds) d = *maximumDate_;
    return d;
}

void DatePicker::setDatePickerMode(DatePickerMode m) {
    if (m == mode_) return;
    mode_ = m;
    rebuild();
}

// The animated flag is ignored. No ValueChanged is sent from here.
void DatePicker::setDate(Date d, bool) {
    date_ = clamp(d);
    syncWheels();
}

void DatePicker::setMinimumDate(std::optional<Date> d) {
    minimumDate_ = d;
    // Re-clamping comes before rebuild because the year range and the day window are derived from
    // date_ and the limits.
    date_ = clamp(date_);
    rebuild();
}

void DatePicker::setMaximumDate(std::optional<Date> d) {
    maximumDate_ = d;
    date_ = clamp(date_);
    rebuild();
}

void DatePicker::setMinuteInterval(int m) {
    // This accepts 1, 2, 3, 4, 5, 6, 10, 12, 15, 20 and 30. Other values leave the interval
    // unchanged.
    if (m < 1 || m > 30 || 60 % m != 0) return;
    minuteInterval_ = m;
    rebuild();
}

void DatePicker::setCountDownDuration(double s) {
    // 86399 seconds is 23:59:59, so the hour wheel row never exceeds 23.
    countDownDuration_ = std::clamp(s, 0.0, 86399.0);
    syncWheels();
}

void DatePicker::rebuild() {
    Local now = toLocal(date_);
    // The current year always gets a row, even when it lies outside the limits or the 1970 to 2099
    // range.
    wheels_->yearFirst = std::min(minimumDate_ ? toLocal(*minimumDate_).year : 1970, now.year);
    wheels_->yearLast = std::max(maximumDate_ ? toLocal(*maximumDate_).year : 2099, now.year);
    // Without limits the window covers 1000 days on each side of date_'s day, so 2001 rows. A
    // minimum 10 days back moves the base there, giving 10 + 1000 + 1 = 1011 rows.
    Date base = addDays(midnight(date_), -kDayWheelReach);
    if (minimumDate_ && base.seconds < midnight(*minimumDate_).seconds) base = midnight(*minimumDate_);
    wheels_->dayBase = base;
    int count = daysBetween(base, addDays(midnight(date_), kDayWheelReach)) + 1;
    if (maximumDate_) count = std::min(count, daysBetween(base, *maximumDate_) + 1);
    // At least one row stays even when the maximum falls before the base.
    wheels_->dayCount = std::max(1, count);
    picker_->setDataSource(wheels_);
    picker_->setDelegate(wheels_);
    picker_->reloadAllComponents();
    syncWheels();
}

void DatePicker::syncWheels() {
    Local l = toLocal(date_);
    int interval = minuteInterval_;
    switch (mode_) {
        case DatePickerMode::Date:
            picker_->selectRow(l.year - wheels_->yearFirst, 0, false);
            picker_->selectRow(l.month - 1, 1, false);
            // The day wheel's row count depends on the year and month just selected, so it is
            // reloaded before its row is chosen.
            picker_->reloadComponent(2);
            picker_->selectRow(l.day - 1, 2, false);
            break;
        case DatePickerMode::DateAndTime: {
            int row = daysBetween(wheels_->dayBase, date_);
            // When date_ has left the day window, rebuild re-centres it on date_ and calls back
            // here, where the row is then 1000 or less.
            if (row < 0 || row >= wheels_->dayCount) {
                rebuild();
                return;
            }
            picker_->selectRow(row, 0, false);
            picker_->selectRow(l.hour, 1, false);
            // Integer division floors: minute 37 with interval 15 selects row 2 (30).
            picker_->selectRow(l.minute / interval, 2, false);
            break;
        }
        case DatePickerMode::Time:
            picker_->selectRow(l.hour, 0, false);
            picker_->selectRow(l.minute / interval, 1, false);
            break;
        case DatePickerMode::CountDownTimer: {
            // 5400 seconds is 90 minutes: hour row 1, and minute row 30 / interval.
            int minutes = int(countDownDuration_ / 60);
            picker_->selectRow(minutes / 60, 0, false);
            picker_->selectRow((minutes % 60) / interval, 1, false);
            break;
        }
    }
}

void DatePicker::wheelTurned(int component) {
    // Holds a strong reference, when the picker is owned by a shared_ptr, so it outlives actions
    // sent below even if a target drops it.
    auto keep = weak_from_this().lock();
    Local l = toLocal(date_);
    int interval = minuteInterval_;
    auto row = [&](int c) { return std::max(0, picker_->selectedRowInComponent(c)); };
    switch (mode_) {
        case DatePickerMode::Date: {
            l.year = wheels_->yearFirst + row(0);
            l.month = 1 + row(1);
            // Turning the year or month changes the day count, so the day wheel reloads before it
            // is read.
            if (component != 2) picker_->reloadComponent(2);
            // This caps a day past the month's end: day 31 with the month turned to April becomes
            // 30.
            l.day = std::min(1 + row(2), daysInMonth(l.year, l.month));
            break;
        }
        case DatePickerMode::DateAndTime: {
            // Seconds and the fraction are kept from date_; only the day, hour and minute come
            // from the wheels.
            Local day = toLocal(addDays(wheels_->dayBase, row(0)));
            l.year = day.year;
            l.month = day.month;
            l.day = day.day;
            l.hour = row(1);
            l.minute = row(2) * interval;
            break;
        }
        case DatePickerMode::Time:
            l.hour = row(0);
            l.minute = row(1) * interval;
            break;
        case DatePickerMode::CountDownTimer:
            // The count-down mode never touches date_; it sets the duration and reports the change
            // at once.
            countDownDuration_ = row(0) * 3600.0 + row(1) * interval * 60.0;
            sendActionsForControlEvents(ControlEvent::ValueChanged);
            return;
    }
    Date picked = fromLocal(l);
    Date kept = clamp(picked);
    date_ = kept;
    if (!(kept == picked)) syncWheels();  // the wheels turn back within the limits
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

// The wheels always fill the picker's bounds.
void DatePicker::layoutSubviews() { picker_->setFrame(bounds()); }

}  // namespace platform::ui
