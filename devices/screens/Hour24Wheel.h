#pragma once
// The 24-hour dial of the history playback page: a clock face turned under a
// fixed pointer. The face shows 00:00:00 at rest; turning it counterclockwise by
// φ degrees brings φ / 360 of the day under the pointer. A drag turns it (only
// in the ring between the pointer's 30 points and the face's 108 points from
// the centre); a tap on the pointer picks the time. Recorded periods can be
// drawn as arcs that turn with the face.
//
// HourWheel is the 12-hour dial of the cloud period picker: 07:00:00 at rest, up
// to 18:59:59 just before a full turn.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace devices {

struct HHmmss {
    std::uint64_t hours = 0, minutes = 0, seconds = 0;
    std::uint64_t totalSeconds() const { return hours * 3600 + minutes * 60 + seconds; }
    friend bool operator==(const HHmmss&, const HHmmss&) = default;
};

struct Period {
    std::uint64_t beginSencods = 0, endSencods = 0;
    friend bool operator==(const Period&, const Period&) = default;
};

class ArcView : public platform::ui::View {
public:
    explicit ArcView(platform::Rect frame = {});
    const std::vector<Period>& periods() const { return periods_; }
    void setPeriods(std::vector<Period> periods);
    void clear();
    void drawRect(platform::ui::Canvas& canvas, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "ArcView"; }

private:
    std::vector<Period> periods_;
};

class Hour24WheelDelegate {
public:
    virtual ~Hour24WheelDelegate() = default;
    virtual void hour24WheelValueChangedCallback(const HHmmss& value) {}
    virtual void hour24WheelValueSelectedCallback(const HHmmss& value) {}
};

// The face's time of a transform: the angle of its rotation (a the cosine, b the
// sine) as a share of `span` seconds.
std::uint64_t dialSeconds(const platform::AffineTransform& t, std::uint64_t span);

class Hour24Wheel : public platform::ui::Control {
public:
    static constexpr double kWidth = 216, kHeight = 236;
    static constexpr double kPointerRadius = 30, kFaceRadius = 108;
    // Where the hour numbers stand: inside the ticks, clear of the pointer's
    // head and needle.
    static constexpr double kHourLabelRadius = 82, kHourLabelWidth = 24, kHourLabelHeight = 14;

    explicit Hour24Wheel(platform::Point origin);
    static std::shared_ptr<Hour24Wheel> initWithOrigin(platform::Point origin);

    void setDelegate(std::weak_ptr<Hour24WheelDelegate> d) { delegate_ = std::move(d); }
    const HHmmss& value() const { return value_; }
    // Ignored for the value held; more than a day keeps the value, the face unturned.
    void setValue(const HHmmss& value);
    void setHour24WheelDate(platform::Date date);
    platform::Date selDate() const { return selDate_; }
    void setPeriods(std::vector<Period> periods);
    const std::vector<Period>& periods() const;
    void reset(bool animated = false);
    void setClockTransform(const platform::AffineTransform& t);
    void generateValue();
    std::string valueText() const;

    const std::shared_ptr<platform::ui::Label>& title() const { return title_; }
    const std::shared_ptr<platform::ui::View>& clockContainer() const { return container_; }
    const std::shared_ptr<platform::ui::ImageView>& clock() const { return clock_; }
    // The hour numbers 0 to 23, in the container over the face: they go round
    // with it but stay upright, so the hour under the pointer always reads.
    const std::vector<std::shared_ptr<platform::ui::Label>>& hourLabels() const { return hourLabels_; }

    bool beginTracking(const platform::ui::Touch& touch, const platform::ui::Event* event) override;
    bool continueTracking(const platform::ui::Touch& touch, const platform::ui::Event* event) override;
    void endTracking(const platform::ui::Touch* touch, const platform::ui::Event* event) override;
    const char* className() const override { return "Hour24Wheel"; }

private:
    void drawWheel();
    void placeHourLabels(const platform::AffineTransform& t);
    double distanceFromCenter(platform::Point p) const;
    double angleOf(platform::Point p) const;

    std::shared_ptr<platform::ui::Label> title_;
    std::shared_ptr<platform::ui::View> container_;
    std::shared_ptr<platform::ui::ImageView> clock_;
    std::shared_ptr<ArcView> arcView_;
    std::vector<std::shared_ptr<platform::ui::Label>> hourLabels_;
    std::shared_ptr<platform::ui::Button> clockButton_;
    platform::AffineTransform startTransform_;
    double deltaAngle_ = 0;
    bool dragging_ = false;
    HHmmss value_;
    platform::Date selDate_;
    std::weak_ptr<Hour24WheelDelegate> delegate_;
};

class HourWheelDelegate {
public:
    virtual ~HourWheelDelegate() = default;
    // {Hours, Minutes, Seconds}
    virtual void hourWheelValueChangeCallback(const platform::Value& values) {}
    virtual void hourWheelValueSelectedCallback(const platform::Value& values) {}
};

class HourWheel : public platform::ui::Control {
public:
    static constexpr double kWidth = 216, kHeight = 236;

    explicit HourWheel(platform::Point origin);
    static std::shared_ptr<HourWheel> initWithOrigin(platform::Point origin);

    void setDelegate(std::weak_ptr<HourWheelDelegate> d) { delegate_ = std::move(d); }
    void genCurrentValue();
    platform::Value values() const;
    std::string currentValueText() const;
    void reset();
    double currentValue() const { return currentValue_; }
    std::uint64_t hours() const { return hours_; }
    std::uint64_t minutes() const { return minutes_; }
    std::uint64_t seconds() const { return seconds_; }
    // Turns the face (tests and drags alike).
    void setClockTransform(const platform::AffineTransform& t);

    const std::shared_ptr<platform::ui::Label>& title() const { return title_; }
    const std::shared_ptr<platform::ui::View>& container() const { return container_; }

    bool beginTracking(const platform::ui::Touch& touch, const platform::ui::Event* event) override;
    bool continueTracking(const platform::ui::Touch& touch, const platform::ui::Event* event) override;
    void endTracking(const platform::ui::Touch* touch, const platform::ui::Event* event) override;
    const char* className() const override { return "HourWheel"; }

private:
    void drawWheel();

    std::shared_ptr<platform::ui::Label> title_;
    std::shared_ptr<platform::ui::View> container_;
    std::shared_ptr<platform::ui::ImageView> clock_;
    std::shared_ptr<platform::ui::Button> button_;
    platform::AffineTransform startTransform_;
    double deltaAngle_ = 0;
    double currentValue_ = 0;
    bool dragging_ = false;
    std::uint64_t hours_ = 7, minutes_ = 0, seconds_ = 0;
    std::weak_ptr<HourWheelDelegate> delegate_;
};

}  // namespace devices
