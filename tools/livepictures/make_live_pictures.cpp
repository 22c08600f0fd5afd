// Draws the broadcast page's pictures (the info bar's icons, the menu's row
// icons and button, the back button, the statistics rows' icons and the
// "敬请期待" cover) as @2x PNGs into resources/.
// Run again when a picture changes; the output is kept in the source tree. Not part
// of the build:
//   g++ -std=c++20 -O2 make_live_pictures.cpp -o /tmp/make_live_pictures $(pkg-config --cflags --libs pangocairo)
//   /tmp/make_live_pictures resources

#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr double kScale = 2;

struct Rgb {
    double r, g, b, a = 1;
};
constexpr Rgb rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
constexpr Rgb kRed = rgb(208, 7, 17);
constexpr Rgb kGrey = rgb(120, 120, 120);
constexpr Rgb kBlack = rgb(40, 40, 40);
constexpr Rgb kWhite = rgb(255, 255, 255);
constexpr Rgb kAmber = rgb(245, 166, 35);

void set(cairo_t* cr, const Rgb& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

int failures = 0;
std::string dir = "resources";

void picture(const std::string& name, double w, double h, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * kScale), int(h * kScale));
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, kScale, kScale);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    draw(cr);
    cairo_destroy(cr);
    const std::string path = dir + "/" + name + "@2x.png";
    if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++failures;
    }
    cairo_surface_destroy(s);
}

// Shapes in a box of size d at (0, 0).
void heart(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 12 * s, 20.5 * s);
    cairo_curve_to(cr, 4 * s, 14.5 * s, 2 * s, 11 * s, 2.5 * s, 7.5 * s);
    cairo_curve_to(cr, 3 * s, 3.5 * s, 9 * s, 2.5 * s, 12 * s, 7 * s);
    cairo_curve_to(cr, 15 * s, 2.5 * s, 21 * s, 3.5 * s, 21.5 * s, 7.5 * s);
    cairo_curve_to(cr, 22 * s, 11 * s, 20 * s, 14.5 * s, 12 * s, 20.5 * s);
    cairo_close_path(cr);
}

void star(cairo_t* cr, double d) {
    const double cx = d / 2, cy = d / 2 + d * 0.04, outer = d * 0.45, inner = d * 0.19;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? inner : outer;
        if (i == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void shareArrow(cairo_t* cr, double d) {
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

void eye(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 2 * s, 12 * s);
    cairo_curve_to(cr, 6 * s, 5 * s, 18 * s, 5 * s, 22 * s, 12 * s);
    cairo_curve_to(cr, 18 * s, 19 * s, 6 * s, 19 * s, 2 * s, 12 * s);
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12 * s, 12 * s, 3.2 * s, 0, 2 * M_PI);
}

void tag(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 3 * s, 4 * s);
    cairo_line_to(cr, 12 * s, 4 * s);
    cairo_line_to(cr, 21 * s, 13 * s);
    cairo_line_to(cr, 13 * s, 21 * s);
    cairo_line_to(cr, 3 * s, 11 * s);
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 8 * s, 9 * s, 1.6 * s, 0, 2 * M_PI);
}

