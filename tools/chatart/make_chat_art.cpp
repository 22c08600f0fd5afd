// Draws the chat screens' pictures (input bar buttons, boards, bubbles, voice
// icons, the failure mark, the recording microphone) as @2x PNGs; the head
// images come with the app's other pictures (tools/pictures). Run once
// when a drawing changes; the output is kept in the source tree. Not part of
// the build:
//   g++ -std=c++20 -O2 make_chat_art.cpp -o /tmp/make_chat_art $(pkg-config --cflags --libs cairo)
//   /tmp/make_chat_art resources

#include "../common/DrawingKit.h"

namespace {

using namespace drawing;

// Splits a 0xRRGGBB value into channels from 0 to 1; for example 0x7a7e83 gives 122/255, 126/255
// and 131/255, with alpha 1 unless a second argument is given.
Rgb hex(unsigned v, double a = 1) {
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, a};
}

// Each shape sets its own caps and joins.
Writer out{.roundLines = false};

// ---- Input bar -------------------------------------------------------------------

const Rgb kIconGrey = hex(0x7a7e83);
// Pressed buttons draw both ring and glyph in this blue over a pale blue disc; normal buttons draw
// both in the grey above.
const Rgb kIconPressed = hex(0x3d8fe0);

// Radius 13.5 plus half of the 1.4 line width puts the outer edge at 14.2 from the centre, which
// leaves about 1.8 points of margin in the 32-point box.
void ring(cairo_t* cr, Rgb c) {
    cairo_arc(cr, 16, 16, 13.5, 0, 2 * kPi);
    set(cr, c);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
}

// The dot and arcs open only to the right, so the centre sits at x 11 rather than 16; the outer
// arc of radius 9 reaches x 20.
void voiceGlyph(cairo_t* cr, Rgb c) {
    set(cr, c);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, 11, 16, 1.6, 0, 2 * kPi);
    cairo_fill(cr);
    // Each arc is stroked on its own, because after a stroke the path is empty. If both arcs were
    // in one path, the second cairo_arc would add a line from the end of the first arc.
    for (double r : {5.0, 9.0}) {
        cairo_arc(cr, 11, 16, r, -kPi / 4, kPi / 4);
        cairo_stroke(cr);
    }
}

// The eyes are filled one at a time for the same reason: the fill clears the path, so no joining
// line appears between the shapes.
void smileGlyph(cairo_t* cr, Rgb c) {
    set(cr, c);
    cairo_arc(cr, 12, 13, 1.5, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, 20, 13, 1.5, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Cairo's y axis points down, so the angles 0.2π to 0.8π trace the part of the circle below
    // the centre. That gives a smile curve whose lowest point is at y 22.5.
    cairo_arc(cr, 16, 16, 6.5, kPi * 0.2, kPi * 0.8);
    cairo_stroke(cr);
}

void plusGlyph(cairo_t* cr, Rgb c) {
    set(cr, c);
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Each arm runs from 9 to 23, which is 7 points either side of the centre at 16.
    cairo_move_to(cr, 16, 9);
    cairo_line_to(cr, 16, 23);
    cairo_move_to(cr, 9, 16);
    cairo_line_to(cr, 23, 16);
    cairo_stroke(cr);
}

void keyboardGlyph(cairo_t* cr, Rgb c) {
    set(cr, c);
    cairo_set_line_width(cr, 1.3);
    roundedRect(cr, 8, 11, 16, 11, 2);
    cairo_stroke(cr);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            // The keys sit at x 10.2, 13.4, 16.6 and 19.8, and the last ends at 21.6, inside the
            // outline's right edge at 24. The two rows sit at y 13 and 16, above the space bar at
            // y 19.
            cairo_rectangle(cr, 10.2 + col * 3.2, 13 + row * 3, 1.8, 1.6);
            cairo_fill(cr);
        }
    cairo_rectangle(cr, 12, 19, 8, 1.4);
    cairo_fill(cr);
}

