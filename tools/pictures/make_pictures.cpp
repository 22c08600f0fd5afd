// Draws the app's own pictures (tab icons, bar and drawer backgrounds, the sign-in
// boxes, row icons, chat heads, the logo and the launch picture) as @2x PNGs into
// resources/.
// Run again when a picture changes; the output is kept in the source tree. Not part
// of the build:
//   g++ -std=c++20 -O2 make_pictures.cpp -o /tmp/make_pictures $(pkg-config --cflags --libs pangocairo)
//   /tmp/make_pictures resources
//
// Sizes are in points; every picture is drawn at twice that in pixels. Colours are
// the app's: red (208, 7, 17) for what is selected, grey (152, 152, 152) for tab
// items at rest, the dark bar grey (48, 47, 52), the drawer's text grey (194, 195, 197).

#include <pango/pangocairo.h>

#include <vector>

#include "../common/DrawingKit.h"

namespace {

using namespace drawing;

constexpr Rgb kRed = rgb(208, 7, 17);
constexpr Rgb kDarkRed = rgb(150, 4, 11);
constexpr Rgb kTabGrey = rgb(152, 152, 152);
constexpr Rgb kBarGrey = rgb(48, 47, 52);
constexpr Rgb kDrawerText = rgb(194, 195, 197);
constexpr Rgb kWhite = rgb(255, 255, 255);

// Where a tab bar button puts its 10-point title: 3 points above the bar's bottom,
// as high as the font's line.
constexpr double kTabBarHeight = 49;
constexpr double kTabIconTop = 4;
constexpr double kTabIconSize = 30;
constexpr const char* kFontFamily = "Noto Sans CJK SC";

PangoLayout* textLayout(cairo_t* cr, const char* text, double size, bool bold) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text, -1);
    return layout;
}

// Text centred on x, its line box starting at top (as a label lays out a line).
void textAt(cairo_t* cr, const char* text, double size, bool bold, double cx, double top, const Rgb& c) {
    PangoLayout* layout = textLayout(cr, text, size, bold);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    set(cr, c);
    cairo_move_to(cr, cx - logical.width / 2.0 / PANGO_SCALE, top);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Text centred on a point by its drawn ink.
void textCentred(cairo_t* cr, const char* text, double size, bool bold, double cx, double cy, const Rgb& c) {
    PangoLayout* layout = textLayout(cr, text, size, bold);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    const double x = (ink.x + ink.width / 2.0) / PANGO_SCALE, y = (ink.y + ink.height / 2.0) / PANGO_SCALE;
    set(cr, c);
    cairo_move_to(cr, cx - x, cy - y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// The height of a line of the font, as the platform's labels measure it.
double lineHeight(double size) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(context, desc, pango_language_from_string("zh-cn"));
    int h = pango_font_metrics_get_height(m);
    if (h <= 0) h = pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m);
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    g_object_unref(context);
    return double(h) / PANGO_SCALE;
}

// ---- Tab icons: 30 x 30 points, outlined at rest, filled when selected.

void messageGlyph(cairo_t* cr, bool filled, const Rgb& c) {
    // A speech bubble with its tail at the lower left, as one shape.
    const double x = 3, y = 5, w = 24, h = 17.5, r = 5;
    cairo_new_path(cr);
    cairo_move_to(cr, x + r, y);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_line_to(cr, 14, y + h);
    cairo_line_to(cr, 7.5, 27);
    cairo_line_to(cr, 8.5, y + h);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    set(cr, c);
    if (filled) {
        cairo_fill(cr);
        set(cr, kWhite);
    } else {
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
    }
    for (double cx : {10.0, 15.0, 20.0}) {
        cairo_arc(cr, cx, 13.75, filled ? 1.6 : 1.4, 0, 2 * kPi);
        cairo_fill(cr);
    }
}

void liveGlyph(cairo_t* cr, bool filled, const Rgb& c) {
    // A screen with an aerial and a play mark.
    set(cr, c);
    cairo_set_line_width(cr, 1.6);
    cairo_move_to(cr, 11, 4);
    cairo_line_to(cr, 15, 8);
    cairo_line_to(cr, 19, 4);
    cairo_stroke(cr);
    roundedRect(cr, 3, 8.5, 24, 18, 3.5);
    if (filled) {
        cairo_fill(cr);
    } else {
        cairo_stroke(cr);
    }
    cairo_move_to(cr, 12.5, 12.5);
    cairo_line_to(cr, 19.5, 17.5);
    cairo_line_to(cr, 12.5, 22.5);
    cairo_close_path(cr);
    set(cr, filled ? kWhite : c);
    if (filled) {
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
    }
}

void discoverGlyph(cairo_t* cr, bool filled, const Rgb& c) {
    // A compass: a ring with a needle.
    const double cx = 15, cy = 15, r = 12;
    set(cr, c);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    if (filled) {
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
    }
    const double a = -kPi / 4;  // towards the upper right
    const double ux = std::cos(a), uy = std::sin(a), vx = -uy, vy = ux;
    auto needle = [&](double dir) {
        cairo_move_to(cr, cx + dir * ux * 7.5, cy + dir * uy * 7.5);
        cairo_line_to(cr, cx + vx * 2.8, cy + vy * 2.8);
        cairo_line_to(cr, cx - vx * 2.8, cy - vy * 2.8);
        cairo_close_path(cr);
    };
    if (filled) {
        set(cr, kWhite);
        needle(1);
        cairo_fill(cr);
        set(cr, rgb(255, 255, 255, 0.55));
        needle(-1);
        cairo_fill(cr);
    } else {
        needle(1);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.2);
        needle(-1);
        cairo_stroke(cr);
    }
}

