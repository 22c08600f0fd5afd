/*
 * Turns colours and seeds into PNG bytes in two ways. avatarPng builds its file by hand from raw
 * RGB rows, a zlib stream of stored deflate blocks and checksummed chunks. The face, scene,
 * drawing and clip pictures paint on a cairo RGB24 surface held by Canvas, and cairo encodes the
 * result. Each painted picture takes its random choices from one Dice in drawing order, so adding,
 * removing or reordering a draw changes everything drawn after it for a given seed. kindOf
 * identifies an upload from its opening signature bytes.
 */
#include "testbed/Images.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "testbed/MediaClips.h"

namespace testbed::images {

namespace {

// The CRC-32 that PNG chunks carry. The 256-entry table is filled once, on the first call, by the
// static lambda. The register starts inverted and the result is inverted again.
std::uint32_t crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : bytes) c = table[(c ^ ch) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The Adler-32 sum that closes a zlib stream. `a` sums the bytes starting from 1 and `b` sums each
// running `a`, both reduced mod 65521 at every step so neither can overflow. The result packs `b`
// into the high 16 bits and `a` into the low 16. Empty input gives 1.
std::uint32_t adler32(std::string_view bytes) {
    std::uint32_t a = 1, b = 0;
    for (unsigned char ch : bytes) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Big-endian, as PNG and zlib fields are written, unlike le::put32.
void put32(std::string& out, std::uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

// The length counts only the data, but the CRC covers the type followed by the data, which is why
// `body` joins the two before it is hashed.
void chunk(std::string& png, std::string_view type, std::string_view data) {
    put32(png, std::uint32_t(data.size()));
    std::string body(type);
    body += data;
    png += body;
    put32(png, crc32(body));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::string zlibStored(std::string_view raw) {
    // The two-byte zlib header, then the blocks, then the checksum of the uncompressed bytes.
    std::string z("\x78\x01", 2);
    std::size_t pos = 0;
    // A do-while, so empty input still emits one final block of length 0 and the stream stays
    // complete.
    do {
        // A stored block holds at most 65535 bytes because its length field is 16 bits wide.
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        const bool last = pos + n == raw.size();
        // Header byte of the block: only the last block has its final bit set, and the type bits
        // stay 0 (stored).
        z.push_back(last ? 1 : 0);
        // LEN is little-endian and NLEN is its one's complement. For n = 300 (0x012C) the bytes
        // are 2C 01 and then D3 FE; the masks drop the high bits of the wide `~n`.
        z.push_back(char(n & 0xFF));
        z.push_back(char(n >> 8));
        z.push_back(char(~n & 0xFF));
        z.push_back(char((~n >> 8) & 0xFF));
        z.append(raw.substr(pos, n));
        pos += n;
    } while (pos < raw.size());
    put32(z, adler32(raw));
    return z;
}

}  // namespace

std::string avatarPng(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string raw;
    // Each row is one filter byte plus 3 bytes per pixel, so size 64 reserves 64 * 193 = 12352
    // bytes.
    raw.reserve(std::size_t(size) * (size * 3 + 1));
    // The centre is in pixel coordinates, e.g. 31.5 for size 64, and the radius is 42% of the side
    // (26.88 there).
    const double c = (size - 1) / 2.0, radius = size * 0.42;
    // The disc's edge is smoothed: each pixel takes the share of it that 4 x 4
    // sample points find inside.
    constexpr int kSamples = 4;
    // Blends from the 0xF0 grey background toward the disc colour by the pixel's coverage. Share 0
    // gives 0xF0, share 1 gives fg, and fg 0x10 at share 0.5 gives 240 - 112 = 128.
    auto mix = [](std::uint8_t fg, double share) { return char(std::lround(0xF0 + (fg - 0xF0) * share)); };
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < size; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // The sample offsets from the pixel centre are -0.375, -0.125, 0.125 and 0.375
                    // on each axis.
                    const double px = x - 0.5 + (sx + 0.5) / kSamples, py = y - 0.5 + (sy + 0.5) / kSamples;
                    inside += (px - c) * (px - c) + (py - c) * (py - c) <= radius * radius;
                }
            // Coverage in sixteenths; a pixel with 8 samples inside gets 0.5.
            const double share = double(inside) / (kSamples * kSamples);
            raw.push_back(mix(r, share));
            raw.push_back(mix(g, share));
            raw.push_back(mix(b, share));
        }
    }
    // The fixed PNG signature, which kindOf also looks for.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, std::uint32_t(size));
    put32(ihdr, std::uint32_t(size));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", zlibStored(raw));
    // IEND carries no data, only its length and CRC.
    chunk(png, "IEND", "");
    return png;
}

namespace {

// Lets unique_ptr release the cairo surface and context with cairo's own destroy calls.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A canvas to draw on; its PNG when done ("" if cairo fails).
struct Canvas {
    // Sizes below 1 become 1. Declaration order matters: width and height are set before `surface`
    // uses them, and `cr` is destroyed before the surface it draws on. When cairo fails, it hands
    // back objects in an error state, which png() detects through the context's status.
    Canvas(int w, int h)
        : width(std::max(1, w)),
          height(std::max(1, h)),
          surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          cr(cairo_create(surface.get())) {}