// Writes two 32 x 32 point pictures for each button, base + "_nor" and base + "_press". The glyph
// function receives the colour so the same drawing serves both states.
void barButton(const std::string& base, void (*glyph)(cairo_t*, Rgb)) {
    out.picture(base + "_nor", 32, 32, [&](cairo_t* cr) {
        ring(cr, kIconGrey);
        glyph(cr, kIconGrey);
    });
    out.picture(base + "_press", 32, 32, [&](cairo_t* cr) {
        // The disc is filled first, with the ring's radius, so the ring and glyph drawn after it
        // lie on top.
        cairo_arc(cr, 16, 16, 13.5, 0, 2 * kPi);
        set(cr, hex(0xdde9f7));
        cairo_fill(cr);
        ring(cr, kIconPressed);
        glyph(cr, kIconPressed);
    });
}

void inputBar() {
    // The bar: light grey with a hairline on top (stretched with caps of 2).
    out.picture("chat_bottom_bg", 10, 10, [](cairo_t* cr) {
        set(cr, hex(0xf4f4f6));
        // Paints the whole 10 x 10 surface. The 0.5-point hairline then covers exactly one pixel
        // row at the writer's scale of 2.
        cairo_paint(cr);
        set(cr, hex(0xc8c8cc));
        cairo_rectangle(cr, 0, 0, 10, 0.5);
        cairo_fill(cr);
    });
    barButton("chat_bottom_voice", voiceGlyph);
    barButton("chat_bottom_smile", smileGlyph);
    barButton("chat_bottom_up", plusGlyph);
    barButton("chat_bottom_keyboard", keyboardGlyph);
}

// ---- Boards ------------------------------------------------------------------------