void tabIcons(Writer& out) {
    using Glyph = void (*)(cairo_t*, bool, const Rgb&);
    const struct {
        const char* name;
        Glyph glyph;
    } tabs[] = {{"消息", messageGlyph}, {"直播", liveGlyph}, {"发现", discoverGlyph}};
    for (const auto& t : tabs) {
        out.picture(t.name, kTabIconSize, kTabIconSize, [&](cairo_t* cr) { t.glyph(cr, false, kTabGrey); });
        if (std::string(t.name) == "直播") continue;
        out.picture(std::string(t.name) + "Selected", kTabIconSize, kTabIconSize,
                    [&](cairo_t* cr) { t.glyph(cr, true, kRed); });
    }
    // The selected live tab shows no title of its own: its picture carries the
    // label, in the place and font of the other tabs' titles, and is as high as the
    // bar so that the tab bar centres it over the whole button.
    const double titleHeight = std::ceil(lineHeight(10));
    const double titleTop = kTabBarHeight - titleHeight - 3;
    const double width = 40;
    out.picture("直播Selected", width, kTabBarHeight, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, (width - kTabIconSize) / 2, kTabIconTop);
        liveGlyph(cr, true, kRed);
        cairo_restore(cr);
        textAt(cr, "直播", 10, false, width / 2, titleTop + (titleHeight - lineHeight(10)) / 2, kRed);
    });
}

// ---- Bars.

void barBackgrounds(Writer& out) {
    // Stretched with 1-point caps: the top row stays a hairline.
    auto bar = [](const Rgb& line) {
        return [line](cairo_t* cr) {
            cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kTabBarHeight);
            cairo_pattern_add_color_stop_rgb(g, 0, 0.984, 0.984, 0.984);
            cairo_pattern_add_color_stop_rgb(g, 1, 0.957, 0.957, 0.961);
            cairo_set_source(cr, g);
            cairo_paint(cr);
            cairo_pattern_destroy(g);
            set(cr, line);
            cairo_rectangle(cr, 0, 0, 4, 1);
            cairo_fill(cr);
        };
    };
    out.picture("TabBarBackgroundBlank", 4, kTabBarHeight, bar(rgb(214, 214, 218)));
    out.picture("TabBarBackground", 4, kTabBarHeight, bar(kRed));
}

// ---- The drawer: 320 x 568, its top 200 points kept as drawn.

