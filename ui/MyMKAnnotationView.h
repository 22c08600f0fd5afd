#pragma once
// A pin whose callout's inner views also receive touches that fall outside the
// pin: the callout lies above the pin's bounds, where an ordinary hit test never
// looks.

#include "ui/PinAnnotationView.h"

namespace ui {

class MyMKAnnotationView : public PinAnnotationView {
public:
    using PinAnnotationView::PinAnnotationView;

    // The pin's own answer first; else the last inner view of a callout whose
    // size, placed at the callout's origin, contains the point; else nullptr.
    std::shared_ptr<platform::ui::View> hitTest(platform::Point p, const platform::ui::Event* event) override;

    const char* className() const override { return "MyMKAnnotationView"; }
};

}  // namespace ui
