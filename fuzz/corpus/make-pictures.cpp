// Writes the picture seeds of the images target from the chat's default head
// that tools/pictures drew (resources/DefaultHead@2x.png), scaled down and
// stored the ways peers' pictures come: JPEG baseline, progressive, grey, with
// restart markers, arithmetic-coded, CMYK (Adobe, inverted) and YCCK, turned by
// an EXIF orientation (little- and big-endian TIFF, behind a JFIF block), and
// PNG with a palette and transparency, grey at 1 bit, grey and alpha at 16 bits
// interlaced. The tools' own PNGs are copied beside them as they are. Some are
// hostile: a progressive JPEG whose first scan comes 600 times more, which
// the decoder refuses (above its bound of scans), and EXIF blocks on the
// orientation reader's bounds: one ending with the orientation entry, one cut
// inside its value, one whose directory offset points at its last byte (the
// target hands the reader each block in a buffer of its exact size, so a read
// past it is seen at once).
// The files are kept in the tree; run this again only to change them:
//   c++ -std=c++20 -O1 fuzz/corpus/make-pictures.cpp -o /tmp/make-pictures $(pkg-config --cflags --libs libjpeg libpng)
//   /tmp/make-pictures resources fuzz/corpus/images

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return rgba.data() + (std::size_t(y) * w + x) * 4; }
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "make-pictures: %s\n", what.c_str());
    std::exit(1);
}

Picture readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) die("cannot read " + path);
    image.format = PNG_FORMAT_RGBA;
    Picture p{int(image.width), int(image.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) die("cannot decode " + path);
    return p;
}

// Box-filtered down to w x h, over white where transparent.
Picture scaled(const Picture& src, int w, int h) {
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum[4] = {}, n = 0;
            for (int sy = y * src.h / h; sy < (y + 1) * src.h / h; ++sy)
                for (int sx = x * src.w / w; sx < (x + 1) * src.w / w; ++sx, ++n) {
                    const std::uint8_t* s = src.at(sx, sy);
                    for (int c = 0; c < 3; ++c) sum[c] += (s[c] * s[3] + 255 * (255 - s[3])) / 255;
                    sum[3] += s[3];
                }
            std::uint8_t* d = p.rgba.data() + (std::size_t(y) * w + x) * 4;
            for (int c = 0; c < 4; ++c) d[c] = std::uint8_t(sum[c] / std::max(n, 1));
        }
    return p;
}

// Stored a quarter turned anticlockwise: EXIF 6 (turn clockwise) shows it upright.
Picture turnedLeft(const Picture& src) {
    Picture p{src.h, src.w, std::vector<std::uint8_t>(src.rgba.size())};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            std::copy_n(src.at(src.w - 1 - y, x), 4, p.rgba.data() + (std::size_t(y) * p.w + x) * 4);
    return p;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) die("cannot write " + path);
}

// ---- JPEG

enum class Kind { Baseline, Progressive, Grey, Restarts, Arithmetic, Cmyk, Ycck };

// An APP1 "Exif" block: a TIFF header and one IFD with a resolution unit and the orientation.
std::vector<std::uint8_t> exifBlock(int orientation, bool little) {
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](unsigned v) {
        if (little)
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        else
            b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    };
    auto u32 = [&](unsigned v) {
        if (little)
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
        else
            b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    };
    b.insert(b.end(),
             little ? std::initializer_list<std::uint8_t>{'I', 'I'} : std::initializer_list<std::uint8_t>{'M', 'M'});
    u16(42);
    u32(8);
    u16(2);
    u16(0x0128), u16(3), u32(1), u16(2), u16(0);  // resolution unit: inches
    u16(0x0112), u16(3), u32(1), u16(unsigned(orientation)), u16(0);
    u32(0);
    return b;
}

// Where exifBlock's orientation entry ends: "Exif\0\0", the TIFF header, the
// entry count and two 12-byte entries.
constexpr std::size_t kOrientationEnd = 6 + 8 + 2 + 2 * 12;

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> block, std::size_t size) {
    block.resize(size);
    return block;
}