void drawerBackground(Writer& out) {
    out.picture("sidebar_bg", 320, 568, [](cairo_t* cr) {
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 568);
        cairo_pattern_add_color_stop_rgb(g, 0, 44 / 255.0, 45 / 255.0, 51 / 255.0);
        cairo_pattern_add_color_stop_rgb(g, 0.45, 31 / 255.0, 32 / 255.0, 37 / 255.0);
        cairo_pattern_add_color_stop_rgb(g, 1, 22 / 255.0, 22 / 255.0, 26 / 255.0);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_pattern_destroy(g);
        // A soft warm light behind the user's avatar.
        cairo_pattern_t* glow = cairo_pattern_create_radial(52, 72, 0, 52, 72, 126);
        cairo_pattern_add_color_stop_rgba(glow, 0, kRed.r, kRed.g, kRed.b, 0.30);
        cairo_pattern_add_color_stop_rgba(glow, 0.45, kRed.r, kRed.g, kRed.b, 0.12);
        cairo_pattern_add_color_stop_rgba(glow, 1, kRed.r, kRed.g, kRed.b, 0);
        cairo_set_source(cr, glow);
        cairo_rectangle(cr, 0, 0, 320, 200);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
        // Fine diagonal lines across the header, fading out downwards.
        cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 0, 200);
        cairo_pattern_add_color_stop_rgba(fade, 0, 1, 1, 1, 0.05);
        cairo_pattern_add_color_stop_rgba(fade, 1, 1, 1, 1, 0);
        cairo_set_source(cr, fade);
        cairo_set_line_width(cr, 0.5);
        for (double x = -200; x < 320; x += 9) {
            cairo_move_to(cr, x, 200);
            cairo_line_to(cr, x + 200, 0);
        }
        cairo_stroke(cr);
        cairo_pattern_destroy(fade);
    });
}

// ---- Sign-in.

