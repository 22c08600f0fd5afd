#pragma once
// The geometry types live in foundation (images and layout need them below the view
// layer); views name them as their own.

#include "platform/foundation/Geometry.h"

namespace platform::ui {

using platform::AffineTransform;
using platform::ContentMode;
using platform::contentRect;
using platform::EdgeInsets;
using platform::Point;
using platform::Rect;
using platform::Size;

}  // namespace platform::ui
