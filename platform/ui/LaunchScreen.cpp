/*
 * Fills the whole screen with black, then draws the bundle's launch image over it, aspect-filled
 * and clipped to the screen, and returns the canvas as an image.
 */
#include "platform/ui/LaunchScreen.h"

#include "platform/ui/Canvas.h"

namespace platform::ui {

media::Image launchScreenImage(Size points, double scale) {
    Canvas canvas(points, scale, true);
    const Rect screen{{0, 0}, points};
    canvas.fillRect(screen, Color::black());
    if (const auto picture = media::Image::named(kLaunchImageName)) {
        canvas.clipToRect(screen);
        canvas.drawImage(picture, screen, ContentMode::ScaleAspectFill);
    }
    return canvas.makeImage();
}

}  // namespace platform::ui
