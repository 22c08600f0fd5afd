// Draws the broadcast page's pictures (the info bar's icons, the menu's row
// icons and button, the back button, the statistics rows' icons and the
// "敬请期待" cover) as @2x PNGs into resources/.
// Run again when a picture changes; the output is kept in the source tree. Not part
// of the build:
//   g++ -std=c++20 -O2 make_live_pictures.cpp -o /tmp/make_live_pictures $(pkg-config --cflags --libs pangocairo)
//   /tmp/make_live_pictures resources

#include <pango/pangocairo.h>

#include "../common/DrawingKit.h"

namespace {

using namespace drawing;

constexpr Rgb kRed = rgb(208, 7, 17);
constexpr Rgb kGrey = rgb(120, 120, 120);
constexpr Rgb kBlack = rgb(40, 40, 40);
constexpr Rgb kWhite = rgb(255, 255, 255);
constexpr Rgb kAmber = rgb(245, 166, 35);

// A price tag in a box of size d at (0, 0).
void tag(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 3 * s, 4 * s);
    cairo_line_to(cr, 12 * s, 4 * s);
    cairo_line_to(cr, 21 * s, 13 * s);
    cairo_line_to(cr, 13 * s, 21 * s);
    cairo_line_to(cr, 3 * s, 11 * s);
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 8 * s, 9 * s, 1.6 * s, 0, 2 * kPi);
}

void textCentred(cairo_t* cr, const char* text, double size, double cx, double cy, const Rgb& c) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string("Noto Sans CJK SC");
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
    // The info bar: 20-point icons, grey at rest, red once chosen.
    out.picture("直播分享", 20, 20, [](cairo_t* cr) { shareArrow(cr, 20), stroke(cr, kGrey, 1.6); });
    out.picture("直播点赞", 20, 20, [](cairo_t* cr) { heart(cr, 20), stroke(cr, kGrey, 1.6); });
    out.picture("直播已点赞", 20, 20, [](cairo_t* cr) { heart(cr, 20), fill(cr, kRed); });
    out.picture("直播收藏", 20, 20, [](cairo_t* cr) { star(cr, 20), stroke(cr, kGrey, 1.5); });
    out.picture("直播已收藏", 20, 20, [](cairo_t* cr) { star(cr, 20), fill(cr, kAmber); });
    out.picture("直播浏览", 20, 20, [](cairo_t* cr) { eye(cr, 20), stroke(cr, kGrey, 1.6); });
    out.picture("直播收藏大", 32, 32, [](cairo_t* cr) { star(cr, 32), stroke(cr, kGrey, 2); });
    out.picture("直播已收藏大", 32, 32, [](cairo_t* cr) { star(cr, 32), fill(cr, kAmber); });
    // Over the video: a back chevron and the menu button on dark discs.
    out.picture("直播返回", 36, 36, [](cairo_t* cr) {
        cairo_arc(cr, 18, 18, 15, 0, 2 * kPi);
        fill(cr, rgb(0, 0, 0, 0.45));
        cairo_move_to(cr, 21, 10);
        cairo_line_to(cr, 13, 18);
        cairo_line_to(cr, 21, 26);
        stroke(cr, kWhite, 2.4);
    });
    out.picture("Menu", 28, 28, [](cairo_t* cr) {
        cairo_arc(cr, 14, 14, 13, 0, 2 * kPi);
        fill(cr, rgb(0, 0, 0, 0.45));
        for (double y : {9.0, 14.0, 19.0}) {
            cairo_move_to(cr, 8, y);
            cairo_line_to(cr, 20, y);
        }
        stroke(cr, kWhite, 2);
    });
    // The menu rows: white line icons on the dark menu.
    out.picture("加标签", 24, 24, [](cairo_t* cr) {
        tag(cr, 24), stroke(cr, kWhite, 1.6);
        cairo_move_to(cr, 18, 2), cairo_line_to(cr, 18, 8), cairo_move_to(cr, 15, 5), cairo_line_to(cr, 21, 5);
        stroke(cr, kWhite, 1.6);
    });
    out.picture("显示标签", 24, 24, [](cairo_t* cr) { tag(cr, 24), stroke(cr, kWhite, 1.6); });
    out.picture("显示评论", 24, 24, [](cairo_t* cr) { bubble(cr, 24), stroke(cr, kWhite, 1.6); });
    out.picture("立即收藏", 24, 24, [](cairo_t* cr) { star(cr, 24), stroke(cr, kWhite, 1.6); });
    out.picture("取消收藏", 24, 24, [](cairo_t* cr) { star(cr, 24), fill(cr, kAmber); });
    out.picture("分享", 24, 24, [](cairo_t* cr) { shareArrow(cr, 24), stroke(cr, kWhite, 1.6); });
    // The statistics rows: black line icons.
    out.picture("点赞(黑色)", 24, 24, [](cairo_t* cr) { heart(cr, 24), stroke(cr, kBlack, 1.6); });
    out.picture("收藏(黑色)", 24, 24, [](cairo_t* cr) { star(cr, 24), stroke(cr, kBlack, 1.6); });
    out.picture("分享(黑色)", 24, 24, [](cairo_t* cr) { shareArrow(cr, 24), stroke(cr, kBlack, 1.6); });
    out.picture("浏览(黑色)", 24, 24, [](cairo_t* cr) { eye(cr, 24), stroke(cr, kBlack, 1.6); });
    // QQ and WeChat marks inside the share row's text.
    out.picture("QQ", 30, 30, [](cairo_t* cr) {
        cairo_arc(cr, 15, 15, 13, 0, 2 * kPi), fill(cr, rgb(18, 183, 245));
        textCentred(cr, "QQ", 11, 15, 15, kWhite);
    });
    out.picture("微信", 28, 28, [](cairo_t* cr) {
        cairo_arc(cr, 14, 14, 12, 0, 2 * kPi), fill(cr, rgb(9, 187, 7));
        textCentred(cr, "微", 12, 14, 14, kWhite);
    });
    // The cover of an ended broadcast while its picture loads.
    out.picture("敬请期待", 320, 180, [](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 180);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.17, 0.18, 0.22);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.08, 0.08, 0.10);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        textCentred(cr, "敬请期待", 22, 160, 90, rgb(220, 220, 220));
    });
    return out.failures ? 1 : 0;
}
