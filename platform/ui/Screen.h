#pragma once
// The device screen: 320 x 568 points at scale 2 unless a test or the host says
// otherwise.

#include "platform/ui/Geometry.h"

namespace platform::ui {

class Screen {
public:
    static Screen& main();

    Rect bounds() const { return {0, 0, size_.width, size_.height}; }
    double scale() const { return scale_; }
    void setSize(Size s) { size_ = s; }
    void setScale(double s) { scale_ = s; }

private:
    Size size_{320, 568};
    double scale_ = 2;
};

}  // namespace platform::ui
