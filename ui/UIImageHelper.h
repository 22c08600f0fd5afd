#pragma once
// Image helpers: solid colours, proportional down-scaling, aspect-fit scaling into a
// canvas and a corner watermark. Every result is drawn at scale 1 (w x h points are
// w x h pixels) on a transparent canvas.

#include "platform/media/Image.h"
#include "platform/ui/Color.h"

namespace ui {

using platform::media::Image;

Image imageWithColor(platform::ui::Color color, platform::Size size);
Image pointWithColor(platform::ui::Color color);
// Stretched into the whole size.
Image scaleToSize(const Image& image, platform::Size size);
// The image itself when not taller (wider) than asked; else scaled proportionally.
Image scaleToHeight(const Image& image, double height);
Image scaleToWidth(const Image& image, double width);
// Aspect fit, centred on the short axis, in a transparent canvas of the size.
Image imageByScalingToSize(const Image& image, platform::Size size);
// Where imageByScalingToSize draws an image of `imageSize` in a canvas of `target`.
platform::Rect aspectFitPlacement(platform::Size imageSize, platform::Size target);
// The mark drawn at its own size over the bottom-right corner.
Image imageWithWaterMask(const Image& image, const Image& mark);

}  // namespace ui