// The block with its directory offset (from the TIFF header) set to `ifd`.
std::vector<std::uint8_t> withDirectoryAt(std::vector<std::uint8_t> block, std::uint32_t ifd, bool little) {
    for (int i = 0; i < 4; ++i) block[6 + 4 + std::size_t(i)] = std::uint8_t(ifd >> (little ? 8 * i : 24 - 8 * i));
    return block;
}

std::vector<std::uint8_t> writeJpeg(const Picture& p, Kind kind, const std::vector<std::uint8_t>& exif = {}) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    const bool cmyk = kind == Kind::Cmyk || kind == Kind::Ycck;
    c.image_width = JDIMENSION(p.w);
    c.image_height = JDIMENSION(p.h);
    c.input_components = kind == Kind::Grey ? 1 : cmyk ? 4 : 3;
    c.in_color_space = kind == Kind::Grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 70, TRUE);
    if (kind == Kind::Ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    if (kind == Kind::Progressive) jpeg_simple_progression(&c);
    if (kind == Kind::Restarts) c.restart_in_rows = 2;
    if (kind == Kind::Arithmetic) c.arith_code = TRUE;
    jpeg_start_compress(&c, TRUE);
    if (!exif.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    std::vector<std::uint8_t> row(std::size_t(p.w) * 4);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < p.w; ++x) {
            const std::uint8_t* s = p.at(x, int(c.next_scanline));
            std::uint8_t* d = row.data() + std::size_t(x) * c.input_components;
            if (kind == Kind::Grey) {
                d[0] = std::uint8_t((s[0] * 299 + s[1] * 587 + s[2] * 114) / 1000);
            } else if (cmyk) {
                // Ink from RGB, stored inverted as Adobe's writers do.
                const int k = 255 - std::max({s[0], s[1], s[2]});
                for (int i = 0; i < 3; ++i)
                    d[i] = std::uint8_t(k == 255 ? 255 : 255 - (255 - s[i] - k) * 255 / (255 - k));
                d[3] = std::uint8_t(255 - k);
            } else {
                std::copy_n(s, 3, d);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// The first scan repeated after itself with one coded byte each: libjpeg takes
// every copy, over the whole picture, and only warns.
std::vector<std::uint8_t> withRepeatedFirstScan(std::vector<std::uint8_t> jpeg, int repeats) {
    std::size_t sos = 2;
    while (!(jpeg[sos] == 0xff && jpeg[sos + 1] == 0xda)) sos += 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
    const std::size_t data = sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
    std::size_t end = data;
    while (!(jpeg[end] == 0xff && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xf8) != 0xd0)) ++end;
    std::vector<std::uint8_t> scan(jpeg.begin() + std::ptrdiff_t(sos), jpeg.begin() + std::ptrdiff_t(data));
    scan.push_back(0);
    for (int i = 0; i < repeats; ++i) jpeg.insert(jpeg.begin() + std::ptrdiff_t(end), scan.begin(), scan.end());
    return jpeg;
}

// ---- PNG

void writePng(const std::string& path, int w, int h, int colorType, int depth, bool interlaced,
              const std::vector<std::vector<std::uint8_t>>& rows, const std::vector<png_color>& palette = {},
              const std::vector<png_byte>& alphas = {}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) die("cannot encode " + path);
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Eight colours and transparent, by nearest of a small palette.
void writePalettePng(const std::string& path, const Picture& p) {
    std::vector<png_color> palette = {{255, 255, 255}, {0, 0, 0},       {208, 7, 17},   {152, 152, 152},
                                      {48, 47, 52},    {194, 195, 197}, {90, 140, 200}, {240, 200, 160}};
    std::vector<png_byte> alphas = {0};  // entry 0 transparent
    std::vector<std::vector<std::uint8_t>> rows(std::size_t(p.h), std::vector<std::uint8_t>(std::size_t(p.w)));
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const std::uint8_t* s = p.at(x, y);
            int best = 1, bestD = 1 << 30;
            for (int i = 1; i < int(palette.size()); ++i) {
                const int dr = s[0] - palette[i].red, dg = s[1] - palette[i].green, db = s[2] - palette[i].blue;
                if (dr * dr + dg * dg + db * db < bestD) best = i, bestD = dr * dr + dg * dg + db * db;
            }
            rows[y][x] = std::uint8_t(s[3] < 128 ? 0 : best);
        }
    writePng(path, p.w, p.h, PNG_COLOR_TYPE_PALETTE, 8, false, rows, palette, alphas);
}

void writeGrey1Png(const std::string& path, const Picture& p) {
    std::vector<std::vector<std::uint8_t>> rows(std::size_t(p.h), std::vector<std::uint8_t>(std::size_t(p.w + 7) / 8));
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, y)[0] > 160) rows[y][x / 8] |= std::uint8_t(0x80 >> (x % 8));
    writePng(path, p.w, p.h, PNG_COLOR_TYPE_GRAY, 1, false, rows);
}

