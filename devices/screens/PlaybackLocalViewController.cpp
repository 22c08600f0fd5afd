/*
 * Holds the shared period helpers and the local playback picker. Two day buttons split seven days
 * into two groups: offsets 0 to 2 and offsets 3 to 6. An Hour24Wheel shows the time on the chosen
 * day. dayIndex_ picks the group and day_ the offset in days. resetButtonTitle keeps day_ inside
 * its group, moves the wheel's date and recolours the buttons. A wheel selection becomes a
 * five-minute period capped at midnight, which is stored in beginTime_ and endTime_ and passed to
 * the weakly held delegate.
 */
#include "devices/screens/PlaybackLocalViewController.h"

#include <cstdio>

#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Button.h"

namespace devices {

using platform::ui::Color;

namespace {

constexpr const char* kDayTitles[] = {"今天", "昨天", "前天", "三天前", "四天前", "五天前", "六天前"};

std::string period(const std::string& day, std::uint64_t h, std::uint64_t m, std::uint64_t s) {
    char buf[32];
    // %.2d pads each field to two digits, so the day followed by 7, 5 and 0 ends in 070500.
    std::snprintf(buf, sizeof buf, "%.2d%.2d%.2d", int(h), int(m), int(s));
    return day + buf;
}

}  // namespace

// Offsets 0 to 6 map to their own title; any larger offset falls back to the first title.
const char* playbackDayTitle(std::uint64_t day) { return day < 7 ? kDayTitles[day] : kDayTitles[0]; }

std::pair<std::string, std::string> fiveMinutePeriod(const std::string& day, std::uint64_t h, std::uint64_t m,
                                                     std::uint64_t s, bool capAtMidnight) {
    std::uint64_t eh = h, em = m + 5, es = s;
    // Adds five minutes and carries into the hour, so 10:57:30 ends at 11:02:30; seconds are kept
    // as given.
    if (m >= 55) {
        eh = h + 1;
        em = m - 55;
    }
    // With the cap, a start of 23:58 would end at hour 24, so the end becomes 23:59:59; without
    // the cap, the end reads 24 for the hour.
    if (capAtMidnight && eh >= 24) {
        eh = 23;
        em = 59;
        es = 59;
    }
    return {period(day, h, m, s), period(day, eh, em, es)};
}

PlaybackLocalViewController::PlaybackLocalViewController() : ViewController(kNibName) {}

void PlaybackLocalViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::black());
    auto makeDay = [&](int tag, const char* title) {
        auto b = platform::ui::Button::create();
        b->setTag(tag);
        b->setTitle(title);
        b->setTitleColor(Color::white());
        b->setFont(platform::ui::Font::systemFont(15));
        b->setBackgroundColor(Color::fromWhite(0.18));
        b->setCornerRadius(4);
        b->addTarget(this, platform::ui::ControlEvent::TouchUpInside,
                     platform::bindWeak(weakSelf<PlaybackLocalViewController>(),
                                        [tag](PlaybackLocalViewController& me) { me.actionSelectedDay(tag); }));
        v->addSubview(b);
        return b;
    };
    // Tags 0 and 1 tell actionSelectedDay which group was tapped.
    btnDay0_ = makeDay(0, "今天");
    btnDay1_ = makeDay(1, "三天前");
    btnDay0_->setTitleColor(Color::rgb255(176, 176, 176));
    btnDay1_->setAutoresizingMask(platform::ui::AutoresizingFlexibleLeftMargin);
    container_ = platform::ui::View::create();
    container_->setBackgroundColor(Color::black());
    container_->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);
    v->addSubview(container_);
    // Sizes the container first so that the wheel's centred origin below uses real bounds.
    viewDidLayoutSubviews();
    const double height = container_->bounds().size.height;
    wheel_ = Hour24Wheel::initWithOrigin({(container_->bounds().size.width - Hour24Wheel::kWidth) / 2,
                                          std::max(0.0, (height - Hour24Wheel::kHeight) / 2)});
    wheel_->setDelegate(std::static_pointer_cast<Hour24WheelDelegate>(weakSelf<PlaybackLocalViewController>().lock()));
    // Kept in the middle of the container as the page sizes it.
    wheel_->setAutoresizingMask(
        platform::ui::AutoresizingFlexibleLeftMargin | platform::ui::AutoresizingFlexibleRightMargin |
        platform::ui::AutoresizingFlexibleTopMargin | platform::ui::AutoresizingFlexibleBottomMargin);
    container_->addSubview(wheel_);
}

void PlaybackLocalViewController::viewDidLayoutSubviews() {
    if (!container_) return;
    const auto b = view()->bounds();
    btnDay0_->setFrame({10, 10, 80, 32});
    btnDay1_->setFrame({b.size.width - 90, 10, 80, 32});
    container_->setFrame({0, 46, b.size.width, std::max(0.0, b.size.height - 46)});
    if (wheel_) {
        const auto c = container_->bounds();
        wheel_->setFrame(
            {{(c.size.width - Hour24Wheel::kWidth) / 2, std::max(0.0, (c.size.height - Hour24Wheel::kHeight) / 2)},
             {Hour24Wheel::kWidth, Hour24Wheel::kHeight}});
    }
}