void bubble(cairo_t* cr, double d) {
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

void stroke(cairo_t* cr, const Rgb& c, double w) {
    set(cr, c);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}
void fill(cairo_t* cr, const Rgb& c) {
    set(cr, c);
    cairo_fill(cr);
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
    if (argc > 1) dir = argv[1];
    // The info bar: 20-point icons, grey at rest, red once chosen.
    picture("直播分享", 20, 20, [](cairo_t* cr) { shareArrow(cr, 20), stroke(cr, kGrey, 1.6); });
    picture("直播点赞", 20, 20, [](cairo_t* cr) { heart(cr, 20), stroke(cr, kGrey, 1.6); });
    picture("直播已点赞", 20, 20, [](cairo_t* cr) { heart(cr, 20), fill(cr, kRed); });
    picture("直播收藏", 20, 20, [](cairo_t* cr) { star(cr, 20), stroke(cr, kGrey, 1.5); });
    picture("直播已收藏", 20, 20, [](cairo_t* cr) { star(cr, 20), fill(cr, kAmber); });
    picture("直播浏览", 20, 20, [](cairo_t* cr) { eye(cr, 20), stroke(cr, kGrey, 1.6); });
    picture("直播收藏大", 32, 32, [](cairo_t* cr) { star(cr, 32), stroke(cr, kGrey, 2); });
    picture("直播已收藏大", 32, 32, [](cairo_t* cr) { star(cr, 32), fill(cr, kAmber); });
    // Over the video: a back chevron and the menu button on dark discs.
    picture("直播返回", 36, 36, [](cairo_t* cr) {
        cairo_arc(cr, 18, 18, 15, 0, 2 * M_PI);
        fill(cr, rgb(0, 0, 0, 0.45));
        cairo_move_to(cr, 21, 10);
        cairo_line_to(cr, 13, 18);
        cairo_line_to(cr, 21, 26);
        stroke(cr, kWhite, 2.4);
    });
    picture("Menu", 28, 28, [](cairo_t* cr) {
        cairo_arc(cr, 14, 14, 13, 0, 2 * M_PI);
        fill(cr, rgb(0, 0, 0, 0.45));
        for (double y : {9.0, 14.0, 19.0}) {
            cairo_move_to(cr, 8, y);
            cairo_line_to(cr, 20, y);
        }
        stroke(cr, kWhite, 2);
    });
    // The menu rows: white line icons on the dark menu.
    picture("加标签", 24, 24, [](cairo_t* cr) {
        tag(cr, 24), stroke(cr, kWhite, 1.6);
        cairo_move_to(cr, 18, 2), cairo_line_to(cr, 18, 8), cairo_move_to(cr, 15, 5), cairo_line_to(cr, 21, 5);
        stroke(cr, kWhite, 1.6);
    });
    picture("显示标签", 24, 24, [](cairo_t* cr) { tag(cr, 24), stroke(cr, kWhite, 1.6); });
    picture("显示评论", 24, 24, [](cairo_t* cr) { bubble(cr, 24), stroke(cr, kWhite, 1.6); });
    picture("立即收藏", 24, 24, [](cairo_t* cr) { star(cr, 24), stroke(cr, kWhite, 1.6); });
    picture("取消收藏", 24, 24, [](cairo_t* cr) { star(cr, 24), fill(cr, kAmber); });
    picture("分享", 24, 24, [](cairo_t* cr) { shareArrow(cr, 24), stroke(cr, kWhite, 1.6); });
    // The statistics rows: black line icons.
    picture("点赞(黑色)", 24, 24, [](cairo_t* cr) { heart(cr, 24), stroke(cr, kBlack, 1.6); });
    picture("收藏(黑色)", 24, 24, [](cairo_t* cr) { star(cr, 24), stroke(cr, kBlack, 1.6); });
    picture("分享(黑色)", 24, 24, [](cairo_t* cr) { shareArrow(cr, 24), stroke(cr, kBlack, 1.6); });
    picture("浏览(黑色)", 24, 24, [](cairo_t* cr) { eye(cr, 24), stroke(cr, kBlack, 1.6); });
    // QQ and WeChat marks inside the share row's text.
    picture("QQ", 30, 30, [](cairo_t* cr) {
        cairo_arc(cr, 15, 15, 13, 0, 2 * M_PI), fill(cr, rgb(18, 183, 245));
        textCentred(cr, "QQ", 11, 15, 15, kWhite);
    });
    picture("微信", 28, 28, [](cairo_t* cr) {
        cairo_arc(cr, 14, 14, 12, 0, 2 * M_PI), fill(cr, rgb(9, 187, 7));
        textCentred(cr, "微", 12, 14, 14, kWhite);
    });
    // The cover of an ended broadcast while its picture loads.
    picture("敬请期待", 320, 180, [](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 180);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.17, 0.18, 0.22);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.08, 0.08, 0.10);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        textCentred(cr, "敬请期待", 22, 160, 90, rgb(220, 220, 220));
    });
    return failures ? 1 : 0;
}
