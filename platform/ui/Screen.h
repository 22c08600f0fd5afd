#pragma once
// The device screen: 320 x 568 points at scale 2 unless a test or the host says
// otherwise. Its brightness is the backlight's level from 0 to 1, kept in range
// (full until someone lowers it; the desktop window shows it as a darker picture).

#include "platform/ui/Geometry.h"

namespace platform::ui {

class Screen {
public:
    static Screen& main();

    Rect bounds() const { return {0, 0, size_.width, size_.height}; }
    double scale() const { return scale_; }
    void setSize(Size s) { size_ = s; }
    void setScale(double s) { scale_ = s; }
    double brightness() const { return brightness_; }
    void setBrightness(double b) { brightness_ = !(b > 0) ? 0 : (b > 1 ? 1 : b); }

private:
    Size size_{320, 568};
    double scale_ = 2;
    double brightness_ = 1;
};

}  // namespace platform::ui