void signInPictures(Writer& out) {
    // The input box: caps top 2, left 40, bottom 2, right 2. The left 40 points are
    // the captions' column.
    out.picture("LoginInputBG", 60, 20, [](cairo_t* cr) {
        roundedRect(cr, 0.5, 0.5, 59, 19, 2);
        set(cr, kWhite);
        cairo_fill_preserve(cr);
        cairo_save(cr);
        cairo_clip(cr);
        set(cr, rgb(247, 247, 248));
        cairo_rectangle(cr, 0, 0, 40, 20);
        cairo_fill(cr);
        set(cr, rgb(226, 226, 230));
        cairo_rectangle(cr, 39.5, 0, 0.5, 20);
        cairo_fill(cr);
        cairo_restore(cr);
        roundedRect(cr, 0.5, 0.5, 59, 19, 2);
        set(cr, rgb(204, 204, 208));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    // The remembered-accounts box: caps of 2 on every side.
    out.picture("LoginUserListBG", 10, 10, [](cairo_t* cr) {
        roundedRect(cr, 0.5, 0.5, 9, 9, 2);
        set(cr, kWhite);
        cairo_fill_preserve(cr);
        set(cr, rgb(196, 196, 200));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    // A remembered account: a person in a circle.
    out.picture("LoginUserListIcon", 24, 24, [](cairo_t* cr) {
        cairo_arc(cr, 12, 12, 11, 0, 2 * kPi);
        set(cr, rgb(232, 232, 236));
        cairo_fill(cr);
        cairo_save(cr);
        cairo_arc(cr, 12, 12, 11, 0, 2 * kPi);
        cairo_clip(cr);
        set(cr, rgb(150, 150, 156));
        cairo_arc(cr, 12, 9.5, 4.2, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_arc(cr, 12, 23, 8.5, kPi, 2 * kPi);
        cairo_fill(cr);
        cairo_restore(cr);
    });
}

// ---- Rows and buttons.

void rowIcons(Writer& out) {
    const Rgb c = kDrawerText;
    out.picture("我的账户", 24, 24, [c](cairo_t* cr) {
        set(cr, c);
        cairo_set_line_width(cr, 1.5);
        cairo_arc(cr, 12, 8, 4.5, 0, 2 * kPi);
        cairo_stroke(cr);
        cairo_move_to(cr, 3.5, 21);
        cairo_curve_to(cr, 4.5, 15.5, 8, 13.5, 12, 13.5);
        cairo_curve_to(cr, 16, 13.5, 19.5, 15.5, 20.5, 21);
        cairo_stroke(cr);
    });
    out.picture("我的收藏", 24, 24, [c](cairo_t* cr) {
        set(cr, c);
        cairo_set_line_width(cr, 1.5);
        for (int i = 0; i < 10; ++i) {
            const double a = -kPi / 2 + i * kPi / 5;
            const double r = i % 2 ? 4.3 : 9.5;
            const double x = 12 + r * std::cos(a), y = 12.8 + r * std::sin(a);
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
        cairo_stroke(cr);
    });
    out.picture("我的作品", 24, 24, [c](cairo_t* cr) {
        set(cr, c);
        cairo_set_line_width(cr, 1.5);
        roundedRect(cr, 3, 4.5, 18, 15, 2.5);
        cairo_stroke(cr);
        cairo_arc(cr, 8.5, 9.5, 1.8, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_move_to(cr, 3.5, 17);
        cairo_line_to(cr, 9, 12.5);
        cairo_line_to(cr, 13, 15.5);
        cairo_line_to(cr, 16, 13);
        cairo_line_to(cr, 20.5, 17);
        cairo_stroke(cr);
    });
    out.picture("telephone", 24, 24, [](cairo_t* cr) {
        // A handset: the ear piece at the upper left, the mouth piece at the lower
        // right, a curved grip between them.
        set(cr, rgb(2, 189, 0));
        cairo_set_line_width(cr, 4);
        cairo_move_to(cr, 6.5, 6);
        cairo_curve_to(cr, 4.5, 12.5, 11.5, 19.5, 18, 17.5);
        cairo_stroke(cr);
        cairo_save(cr);
        cairo_translate(cr, 7.2, 5.4);
        cairo_rotate(cr, -kPi / 5);
        roundedRect(cr, -3.8, -2.8, 7.6, 5.2, 2);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_translate(cr, 18.6, 16.8);
        cairo_rotate(cr, kPi * 0.3);
        roundedRect(cr, -3.8, -2.8, 7.6, 5.2, 2);
        cairo_fill(cr);
        cairo_restore(cr);
    });
    auto chevron = [](bool down) {
        return [down](cairo_t* cr) {
            set(cr, rgb(170, 170, 175));
            cairo_set_line_width(cr, 1.3);
            if (down) {
                cairo_move_to(cr, 3, 5);
                cairo_line_to(cr, 7, 9);
                cairo_line_to(cr, 11, 5);
            } else {
                cairo_move_to(cr, 5, 3);
                cairo_line_to(cr, 9, 7);
                cairo_line_to(cr, 5, 11);
            }
            cairo_stroke(cr);
        };
    };
    out.picture("向下细灰", 14, 14, chevron(true));
    out.picture("向右细灰", 14, 14, chevron(false));

    // The share buttons' marks: a coloured disc with the service's short name.
    auto mark = [](Rgb disc, const char* text, double size) {
        return [disc, text, size](cairo_t* cr) {
            cairo_arc(cr, 13, 13, 12.5, 0, 2 * kPi);
            set(cr, disc);
            cairo_fill(cr);
            textCentred(cr, text, size, true, 13, 13, kWhite);
        };
    };
    out.picture("分享QQ", 26, 26, mark(rgb(18, 150, 219), "QQ", 10));
    out.picture("分享微信", 26, 26, mark(rgb(26, 173, 25), "微信", 9));
}

// ---- Chat heads: H000L .. H010L for others, H000R .. H010R for the user's own
// messages; a person on a disc, one colour per head id, the own ones lighter.

void chatHeads(Writer& out) {
    const Rgb colours[] = {rgb(160, 166, 176), rgb(59, 130, 246), rgb(239, 68, 68),  rgb(16, 185, 129),
                           rgb(245, 158, 11),  rgb(139, 92, 246), rgb(236, 72, 153), rgb(20, 184, 166),
                           rgb(249, 115, 22),  rgb(99, 102, 241), rgb(132, 204, 22)};
    for (int id = 0; id <= 10; ++id) {
        for (const char side : {'L', 'R'}) {
            char name[16];
            std::snprintf(name, sizeof name, "H%03d%c", id, side);
            const Rgb disc = colours[id];
            const double lift = side == 'R' ? 0.18 : 0;
            out.picture(name, 40, 40, [&](cairo_t* cr) {
                cairo_arc(cr, 20, 20, 19.5, 0, 2 * kPi);
                cairo_set_source_rgb(cr, disc.r + (1 - disc.r) * lift, disc.g + (1 - disc.g) * lift,
                                     disc.b + (1 - disc.b) * lift);
                cairo_fill_preserve(cr);
                cairo_clip(cr);
                set(cr, rgb(255, 255, 255, 0.92));
                cairo_arc(cr, 20, 16, 7, 0, 2 * kPi);
                cairo_fill(cr);
                cairo_arc(cr, 20, 41, 15, kPi, 2 * kPi);
                cairo_fill(cr);
            });
        }
    }
}

// ---- The logo and the launch picture.

void logoMark(cairo_t* cr, double size) {
    // A red tile holding a white speech bubble with a red play mark: talk and live.
    const double s = size / 60;
    cairo_save(cr);
    cairo_scale(cr, s, s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 60);
    cairo_pattern_add_color_stop_rgb(g, 0, 228 / 255.0, 38 / 255.0, 44 / 255.0);
    cairo_pattern_add_color_stop_rgb(g, 1, kDarkRed.r, kDarkRed.g, kDarkRed.b);
    roundedRect(cr, 0, 0, 60, 60, 13.5);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // The bubble and its tail as one shape.
    const double x = 12, y = 14, w = 36, h = 27, r = 8;
    cairo_move_to(cr, x + r, y);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_line_to(cr, 28, y + h);
    cairo_line_to(cr, 17, 49);
    cairo_line_to(cr, 19.5, y + h);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    set(cr, kWhite);
    cairo_fill(cr);
    cairo_move_to(cr, 26, 20.5);
    cairo_line_to(cr, 37, 27.5);
    cairo_line_to(cr, 26, 34.5);
    cairo_close_path(cr);
    set(cr, kRed);
    cairo_fill(cr);
    cairo_restore(cr);
}

void logoAndLaunch(Writer& out) {
    out.picture("Logo", 60, 60, [](cairo_t* cr) { logoMark(cr, 60); });
    // What the phone shows while the app starts: the logo on the app's light grey.
    out.picture("LaunchImage", 320, 568, [](cairo_t* cr) {
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 568);
        cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(g, 1, 238 / 255.0, 238 / 255.0, 241 / 255.0);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_pattern_destroy(g);
        // A soft shadow under the tile.
        cairo_pattern_t* shadow = cairo_pattern_create_radial(160, 252, 10, 160, 252, 60);
        cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.10);
        cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
        cairo_set_source(cr, shadow);
        cairo_paint(cr);
        cairo_pattern_destroy(shadow);
        cairo_save(cr);
        cairo_translate(cr, 120, 200);
        logoMark(cr, 80);
        cairo_restore(cr);
        textCentred(cr, "直播正能量", 20, true, 160, 318, kBarGrey);
        textCentred(cr, "家校互动  ·  班级直播", 12, false, 160, 346, rgb(140, 140, 146));
    });
}

}  // namespace

int main(int argc, char** argv) {
    Writer out;
    if (argc > 1) out.dir = argv[1];
    tabIcons(out);
    barBackgrounds(out);
    drawerBackground(out);
    signInPictures(out);
    rowIcons(out);
    chatHeads(out);
    logoAndLaunch(out);
    return out.failures ? 1 : 0;
}
