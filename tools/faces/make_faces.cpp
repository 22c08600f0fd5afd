// Draws the chat emoji pictures (resources/face_NNN@2x.png, 40x40 pixels) from
// Noto Color Emoji and writes their list, resources/Face.plist. Run once when the
// list changes; the output is kept in the source tree. Not part of the build:
//   g++ -std=c++20 -O2 make_faces.cpp -o /tmp/make_faces $(pkg-config --cflags --libs pangocairo)
//   /tmp/make_faces resources

#include <pango/pangocairo.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Face {
    const char* name;
    const char* emoji;
};

// "心" comes before "爱心" and "爱", "心碎" after "心": names that are prefixes of
// other names, so that readers must take the longest.
const std::vector<Face> kFaces = {
    {"微笑", "🙂"}, {"大笑", "😄"},      {"哈哈", "😆"},    {"哭", "😢"},        {"大哭", "😭"},    {"害羞", "😊"},
    {"生气", "😠"},    {"惊讶", "😮"},      {"可爱", "🥰"}, {"心", "❤️"},   {"爱心", "💖"},    {"心碎", "💔"},
    {"爱", "😍"},      {"鼓掌", "👏"},      {"握手", "🤝"}, {"胜利", "✌️"}, {"强", "👍"},      {"弱", "👎"},
    {"玫瑰", "🌹"},    {"太阳", "☀️"}, {"月亮", "🌙"},    {"蛋糕", "🎂"},      {"礼物", "🎁"},    {"亲亲", "😘"},
    {"酷", "😎"},      {"睡觉", "😴"},      {"流汗", "😓"},    {"偷笑", "🤭"},   {"调皮", "😜"},    {"难过", "😞"},
    {"委屈", "🥺"}, {"疑问", "🤔"},   {"晕", "😵"},      {"再见", "👋"},      {"抱抱", "🤗"}, {"加油", "💪"},
    {"咖啡", "☕"},    {"西瓜", "🍉"},      {"星星", "⭐"},    {"好的", "👌"},      {"拳头", "👊"},    {"闭嘴", "🤐"},
};

constexpr int kPixels = 40;

bool draw(const Face& face, const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPixels, kPixels);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string("Noto Color Emoji");
    pango_font_description_set_absolute_size(desc, 30 * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, face.emoji, -1);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Scale the drawn picture to fill the square, centred.
    double side = std::max(ink.width, ink.height);
    double scale = side > 0 ? (kPixels - 2) / side : 1;
    cairo_translate(cr, kPixels / 2.0, kPixels / 2.0);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -(ink.x + ink.width / 2.0), -(ink.y + ink.height / 2.0));
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "resources";
    std::ofstream plist(dir + "/Face.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n<array>\n";
    int index = 0;
    for (const Face& face : kFaces) {
        ++index;
        char image[32];
        std::snprintf(image, sizeof image, "face_%03d", index);
        if (!draw(face, dir + "/" + image + "@2x.png")) {
            std::fprintf(stderr, "cannot write %s\n", image);
            return 1;
        }
        plist << "\t<dict>\n\t\t<key>Name</key>\n\t\t<string>" << face.name << "</string>\n"
              << "\t\t<key>Image</key>\n\t\t<string>" << image << "</string>\n"
              << "\t\t<key>Index</key>\n\t\t<integer>" << index << "</integer>\n\t</dict>\n";
    }
    plist << "</array>\n</plist>\n";
    return plist ? 0 : 1;
}
