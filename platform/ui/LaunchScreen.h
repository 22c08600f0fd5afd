#pragma once
// What the system shows from the moment an app starts until its window draws: the
// bundle's launch picture filling the screen. Hosts draw it into their window
// before the app delegate runs.

#include "platform/media/Image.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// The bundle resource shown at launch ("LaunchImage@2x.png").
inline constexpr const char* kLaunchImageName = "LaunchImage.png";

// The launch picture over a screen of that size in points at the scale, scaled
// smoothly to fill it (centred, cut at the long side); plain black when the bundle
// has no launch picture.
media::Image launchScreenImage(Size points, double scale);

}  // namespace platform::ui