void boards() {
    // Same layout as the bar background, but with a lighter hairline.
    out.picture("smile_keyboard_bg", 10, 10, [](cairo_t* cr) {
        set(cr, hex(0xf4f4f6));
        cairo_paint(cr);
        set(cr, hex(0xdcdce0));
        cairo_rectangle(cr, 0, 0, 10, 0.5);
        cairo_fill(cr);
    });
    // The delete key: a key cap pointing left with a cross.
    out.picture("aio_face_delete", 28, 28, [](cairo_t* cr) {
        set(cr, hex(0x6d7278));
        cairo_set_line_width(cr, 1.5);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // The outline's point is at (3, 14) and its body runs from x 9 to 24 and from y 7 to 21.
        // The round join set above softens the point and the corners.
        cairo_move_to(cr, 3, 14);
        cairo_line_to(cr, 9, 7);
        cairo_line_to(cr, 24, 7);
        cairo_line_to(cr, 24, 21);
        cairo_line_to(cr, 9, 21);
        cairo_close_path(cr);
        cairo_stroke(cr);
        // Round caps are set only after the outline is stroked, so they apply to the cross alone.
        // The cross is centred at (16, 14), inside the body.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 12.5, 10.5);
        cairo_line_to(cr, 19.5, 17.5);
        cairo_move_to(cr, 19.5, 10.5);
        cairo_line_to(cr, 12.5, 17.5);
        cairo_stroke(cr);
    });
    // Add board keys: a white rounded tile with a grey glyph.
    auto tile = [](cairo_t* cr) {
        // The tile starts at 1 and is 58 wide, so the outer half of its 1-point border ends at
        // 0.5, still inside the 60-unit box.
        roundedRect(cr, 1, 1, 58, 58, 10);
        set(cr, hex(0xffffff));
        // Keeps the path after the white fill so that the border can stroke the same outline.
        cairo_fill_preserve(cr);
        set(cr, hex(0xd2d3d6));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        set(cr, hex(0x6d7278));
        cairo_set_line_width(cr, 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    };
    out.picture("aio_icons_pic", 52, 52, [&](cairo_t* cr) {
        // 52/60 is about 0.867. Combined with the writer's scale of 2, one grid unit becomes about
        // 1.73 pixels and the full tile becomes 104 pixels.
        cairo_scale(cr, 52.0 / 60, 52.0 / 60);
        tile(cr);
        roundedRect(cr, 15, 17, 30, 26, 3);
        cairo_stroke(cr);
        cairo_move_to(cr, 17, 40);
        cairo_line_to(cr, 26, 29);
        cairo_line_to(cr, 32, 36);
        cairo_line_to(cr, 36, 32);
        cairo_line_to(cr, 43, 40);
        cairo_stroke(cr);
        // Filled with the grey that tile left as the source.
        cairo_arc(cr, 37, 24, 2.5, 0, 2 * kPi);
        cairo_fill(cr);
    });
    out.picture("aio_icons_camera", 52, 52, [&](cairo_t* cr) {
        cairo_scale(cr, 52.0 / 60, 52.0 / 60);
        tile(cr);
        // The outline is a body from x 14 to 46 with a hump between x 22 and 38 that rises to y
        // 18.
        cairo_move_to(cr, 14, 22);
        cairo_line_to(cr, 22, 22);
        cairo_line_to(cr, 25, 18);
        cairo_line_to(cr, 35, 18);
        cairo_line_to(cr, 38, 22);
        cairo_line_to(cr, 46, 22);
        cairo_line_to(cr, 46, 42);
        cairo_line_to(cr, 14, 42);
        cairo_close_path(cr);
        cairo_stroke(cr);
        cairo_arc(cr, 30, 31, 6, 0, 2 * kPi);
        cairo_stroke(cr);
    });
    out.picture("aio_icons_hd", 52, 52, [&](cairo_t* cr) {
        cairo_scale(cr, 52.0 / 60, 52.0 / 60);
        tile(cr);
        // A camera body with a trapezoid lens on its right.
        roundedRect(cr, 12, 20, 25, 20, 3);
        cairo_stroke(cr);
        cairo_move_to(cr, 37, 27);
        cairo_line_to(cr, 47, 21);
        cairo_line_to(cr, 47, 39);
        cairo_line_to(cr, 37, 33);
        cairo_stroke(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 9);
        // The text's baseline origin is fixed here rather than measured from text extents.
        cairo_move_to(cr, 16.5, 33.5);
        cairo_show_text(cr, "HD");
    });
}

// ---- Bubbles and marks -------------------------------------------------------------

// A 50 x 50 bubble whose tail sits at the top on the given side, inside the top
// cap of 36 points so that stretching never moves it.
void bubble(const std::string& name, bool tailLeft, Rgb top, Rgb bottom, Rgb border) {
    out.picture(name, 50, 50, [&](cairo_t* cr) {
        // With the tail on the left, the body spans x 6 to 49 and the tail tip reaches x 1; with
        // the tail on the right, the body spans 1 to 44 and the tip reaches 49.
        const double x0 = tailLeft ? 6 : 1, x1 = tailLeft ? 49 : 44;
        const double y0 = 1, y1 = 49, r = 8;
        cairo_new_path(cr);
        // The outline runs clockwise from the top-right corner. Each cairo_arc adds a straight
        // line from the current point to its own start, so the straight sides come from the corner
        // arcs.
        cairo_arc(cr, x1 - r, y0 + r, r, -kPi / 2, 0);
        if (!tailLeft) {
            // A right tail goes into the right side, between the top-right and bottom-right
            // corners: down to y 14, out to the tip at (49, 19), and back in at y 24.
            cairo_line_to(cr, x1, 14);
            cairo_line_to(cr, 49, 19);
            cairo_line_to(cr, x1, 24);
        }
        cairo_arc(cr, x1 - r, y1 - r, r, 0, kPi / 2);
        cairo_arc(cr, x0 + r, y1 - r, r, kPi / 2, kPi);
        if (tailLeft) {
            // On the left side the path runs upward, so the tail's points come in the reverse
            // order: 24, then the tip at 19, then 14.
            cairo_line_to(cr, x0, 24);
            cairo_line_to(cr, 1, 19);
            cairo_line_to(cr, x0, 14);
        }
        cairo_arc(cr, x0 + r, y0 + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
        // The gradient spans the full 50-point height, from the top colour at y 0 to the bottom
        // colour at y 50.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 50);
        cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
        cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
        cairo_set_source(cr, p);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
        set(cr, border);
        // The 1-point border sits on the edge of the outline, so half of it lies outside; the
        // 1-point inset keeps that half within the picture.
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
}

void bubbles() {
    // Receive bubbles put the tail on the left and are light; send bubbles put it on the right and
    // are blue. Each "press" variant is darker than its "nor" variant.
    bubble("chat_recive_nor", true, hex(0xffffff), hex(0xfbfbfb), hex(0xd6d8dc));
    bubble("chat_recive_press", true, hex(0xe4e6ea), hex(0xdcdee2), hex(0xc4c7cc));
    bubble("chat_send_nor", false, hex(0x3b9cf6), hex(0x2a86e8), hex(0x2479d6));
    bubble("chat_send_press", false, hex(0x2a7fd8), hex(0x1f6fc6), hex(0x1b63b3));

    auto speaker = [](cairo_t* cr, Rgb c, bool pointRight) {
        if (!pointRight) {
            // Translating by 20 and then scaling by -1 maps x to 20 - x, so the arcs open to the
            // left for the send icon.
            cairo_translate(cr, 20, 0);
            cairo_scale(cr, -1, 1);
        }
        set(cr, c);
        cairo_arc(cr, 5, 10, 1.8, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.8);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // As in voiceGlyph, each arc is stroked separately so that no line joins the arcs.
        for (double r : {5.0, 9.0}) {
            cairo_arc(cr, 5, 10, r, -kPi / 4, kPi / 4);
            cairo_stroke(cr);
        }
    };
    out.picture("voice_receive_icon_nor", 20, 20, [&](cairo_t* cr) { speaker(cr, hex(0x555a60), true); });
    out.picture("voice_send_icon_nor", 20, 20, [&](cairo_t* cr) { speaker(cr, hex(0xffffff), false); });

    out.picture("chat_warning", 24, 24, [](cairo_t* cr) {
        cairo_arc(cr, 12, 12, 9, 0, 2 * kPi);
        set(cr, hex(0xe64340));
        cairo_fill(cr);
        set(cr, hex(0xffffff));
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // The round caps extend the bar by 1.1 at each end, so it visually spans about y 5.9 to
        // 14.6, above the dot at y 17.
        cairo_move_to(cr, 12, 7);
        cairo_line_to(cr, 12, 13.5);
        cairo_stroke(cr);
        cairo_arc(cr, 12, 17, 1.3, 0, 2 * kPi);
        cairo_fill(cr);
    });

    // The recording panel's microphone.
    out.picture("chat_record_mic", 40, 60, [](cairo_t* cr) {
        set(cr, hex(0xffffff));
        // The radius of 8 is half the 16-point width, so both ends of the capsule are fully round.
        // The white source stays set for the strokes below.
        roundedRect(cr, 12, 4, 16, 30, 8);
        cairo_fill(cr);
        cairo_set_line_width(cr, 2.4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // With y pointing down, angles 0 to π trace the lower half of the circle. This gives a
        // cradle from (32, 24) down to y 36 and back up to (8, 24).
        cairo_arc(cr, 20, 24, 12, 0, kPi);
        cairo_stroke(cr);
        cairo_move_to(cr, 20, 36);
        cairo_line_to(cr, 20, 46);
        cairo_move_to(cr, 13, 47);
        cairo_line_to(cr, 27, 47);
        cairo_stroke(cr);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The output directory defaults to "resources" when no argument is given.
    out.dir = argc > 1 ? argv[1] : "resources";
    inputBar();
    boards();
    bubbles();
    // A failed picture does not stop the run: every picture is still attempted, and the exit code
    // becomes 1 if any of them could not be written.
    return out.failures ? 1 : 0;
}
