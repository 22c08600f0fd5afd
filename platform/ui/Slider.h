#pragma once
// A thumb on a track between minimum and maximum. Dragging sends valueChanged as the
// value moves (or once at the end when not continuous). Pictures, when set, stand
// for the thumb (at its own size) and for the two parts of the track (at their own
// height, stretched along it).

#include <memory>
#include <optional>

#include "platform/media/Image.h"
#include "platform/ui/Control.h"

namespace platform::ui {

class Slider : public Control {
public:
    explicit Slider(Rect frame = {});
    static std::shared_ptr<Slider> create(Rect frame = {}) { return std::make_shared<Slider>(frame); }

    double value() const { return value_; }
    void setValue(double v, bool animated = false);  // clamped; sends nothing
    double minimumValue() const { return min_; }
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    std::optional<Color> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c);
    Color maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(Color c);

    const media::Image& thumbImage() const { return thumbImage_; }
    void setThumbImage(media::Image image);
    const media::Image& minimumTrackImage() const { return minTrackImage_; }
    void setMinimumTrackImage(media::Image image);
    const media::Image& maximumTrackImage() const { return maxTrackImage_; }
    void setMaximumTrackImage(media::Image image);

    // Where the thumb stands for the current value.
    Rect thumbRect() const;

    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : bounds().size.width, 31}; }
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "Slider"; }

    static constexpr double kThumbSide = 28;

private:
    void trackTo(const Touch& touch);

    double value_ = 0;
    double min_ = 0;
    double max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    std::optional<Color> minTint_;
    Color maxTint_ = Color::rgb255(183, 183, 183);
    media::Image thumbImage_, minTrackImage_, maxTrackImage_;
};

}  // namespace platform::ui