    // The flush makes sure all drawing has reached the surface. The capture-free lambda converts
    // to the plain function pointer cairo's stream writer needs, and it appends each piece to
    // `out`.
    std::string png() {
        cairo_surface_flush(surface.get());
        std::string out;
        auto write = [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        };
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_write_to_png_stream(surface.get(), write, &out) != CAIRO_STATUS_SUCCESS)
            return "";
        return out;
    }

    int width, height;
    Surface surface;
    Context cr;
};

// The same numbers for the same seed, whatever the library's generators do.
class Dice {
public:
    // An odd multiplier is a bijection mod 2^64, so distinct seeds start from distinct states.
    explicit Dice(std::uint32_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    // Each call advances the state by a fixed step and scrambles the copy. The top 53 bits divided
    // by 2^53 give a double in [0, 1) exactly.
    double unit() {  // [0, 1)
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return double((z ^ (z >> 31)) >> 11) / double(1ull << 53);
    }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // For n >= 1 the result lies in 0..n-1; below(3) yields 0, 1 or 2. The min covers a product
    // that rounds up to n.
    int below(int n) { return std::min(n - 1, int(unit() * n)); }

private:
    std::uint64_t state_;
};

struct Rgb {
    double r, g, b;
};

// Opaque unless an alpha is given.
void setColour(cairo_t* cr, const Rgb& c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// A straight blend: t = 0 gives a and t = 1 gives b.
Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The new sub-path keeps the arc from being joined by a line to the current point, so several
// discs can share one path and one fill.
void disc(cairo_t* cr, double x, double y, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
}

// A unit circle drawn under a translate and scale. cairo keeps the path in device space, so
// restoring the transform leaves the ellipse's shape intact for the later fill.
void ellipse(cairo_t* cr, double x, double y, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

// A ridge of hills across the picture from `top` down, filled.
void hills(cairo_t* cr, Dice& dice, double w, double h, double top, double rise, const Rgb& near, const Rgb& far) {
    // The gradient runs from the far colour at the highest possible crest (`top - rise`) to the
    // near colour at the bottom edge.
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, top - rise, 0, h);
    cairo_pattern_add_color_stop_rgb(fill, 0, far.r, far.g, far.b);
    cairo_pattern_add_color_stop_rgb(fill, 1, near.r, near.g, near.b);
    cairo_move_to(cr, 0, top);
    // 2 to 4 bumps, with their ends spaced evenly across the width.
    const int bumps = 2 + dice.below(3);
    double x = 0, y = top;
    for (int i = 0; i < bumps; ++i) {
        // Each bump ends between `rise` above `top` and 0.4 * rise below it; y grows downward in
        // cairo.
        const double nx = w * (i + 1) / bumps, ny = top + dice.between(-rise, rise * 0.4);
        // Both control points sit 30% to 100% of `rise` above their ends, which rounds the crest.
        cairo_curve_to(cr, x + (nx - x) / 3, y - rise * dice.between(0.3, 1), x + 2 * (nx - x) / 3,
                       ny - rise * dice.between(0.3, 1), nx, ny);
        x = nx;
        y = ny;
    }
    // The outline is closed down to the two bottom corners so the fill covers everything below the
    // ridge.
    cairo_line_to(cr, w, h);
    cairo_line_to(cr, 0, h);
    cairo_close_path(cr);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    // cairo_set_source keeps its own reference, so the pattern can be released once the fill is
    // done.
    cairo_pattern_destroy(fill);
}

// All four discs go into one path with a single fill, so where they overlap the 0.85 alpha is
// applied once and not stacked.
void cloud(cairo_t* cr, double x, double y, double size) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    disc(cr, x, y, size * 0.5);
    disc(cr, x + size * 0.55, y + size * 0.1, size * 0.4);
    disc(cr, x - size * 0.55, y + size * 0.12, size * 0.35);
    disc(cr, x + size * 0.2, y - size * 0.25, size * 0.38);
    cairo_fill(cr);
}

// A trunk 10% of the height wide and 45% tall, then five leaf discs, each 8% further toward dark
// green. Each disc is filled separately, so later discs cover earlier ones.
void tree(cairo_t* cr, Dice& dice, double x, double ground, double height) {
    setColour(cr, {0.42, 0.28, 0.16});
    cairo_rectangle(cr, x - height * 0.05, ground - height * 0.45, height * 0.1, height * 0.45);
    cairo_fill(cr);
    const Rgb leaf = mix({0.18, 0.48, 0.2}, {0.45, 0.65, 0.2}, dice.unit());
    for (int i = 0; i < 5; ++i) {
        setColour(cr, mix(leaf, {0.1, 0.3, 0.1}, i * 0.08));
        disc(cr, x + dice.between(-0.18, 0.18) * height, ground - height * dice.between(0.55, 0.85),
             height * dice.between(0.16, 0.24));
        cairo_fill(cr);
    }
}

// Wall, a roof triangle overhanging the wall by 10% of `size` on each side, a door, then two
// windows filled together in one path.
void house(cairo_t* cr, Dice& dice, double x, double ground, double size) {
    const Rgb wall = mix({0.95, 0.9, 0.8}, {0.95, 0.75, 0.6}, dice.unit());
    setColour(cr, wall);
    cairo_rectangle(cr, x, ground - size * 0.6, size, size * 0.6);
    cairo_fill(cr);
    setColour(cr, mix({0.75, 0.2, 0.15}, {0.3, 0.35, 0.55}, dice.unit()));
    cairo_move_to(cr, x - size * 0.1, ground - size * 0.58);
    cairo_line_to(cr, x + size * 0.5, ground - size * 1.0);
    cairo_line_to(cr, x + size * 1.1, ground - size * 0.58);
    cairo_close_path(cr);
    cairo_fill(cr);
    setColour(cr, {0.45, 0.3, 0.2});
    cairo_rectangle(cr, x + size * 0.42, ground - size * 0.32, size * 0.18, size * 0.32);
    cairo_fill(cr);
    setColour(cr, {0.55, 0.75, 0.95});
    cairo_rectangle(cr, x + size * 0.12, ground - size * 0.45, size * 0.18, size * 0.14);
    cairo_rectangle(cr, x + size * 0.7, ground - size * 0.45, size * 0.18, size * 0.14);
    cairo_fill(cr);
}

}  // namespace

// Paints back to front: background, shoulders, neck, hair behind the head, face with ears, fringe,
// then eyes, cheeks and mouth. The dice choices come first and in a fixed order, so a given seed
// keeps its skin, hair and style.
std::string facePng(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t seed) {
    Canvas c(size, size);
    cairo_t* cr = c.cr.get();
    Dice dice(seed);
    const double s = c.width;
    const Rgb own{r / 255.0, g / 255.0, b / 255.0};
    static const Rgb skins[] = {{1.0, 0.87, 0.75}, {0.96, 0.8, 0.66}, {0.87, 0.68, 0.52}};
    static const Rgb hairs[] = {{0.1, 0.08, 0.07}, {0.25, 0.16, 0.1}, {0.42, 0.27, 0.15}};
    const Rgb skin = skins[dice.below(3)], hair = hairs[dice.below(3)];
    const int style = dice.below(3);  // short, long, buns

    // The background is the person's colour taken 72% of the way to white.
    setColour(cr, mix(own, {1, 1, 1}, 0.72));
    cairo_paint(cr);
    // Shoulders in the person's colour.
    setColour(cr, own);
    // Centred just below the bottom edge, so only the top of the ellipse shows.
    ellipse(cr, s * 0.5, s * 1.02, s * 0.4, s * 0.26);
    cairo_fill(cr);
    setColour(cr, skin);
    cairo_rectangle(cr, s * 0.43, s * 0.62, s * 0.14, s * 0.16);
    cairo_fill(cr);
    // Hair behind the face.
    setColour(cr, hair);
    if (style == 1) {
        cairo_rectangle(cr, s * 0.24, s * 0.36, s * 0.52, s * 0.36);
        cairo_fill(cr);
    } else if (style == 2) {
        disc(cr, s * 0.25, s * 0.24, s * 0.1);
        disc(cr, s * 0.75, s * 0.24, s * 0.1);
        cairo_fill(cr);
    }
    ellipse(cr, s * 0.5, s * 0.38, s * 0.27, s * 0.25);
    cairo_fill(cr);
    // The face, its ears and the fringe over it.
    setColour(cr, skin);
    // The ears share one path and one fill with the face.
    disc(cr, s * 0.28, s * 0.47, s * 0.05);
    disc(cr, s * 0.72, s * 0.47, s * 0.05);
    ellipse(cr, s * 0.5, s * 0.47, s * 0.22, s * 0.24);
    cairo_fill(cr);
    setColour(cr, hair);
    cairo_move_to(cr, s * 0.27, s * 0.44);
    // Two curves, across the top of the head and back along the brow, close the fringe's shape.
    cairo_curve_to(cr, s * 0.28, s * 0.12, s * 0.72, s * 0.12, s * 0.73, s * 0.44);
    cairo_curve_to(cr, s * 0.6, s * 0.33, s * 0.45, s * 0.36, s * 0.27, s * 0.42);
    cairo_fill(cr);
    // Eyes, cheeks and a smile.
    setColour(cr, {0.15, 0.12, 0.12});
    disc(cr, s * 0.42, s * 0.48, s * 0.028);
    disc(cr, s * 0.58, s * 0.48, s * 0.028);
    cairo_fill(cr);
    setColour(cr, {0.95, 0.5, 0.5}, 0.45);
    disc(cr, s * 0.36, s * 0.56, s * 0.04);
    disc(cr, s * 0.64, s * 0.56, s * 0.04);
    cairo_fill(cr);
    setColour(cr, {0.6, 0.25, 0.2});
    // At least 1 pixel wide, so small faces still show a mouth.
    cairo_set_line_width(cr, std::max(1.0, s * 0.025));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // With y pointing down, an arc from 0.2π to 0.8π runs through the lower half of the circle,
    // which makes a smile.
    cairo_arc(cr, s * 0.5, s * 0.55, s * 0.07, 0.2 * M_PI, 0.8 * M_PI);
    cairo_stroke(cr);
    return c.png();
}

// Each stage paints over the ones before it: sky, sun glow, sun, clouds, two hill ridges, an
// optional house, trees, flowers, and finally the vignette over everything.
std::string scenePng(int width, int height, std::uint32_t seed) {
    Canvas c(width, height);
    cairo_t* cr = c.cr.get();
    Dice dice(seed);
    const double w = c.width, h = c.height;
    // Sky: clear noon, late afternoon or evening.
    static const Rgb skyTops[] = {{0.25, 0.52, 0.88}, {0.35, 0.6, 0.9}, {0.42, 0.38, 0.7}};
    static const Rgb skyFoots[] = {{0.7, 0.85, 0.98}, {0.95, 0.85, 0.7}, {0.98, 0.65, 0.45}};
    const int sky = dice.below(3);
    // The gradient ends at 70% of the height. cairo's default pad extend fills the rest with the
    // foot colour.
    cairo_pattern_t* air = cairo_pattern_create_linear(0, 0, 0, h * 0.7);
    cairo_pattern_add_color_stop_rgb(air, 0, skyTops[sky].r, skyTops[sky].g, skyTops[sky].b);
    cairo_pattern_add_color_stop_rgb(air, 1, skyFoots[sky].r, skyFoots[sky].g, skyFoots[sky].b);
    cairo_set_source(cr, air);
    cairo_paint(cr);
    cairo_pattern_destroy(air);
    // The sun with its glow.
    const double sunX = w * dice.between(0.15, 0.85), sunY = h * dice.between(0.12, 0.3), sun = h * 0.07;
    // The glow fades from 0.7 alpha at the sun's edge to nothing at four sun radii. The square
    // exactly bounds that circle.
    cairo_pattern_t* glow = cairo_pattern_create_radial(sunX, sunY, sun, sunX, sunY, sun * 4);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.95, 0.75, 0.7);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.95, 0.75, 0);
    cairo_set_source(cr, glow);
    cairo_rectangle(cr, sunX - sun * 4, sunY - sun * 4, sun * 8, sun * 8);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    cairo_set_source_rgb(cr, 1, 0.97, 0.85);
    disc(cr, sunX, sunY, sun);
    cairo_fill(cr);
    // The cloud count (1 to 3) is drawn once, in the loop's initialiser.
    for (int i = 0, n = 1 + dice.below(3); i < n; ++i)
        cloud(cr, w * dice.between(0.1, 0.9), h * dice.between(0.1, 0.35), h * dice.between(0.08, 0.14));
    // Far and near hills, then the field in front.
    hills(cr, dice, w, h, h * 0.55, h * 0.12, {0.45, 0.6, 0.55}, {0.6, 0.7, 0.75});
    hills(cr, dice, w, h, h * 0.68, h * 0.08, {0.3, 0.6, 0.2}, {0.5, 0.72, 0.3});
    const double ground = h * 0.82;
    // The house appears with 60% probability. Its position and colours are only drawn when it
    // appears, so this choice shifts every later draw.
    if (dice.unit() < 0.6) house(cr, dice, w * dice.between(0.45, 0.7), ground, h * 0.28);
    for (int i = 0, n = 2 + dice.below(3); i < n; ++i)
        tree(cr, dice, w * dice.between(0.05, 0.95), ground + h * dice.between(0, 0.1), h * dice.between(0.3, 0.5));
    // Flowers in the grass.
    static const Rgb petals[] = {{0.95, 0.3, 0.35}, {1, 0.85, 0.2}, {1, 1, 1}, {0.8, 0.45, 0.9}};
    // 40 small discs scattered across the bottom 14% of the picture.
    for (int i = 0; i < 40; ++i) {
        setColour(cr, petals[dice.below(4)]);
        disc(cr, w * dice.unit(), h * dice.between(0.86, 1), h * dice.between(0.006, 0.014));
        cairo_fill(cr);
    }
    // A lens's darker corners.
    cairo_pattern_t* vignette =
        cairo_pattern_create_radial(w / 2, h / 2, std::min(w, h) * 0.35, w / 2, h / 2, std::hypot(w, h) * 0.6);
    cairo_pattern_add_color_stop_rgba(vignette, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(vignette, 1, 0, 0, 0, 0.3);
    cairo_set_source(cr, vignette);
    cairo_paint(cr);
    cairo_pattern_destroy(vignette);
    return c.png();
}

