// Pictures from peers (chat messages, posts, the image caches) decoded as the
// app decodes them: Image::decode over libpng and libjpeg, with their error
// jumps, the EXIF orientation of a JPEG's APP1 block and the CMYK and YCCK
// conversion. The input is the file; it decodes at scale 2, as a "@2x" one.
//
// What must hold: only a PNG or JPEG signature decodes; a decoded picture
// keeps the width and height its header gives (the PNG's IHDR; the JPEG's
// frame as libjpeg reads the header on its own) and the scale; a PNG shows Up,
// a JPEG as the first APP1 block that starts "Exif\0\0" says (Up without
// one), in the order Image.h gives for EXIF's 1..8, and the EXIF reader gives
// 1..8 for any block; its size in points is its pixels over the scale, turned
// a quarter for Left and Right; every pixel of a JPEG is opaque; the file one
// byte shorter decodes to nothing or to the same pixels (what was cut lay past
// the picture's end); turned Up, the stored corners land where the
// orientation says.

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cairo.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/media/Image.h"
#include "platform/media/ImageExif.h"

using namespace platform::media;
using fuzz::Span;

namespace {

constexpr double kScale = 2;

struct Header {
    int width = 0;
    int height = 0;
    // The first APP1 block that starts "Exif\0\0".
    std::optional<std::vector<std::uint8_t>> exif;
};

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

bool isExif(const std::uint8_t* p, std::size_t n) { return n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0; }

// libjpeg's own reading of the header, apart from the decoder's; every APP1
// block goes through the EXIF reader alone, in a buffer of its exact size.
std::optional<Header> jpegHeader(Span file) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.output_message = jpegQuiet;
    auto header = std::make_unique<Header>();
    Header* h = header.get();
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    h->width = int(cinfo.image_width);
    h->height = int(cinfo.image_height);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        std::vector<std::uint8_t> block(m->data, m->data + m->data_length);
        const int v = exifOrientation(block);
        FUZZ_CHECK(v >= 1 && v <= 8);
        if (!h->exif && isExif(block.data(), block.size())) h->exif = std::move(block);
    }
    jpeg_destroy_decompress(&cinfo);
    return *h;
}

std::uint32_t be32(Span s, std::size_t at) {
    return std::uint32_t(s[at]) << 24 | std::uint32_t(s[at + 1]) << 16 | std::uint32_t(s[at + 2]) << 8 | s[at + 3];
}

// EXIF's 1..8 in the order Image.h gives them.
ImageOrientation fromExif(int v) {
    static constexpr ImageOrientation kOrder[8] = {ImageOrientation::Up,
                                                   ImageOrientation::UpMirrored,
                                                   ImageOrientation::Down,
                                                   ImageOrientation::DownMirrored,
                                                   ImageOrientation::LeftMirrored,
                                                   ImageOrientation::Right,
                                                   ImageOrientation::RightMirrored,
                                                   ImageOrientation::Left};
    return kOrder[v - 1];
}

bool turnsAQuarter(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

bool samePixels(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    auto* sa = static_cast<cairo_surface_t*>(a.cairoSurface());
    auto* sb = static_cast<cairo_surface_t*>(b.cairoSurface());
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    const int strideA = cairo_image_surface_get_stride(sa), strideB = cairo_image_surface_get_stride(sb);
    for (int y = 0; y < a.pixelHeight(); ++y)
        if (std::memcmp(cairo_image_surface_get_data(sa) + std::size_t(y) * strideA,
                        cairo_image_surface_get_data(sb) + std::size_t(y) * strideB,
                        std::size_t(a.pixelWidth()) * 4) != 0)
            return false;
    return true;
}

bool opaque(const Image& image) {
    auto* s = static_cast<cairo_surface_t*>(image.cairoSurface());
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.pixelHeight(); ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + std::size_t(y) * stride);
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (row[x] >> 24 != 0xff) return false;
    }
    return true;
}

