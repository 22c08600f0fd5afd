/*
 * Lets the user pick a day with one cycling button and a time on an HourWheel, then reports a
 * five-minute period to a weakly held delegate. viewDidLoad builds the button, a container and the
 * centred wheel. The wheel's selection callback turns the day offset and the chosen hours, minutes
 * and seconds into begin and end strings using fiveMinutePeriod from the local playback page.
 */
#include "devices/screens/PlaybackCloudViewController.h"

#include "core/NSDictionaryHelper.h"
#include "devices/screens/PlaybackLocalViewController.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Button.h"

namespace devices {

using platform::ui::Color;

PlaybackCloudViewController::PlaybackCloudViewController(std::string nibName) : ViewController(std::move(nibName)) {}

void PlaybackCloudViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::black());
    btnDay0_ = platform::ui::Button::create();
    btnDay0_->setTitle("今天");
    btnDay0_->setTitleColor(Color::rgb255(176, 176, 176));
    btnDay0_->setBackgroundColor(Color::fromWhite(0.18));
    btnDay0_->setCornerRadius(4);
    btnDay0_->addTarget(
        this, platform::ui::ControlEvent::TouchUpInside,
        platform::bindWeak(weakSelf<PlaybackCloudViewController>(), &PlaybackCloudViewController::actionSelectedDay));
    v->addSubview(btnDay0_);
    container_ = platform::ui::View::create();
    container_->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);
    v->addSubview(container_);
    // Sizes the container before the wheel exists; the second call, made after the wheel is
    // created, centres the wheel in it.
    viewDidLayoutSubviews();
    wheel_ = HourWheel::initWithOrigin({0, 0});
    wheel_->setDelegate(std::static_pointer_cast<HourWheelDelegate>(weakSelf<PlaybackCloudViewController>().lock()));
    viewDidLayoutSubviews();
    wheel_->setAutoresizingMask(
        platform::ui::AutoresizingFlexibleLeftMargin | platform::ui::AutoresizingFlexibleRightMargin |
        platform::ui::AutoresizingFlexibleTopMargin | platform::ui::AutoresizingFlexibleBottomMargin);
    container_->addSubview(wheel_);
}

void PlaybackCloudViewController::viewDidLayoutSubviews() {
    // Does nothing until viewDidLoad has made the container; the container then takes everything
    // below 46 points.
    if (!container_) return;
    const auto b = view()->bounds();
    btnDay0_->setFrame({10, 10, 80, 32});
    container_->setFrame({0, 46, b.size.width, std::max(0.0, b.size.height - 46)});
    if (wheel_) {
        const auto c = container_->bounds();
        wheel_->setFrame(
            {{(c.size.width - HourWheel::kWidth) / 2, std::max(0.0, (c.size.height - HourWheel::kHeight) / 2)},
             {HourWheel::kWidth, HourWheel::kHeight}});
    }
}

void PlaybackCloudViewController::resetUI() {
    day_ = 0;
    resetButtonTitle();
}

void PlaybackCloudViewController::resetButtonTitle() {
    // Loads the view so the button exists before its title is set.
    view();
    btnDay0_->setTitle(playbackDayTitle(day_));
}

void PlaybackCloudViewController::actionSelectedDay() {
    // Cycles through 0, 1, 2 and back to 0.
    if (++day_ > 2) day_ = 0;
    resetButtonTitle();
}

void PlaybackCloudViewController::hourWheelValueSelectedCallback(const platform::Value& values) {
    const auto& dayFormat = platform::text::DateFormatter::shared("yyyyMMdd");
    const std::string now = platform::text::DateFormatter::shared("yyyyMMddHHmmss").format(platform::Clock::wallNow());
    // The first eight characters are today's yyyyMMdd. For an earlier day, that midnight is parsed
    // and moved back day_ times 86400 seconds; a failed parse keeps today.
    std::string day = now.substr(0, 8);
    if (day_ > 0) {
        if (const auto midnight = dayFormat.parse(day))
            day = dayFormat.format({midnight->seconds - 86400.0 * double(day_)});
    }
    // Built without the midnight cap.
    const auto [begin, end] = fiveMinutePeriod(day, app::unsignedIntegerForKey(values, "Hours"),
                                               app::unsignedIntegerForKey(values, "Minutes"),
                                               app::unsignedIntegerForKey(values, "Seconds"), false);
    callback(begin, end);
}

void PlaybackCloudViewController::callback(const std::string& beginSeek, const std::string& endSeek) {
    // Nothing is sent once the delegate is gone.
    if (auto d = delegate_.lock())
        d->playbackCloudCallback(platform::Value::dictionary(
            {{"BeginSeek", platform::Value(beginSeek)}, {"EndSeek", platform::Value(endSeek)}}));
}

}  // namespace devices
