// Draws the live engine screens' pictures (player buttons, slider, seek box,
// capture screen controls, the record mark and the network icons) as @2x PNGs
// of the "ProjectLibrary" bundle. Run once when a drawing changes; the output
// is kept in the source tree. Not part of the build:
//   g++ -std=c++20 -O2 make_engine_art.cpp -o /tmp/make_engine_art $(pkg-config --cflags --libs cairo)
//   /tmp/make_engine_art resources/ProjectLibrary.bundle

#include "../common/DrawingKit.h"

namespace {

using namespace drawing;

const Rgb kWhite{1, 1, 1};
// Used for the slider's fill and thumb centre, the record dots, ToRecord, ToStop, and
// NetworkState1.
const Rgb kRed{251 / 255.0, 45 / 255.0, 45 / 255.0};
const Rgb kGreen{76 / 255.0, 217 / 255.0, 100 / 255.0};
// Used for the manual focus brackets and for NetworkState2.
const Rgb kAmber{1.0, 0.8, 0.0};

// Each shape sets its own caps and joins.
Writer out{.roundLines = false};

// Each arrow is 13 wide, starting at x 4 and x 15, so the two overlap by 2 points. Together they
// span x 4 to 28 and y 3.5 to 21.5, around the 25-point box's middle at 12.5.
void chevrons(cairo_t* cr, bool right) {
    // Two filled arrows side by side, pointing the drag's way.
    for (double x0 : {4.0, 15.0}) {
        if (right) {
            cairo_move_to(cr, x0, 3.5);
            cairo_line_to(cr, x0 + 13, 12.5);
            cairo_line_to(cr, x0, 21.5);
        } else {
            cairo_move_to(cr, x0 + 13, 3.5);
            cairo_line_to(cr, x0, 12.5);
            cairo_line_to(cr, x0 + 13, 21.5);
        }
        // Both triangles are closed as sub-paths of one path, so a single fill draws them. They
        // share the same winding direction, so the overlap is filled as well.
        cairo_close_path(cr);
    }
    set(cr, kWhite);
    cairo_fill(cr);
}

void players() {
    out.picture("AVPlayer_ToPlay", 40, 40, [](cairo_t* cr) {
        cairo_move_to(cr, 14, 11);
        cairo_line_to(cr, 29, 20);
        cairo_line_to(cr, 14, 29);
        cairo_close_path(cr);
        set(cr, kWhite);
        cairo_fill(cr);
    });
    out.picture("AVPlayer_ToPause", 40, 40, [](cairo_t* cr) {
        set(cr, kWhite);
        // roundedRect starts a new sub-path for each bar, so one fill draws both. The bars are 5
        // wide with a 5-point gap and span x 13 to 28.
        roundedRect(cr, 13, 11, 5, 18, 1);
        roundedRect(cr, 23, 11, 5, 18, 1);
        cairo_fill(cr);
    });
    out.picture("AVPlayer_SliderThumbImage", 14, 14, [](cairo_t* cr) {
        cairo_arc(cr, 7, 7, 6, 0, 2 * kPi);
        set(cr, kWhite);
        // Keeps the disc path so that the faint 0.5-point outline strokes the same circle.
        cairo_fill_preserve(cr);
        set(cr, {0, 0, 0, 0.15});
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
        cairo_arc(cr, 7, 7, 2.2, 0, 2 * kPi);
        set(cr, kRed);
        cairo_fill(cr);
    });
    // The track images are flat 4 x 2 point colour fills: red for the played part and translucent
    // white for the rest.
    out.picture("AVPlayer_SliderMinimumTrackImage", 4, 2, [](cairo_t* cr) {
        set(cr, kRed);
        cairo_paint(cr);
    });
    out.picture("AVPlayer_SliderMaximumTrackImage", 4, 2, [](cairo_t* cr) {
        set(cr, {1, 1, 1, 0.45});
        cairo_paint(cr);
    });
    out.picture("AVPlayer_progressAlert_bg", 24, 24, [](cairo_t* cr) {
        // The 0.5 inset keeps the outer half of the 1-point border inside the 24-point box.
        roundedRect(cr, 0.5, 0.5, 23, 23, 6);
        set(cr, {0.08, 0.08, 0.08, 0.82});
        cairo_fill_preserve(cr);
        set(cr, {1, 1, 1, 0.12});
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    out.picture("AVPlayer_progress_icon_r", 32, 25, [](cairo_t* cr) { chevrons(cr, true); });
    out.picture("AVPlayer_progress_icon_l", 32, 25, [](cairo_t* cr) { chevrons(cr, false); });
}

void ring(cairo_t* cr, double side, double width) {
    // The radius leaves half a point outside the stroke. For example, ToCircle has side 66 and
    // width 4, which gives a radius of 33 - 2 - 0.5 = 30.5 and an outer edge at 32.5.
    cairo_arc(cr, side / 2, side / 2, side / 2 - width / 2 - 0.5, 0, 2 * kPi);
    set(cr, kWhite);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void capture() {
    out.picture("Cancel", 15, 15, [](cairo_t* cr) {
        set(cr, kWhite);
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 2, 2);
        cairo_line_to(cr, 13, 13);
        cairo_move_to(cr, 13, 2);
        cairo_line_to(cr, 2, 13);
        cairo_stroke(cr);
    });
    // RecordFlag and RecordFlag1 are the same solid red dot; RecordFlag2 below is the same dot at
    // 25% alpha. A radius of 3.5 fills the 7-point box exactly.
    for (const char* name : {"RecordFlag", "RecordFlag1"})
        out.picture(name, 7, 7, [](cairo_t* cr) {
            cairo_arc(cr, 3.5, 3.5, 3.5, 0, 2 * kPi);
            set(cr, kRed);
            cairo_fill(cr);
        });
    out.picture("RecordFlag2", 7, 7, [](cairo_t* cr) {
        cairo_arc(cr, 3.5, 3.5, 3.5, 0, 2 * kPi);
        set(cr, {kRed.r, kRed.g, kRed.b, 0.25});
        cairo_fill(cr);
    });
    out.picture("ToCircle", 66, 66, [](cairo_t* cr) { ring(cr, 66, 4); });
    out.picture("ToStillCircle", 47, 47, [](cairo_t* cr) { ring(cr, 47, 3); });
    out.picture("ToRecord", 66, 66, [](cairo_t* cr) {
        // The disc of radius 25 is centred in the same 66-point box as ToCircle, whose ring has
        // its inner edge at 28.5.
        cairo_arc(cr, 33, 33, 25, 0, 2 * kPi);
        set(cr, kRed);
        cairo_fill(cr);
    });
    out.picture("ToStop", 66, 66, [](cairo_t* cr) {
        // The 24-point square starts at 21, so its centre is at 33, the middle of the box.
        roundedRect(cr, 21, 21, 24, 24, 4);
        set(cr, kRed);
        cairo_fill(cr);
    });
    out.picture("ToStill", 48, 48, [](cairo_t* cr) {
        // A camera: body, hump and lens.
        set(cr, kWhite);
        cairo_set_line_width(cr, 2);
        roundedRect(cr, 10, 17, 28, 19, 3);
        cairo_stroke(cr);
        cairo_move_to(cr, 18, 17);
        cairo_line_to(cr, 20, 13);
        cairo_line_to(cr, 28, 13);
        cairo_line_to(cr, 30, 17);
        cairo_stroke(cr);
        cairo_arc(cr, 24, 26.5, 5.5, 0, 2 * kPi);
        cairo_stroke(cr);
    });
    auto brackets = [](cairo_t* cr, Rgb c) {
        set(cr, c);
        cairo_set_line_width(cr, 2);
        const double a = 12, b = 36, l = 6;
        // Each corner's dx and dy point its legs inward. For example, (36, 12, -1, 1) moves to
        // (36, 18), draws to the corner (36, 12), then draws to (30, 12). One stroke covers all
        // four corners, with butt caps and miter joins because the writer's round lines are off.
        for (auto [x, y, dx, dy] : {std::tuple{a, a, 1, 1}, {b, a, -1, 1}, {a, b, 1, -1}, {b, b, -1, -1}}) {
            cairo_move_to(cr, x, y + dy * l);
            cairo_line_to(cr, x, y);
            cairo_line_to(cr, x + dx * l, y);
        }
        cairo_stroke(cr);
    };
    out.picture("FocusAuto", 48, 48, [&](cairo_t* cr) {
        brackets(cr, kWhite);
        set(cr, kWhite);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 10);
        cairo_text_extents_t e;
        cairo_text_extents(cr, "AF", &e);
        // The ink starts at the origin plus the bearings, so subtracting half the ink size and the
        // bearing centres the ink box on (24, 24).
        cairo_move_to(cr, 24 - e.width / 2 - e.x_bearing, 24 - e.height / 2 - e.y_bearing);
        cairo_show_text(cr, "AF");
    });
    out.picture("FocusHand", 48, 48, [&](cairo_t* cr) {
        brackets(cr, kAmber);
        cairo_arc(cr, 24, 24, 3, 0, 2 * kPi);
        set(cr, kAmber);
        cairo_fill(cr);
    });
    out.picture("ServerPreview", 48, 48, [](cairo_t* cr) {
        // A screen with a play mark: what the families see.
        set(cr, kWhite);
        cairo_set_line_width(cr, 2);
        // A screen with a stand line below it and a filled play triangle inside.
        roundedRect(cr, 10, 13, 28, 19, 2.5);
        cairo_stroke(cr);
        cairo_move_to(cr, 18, 36);
        cairo_line_to(cr, 30, 36);
        cairo_stroke(cr);
        cairo_move_to(cr, 21, 17.5);
        cairo_line_to(cr, 29, 22.5);
        cairo_line_to(cr, 21, 27.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    // Five rising bars, as many lit as the state says; 0 (not pushing) shows none lit.
    for (int n = 0; n <= 5; ++n) {
        out.picture("NetworkState" + std::to_string(n), 32, 16, [n](cairo_t* cr) {
            // States 0 and 1 use red, 2 uses amber, and 3 to 5 use green.
            const Rgb lit = n <= 1 ? kRed : (n == 2 ? kAmber : kGreen);
            for (int i = 0; i < 5; ++i) {
                // Bar heights are 4, 6.6, 9.2, 11.8 and 14.4, all ending at y 15. The bars start
                // at x 3, 8.4, 13.8, 19.2 and 24.6, so the last one ends at 28.2 within the
                // 32-point width.
                const double h = 4 + i * 2.6;
                roundedRect(cr, 3 + i * 5.4, 15 - h, 3.6, h, 0.8);
                set(cr, i < n ? lit : Rgb{1, 1, 1, 0.35});
                cairo_fill(cr);
            }
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output directory, is required. The tool exits with 2 on wrong
    // usage, 1 if any picture fails, and 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    out.dir = argv[1];
    players();
    capture();
    return out.failures ? 1 : 0;
}
