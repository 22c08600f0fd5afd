#pragma once
// A picture followed by a text label; the label's text alignment places the pair:
// left-aligned from x 0, right-aligned against the right edge, centred in the
// middle (the label as wide as its text). Text too wide for the room falls back
// to the left layout.

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace ui {

class TBMImageView : public platform::ui::View {
public:
    explicit TBMImageView(platform::Rect frame = {});
    static std::shared_ptr<TBMImageView> create(platform::Rect frame = {}) {
        return std::make_shared<TBMImageView>(frame);
    }

    const std::shared_ptr<platform::ui::Label>& label() const { return label_; }
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    double space() const { return space_; }
    void setSpace(double s) {
        space_ = s;
        setNeedsLayout();
    }

    void layoutSubviews() override;
    const char* className() const override { return "TBMImageView"; }

private:
    std::shared_ptr<platform::ui::Label> label_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    double space_ = 0;
};

}  // namespace ui