std::string drawingPng(int width, int height, std::uint32_t seed) {
    Canvas c(width, height);
    cairo_t* cr = c.cr.get();
    Dice dice(seed);
    // The stroke width is 1.2% of the shorter side, never below 1.5 pixels.
    const double w = c.width, h = c.height, line = std::max(1.5, std::min(w, h) * 0.012);
    cairo_set_source_rgb(cr, 0.99, 0.98, 0.94);
    cairo_paint(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // A crayon goes over its line more than once, never quite on it.
    auto crayon = [&](const Rgb& colour, auto&& path) {
        for (int pass = 0; pass < 2; ++pass) {
            cairo_save(cr);
            cairo_translate(cr, dice.between(-1, 1) * line, dice.between(-1, 1) * line);
            path();
            setColour(cr, colour, 0.75);
            cairo_set_line_width(cr, line);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
    };
    // Sun in the corner with its rays.
    const double sx = w * 0.82, sy = h * 0.18, sr = std::min(w, h) * 0.09;
    setColour(cr, {1, 0.85, 0.2}, 0.6);
    disc(cr, sx, sy, sr);
    cairo_fill(cr);
    crayon({0.95, 0.6, 0.1}, [&] {
        disc(cr, sx, sy, sr);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            cairo_move_to(cr, sx + std::cos(a) * sr * 1.3, sy + std::sin(a) * sr * 1.3);
            cairo_line_to(cr, sx + std::cos(a) * sr * 1.8, sy + std::sin(a) * sr * 1.8);
        }
    });
    // Grass along the foot.
    crayon({0.3, 0.7, 0.25}, [&] {
        // One blade every three line widths, rising from 95% of the height to somewhere between
        // 86% and 90%.
        for (double x = 0; x < w; x += line * 3) {
            cairo_move_to(cr, x, h * 0.95);
            cairo_line_to(cr, x + line * dice.between(-1, 1), h * dice.between(0.86, 0.9));
        }
    });
    // A house.
    const double hx = w * 0.12, hw = w * 0.3, hy = h * 0.55;
    setColour(cr, {0.95, 0.55, 0.45}, 0.35);
    cairo_rectangle(cr, hx, hy, hw, h * 0.35);
    cairo_fill(cr);
    crayon({0.8, 0.25, 0.2}, [&] {
        cairo_rectangle(cr, hx, hy, hw, h * 0.35);
        cairo_move_to(cr, hx - w * 0.03, hy);
        cairo_line_to(cr, hx + hw / 2, hy - h * 0.2);
        cairo_line_to(cr, hx + hw + w * 0.03, hy);
        cairo_rectangle(cr, hx + hw * 0.4, hy + h * 0.17, hw * 0.22, h * 0.18);
    });
    // A family of stick people, each a different colour.
    static const Rgb inks[] = {{0.2, 0.35, 0.85}, {0.85, 0.2, 0.5}, {0.55, 0.3, 0.8}, {0.1, 0.55, 0.6}};
    // Two or three people, 13% of the width apart from 55%. The last one is drawn at 22% of the
    // height, against 32% for the others.
    const int people = 2 + dice.below(2);
    for (int i = 0; i < people; ++i) {
        const double px = w * (0.55 + 0.13 * i), tall = h * (i == people - 1 ? 0.22 : 0.32), foot = h * 0.9;
        const double head = tall * 0.16;
        // The seed offsets the ink index, so the colour order rotates from one seed to the next.
        crayon(inks[(i + int(seed)) % 4], [&] {
            disc(cr, px, foot - tall + head, head);
            cairo_move_to(cr, px, foot - tall + 2 * head);
            cairo_line_to(cr, px, foot - tall * 0.4);
            cairo_line_to(cr, px - tall * 0.15, foot);
            cairo_move_to(cr, px, foot - tall * 0.4);
            cairo_line_to(cr, px + tall * 0.15, foot);
            cairo_move_to(cr, px - tall * 0.2, foot - tall * 0.6);
            cairo_line_to(cr, px + tall * 0.2, foot - tall * 0.6);
        });
    }
    // A cloud.
    crayon({0.4, 0.6, 0.9}, [&] {
        const double cx = w * dice.between(0.25, 0.55), cy = h * 0.16, cr0 = std::min(w, h) * 0.05;
        for (int i = 0; i < 3; ++i) {
            cairo_new_sub_path(cr);
            // With y pointing down, π to 2π is the upper half-circle, giving three scalloped
            // bumps.
            cairo_arc(cr, cx + i * cr0 * 1.4, cy, cr0, M_PI, 2 * M_PI);
        }
    });
    return c.png();
}

// Draws the clip's picture into its planes, then fills the canvas by box-averaging the source
// pixels under each target pixel. It returns "" when the clip spec is invalid, the target size is
// below 1, or the surface has no pixel data.
std::string clipPicturePng(int clipWidth, int clipHeight, int clipFps, int index, int width, int height) {
    media::ClipSpec spec;
    spec.width = clipWidth;
    spec.height = clipHeight;
    spec.fps = clipFps;
    if (!spec.valid() || width < 1 || height < 1) return "";
    // The chroma planes are 4:2:0, half the luma width and half its height.
    const int sw = spec.width, sh = spec.height, cw = sw / 2;
    std::vector<std::uint8_t> y(std::size_t(sw) * sh), u(std::size_t(cw) * (sh / 2)), v(u.size());
    media::drawPicture(spec, index, y.data(), sw, u.data(), v.data(), cw);
    // Filled the way the app fills a cover: scaled to cover it, the middle kept.
    // Each pixel is the mean of the clip's pixels under it, converted from
    // limited-range BT.601 as the clip is encoded.
    const double scale = std::max(double(width) / sw, double(height) / sh);
    const double left = (sw - width / scale) / 2, top = (sh - height / scale) / 2;
    Canvas c(width, height);
    // Writing pixels directly requires a flush before and cairo_surface_mark_dirty after.
    cairo_surface_flush(c.surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(c.surface.get());
    if (!pixels) return "";
    const int stride = cairo_image_surface_get_stride(c.surface.get());
    // Returns the source range [from, to) under target pixel i: at least one pixel wide and kept
    // inside 0..limit. At scale 0.5 and origin 0, i = 3 gives [6, 8).
    auto span = [scale](double origin, int i, int limit) {
        const int from = std::clamp(int(origin + i / scale), 0, limit - 1);
        return std::pair(from, std::clamp(int(origin + (i + 1) / scale), from + 1, limit));
    };
    // Rounds to the nearest integer and clamps into a byte.
    auto byte = [](double x) { return std::uint32_t(std::clamp(std::lround(x), 0L, 255L)); };
    for (int row = 0; row < height; ++row) {
        const auto [y0, y1] = span(top, row, sh);
        // Rows are `stride` bytes apart, which may be more than 4 * width.
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(row) * stride);
        for (int col = 0; col < width; ++col) {
            const auto [x0, x1] = span(left, col, sw);
            std::uint64_t ly = 0, lu = 0, lv = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    // Each chroma sample covers a 2x2 block of luma, so both coordinates are
                    // halved.
                    const std::size_t ci = std::size_t(sy / 2) * cw + std::size_t(sx / 2);
                    ly += y[std::size_t(sy) * sw + std::size_t(sx)];
                    lu += u[ci];
                    lv += v[ci];
                }
            const double n = double((y1 - y0) * (x1 - x0));
            const double l = 1.164 * (ly / n - 16), cb = lu / n - 128, cr = lv / n - 128;
            // RGB24 keeps each pixel as a native 32-bit word with red in bits 16 to 23, green in 8
            // to 15 and blue in 0 to 7; the top byte is unused.
            out[col] = byte(l + 1.596 * cr) << 16 | byte(l - 0.392 * cb - 0.813 * cr) << 8 | byte(l + 2.017 * cb);
        }
    }
    cairo_surface_mark_dirty(c.surface.get());
    return c.png();
}

// starts_with copes with inputs shorter than the signature. The JPEG check tests the length
// explicitly before taking a substring.
std::string kindOf(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "jpg";
    return "";
}

}  // namespace testbed::images
