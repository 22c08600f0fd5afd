/*
 * Implements the two dial controls. Each one turns a clock image by dragging and reads a time from
 * its rotation. Hour24Wheel keeps the face image, the period arcs and the hour labels turning
 * together through setClockTransform. It turns the face's rotation into an HHmmss value with
 * dialSeconds and shows it with the selected date. It reports a finished drag or a tap on the
 * pointer to a weakly held delegate. HourWheel does the same over 12 hours from 07:00:00 and
 * reports the value as a dictionary.
 */
#include "devices/screens/Hour24Wheel.h"

#include <cmath>
#include <cstdio>

#include "devices/screens/DeviceImages.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"

namespace devices {

using platform::AffineTransform;
using platform::ui::Color;

namespace {

std::shared_ptr<platform::ui::Label> makeTitle(double width) {
    auto t = platform::ui::Label::create({0, 0, width, 20});
    t->setTextAlignment(platform::ui::TextAlignment::Center);
    t->setTextColor(Color::fromWhite(1, 0.85));
    t->setFont(platform::ui::Font::systemFont(14));
    t->setBackgroundColor(Color::clear());
    return t;
}

// The %.2llu precision pads with zeros to at least two digits: 7 becomes "07" and 123 stays "123".
std::string twoDigits(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.2llu", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// For a rotation by θ, atan2(cos θ, sin θ) is 90° − θ, so subtracting 90 leaves −θ, the
// counterclockwise turn. For example, a face at 06:00:00 is turned by −π/2, so a = 0 and b = −1.
// atan2 then gives 180°, minus 90 is 90°, and 90 / 360 × 86400 = 21600 seconds.
std::uint64_t dialSeconds(const AffineTransform& t, std::uint64_t span) {
    if (span == 0) return 0;
    double angle = std::atan2(t.a, t.b) * 180 / M_PI - 90;
    if (angle < 0) angle += 360;
    // The fraction is dropped, but a face turned to a whole second comes back
    // through the sine and cosine a hair short of it, and must not lose that
    // second; a full turn is the start again.
    constexpr double kRoundingSlack = 1e-6;
    return std::uint64_t(angle / 360 * double(span) + kRoundingSlack) % span;
}

// ---- Arcs ---------------------------------------------------------------------------------

ArcView::ArcView(platform::Rect frame) : View(frame) { setBackgroundColor(Color::clear()); }

// Setting equal periods skips the redraw.
void ArcView::setPeriods(std::vector<Period> periods) {
    if (periods == periods_) return;
    periods_ = std::move(periods);
    setNeedsDisplay();
}

void ArcView::clear() {
    periods_.clear();
    setNeedsDisplay();
}

void ArcView::drawRect(platform::ui::Canvas& canvas, const platform::Rect&) {
    if (periods_.empty()) return;
    const double w = bounds().size.width;
    for (const Period& p : periods_) {
        platform::ui::Path arc;
        // Zero seconds maps to the top of the face, and the angle grows clockwise on screen. A
        // period from 0 to 21600 therefore draws the quarter arc from top to right. The radius of
        // w / 2 − 31 is fixed relative to the view, so the arcs turn with the face through the
        // view's transform.
        const double from = double(p.beginSencods) / 86400 * 2 * M_PI - M_PI / 2;
        const double to = double(p.endSencods) / 86400 * 2 * M_PI - M_PI / 2;
        arc.addArc({w / 2, w / 2}, w / 2 - 31, from, to, false);
        canvas.strokePath(arc, Color::rgb255(77, 212, 44), 1);
    }
}

// ---- 24 hours -----------------------------------------------------------------------------

Hour24Wheel::Hour24Wheel(platform::Point origin) : Control({origin, {kWidth, kHeight}}) {
    // The order matters: drawWheel must create title_ and clock_ before reset writes the title and
    // sets the transform.
    selDate_ = platform::Clock::wallNow();
    drawWheel();
    value_ = {};
    reset(false);
}

std::shared_ptr<Hour24Wheel> Hour24Wheel::initWithOrigin(platform::Point origin) {
    return std::make_shared<Hour24Wheel>(origin);
}

void Hour24Wheel::drawWheel() {
    setBackgroundColor(Color::black());
    title_ = makeTitle(kWidth);
    addSubview(title_);
    container_ = platform::ui::View::create({0, 20, kWidth, kWidth});
    container_->setUserInteractionEnabled(false);
    addSubview(container_);
    clock_ = platform::ui::ImageView::create({0, 0, kWidth, kWidth});
    clock_->setImage(deviceImage("Hour24Wheel_Clock.png"));
    container_->addSubview(clock_);
    arcView_ = std::make_shared<ArcView>(platform::Rect{0, 0, kWidth, kWidth});
    container_->addSubview(arcView_);
    for (int h = 0; h < 24; ++h) {
        auto label = platform::ui::Label::create({0, 0, kHourLabelWidth, kHourLabelHeight});
        label->setText(std::to_string(h));
        label->setTextAlignment(platform::ui::TextAlignment::Center);
        label->setTextColor(Color::white());
        label->setFont(platform::ui::Font::systemFont(11));
        label->setBackgroundColor(Color::clear());
        container_->addSubview(label);
        hourLabels_.push_back(std::move(label));
    }
    // At identity, hour 0 stands at the top and the rest follow clockwise.
    placeHourLabels(AffineTransform::identity());
    clockButton_ = platform::ui::Button::create({78, 0, 60, kWidth});
    clockButton_->setImage(deviceImage("Hour24Wheel_Button.png"));
    container_->addSubview(clockButton_);
}

double Hour24Wheel::distanceFromCenter(platform::Point p) const {
    const double dx = p.x - kWidth / 2, dy = p.y - kWidth / 2;
    return std::sqrt(dx * dx + dy * dy);
}

double Hour24Wheel::angleOf(platform::Point p) const { return std::atan2(p.y - kWidth / 2, p.x - kWidth / 2); }

// A touch within 30 points of the centre is a tap on the pointer. It reads the current face,
// reports a selection, and returns false so no drag follows. Touches beyond the face radius are
// ignored. Otherwise the starting touch angle and transform are kept, so each move rotates by the
// difference from this start and does not add up small steps.
bool Hour24Wheel::beginTracking(const platform::ui::Touch& touch, const platform::ui::Event*) {
    const platform::Point p = touch.locationInView(container_.get());
    const double distance = distanceFromCenter(p);
    if (distance < kPointerRadius) {
        generateValue();
        if (auto d = delegate_.lock()) d->hour24WheelValueSelectedCallback(value_);
        return false;
    }
    if (distance > kFaceRadius) return false;
    deltaAngle_ = angleOf(p);
    startTransform_ = clock_->transform();
    dragging_ = true;
    return true;
}

bool Hour24Wheel::continueTracking(const platform::ui::Touch& touch, const platform::ui::Event*) {
    if (!dragging_) return false;
    const platform::Point p = touch.locationInView(container_.get());
    const double distance = distanceFromCenter(p);
    // Leaving the ring ends the drag where it is. endTracking then returns early, so such a drag
    // reports no changed value, though the face and title keep the last position.
    if (distance < kPointerRadius || distance > kFaceRadius) {
        dragging_ = false;
        return false;
    }
    setClockTransform(startTransform_.rotated(angleOf(p) - deltaAngle_));
    generateValue();
    title_->setText(valueText());
    return true;
}

void Hour24Wheel::endTracking(const platform::ui::Touch*, const platform::ui::Event*) {
    if (!dragging_) return;
    dragging_ = false;
    generateValue();
    title_->setText(valueText());
    if (auto d = delegate_.lock()) d->hour24WheelValueChangedCallback(value_);
}

void Hour24Wheel::setClockTransform(const AffineTransform& t) {
    clock_->setTransform(t);
    arcView_->setTransform(t);
    placeHourLabels(t);
}

void Hour24Wheel::placeHourLabels(const AffineTransform& t) {
    // Hour h stands h / 24 of a turn clockwise from the top of the face, and
    // the face's turn carries it round; the label itself is not turned.
    const double turn = std::atan2(t.b, t.a);
    for (std::size_t h = 0; h < hourLabels_.size(); ++h) {
        const double a = double(h) / 24 * 2 * M_PI - M_PI / 2 + turn;
        hourLabels_[h]->setCenter(
            {kWidth / 2 + std::cos(a) * kHourLabelRadius, kWidth / 2 + std::sin(a) * kHourLabelRadius});
    }
}

void Hour24Wheel::generateValue() {
    const std::uint64_t s = dialSeconds(clock_->transform(), 86400);
    // For example, 45296 seconds gives 12, 34 and 56, shown as 12:34:56.
    value_ = {s / 3600, s % 3600 / 60, s % 60};
}

std::string Hour24Wheel::valueText() const {
    // The title reads the selected date in yyyy-MM-dd followed by the time, for example
    // "2000-01-01 07:05:09" for that date and value.
    return platform::text::DateFormatter::shared("yyyy-MM-dd").format(selDate_) + " " + twoDigits(value_.hours) + ":" +
           twoDigits(value_.minutes) + ":" + twoDigits(value_.seconds);
}

void Hour24Wheel::setValue(const HHmmss& value) {
    if (value == value_) return;
    // The face goes back to identity first, so the new rotation is absolute and not added to the
    // old one.
    setClockTransform(AffineTransform::identity());
    value_ = value;
    const std::uint64_t s = value.totalSeconds();
    // Exactly 86400 turns the face a full circle, back to where 00:00:00 stands.
    if (s <= 86400) {
        setClockTransform(AffineTransform::makeRotation(-2 * M_PI * double(s) / 86400));
        title_->setText(valueText());
    }
}

void Hour24Wheel::setHour24WheelDate(platform::Date date) {
    // Arcs belong to one date, so changing the date removes them until setPeriods is called again.
    arcView_->clear();
    selDate_ = date;
    title_->setText(valueText());
}

void Hour24Wheel::setPeriods(std::vector<Period> periods) { arcView_->setPeriods(std::move(periods)); }

const std::vector<Period>& Hour24Wheel::periods() const { return arcView_->periods(); }

void Hour24Wheel::reset(bool animated) {
    startTransform_ = AffineTransform::identity();
    deltaAngle_ = 0;
    value_ = {};
    title_->setText(valueText());
    // When animated, only the turn back to identity runs over half a second; the value and title
    // change at once.
    if (animated)
        platform::ui::animate(0.5, [&] { setClockTransform(AffineTransform::identity()); });
    else
        setClockTransform(AffineTransform::identity());
}

// ---- 12 hours -----------------------------------------------------------------------------

HourWheel::HourWheel(platform::Point origin) : Control({origin, {kWidth, kHeight}}) { drawWheel(); }

std::shared_ptr<HourWheel> HourWheel::initWithOrigin(platform::Point origin) {
    return std::make_shared<HourWheel>(origin);
}

void HourWheel::drawWheel() {
    setBackgroundColor(Color::black());
    title_ = makeTitle(kWidth);
    title_->setText(twoDigits(hours_) + ":00:00");
    addSubview(title_);
    container_ = platform::ui::View::create({0, 20, kWidth, kHeight - 20});
    container_->setUserInteractionEnabled(false);
    addSubview(container_);
    clock_ = platform::ui::ImageView::create({0, 0, kWidth, kHeight - 20});
    clock_->setImage(deviceImage("HourWheel_Clock.png"));
    container_->addSubview(clock_);
    button_ = platform::ui::Button::create({(kWidth - 60) / 2, 0, 60, kHeight - 20});
    button_->setImage(deviceImage("HourWheel_Button.png"));
    container_->addSubview(button_);
}

void HourWheel::setClockTransform(const AffineTransform& t) { clock_->setTransform(t); }

void HourWheel::genCurrentValue() {
    double angle = std::atan2(clock_->transform().a, clock_->transform().b) * 180 / M_PI - 90;
    if (angle < 0) angle += 360;
    currentValue_ = angle;
    // 25200 seconds is the 07:00:00 shown at rest, and the turn covers 43200 seconds. So a
    // near-full turn of 359.99° gives 43198 + 25200 = 68398, which is 18:59:58.
    const std::uint64_t s = std::uint64_t(angle / 360 * 43200) + 25200;
    hours_ = s / 3600;
    minutes_ = s % 3600 / 60;
    seconds_ = s % 60;
}

platform::Value HourWheel::values() const {
    return platform::Value::dictionary({{"Hours", platform::Value(hours_)},
                                        {"Minutes", platform::Value(minutes_)},
                                        {"Seconds", platform::Value(seconds_)}});
}

std::string HourWheel::currentValueText() const {
    return twoDigits(hours_) + ":" + twoDigits(minutes_) + ":" + twoDigits(seconds_);
}

void HourWheel::reset() {
    // The value and title are reset at once, while the face takes half a second to turn back.
    platform::ui::animate(0.5, [&] { clock_->setTransform(AffineTransform::identity()); });
    currentValue_ = 0;
    deltaAngle_ = 0;
    hours_ = 7;
    minutes_ = seconds_ = 0;
    title_->setText("07:00:00");
}

bool HourWheel::beginTracking(const platform::ui::Touch& touch, const platform::ui::Event*) {
    const platform::Point p = touch.locationInView(container_.get());
    const auto c = container_->bounds();
    // The centre is the container's bounds, 216 by 216. As in Hour24Wheel, within 30 points is a
    // tap on the pointer, and beyond half the width is outside the face.
    const float dx = float(p.x - c.size.width / 2), dy = float(p.y - c.size.height / 2);
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance < 30) {
        genCurrentValue();
        if (auto d = delegate_.lock()) d->hourWheelValueSelectedCallback(values());
        return false;
    }
    if (distance > kWidth / 2) return false;
    deltaAngle_ = std::atan2(dy, dx);
    startTransform_ = clock_->transform();
    dragging_ = true;
    return true;
}

bool HourWheel::continueTracking(const platform::ui::Touch& touch, const platform::ui::Event*) {
    if (!dragging_) return false;
    const platform::Point p = touch.locationInView(container_.get());
    const auto c = container_->bounds();
    const float dx = float(p.x - c.size.width / 2), dy = float(p.y - c.size.height / 2);
    const float distance = std::sqrt(dx * dx + dy * dy);
    // As in Hour24Wheel, leaving the ring stops the drag without a change callback.
    if (distance < 30 || distance > kWidth / 2) {
        dragging_ = false;
        return false;
    }
    clock_->setTransform(startTransform_.rotated(std::atan2(dy, dx) - deltaAngle_));
    genCurrentValue();
    title_->setText(currentValueText());
    return true;
}

void HourWheel::endTracking(const platform::ui::Touch*, const platform::ui::Event*) {
    if (!dragging_) return;
    dragging_ = false;
    genCurrentValue();
    title_->setText(currentValueText());
    if (auto d = delegate_.lock()) d->hourWheelValueChangeCallback(values());
}

}  // namespace devices
