#pragma once
// Reading what a screen draws: the window's picture at 2x and counts of the pixels
// of a colour inside a rectangle given in window points.

#include <cmath>
#include <cstdint>
#include <functional>

#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

namespace picture {

constexpr double kScale = 2;

inline platform::media::Image frameOf(platform::ui::Window& window) {
    platform::ui::RenderOptions options;
    options.scale = kScale;
    options.background = platform::ui::Color::black();
    return platform::ui::renderView(window, options);
}

// Each channel within the tolerance (0..255) of the colour, taken as opaque.
inline bool near(std::uint32_t argb, const platform::ui::Color& c, int tolerance = 24) {
    auto channel = [](std::uint32_t v, int shift) { return int((v >> shift) & 0xFF); };
    return std::abs(channel(argb, 16) - int(std::lround(c.red * 255))) <= tolerance &&
           std::abs(channel(argb, 8) - int(std::lround(c.green * 255))) <= tolerance &&
           std::abs(channel(argb, 0) - int(std::lround(c.blue * 255))) <= tolerance;
}

// The pixels inside the rectangle (window points) for which the test holds.
inline int count(const platform::media::Image& frame, const platform::ui::Rect& points,
                 const std::function<bool(std::uint32_t)>& test) {
    const int x0 = int(std::floor(points.minX() * kScale)), x1 = int(std::ceil(points.maxX() * kScale));
    const int y0 = int(std::floor(points.minY() * kScale)), y1 = int(std::ceil(points.maxY() * kScale));
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(frame.pixelHeight(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(frame.pixelWidth(), x1); ++x)
            if (test(frame.pixel(x, y))) ++n;
    return n;
}

inline int countNear(const platform::media::Image& frame, const platform::ui::Rect& points,
                     const platform::ui::Color& c, int tolerance = 24) {
    return count(frame, points, [&](std::uint32_t p) { return near(p, c, tolerance); });
}

}  // namespace picture
