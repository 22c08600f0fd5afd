// Draws the live and discover tabs' pictures (the bar's list/grid toggle and
// the tiles' running mark, play and favourite icons) as @2x PNGs into resources/.
// Not part of the build:
//   g++ -std=c++20 -O2 make_live_tab_pictures.cpp -o /tmp/make_live_tab_pictures $(pkg-config --cflags --libs cairo)
//   /tmp/make_live_tab_pictures resources

#include "../common/DrawingKit.h"

using namespace drawing;

int main(int argc, char** argv) {
    Writer out;
    if (argc > 1) out.dir = argv[1];
    // Normal: four squares (the grid of types is offered).
    out.picture("FindAll", 28, 28, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) roundedRect(cr, 5 + i * 10, 5 + j * 10, 8, 8, 1.5);
        cairo_fill(cr);
    });
    // Selected: list lines (the broadcasts are shown; the grid is offered).
    out.picture("FindAllSelected", 28, 28, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                cairo_set_line_width(cr, 1.6);
                roundedRect(cr, 5.8 + i * 10, 5.8 + j * 10, 6.4, 6.4, 1.2);
                cairo_stroke(cr);
            }
    });
    // The running mark: a white dot in a pulse ring.
    out.picture("LiveTileRunning", 30, 20, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, 15, 10, 3.2, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.3);
        cairo_arc(cr, 15, 10, 6, 0, 2 * kPi);
        cairo_stroke(cr);
    });
    // Plays: an eye-less play triangle in a circle, grey.
    out.picture("LiveTilePlays", 14, 14, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
        cairo_set_line_width(cr, 1.2);
        cairo_arc(cr, 7, 7, 5.6, 0, 2 * kPi);
        cairo_stroke(cr);
        cairo_move_to(cr, 5.6, 4.4);
        cairo_line_to(cr, 9.8, 7);
        cairo_line_to(cr, 5.6, 9.6);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    // Favourites: a white star.
    out.picture("LiveTileFavorite", 14, 14, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        for (int k = 0; k < 10; ++k) {
            const double a = -kPi / 2 + k * kPi / 5, r = k % 2 ? 2.6 : 6.2;
            const double x = 7 + r * std::cos(a), y = 7.4 + r * std::sin(a);
            if (k == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    return out.failures ? 1 : 0;
}