void PlaybackLocalViewController::viewWillAppear(bool) {
    // Only the first appearance resets to today; later appearances keep the chosen day.
    if (inited_) return;
    inited_ = true;
    resetUI();
}

void PlaybackLocalViewController::resetUI() {
    dayIndex_ = 0;
    day_ = 0;
    resetButtonTitle();
}

void PlaybackLocalViewController::resetButtonTitle() {
    view();
    // Pulls day_ into the active group's range: 3 to 6 for group 1, 0 to 2 for group 0.
    if (dayIndex_ == 1 && (day_ < 3 || day_ > 6)) day_ = 3;
    if (dayIndex_ == 0 && day_ > 2) day_ = 0;
    // Moves the wheel's date back day_ days of 86400 seconds each.
    wheel_->setHour24WheelDate({platform::Clock::wallNow().seconds - 86400.0 * double(day_)});
    // The active button shows the selected day's title in green; the other button shows its
    // group's first title in white.
    btnDay0_->setTitle(dayIndex_ == 0 ? playbackDayTitle(day_) : "今天");
    btnDay1_->setTitle(dayIndex_ == 1 ? playbackDayTitle(day_) : "三天前");
    btnDay0_->setTitleColor(dayIndex_ == 0 ? Color::greenColor() : Color::white());
    btnDay1_->setTitleColor(dayIndex_ == 1 ? Color::greenColor() : Color::white());
}

void PlaybackLocalViewController::actionSelectedDay(int tag) {
    const std::uint64_t t = std::uint64_t(tag);
    // Tapping the active group again steps to the next day and wraps (0, 1, 2, 0 or 3, 4, 5, 6,
    // 3). Tapping the other group jumps to that group's first day.
    if (t == dayIndex_) {
        ++day_;
        if (t == 1 && day_ > 6) day_ = 3;
        if (t == 0 && day_ > 2) day_ = 0;
    } else {
        day_ = t == 1 ? 3 : 0;
    }
    dayIndex_ = t;
    resetButtonTitle();
}

void PlaybackLocalViewController::setSelectedDateTime(platform::Date date) {
    view();
    const std::string text = platform::text::DateFormatter::shared("yyyyMMddHHmmss").format(date);
    const auto& dayFormat = platform::text::DateFormatter::shared("yyyyMMdd");
    const auto dayOf = dayFormat.parse(text.substr(0, 8));
    const auto today = dayFormat.parse(dayFormat.format(platform::Clock::wallNow()));
    std::int64_t n = 0;
    // Whole days from the date's day to today; n stays 0 if either parse fails.
    if (dayOf && today) n = platform::text::componentsBetween(*dayOf, *today).day;
    // One or two days back selects group 0 and three to six selects group 1; today, future dates
    // and older dates fall back to today. A date four days ago at 14:30:00 gives day_ 4, group 1
    // and wheel 14, 30, 0.
    if (n >= 1 && n <= 2) {
        day_ = std::uint64_t(n);
        dayIndex_ = 0;
    } else if (n >= 3 && n <= 6) {
        day_ = std::uint64_t(n);
        dayIndex_ = 1;
    } else {
        day_ = 0;
        dayIndex_ = 0;
    }
    resetButtonTitle();
    // Hours, minutes and seconds come from characters 8 to 13 of the yyyyMMddHHmmss text.
    wheel_->setValue(
        {std::stoull(text.substr(8, 2)), std::stoull(text.substr(10, 2)), std::stoull(text.substr(12, 2))});
}

std::string PlaybackLocalViewController::selectedDateTime() const {
    const auto& v = wheel_->value();
    // Returns only the begin string of the period.
    return fiveMinutePeriod(platform::text::DateFormatter::shared("yyyyMMdd").format(wheel_->selDate()), v.hours,
                            v.minutes, v.seconds, true)
        .first;
}

void PlaybackLocalViewController::getDateTimeStringAndSeconds(const HHmmss& value) {
    const std::string day = platform::text::DateFormatter::shared("yyyyMMdd").format(wheel_->selDate());
    // Both ends are kept in members so that hour24WheelValueSelectedCallback can pass them to
    // callback.
    std::tie(beginTime_, endTime_) = fiveMinutePeriod(day, value.hours, value.minutes, value.seconds, true);
}

void PlaybackLocalViewController::hour24WheelValueSelectedCallback(const HHmmss& value) {
    getDateTimeStringAndSeconds(value);
    callback(beginTime_, endTime_);
}

void PlaybackLocalViewController::callback(const std::string& begin, const std::string& end) {
    if (auto d = delegate_.lock())
        d->playbackLocalCallback(
            platform::Value::dictionary({{"BeginTime", platform::Value(begin)}, {"EndTime", platform::Value(end)}}));
}

}  // namespace devices
