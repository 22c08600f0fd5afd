// Draws the live and discover tabs' pictures (the bar's list/grid toggle and
// the tiles' running mark, play and favourite icons) as @2x PNGs into resources/.
// Not part of the build:
//   g++ -std=c++20 -O2 make_live_tab_pictures.cpp -o /tmp/make_live_tab_pictures $(pkg-config --cflags --libs cairo)
//   /tmp/make_live_tab_pictures resources

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr double kScale = 2;
std::string dir = "resources";
int failures = 0;

void picture(const std::string& name, double w, double h, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * kScale), int(h * kScale));
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, kScale, kScale);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    draw(cr);
    cairo_destroy(cr);
    const std::string path = dir + "/" + name + "@2x.png";
    if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) ++failures;
    cairo_surface_destroy(s);
}

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) dir = argv[1];
    // Normal: four squares (the grid of types is offered).
    picture("FindAll", 28, 28, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) roundRect(cr, 5 + i * 10, 5 + j * 10, 8, 8, 1.5);
        cairo_fill(cr);
    });
    // Selected: list lines (the broadcasts are shown; the grid is offered).
    picture("FindAllSelected", 28, 28, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                cairo_set_line_width(cr, 1.6);
                roundRect(cr, 5.8 + i * 10, 5.8 + j * 10, 6.4, 6.4, 1.2);
                cairo_stroke(cr);
            }
    });
    // The running mark: a white dot in a pulse ring.
    picture("LiveTileRunning", 30, 20, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, 15, 10, 3.2, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.3);
        cairo_arc(cr, 15, 10, 6, 0, 2 * M_PI);
        cairo_stroke(cr);
    });
    // Plays: an eye-less play triangle in a circle, grey.
    picture("LiveTilePlays", 14, 14, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
        cairo_set_line_width(cr, 1.2);
        cairo_arc(cr, 7, 7, 5.6, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 5.6, 4.4);
        cairo_line_to(cr, 9.8, 7);
        cairo_line_to(cr, 5.6, 9.6);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    // Favourites: a white star.
    picture("LiveTileFavorite", 14, 14, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (int k = 0; k < 10; ++k) {
            const double a = -M_PI / 2 + k * M_PI / 5, r = k % 2 ? 2.6 : 6.2;
            const double x = 7 + r * std::cos(a), y = 7.4 + r * std::sin(a);
            if (k == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    if (failures) std::fprintf(stderr, "%d pictures not written\n", failures);
    return failures ? 1 : 0;
}
