/*
 * Draws new images on scale-1 canvases: solid fills, stretched or proportionally shrunk copies,
 * aspect-fit placement and a corner watermark. Every path that makes a canvas first checks its
 * size with drawable and returns a null image for sizes it refuses.
 */
#include "ui/UIImageHelper.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"

namespace ui {

using namespace platform::ui;

namespace {

// Canvases bigger than this in either axis are refused (a null image), so a bad
// size never asks for gigabytes.
constexpr double kMaxSide = 16384;

// Accepts only finite sizes from 1 to kMaxSide points in each axis; NaN, infinities, zero and
// sizes below 1 fail.
bool drawable(Size s) {
    return std::isfinite(s.width) && std::isfinite(s.height) && s.width >= 1 && s.height >= 1 && s.width <= kMaxSide &&
           s.height <= kMaxSide;
}

}  // namespace

Image imageWithColor(Color color, Size size) {
    if (!drawable(size)) return {};
    Canvas canvas(size, 1.0);
    canvas.fillRect({{0, 0}, size}, color);
    return canvas.makeImage();
}

Image pointWithColor(Color color) { return imageWithColor(color, {1, 1}); }

Image scaleToSize(const Image& image, Size size) {
    if (!drawable(size)) return {};
    Canvas canvas(size, 1.0);
    canvas.drawImage(image, {{0, 0}, size});
    return canvas.makeImage();
}

Image scaleToHeight(const Image& image, double height) {
    const Size s = image.size();
    // Never enlarges; e.g. a 200x100 image asked for height 50 becomes 100x50, and a null image
    // comes back as is.
    if (image.isNull() || s.height <= height) return image;
    return scaleToSize(image, {s.width * height / s.height, height});
}

Image scaleToWidth(const Image& image, double width) {
    const Size s = image.size();
    if (image.isNull() || s.width <= width) return image;
    return scaleToSize(image, {width, s.height * width / s.width});
}

Rect aspectFitPlacement(Size imageSize, Size target) {
    const double w = imageSize.width, h = imageSize.height;
    const double W = target.width, H = target.height;
    // An exact size match fills the target, and a zero or negative image size draws nothing.
    if (w == W && h == H) return {{0, 0}, target};
    if (w <= 0 || h <= 0) return {{0, 0}, {0, 0}};
    const double fw = W / w, fh = H / h;
    // The smaller factor keeps the whole image inside; e.g. 200x100 into 100x100 gives fw 0.5 and
    // fh 1, so 100x50 is drawn at y 25.
    const double f = fw < fh ? fw : fh;
    const Size drawn{w * f, h * f};
    if (fw < fh) return {{0, (H - h * f) * 0.5}, drawn};
    if (fw > fh) return {{(W - w * f) * 0.5, 0}, drawn};
    return {{0, 0}, drawn};
}

Image imageByScalingToSize(const Image& image, Size size) {
    if (!drawable(size)) return {};
    Canvas canvas(size, 1.0);
    // A null image still yields a transparent canvas of the asked size.
    if (!image.isNull()) canvas.drawImage(image, aspectFitPlacement(image.size(), size));
    return canvas.makeImage();
}

Image imageWithWaterMask(const Image& image, const Image& mark) {
    // Sizes are truncated to whole points before the canvas is made, so the mark's offset is in
    // whole points too.
    const double w = std::trunc(image.size().width), h = std::trunc(image.size().height);
    const double mw = std::trunc(mark.size().width), mh = std::trunc(mark.size().height);
    if (image.isNull() || !drawable({w, h})) return {};
    Canvas canvas({w, h}, 1.0);
    canvas.drawImage(image, {{0, 0}, {w, h}});
    // Bottom-right: the mark's right and bottom edges meet the picture's.
    if (!mark.isNull()) canvas.drawImage(mark, {{w - mw, h - mh}, {mw, mh}});
    return canvas.makeImage();
}

}  // namespace ui
