// Draws the post screens' pictures (the post detail's counters and its edit,
// delete and reply buttons, the red like and favourite marks, the composer's
// add button, the attendance roster's tick boxes and arrows, the list rows'
// kind and mark icons, the message tab menu's row icons) as @2x PNGs into
// resources/.
// Run again when a picture changes; the output is kept in the source tree. Not part
// of the build:
//   g++ -std=c++20 -O2 make_post_pictures.cpp -o /tmp/make_post_pictures $(pkg-config --cflags --libs cairo)
//   /tmp/make_post_pictures resources

#include "../common/DrawingKit.h"

namespace {

using namespace drawing;

constexpr Rgb kRed = rgb(208, 7, 17);
constexpr Rgb kGrey = rgb(120, 120, 120);
constexpr Rgb kWhite = rgb(255, 255, 255);
constexpr Rgb kAmber = rgb(245, 166, 35);

// Shapes in a box of size d at (0, 0).
void chevron(cairo_t* cr, double d, double angle) {
    cairo_save(cr);
    cairo_translate(cr, d / 2, d / 2);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, -d * 0.12, -d * 0.25);
    cairo_line_to(cr, d * 0.13, 0);
    cairo_line_to(cr, -d * 0.12, d * 0.25);
    cairo_restore(cr);
}

void pencil(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 4 * s, 20 * s);
    cairo_line_to(cr, 5 * s, 15.5 * s);
    cairo_line_to(cr, 16 * s, 4.5 * s);
    cairo_line_to(cr, 19.5 * s, 8 * s);
    cairo_line_to(cr, 8.5 * s, 19 * s);
    cairo_close_path(cr);
    cairo_move_to(cr, 13.5 * s, 7 * s);
    cairo_line_to(cr, 17 * s, 10.5 * s);
}

void bin(cairo_t* cr, double d) {
    const double s = d / 24;
    cairo_move_to(cr, 4 * s, 6.5 * s), cairo_line_to(cr, 20 * s, 6.5 * s);
    cairo_move_to(cr, 9.5 * s, 6.5 * s), cairo_line_to(cr, 10 * s, 3.5 * s), cairo_line_to(cr, 14 * s, 3.5 * s),
        cairo_line_to(cr, 14.5 * s, 6.5 * s);
    cairo_move_to(cr, 6 * s, 6.5 * s), cairo_line_to(cr, 7 * s, 20.5 * s), cairo_line_to(cr, 17 * s, 20.5 * s),
        cairo_line_to(cr, 18 * s, 6.5 * s);
    cairo_move_to(cr, 10 * s, 10 * s), cairo_line_to(cr, 10 * s, 17 * s);
    cairo_move_to(cr, 14 * s, 10 * s), cairo_line_to(cr, 14 * s, 17 * s);
}

// A tick box.
void box(cairo_t* cr, double d) { roundedRect(cr, d * 0.14, d * 0.14, d * 0.72, d * 0.72, d * 0.15); }

}  // namespace

