#pragma once
// RGBA colours with components 0..1 (not premultiplied). A missing colour (the
// platform's nil) is spelled std::optional<Color> where it matters.

#include <cstdint>
#include <ostream>

namespace platform::ui {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    constexpr Color() = default;
    constexpr Color(double r_, double g_, double b_, double a_ = 1.0) : red(r_), green(g_), blue(b_), alpha(a_) {}
    friend constexpr bool operator==(const Color&, const Color&) = default;

    static constexpr Color rgb(double r_, double g_, double b_, double a_ = 1.0) { return {r_, g_, b_, a_}; }
    // 0xRRGGBB with the alpha.
    static constexpr Color fromRGB(std::uint32_t rgb, double alpha = 1.0) {
        return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha};
    }
    // Components out of 255, as screens often give them.
    static constexpr Color rgb255(double r_, double g_, double b_, double a_ = 1.0) {
        return {r_ / 255.0, g_ / 255.0, b_ / 255.0, a_};
    }
    // A grey of the white level.
    static constexpr Color fromWhite(double white, double alpha = 1.0) { return {white, white, white, alpha}; }

    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    // The components hold the plain names, so these three carry a suffix.
    static constexpr Color redColor() { return {1, 0, 0, 1}; }
    static constexpr Color greenColor() { return {0, 1, 0, 1}; }
    static constexpr Color blueColor() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 1, 0, 1}; }
    static constexpr Color cyan() { return {0, 1, 1, 1}; }
    static constexpr Color magenta() { return {1, 0, 1, 1}; }
    static constexpr Color orange() { return {1, 0.5, 0, 1}; }
    static constexpr Color purple() { return {0.5, 0, 0.5, 1}; }
    static constexpr Color brown() { return {0.6, 0.4, 0.2, 1}; }
    static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }

    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
    constexpr bool isClear() const { return alpha <= 0; }
    // Components compared after rounding to 8 bits, for tests reading colours back.
    constexpr bool nearlyEquals(const Color& o, double tolerance = 0.5 / 255) const {
        auto near = [tolerance](double p, double q) { return p - q <= tolerance && q - p <= tolerance; };
        return near(red, o.red) && near(green, o.green) && near(blue, o.blue) && near(alpha, o.alpha);
    }
};

inline std::ostream& operator<<(std::ostream& os, const Color& c) {
    return os << "rgba(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}

}  // namespace platform::ui
