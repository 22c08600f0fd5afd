// Draws the forum's pictures (the board's add button and class arrows, the row
// markers, the hot mark, the reply count icon, the author's tag and own works'
// flame) as @2x PNGs
// into resources/. Run again when a picture changes; not part of the build:
//   g++ -std=c++20 -O2 make_forum_pictures.cpp -o /tmp/make_forum_pictures $(pkg-config --cflags --libs pangocairo)
//   /tmp/make_forum_pictures resources

#include <pango/pangocairo.h>

#include "../common/DrawingKit.h"

namespace {

using namespace drawing;

constexpr const char* kFontFamily = "Noto Sans CJK SC";

constexpr Rgb kRed = rgb(208, 7, 17);
constexpr Rgb kWhite = rgb(255, 255, 255);
constexpr Rgb kGrey = rgb(150, 150, 150);
constexpr Rgb kBlue = rgb(52, 120, 200);
constexpr Rgb kOrange = rgb(236, 120, 30);

void textCentred(cairo_t* cr, const char* text, double size, double cx, double cy, const Rgb& c) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text, -1);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    set(cr, c);
    cairo_move_to(cr, cx - (ink.x + ink.width / 2.0) / PANGO_SCALE, cy - (ink.y + ink.height / 2.0) / PANGO_SCALE);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

}  // namespace

int main(int argc, char** argv) {
    Writer out;
    if (argc > 1) out.dir = argv[1];
    // The board's add button: a white plus in a thin ring.
    out.picture("添加白色", 22, 22, [](cairo_t* cr) {
        set(cr, kWhite);
        cairo_set_line_width(cr, 1.5);
        cairo_arc(cr, 11, 11, 9.5, 0, 2 * kPi);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, 11, 6.5);
        cairo_line_to(cr, 11, 15.5);
        cairo_move_to(cr, 6.5, 11);
        cairo_line_to(cr, 15.5, 11);
        cairo_stroke(cr);
    });
    // The class chooser's arrows beside the title.
    for (bool down : {true, false}) {
        out.picture(down ? "下拉" : "上拉", 20, 20, [down](cairo_t* cr) {
            set(cr, kWhite);
            if (down) {
                cairo_move_to(cr, 5, 8);
                cairo_line_to(cr, 15, 8);
                cairo_line_to(cr, 10, 13.5);
            } else {
                cairo_move_to(cr, 5, 13);
                cairo_line_to(cr, 15, 13);
                cairo_line_to(cr, 10, 7.5);
            }
            cairo_close_path(cr);
            cairo_fill(cr);
        });
    }
    // Row markers: a film for a video, a landscape for pictures.
    out.picture("小视频", 18, 18, [](cairo_t* cr) {
        set(cr, kBlue);
        roundedRect(cr, 1.5, 4, 11, 10, 2);
        cairo_fill(cr);
        cairo_move_to(cr, 13.5, 9);
        cairo_line_to(cr, 17, 5.5);
        cairo_line_to(cr, 17, 12.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    out.picture("小图片", 18, 18, [](cairo_t* cr) {
        set(cr, kOrange);
        cairo_set_line_width(cr, 1.4);
        roundedRect(cr, 1.5, 3, 15, 12, 2);
        cairo_stroke(cr);
        cairo_move_to(cr, 3.5, 13);
        cairo_line_to(cr, 7.5, 8);
        cairo_line_to(cr, 10.5, 11);
        cairo_line_to(cr, 12.5, 9);
        cairo_line_to(cr, 15, 13);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_arc(cr, 12.5, 6.5, 1.4, 0, 2 * kPi);
        cairo_fill(cr);
    });
    // The hot mark of a post with more than 50 replies.
    out.picture("热帖", 22, 22, [](cairo_t* cr) {
        set(cr, kRed);
        roundedRect(cr, 1, 2, 20, 18, 4);
        cairo_fill(cr);
        textCentred(cr, "热", 13, 11, 11, kWhite);
    });
    // The reply count's bubble.
    out.picture("回复数", 14, 14, [](cairo_t* cr) {
        set(cr, kGrey);
        cairo_set_line_width(cr, 1.2);
        roundedRect(cr, 1, 1.5, 12, 9, 2.5);
        cairo_stroke(cr);
        cairo_move_to(cr, 4, 10.5);
        cairo_line_to(cr, 3.5, 13);
        cairo_line_to(cr, 7, 10.5);
        cairo_stroke(cr);
    });
    // The tag beside the post author's name.
    out.picture("楼主", 27, 14, [](cairo_t* cr) {
        set(cr, kRed);
        roundedRect(cr, 0.5, 0.5, 26, 13, 3);
        cairo_fill(cr);
        textCentred(cr, "楼主", 9, 13.5, 7, kWhite);
    });
    // Own works: the mark of a read post with five reviews or more, a flame.
    out.picture("火", 14, 14, [](cairo_t* cr) {
        set(cr, kOrange);
        cairo_move_to(cr, 7, 0.8);
        cairo_curve_to(cr, 8.5, 4, 12.5, 5.5, 12, 9.2);
        cairo_curve_to(cr, 11.6, 12, 9.5, 13.4, 7, 13.4);
        cairo_curve_to(cr, 4.5, 13.4, 2.2, 12, 2, 9.2);
        cairo_curve_to(cr, 1.8, 6.8, 3.5, 5.2, 4.6, 3.8);
        cairo_curve_to(cr, 4.8, 5.5, 5.6, 6.4, 6.4, 6.6);
        cairo_curve_to(cr, 6, 4.4, 6.2, 2.5, 7, 0.8);
        cairo_close_path(cr);
        cairo_fill(cr);
        set(cr, rgb(255, 210, 80));
        cairo_move_to(cr, 7, 7.2);
        cairo_curve_to(cr, 8, 8.6, 9.4, 9.6, 9.2, 11);
        cairo_curve_to(cr, 9, 12.3, 8, 12.8, 7, 12.8);
        cairo_curve_to(cr, 5.8, 12.8, 4.8, 12.2, 4.8, 11);
        cairo_curve_to(cr, 4.8, 9.6, 6.2, 8.8, 7, 7.2);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    return out.failures ? 1 : 0;
}
