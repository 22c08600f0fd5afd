// What the picture-drawing tools share: colours, the @2x PNG writer, strokes and
// fills, rounded boxes and the line icons more than one tool draws. Header only,
// cairo only; a tool includes it as "../common/DrawingKit.h".
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace drawing {

constexpr double kPi = 3.14159265358979323846;
// Sizes are in points; every picture is drawn at twice that in pixels.
constexpr double kScale = 2;

struct Rgb {
    double r, g, b, a = 1;
};
constexpr Rgb rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

inline void set(cairo_t* cr, const Rgb& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

inline void stroke(cairo_t* cr, const Rgb& c, double w) {
    set(cr, c);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}

inline void fill(cairo_t* cr, const Rgb& c) {
    set(cr, c);
    cairo_fill(cr);
}

// Writes "<dir>/<name>@2x.png" of w x h points; a picture that cannot be written
// is said on stderr and counted, so that the tool can fail at the end.
struct Writer {
    std::string dir = "resources";
    // Round caps and joins for line icons; off where a tool sets its own per shape.
    bool roundLines = true;
    int failures = 0;

    void picture(const std::string& name, double w, double h, const std::function<void(cairo_t*)>& draw) {
        const int pw = int(std::lround(w * kScale)), ph = int(std::lround(h * kScale));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, kScale, kScale);
        if (roundLines) {
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        }
        draw(cr);
        cairo_destroy(cr);
        const std::string path = dir + "/" + name + "@2x.png";
        if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
        }
        cairo_surface_destroy(surface);
    }
};

inline void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Line icons in a box of size d at (0, 0), drawn on a 24-point grid.

inline void heart(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 12 * s, 20.5 * s);
    cairo_curve_to(cr, 4 * s, 14.5 * s, 2 * s, 11 * s, 2.5 * s, 7.5 * s);
    cairo_curve_to(cr, 3 * s, 3.5 * s, 9 * s, 2.5 * s, 12 * s, 7 * s);
    cairo_curve_to(cr, 15 * s, 2.5 * s, 21 * s, 3.5 * s, 21.5 * s, 7.5 * s);
    cairo_curve_to(cr, 22 * s, 11 * s, 20 * s, 14.5 * s, 12 * s, 20.5 * s);
    cairo_close_path(cr);
}

inline void star(cairo_t* cr, double d) {
    const double cx = d / 2, cy = d / 2 + d * 0.04, outer = d * 0.45, inner = d * 0.19;
    for (int i = 0; i < 10; ++i) {
        const double a = -kPi / 2 + i * kPi / 5, r = i % 2 ? inner : outer;
        if (i == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

inline void shareArrow(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 5 * s, 12 * s);
    cairo_line_to(cr, 5 * s, 20 * s);
    cairo_line_to(cr, 19 * s, 20 * s);
    cairo_line_to(cr, 19 * s, 12 * s);
    cairo_move_to(cr, 12 * s, 15 * s);
    cairo_line_to(cr, 12 * s, 3.5 * s);
    cairo_move_to(cr, 7.5 * s, 8 * s);
    cairo_line_to(cr, 12 * s, 3.5 * s);
    cairo_line_to(cr, 16.5 * s, 8 * s);
}

inline void eye(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 2 * s, 12 * s);
    cairo_curve_to(cr, 6 * s, 5 * s, 18 * s, 5 * s, 22 * s, 12 * s);
    cairo_curve_to(cr, 18 * s, 19 * s, 6 * s, 19 * s, 2 * s, 12 * s);
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12 * s, 12 * s, 3.2 * s, 0, 2 * kPi);
}

// A speech bubble with its tail at the lower left.
inline void bubble(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 4 * s, 5 * s);
    cairo_line_to(cr, 20 * s, 5 * s);
    cairo_line_to(cr, 20 * s, 16 * s);
    cairo_line_to(cr, 10 * s, 16 * s);
    cairo_line_to(cr, 6 * s, 20 * s);
    cairo_line_to(cr, 6 * s, 16 * s);
    cairo_line_to(cr, 4 * s, 16 * s);
    cairo_close_path(cr);
}

}  // namespace drawing
