#pragma once
// What the navigation bar, the tab bar and the toolbar share: a background picture
// and a one-pixel hairline on the edge that meets the content, neither of which
// takes touches.

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace platform::ui {

class BarView : public View {
public:
    explicit BarView(Rect frame);

    const std::shared_ptr<ImageView>& backgroundView() const { return background_; }
    const std::shared_ptr<ImageView>& hairlineView() const { return hairline_; }

protected:
    std::shared_ptr<ImageView> background_;
    std::shared_ptr<ImageView> hairline_;
};

}  // namespace platform::ui
