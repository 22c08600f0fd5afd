/*
 * Declares the progress bar: a progress value, an optional fill tint that falls back to the tint
 * colour, and a grey track. The height it fits is 2 points.
 */
#pragma once
// A thin bar filled to the progress (0..1).

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class ProgressView : public View {
public:
    explicit ProgressView(Rect frame = {});
    static std::shared_ptr<ProgressView> create(Rect frame = {}) { return std::make_shared<ProgressView>(frame); }

    double progress() const { return progress_; }
    void setProgress(double p, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c);
    Color trackTintColor() const { return trackTint_; }
    void setTrackTintColor(Color c);

    // The asked width wins; an asked width of 0 keeps the current width.
    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : bounds().size.width, 2}; }
    void drawRect(Canvas& canvas, const Rect& rect) override;
    // True so the renderer calls drawRect for this view.
    bool drawsContent() const override { return true; }
    const char* className() const override { return "ProgressView"; }

private:
    double progress_ = 0;
    std::optional<Color> progressTint_;
    Color trackTint_ = Color::rgb255(183, 183, 183);
};

}  // namespace platform::ui