// Where the shown picture's top-left, top-right, bottom-left and bottom-right
// corners are in the stored pixels (w x h).
void checkCorners(const Image& image) {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    const int L = 0, R = w - 1, T = 0, B = h - 1;
    struct Corner {
        int x, y;
    };
    Corner from[4];  // shown TL, TR, BL, BR
    switch (image.orientation()) {
        case ImageOrientation::Up:
            return;
        case ImageOrientation::UpMirrored:
            from[0] = {R, T}, from[1] = {L, T}, from[2] = {R, B}, from[3] = {L, B};
            break;
        case ImageOrientation::Down:
            from[0] = {R, B}, from[1] = {L, B}, from[2] = {R, T}, from[3] = {L, T};
            break;
        case ImageOrientation::DownMirrored:
            from[0] = {L, B}, from[1] = {R, B}, from[2] = {L, T}, from[3] = {R, T};
            break;
        case ImageOrientation::Right:  // turned a quarter clockwise
            from[0] = {L, B}, from[1] = {L, T}, from[2] = {R, B}, from[3] = {R, T};
            break;
        case ImageOrientation::Left:
            from[0] = {R, T}, from[1] = {R, B}, from[2] = {L, T}, from[3] = {L, B};
            break;
        case ImageOrientation::LeftMirrored:
            from[0] = {L, T}, from[1] = {L, B}, from[2] = {R, T}, from[3] = {R, B};
            break;
        case ImageOrientation::RightMirrored:
            from[0] = {R, B}, from[1] = {R, T}, from[2] = {L, B}, from[3] = {L, T};
            break;
    }
    const Image up = image.normalized();
    FUZZ_CHECK(!up.isNull() && up.orientation() == ImageOrientation::Up);
    const int sw = up.pixelWidth(), sh = up.pixelHeight();
    FUZZ_CHECK(sw == (turnsAQuarter(image.orientation()) ? h : w));
    FUZZ_CHECK(sh == (turnsAQuarter(image.orientation()) ? w : h));
    const Corner to[4] = {{0, 0}, {sw - 1, 0}, {0, sh - 1}, {sw - 1, sh - 1}};
    for (int i = 0; i < 4; ++i) FUZZ_CHECK(up.pixel(to[i].x, to[i].y) == image.pixel(from[i].x, from[i].y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Span file(data, size);
    const ImageFormat format = Image::sniff(file);
    // JPEG headers go through libjpeg and the EXIF reader whether or not the
    // picture decodes.
    const std::optional<Header> jpeg = format == ImageFormat::JPEG ? jpegHeader(file) : std::nullopt;

    const Image image = Image::decode(file, kScale);
    if (image.isNull()) return 0;
    FUZZ_CHECK(format != ImageFormat::Unknown);

    const int w = image.pixelWidth(), h = image.pixelHeight();
    if (format == ImageFormat::PNG) {
        FUZZ_CHECK(size >= 24);
        FUZZ_CHECK(std::uint32_t(w) == be32(file, 16) && std::uint32_t(h) == be32(file, 20));
        FUZZ_CHECK(image.orientation() == ImageOrientation::Up);
    } else {
        FUZZ_CHECK(jpeg.has_value());
        FUZZ_CHECK(w == jpeg->width && h == jpeg->height);
        const ImageOrientation shown = jpeg->exif ? fromExif(exifOrientation(*jpeg->exif)) : ImageOrientation::Up;
        FUZZ_CHECK(image.orientation() == shown);
        FUZZ_CHECK(opaque(image));
    }
    FUZZ_CHECK(image.scale() == kScale);
    const bool turned = turnsAQuarter(image.orientation());
    FUZZ_CHECK(image.size().width == (turned ? h : w) / kScale && image.size().height == (turned ? w : h) / kScale);

    const Image shorter = Image::decode(file.first(size - 1), kScale);
    FUZZ_CHECK(shorter.isNull() || (shorter.orientation() == image.orientation() && samePixels(shorter, image)));

    checkCorners(image);
    return 0;
}