int main(int argc, char** argv) {
    Writer out;
    if (argc > 1) out.dir = argv[1];
    const Rgb blue = rgb(59, 130, 246);
    // The detail's head: grey counters, red marks once chosen.
    out.picture("浏览(灰色)", 24, 24, [](cairo_t* cr) { eye(cr, 24), stroke(cr, kGrey, 1.6); });
    out.picture("回复(灰色)", 24, 24, [](cairo_t* cr) { bubble(cr, 24), stroke(cr, kGrey, 1.6); });
    out.picture("点赞(红色)", 24, 24, [](cairo_t* cr) { heart(cr, 24), fill(cr, kRed); });
    out.picture("收藏(红色)", 24, 24, [](cairo_t* cr) { star(cr, 24), fill(cr, kRed); });
    out.picture("向右", 24, 24, [](cairo_t* cr) { chevron(cr, 24, 0), stroke(cr, kGrey, 1.8); });
    // A floor's buttons.
    out.picture("编辑", 24, 24, [](cairo_t* cr) { pencil(cr, 24), stroke(cr, kGrey, 1.5); });
    out.picture("删除", 24, 24, [](cairo_t* cr) { bin(cr, 24), stroke(cr, kGrey, 1.5); });
    out.picture("回复", 24, 24, [](cairo_t* cr) { bubble(cr, 24), stroke(cr, kGrey, 1.5); });
    // The composer's add button: a dashed square with a plus.
    out.picture("添加图片", 70, 70, [](cairo_t* cr) {
        const double dash[] = {4, 3};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_rectangle(cr, 2, 2, 66, 66);
        stroke(cr, rgb(190, 190, 190), 1.5);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_move_to(cr, 35, 22), cairo_line_to(cr, 35, 48), cairo_move_to(cr, 22, 35), cairo_line_to(cr, 48, 35);
        stroke(cr, rgb(170, 170, 170), 2.5);
    });
    // The attendance roster: tick boxes and the class switch's arrow.
    out.picture("勾选框", 24, 24, [](cairo_t* cr) { box(cr, 24), stroke(cr, rgb(170, 170, 170), 1.5); });
    out.picture("勾选框(选中)", 24, 24, [blue](cairo_t* cr) {
        box(cr, 24), fill(cr, blue);
        cairo_move_to(cr, 7, 12.5), cairo_line_to(cr, 10.5, 16), cairo_line_to(cr, 17, 8.5);
        stroke(cr, kWhite, 2);
    });
    out.picture("向上细灰", 24, 24, [](cairo_t* cr) { chevron(cr, 24, -kPi / 2), stroke(cr, kGrey, 1.5); });
    // The list rows: what a post carries, a hot post, an unread mark, and the
    // attendance and private-message entries.
    out.picture("图片", 18, 16, [](cairo_t* cr) {
        cairo_rectangle(cr, 1.5, 2, 15, 12);
        stroke(cr, kGrey, 1.3);
        cairo_move_to(cr, 3, 12.5), cairo_line_to(cr, 7, 7.5), cairo_line_to(cr, 10, 10.5), cairo_line_to(cr, 12, 8.5),
            cairo_line_to(cr, 15, 12.5), cairo_close_path(cr);
        fill(cr, kGrey);
        cairo_arc(cr, 12.5, 5.5, 1.4, 0, 2 * kPi);
        fill(cr, kAmber);
    });
    out.picture("视频", 18, 16, [](cairo_t* cr) {
        cairo_rectangle(cr, 1.5, 2, 15, 12);
        stroke(cr, kGrey, 1.3);
        cairo_move_to(cr, 7, 5), cairo_line_to(cr, 12.5, 8), cairo_line_to(cr, 7, 11), cairo_close_path(cr);
        fill(cr, kGrey);
    });
    out.picture("热", 16, 16, [](cairo_t* cr) {
        cairo_move_to(cr, 8, 1);
        cairo_curve_to(cr, 9, 4.5, 13.5, 6, 13.5, 10);
        cairo_curve_to(cr, 13.5, 13.5, 11, 15.2, 8, 15.2);
        cairo_curve_to(cr, 5, 15.2, 2.5, 13.5, 2.5, 10.5);
        cairo_curve_to(cr, 2.5, 8, 4, 6.5, 5, 5.5);
        cairo_curve_to(cr, 5, 7.5, 6, 8.5, 7, 8.5);
        cairo_curve_to(cr, 6.5, 6, 7, 3, 8, 1);
        cairo_close_path(cr);
        fill(cr, rgb(240, 90, 40));
        cairo_move_to(cr, 8, 9);
        cairo_curve_to(cr, 9.5, 10.5, 10.5, 11.5, 10.2, 12.8);
        cairo_curve_to(cr, 9.8, 14.3, 6.2, 14.3, 5.8, 12.8);
        cairo_curve_to(cr, 5.6, 11.5, 7, 10.5, 8, 9);
        cairo_close_path(cr);
        fill(cr, kAmber);
    });
    out.picture("红点", 8, 8, [](cairo_t* cr) { cairo_arc(cr, 4, 4, 3.8, 0, 2 * kPi), fill(cr, kRed); });
    out.picture("考勤", 18, 16, [blue](cairo_t* cr) {
        cairo_rectangle(cr, 3, 2, 12, 13);
        stroke(cr, blue, 1.3);
        cairo_rectangle(cr, 6.5, 0.8, 5, 2.6);
        fill(cr, blue);
        cairo_move_to(cr, 5.8, 8.8), cairo_line_to(cr, 8.3, 11.3), cairo_line_to(cr, 12.5, 6.5);
        stroke(cr, blue, 1.6);
    });
    out.picture("私信", 18, 16, [](cairo_t* cr) {
        cairo_rectangle(cr, 1.5, 3, 15, 10.5);
        stroke(cr, kRed, 1.3);
        cairo_move_to(cr, 2, 3.8), cairo_line_to(cr, 9, 9), cairo_line_to(cr, 16, 3.8);
        stroke(cr, kRed, 1.3);
    });
    // The message tab's menu: white on its dark panel, one per row title.
    out.picture("发帖", 24, 24, [](cairo_t* cr) { pencil(cr, 24), stroke(cr, kWhite, 1.6); });
    out.picture("联系人", 24, 24, [](cairo_t* cr) {
        cairo_arc(cr, 12, 8.5, 4, 0, 2 * kPi);
        stroke(cr, kWhite, 1.6);
        cairo_move_to(cr, 4, 20.5);
        cairo_curve_to(cr, 4.5, 15.5, 8, 13.5, 12, 13.5);
        cairo_curve_to(cr, 16, 13.5, 19.5, 15.5, 20, 20.5);
        stroke(cr, kWhite, 1.6);
    });
    out.picture("学生考勤", 24, 24, [](cairo_t* cr) {
        roundedRect(cr, 5, 4, 14, 17, 2);
        stroke(cr, kWhite, 1.6);
        cairo_rectangle(cr, 9, 2.5, 6, 3);
        fill(cr, kWhite);
        cairo_move_to(cr, 8.5, 13), cairo_line_to(cr, 11, 15.5), cairo_line_to(cr, 15.5, 10.5);
        stroke(cr, kWhite, 1.8);
    });
    out.picture("监控视频", 24, 24, [](cairo_t* cr) {
        roundedRect(cr, 3, 6.5, 13, 11, 2);
        stroke(cr, kWhite, 1.6);
        cairo_move_to(cr, 16, 10.5), cairo_line_to(cr, 21, 7.5), cairo_line_to(cr, 21, 16.5),
            cairo_line_to(cr, 16, 13.5);
        cairo_close_path(cr);
        stroke(cr, kWhite, 1.6);
    });
    return out.failures ? 1 : 0;
}