void writeGreyAlpha16Png(const std::string& path, const Picture& p) {
    std::vector<std::vector<std::uint8_t>> rows(std::size_t(p.h), std::vector<std::uint8_t>(std::size_t(p.w) * 4));
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const std::uint8_t* s = p.at(x, y);
            const int grey = (s[0] * 299 + s[1] * 587 + s[2] * 114) / 1000;
            const int alpha = 255 - x * 255 / std::max(p.w - 1, 1);  // fades out to the right
            std::uint8_t* d = rows[y].data() + std::size_t(x) * 4;
            d[0] = d[1] = std::uint8_t(grey);
            d[2] = d[3] = std::uint8_t(alpha);
        }
    writePng(path, p.w, p.h, PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, rows);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) die("usage: make-pictures RESOURCES OUT");
    const std::string resources = argv[1], out = argv[2];
    std::filesystem::create_directories(out);
    const Picture head = readPng(resources + "/DefaultHead@2x.png");
    const Picture small = scaled(head, 24, 24);
    const Picture wide = scaled(head, 30, 20);

    writeFile(out + "/head-baseline.jpg", writeJpeg(small, Kind::Baseline));
    writeFile(out + "/head-progressive.jpg", writeJpeg(wide, Kind::Progressive));
    writeFile(out + "/head-progressive-600-scans.jpg", withRepeatedFirstScan(writeJpeg(small, Kind::Progressive), 600));
    writeFile(out + "/head-grey.jpg", writeJpeg(small, Kind::Grey));
    writeFile(out + "/head-restarts.jpg", writeJpeg(wide, Kind::Restarts));
    writeFile(out + "/head-arithmetic.jpg", writeJpeg(small, Kind::Arithmetic));
    writeFile(out + "/head-cmyk-adobe.jpg", writeJpeg(small, Kind::Cmyk));
    writeFile(out + "/head-ycck.jpg", writeJpeg(small, Kind::Ycck));
    writeFile(out + "/head-exif-right.jpg", writeJpeg(turnedLeft(wide), Kind::Baseline, exifBlock(6, true)));
    writeFile(out + "/head-exif-mirrored-bigendian.jpg", writeJpeg(wide, Kind::Baseline, exifBlock(5, false)));
    writeFile(out + "/head-exif-ends-with-orientation.jpg",
              writeJpeg(turnedLeft(wide), Kind::Baseline, cut(exifBlock(6, false), kOrientationEnd)));
    // One byte of the value left: the entry does not fit, the picture shows Up.
    writeFile(out + "/head-exif-cut-in-orientation-value.jpg",
              writeJpeg(wide, Kind::Baseline, cut(exifBlock(6, true), kOrientationEnd - 3)));
    const auto whole = exifBlock(6, true);
    writeFile(out + "/head-exif-directory-at-last-byte.jpg",
              writeJpeg(wide, Kind::Baseline, withDirectoryAt(whole, std::uint32_t(whole.size() - 6 - 1), true)));

    writePalettePng(out + "/head-palette-trns.png", small);
    writeGrey1Png(out + "/head-grey-1bit.png", wide);
    writeGreyAlpha16Png(out + "/head-grey-alpha-16bit-interlaced.png", small);
    for (const char* name : {"DefaultHead", "face_008"})
        std::filesystem::copy_file(resources + "/" + name + "@2x.png", out + "/tools-" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
    return 0;
}
