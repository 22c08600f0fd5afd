/*
 * Returns a picture by name, taking the bundle's copy first and otherwise drawing it with a
 * canvas. Drawing uses a table of painters keyed by file name, and each drawn picture is kept for
 * later calls. The painters share small helpers: one that renders a closure into an image, a
 * triangle path for play marks, a clock face with hour ticks and a fixed pointer for the dials.
 */
#include "devices/screens/DeviceImages.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "platform/ui/Canvas.h"

namespace devices {

using platform::ui::Canvas;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Path;
using Image = platform::media::Image;

namespace {

// Paints at a scale of 2.0, the same 2x as the bundle's copies.
Image draw(platform::Size size, const std::function<void(Canvas&)>& paint) {
    Canvas canvas(size, 2.0);
    paint(canvas);
    return canvas.makeImage();
}

// Builds a triangle pointing right inside the box at (x, y) of w by h, with its apex at the middle
// of the right edge. For example, triangle(15, 11, 14, 18) runs from (15, 11) to (29, 20) to (15,
// 29).
Path triangle(double x, double y, double w, double h) {
    Path p;
    p.moveTo({x, y});
    p.lineTo({x + w, y + h / 2});
    p.lineTo({x, y + h});
    p.close();
    return p;
}

// A clock face of `marks` hours starting at `first` at the top, the hours
// running counterclockwise as the face is turned under the fixed pointer. The
// numbers are left out where the dial sets its own, upright, over the face.
Image clockFace(int marks, int first, bool numbers) {
    return draw({216, 216}, [&](Canvas& c) {
        const double r = 108, cx = 108, cy = 108;
        c.fillEllipse({{2, 2}, {212, 212}}, Color::rgb255(40, 44, 52));
        c.strokeEllipse({{2, 2}, {212, 212}}, Color::fromWhite(0.6), 2);
        c.fillEllipse({{34, 34}, {148, 148}}, Color::rgb255(28, 30, 36));
        const Font font = Font::systemFont(11);
        // Draws four ticks per hour, so 24 marks give 96 ticks, and every fourth one (i % 4 == 0)
        // is a longer, thicker hour tick.
        for (int i = 0; i < marks * 4; ++i) {
            // Clockwise from the top: hour h stands at h / marks of a turn.
            const double a = double(i) / double(marks * 4) * 2 * M_PI - M_PI / 2;
            const bool hour = i % 4 == 0;
            // Hour ticks start 14 points inside the rim and the others 8, and both end 3 points
            // inside it.
            const double inner = hour ? r - 14 : r - 8;
            c.drawLine({cx + std::cos(a) * inner, cy + std::sin(a) * inner},
                       {cx + std::cos(a) * (r - 3), cy + std::sin(a) * (r - 3)}, Color::fromWhite(0.85), hour ? 2 : 1);
            if (!hour || !numbers) continue;
            const double tr = r - 26;
            // i / 4 counts hours from the top. On the 12-mark face that starts at 7, the top reads
            // 7 and the tick a quarter turn clockwise (i = 12) reads 10.
            const std::string text = std::to_string(first + i / 4);
            // Centres the label in a 24 by 14 box on the point 26 points inside the rim.
            c.drawText(text, {{cx + std::cos(a) * tr - 12, cy + std::sin(a) * tr - 7}, {24, 14}}, font, Color::white(),
                       platform::ui::TextAlignment::Center);
        }
    });
}

// The fixed pointer: a head on the rim pointing at the tick of the time and a
// needle up from the button, with the hour number between them left clear.
Image pointer() {
    return draw({60, 216}, [](Canvas& c) {
        Path p;
        p.moveTo({25, 1});
        p.lineTo({35, 1});
        p.lineTo({30, 13});
        p.close();
        c.fillPath(p, Color::rgb255(77, 212, 44));
        c.drawLine({30, 37}, {30, 82}, Color::rgb255(77, 212, 44), 2);
        c.fillEllipse({{4, 82}, {52, 52}}, Color::rgb255(77, 212, 44));
        c.drawText("播放", {{4, 99}, {52, 18}}, Font::boldSystemFont(13), Color::white(),
                   platform::ui::TextAlignment::Center);
    });
}

// Built on the first call. Each entry is a factory, so a picture is drawn only when its name is
// first asked for.
const std::map<std::string, std::function<Image()>, std::less<>>& painters() {
    static const std::map<std::string, std::function<Image()>, std::less<>> m = {
        {"RPlayLarge.png",
         [] {
             return draw({40, 40}, [](Canvas& c) {
                 c.fillEllipse({{1, 1}, {38, 38}}, Color::fromWhite(0, 0.45));
                 c.strokeEllipse({{1, 1}, {38, 38}}, Color::white(), 2);
                 c.fillPath(triangle(15, 11, 14, 18), Color::white());
             });
         }},
        {"RStopLarge.png",
         [] {
             return draw({40, 40}, [](Canvas& c) {
                 c.fillEllipse({{1, 1}, {38, 38}}, Color::fromWhite(0, 0.45));
                 c.strokeEllipse({{1, 1}, {38, 38}}, Color::white(), 2);
                 c.fillRect({{14, 13}, {4, 14}}, Color::white());
                 c.fillRect({{22, 13}, {4, 14}}, Color::white());
             });
         }},
        {"HPlay.png",
         [] {
             return draw({34, 34}, [](Canvas& c) { c.fillPath(triangle(11, 9, 13, 16), Color::black()); });
         }},
        {"HStop.png",
         [] {
             return draw({34, 34}, [](Canvas& c) {
                 c.fillRect({{11, 9}, {4, 16}}, Color::black());
                 c.fillRect({{19, 9}, {4, 16}}, Color::black());
             });
         }},
        {"ThumbImage.png",
         [] {
             return draw({26, 26}, [](Canvas& c) {
                 c.fillEllipse({{3, 3}, {20, 20}}, Color::white());
                 c.strokeEllipse({{3, 3}, {20, 20}}, Color::fromWhite(0.6), 1);
             });
         }},
        {"MinimumTrackImage.png",
         [] {
             return draw({28, 4}, [](Canvas& c) { c.fillRect({{0, 0}, {28, 4}}, Color::rgb255(77, 212, 44)); });
         }},
        {"MaximumTrackImage.png",
         [] {
             return draw({28, 4}, [](Canvas& c) { c.fillRect({{0, 0}, {28, 4}}, Color::fromWhite(0.35)); });
         }},
        {"Hour24Wheel_Clock.png", [] { return clockFace(24, 0, false); }},
        {"HourWheel_Clock.png", [] { return clockFace(12, 7, true); }},
        {"Hour24Wheel_Button.png", [] { return pointer(); }},
        {"HourWheel_Button.png", [] { return pointer(); }},
        {"New_VBtnBG_74_Top.png",
         [] {
             return draw({40, 40}, [](Canvas& c) {
                 c.fillPath(Path::roundedRect({{0.5, 0.5}, {39, 39}}, 8), Color::white());
                 c.strokePath(Path::roundedRect({{0.5, 0.5}, {39, 39}}, 8), Color::fromWhite(0.8), 1);
             });
         }},
    };
    return m;
}

}  // namespace

Image deviceImage(std::string_view name) {
    // The bundle's picture wins whenever it exists, so drawn pictures serve only names the bundle
    // lacks.
    if (Image found = Image::named(name)) return found;
    static std::map<std::string, Image, std::less<>> drawn;
    if (auto it = drawn.find(name); it != drawn.end()) return it->second;
    const auto& m = painters();
    auto p = m.find(name);
    // An unknown name returns an empty image and is not remembered. std::less<> lets both maps be
    // searched with the string_view without building a string.
    if (p == m.end()) return {};
    Image image = p->second();
    drawn.emplace(std::string(name), image);
    return image;
}

}  // namespace devices
