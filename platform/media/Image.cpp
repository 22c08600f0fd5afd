/*
 * Decodes PNG and JPEG bytes into premultiplied ARGB32 cairo image surfaces and encodes them back,
 * with Image as a handle onto an Impl that points at one shared Pixels surface. Handles made by
 * resizable, stretchable, withOrientation and withScale copy only the Impl and keep the same
 * pixels, while normalized, scaledTo and cropped draw into a new surface. EXIF orientation is
 * recorded at decode and applied only by normalized() through orientationMatrix; the encoders,
 * scaling and cropping all work from that upright copy. Each size taken from a file or a caller
 * passes sizeAcceptable before a surface is made, and named() caches bundle lookups process-wide
 * under a mutex.
 */
#include "platform/media/Image.h"

#include <cairo.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/File.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/ImageCairo.h"
#include "platform/media/ImageExif.h"

namespace platform::media {

namespace {

// Larger pictures are refused: a hostile header must not make us allocate gigabytes.
constexpr std::uint32_t kMaxSide = 16384;
// The pixel count caps memory at about 160 MB of ARGB32. The side limit alone would allow 16384 by
// 16384, about 268 million pixels.
constexpr std::uint64_t kMaxPixels = 40'000'000;

// Both sides must be non-zero. For example, 8000 by 5000 is exactly 40 million and is accepted,
// while 8000 by 5001 is refused. Every caller widens to uint64 first, so w * h cannot overflow
// here.
bool sizeAcceptable(std::uint64_t w, std::uint64_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// The pixels, shared by every handle derived from them without a redraw.
struct Pixels {
    // Owns one cairo reference, dropped when the last Impl sharing this Pixels goes away.
    cairo_surface_t* surface = nullptr;
    explicit Pixels(cairo_surface_t* s) : surface(s) {}
    ~Pixels() {
        if (surface) cairo_surface_destroy(surface);
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
};

// Cairo returns an error surface rather than null when it cannot allocate. The status is checked
// and that surface destroyed, so callers only need to test for nullptr.
cairo_surface_t* newSurface(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// Takes straight colour and returns cairo's native word with alpha in the top byte, rounding to
// nearest. For example, a 128, r 255 gives (32640 + 127) / 255 = 128. An opaque pixel skips the
// arithmetic.
std::uint32_t premultiply(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// EXIF orientation values 2 to 8. Value 1, and anything exifOrientation has already turned into 1,
// means upright.
ImageOrientation fromExif(int v) {
    switch (v) {
        case 2:
            return ImageOrientation::UpMirrored;
        case 3:
            return ImageOrientation::Down;
        case 4:
            return ImageOrientation::DownMirrored;
        case 5:
            return ImageOrientation::LeftMirrored;
        case 6:
            return ImageOrientation::Right;
        case 7:
            return ImageOrientation::RightMirrored;
        case 8:
            return ImageOrientation::Left;
        default:
            return ImageOrientation::Up;
    }
}

}  // namespace

// Returns 1 (upright) for anything it cannot read. The 14-byte minimum covers the 6-byte Exif
// prefix plus the 8-byte TIFF header of byte order, magic and first IFD offset. All offsets after
// p are relative to the TIFF header.
int exifOrientation(std::span<const std::uint8_t> block) {
    const std::uint8_t* p = block.data();
    std::size_t n = block.size();
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 1;
    p += 6;
    n -= 6;
    bool little;
    if (p[0] == 'I' && p[1] == 'I')
        little = true;
    else if (p[0] == 'M' && p[1] == 'M')
        little = false;
    else
        return 1;
    // Reads in the byte order named by the header, II for little-endian and MM for big-endian.
    auto u16 = [&](std::size_t off) -> std::uint32_t {
        return little ? p[off] | (p[off + 1] << 8) : (p[off] << 8) | p[off + 1];
    };
    auto u32 = [&](std::size_t off) -> std::uint32_t {
        return little
                   ? std::uint32_t(p[off]) | (p[off + 1] << 8) | (p[off + 2] << 16) | (std::uint32_t(p[off + 3]) << 24)
                   : (std::uint32_t(p[off]) << 24) | (p[off + 1] << 16) | (p[off + 2] << 8) | p[off + 3];
    };
    // Only the first IFD is searched. It must leave room for its 2-byte entry count before any
    // entry is read.
    std::size_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    std::size_t count = u16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        // Each IFD entry is 12 bytes (tag, type, count, value), and each is bounds-checked before
        // it is read.
        std::size_t e = ifd + 2 + i * 12;
        if (e > n || n - e < 12) return 1;
        // Tag 0x0112 is Orientation, a SHORT stored in the first two bytes of the value field at e
        // + 8. A value outside 1..8 falls back to 1.
        if (u16(e) == 0x0112) {
            std::uint32_t v = u16(e + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

namespace {

// ---- PNG ---------------------------------------------------------------------

struct PngSource {
    // The whole file in memory. pos advances as libpng pulls bytes and never passes size.
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// Since pos <= size, size - pos cannot wrap. A request past the end raises png_error, which
// longjmps back to decodePNG's setjmp.
void pngRead(png_structp png, png_bytep out, png_size_t len) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (len > src->size - src->pos) png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, len);
    src->pos += len;
}

// Warnings are dropped. Errors leave by longjmp to the setjmp of the decode or encode in progress,
// so these callbacks never return.
void pngWarn(png_structp, png_const_charp) {}
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What a decode owns, kept on the heap: an error longjmps past this frame's locals,
// so nothing with a destructor may live between setjmp and the jump.
struct DecodeBuffers {
    // Decoded RGBA rows for PNG, or one scanline for JPEG. rows points into pixels, one entry per
    // PNG row.
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t*> rows;
    cairo_surface_t* surface = nullptr;
    ~DecodeBuffers() {
        if (surface) cairo_surface_destroy(surface);
    }
    // Hands the surface to the caller so the destructor no longer frees it. Any other path out of
    // a decode frees it.
    cairo_surface_t* release() { return std::exchange(surface, nullptr); }
};

cairo_surface_t* decodePNG(std::span<const std::uint8_t> bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    PngSource src{bytes.data(), bytes.size(), 0};
    // Made before setjmp, so it is still alive when an error jumps back, and the return in the
    // error branch destroys it along with any surface it holds.
    auto buffers = std::make_unique<DecodeBuffers>();
    DecodeBuffers* b = buffers.get();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &src, pngRead);
    // libpng's own side limit is checked while reading the header. sizeAcceptable then adds the
    // total pixel count.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!sizeAcceptable(w, h)) png_error(png, "too large");
    int type = png_get_color_type(png, info);
    // These transforms bring every colour type to 8-bit RGBA: 16-bit is stripped, palette and
    // low-depth grey are expanded, tRNS becomes an alpha channel, and grey becomes RGB. The filler
    // adds an opaque alpha only where the picture has none.
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // Lets png_read_image merge interlace passes into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Checked after the transforms are applied, so the buffers below can assume exactly 4 bytes
    // per pixel.
    if (png_get_rowbytes(png, info) != std::size_t(w) * 4) png_error(png, "layout");
    b->pixels.resize(std::size_t(w) * h * 4);
    b->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) b->rows[y] = b->pixels.data() + std::size_t(y) * w * 4;
    png_read_image(png, b->rows.data());
    png_read_end(png, nullptr);
    // The whole picture is read into RGBA first and then copied into the surface, because cairo's
    // stride and its premultiplied native words differ from libpng's rows.
    b->surface = newSurface(int(w), int(h));
    if (!b->surface) png_error(png, "no memory");
    // Flush before writing the surface memory directly, and mark dirty after, so cairo does not
    // keep stale cached data.
    cairo_surface_flush(b->surface);
    std::uint8_t* dst = cairo_image_surface_get_data(b->surface);
    int stride = cairo_image_surface_get_stride(b->surface);
    for (png_uint_32 y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * stride);
        const std::uint8_t* in = b->rows[y];
        // Bytes arrive as R, G, B, A and become one premultiplied word per pixel.
        for (png_uint_32 x = 0; x < w; ++x, in += 4) out[x] = premultiply(in[3], in[0], in[1], in[2]);
    }
    cairo_surface_mark_dirty(b->surface);
    png_destroy_read_struct(&png, &info, nullptr);
    return b->release();
}

// Appends each chunk libpng produces to the output vector. Flushing has nothing to do for memory
// output.
void pngWrite(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}
void pngFlush(png_structp) {}

std::vector<std::uint8_t> encodePNG(cairo_surface_t* s) {
    std::vector<std::uint8_t> out;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    cairo_surface_flush(s);
    const std::uint8_t* data = cairo_image_surface_get_data(s);
    // Allocated before setjmp so that it is not a local created between setjmp and a possible
    // longjmp.
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    // When info allocation fails, the same cleanup as for a jump is used. png_destroy_write_struct
    // accepts a null info pointer.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_compression_level(png, 3);  // pictures are written often; size matters less
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        auto* in = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = in[x];
            // Undoes premultiplication with rounding. For example, r 128 at a 128 gives (32640 +
            // 64) / 128 = 255. Opaque and fully transparent pixels keep their stored values. The
            // min clamps a colour stored larger than its alpha.
            std::uint32_t a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (a != 0 && a != 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            std::uint8_t* o = row.data() + x * 4;
            o[0] = std::uint8_t(std::min<std::uint32_t>(r, 255));
            o[1] = std::uint8_t(std::min<std::uint32_t>(g, 255));
            o[2] = std::uint8_t(std::min<std::uint32_t>(b, 255));
            o[3] = std::uint8_t(a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG --------------------------------------------------------------------

struct JpegError {
    // mgr is the first member, so the jpeg_error_mgr pointer libjpeg holds in c->err can be cast
    // back to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated = false;
};

// Replaces libjpeg's default exit and jumps back to the setjmp of the current decode or encode.
void jpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void jpegMessage(j_common_ptr c, int level) {
    // A premature end of data is only a warning to libjpeg (it pads with grey); a
    // picture cut short is unreadable to us.
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(c->err)->truncated = true;
}
// Keeps libjpeg from printing messages.
void jpegQuiet(j_common_ptr) {}

// Each scan of a progressive picture is decoded over the whole picture, and a
// scan can be a few bytes: a small file of thousands of them would hold the
// decoder for minutes. Real pictures have a dozen or so.
constexpr int kMaxScans = 500;
// libjpeg calls the progress monitor repeatedly while decompressing. Once the scan number passes
// kMaxScans, the decode is abandoned through the error jump.
void jpegScanLimit(j_common_ptr c) {
    if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) jpegFail(c);
}

// The surface is null on failure, in which case the orientation is left at upright.
struct JpegDecoded {
    cairo_surface_t* surface = nullptr;
    ImageOrientation orientation = ImageOrientation::Up;
};

JpegDecoded decodeJPEG(std::span<const std::uint8_t> bytes) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegMessage;
    err.mgr.output_message = jpegQuiet;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegScanLimit;
    auto buffers = std::make_unique<DecodeBuffers>();
    DecodeBuffers* b = buffers.get();
    // Held on the heap and owned by outOwner, like the buffers, so it is freed on every path. The
    // success path returns a copy of it.
    auto* out = new JpegDecoded;
    std::unique_ptr<JpegDecoded> outOwner(out);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // APP1 markers are kept whole (up to 0xffff bytes) so that the EXIF block is still available
    // after the header is read.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    // Refused before jpeg_start_decompress allocates anything at the picture's size.
    if (!sizeAcceptable(cinfo.image_width, cinfo.image_height)) jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    // APP1 also carries XMP, which may come first: the EXIF block decides.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            out->orientation = fromExif(exifOrientation({m->data, m->data_length}));
            break;
        }
    }
    // libjpeg converts YCCK to CMYK itself. Everything else, grey included, is requested as RGB,
    // though a grey picture may still come out with one component.
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    int w = int(cinfo.output_width), h = int(cinfo.output_height), comps = cinfo.output_components;
    b->surface = newSurface(w, h);
    if (!b->surface) jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    cairo_surface_flush(b->surface);
    std::uint8_t* dst = cairo_image_surface_get_data(b->surface);
    int stride = cairo_image_surface_get_stride(b->surface);
    b->pixels.resize(std::size_t(w) * comps);
    // CMYK written with an Adobe marker stores inverted values, so only the other kind is inverted
    // below to reach the same sense. In both cases a channel value of 255 with k 255 gives full
    // colour, since r = c * k / 255.
    bool adobeInverted = cmyk && cinfo.saw_Adobe_marker;
    // The loop stops as soon as libjpeg reports premature end of data. Otherwise libjpeg would go
    // on padding the missing rows with grey.
    while (cinfo.output_scanline < cinfo.output_height && !err.truncated) {
        JSAMPROW rp = b->pixels.data();
        // Read before jpeg_read_scanlines, which advances output_scanline.
        int y = int(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1) break;
        auto* o = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = b->pixels.data() + std::size_t(x) * comps;
            std::uint32_t r, g, bl;
            if (cmyk) {
                std::uint32_t c = p[0], m = p[1], yy = p[2], k = p[3];
                if (!adobeInverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                r = c * k / 255;
                g = m * k / 255;
                bl = yy * k / 255;
            } else if (comps == 1) {
                r = g = bl = p[0];
            } else {
                r = p[0];
                g = p[1];
                bl = p[2];
            }
            // Every JPEG pixel is opaque, so its colour is already premultiplied.
            o[x] = (0xffu << 24) | (r << 16) | (g << 8) | bl;
        }
    }
    // A picture that stopped early or hit end of data is refused as a whole. The buffers free the
    // partly drawn surface.
    if (err.truncated || cinfo.output_scanline < cinfo.output_height) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (err.truncated) return {};
    cairo_surface_mark_dirty(b->surface);
    out->surface = b->release();
    return *out;
}

std::vector<std::uint8_t> encodeJPEG(cairo_surface_t* s, double quality) {
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    cairo_surface_flush(s);
    const std::uint8_t* data = cairo_image_surface_get_data(s);
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.output_message = jpegQuiet;
    // jpeg_mem_dest writes the buffer's address here; it lives on the heap so that it
    // is still known after an error jumps back.
    auto mem = std::make_unique<std::pair<unsigned char*, unsigned long>>(nullptr, 0);
    auto* dest = mem.get();
    // One RGB scanline, allocated before setjmp.
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(dest->first);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &dest->first, &dest->second);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // The platform's 0..1 quality on libjpeg's 1..100 scale.
    int q = int(std::lround(std::clamp(std::isnan(quality) ? 0.0 : quality, 0.0, 1.0) * 100));
    jpeg_set_quality(&cinfo, std::max(q, 1), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Premultiplied colours: transparency turns black, as the platform's encoder does.
        auto* in = reinterpret_cast<const std::uint32_t*>(data + std::size_t(cinfo.next_scanline) * stride);
        for (int x = 0; x < w; ++x) {
            // Alpha is dropped and the premultiplied colour is written as it stands.
            row[x * 3] = std::uint8_t((in[x] >> 16) & 0xff);
            row[x * 3 + 1] = std::uint8_t((in[x] >> 8) & 0xff);
            row[x * 3 + 2] = std::uint8_t(in[x] & 0xff);
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied out before the buffer is freed.
    std::vector<std::uint8_t> out(dest->first, dest->first + dest->second);
    jpeg_destroy_compress(&cinfo);
    std::free(dest->first);
    return out;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    // Image files beyond this are not pictures we show.
    auto bytes = platform::readWholeFile<std::vector<std::uint8_t>>(path, std::size_t(256) << 20);
    if (!bytes) return false;
    out = std::move(*bytes);
    return true;
}

double scaleFromName(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = file.find_last_of('.');
    std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
    if (stem.size() > 3 && stem.substr(stem.size() - 3) == "@2x") return 2;
    if (stem.size() > 3 && stem.substr(stem.size() - 3) == "@3x") return 3;
    return 1;
}

}  // namespace

// Copied whole by each derivation, so pixels stay shared. Cap insets are in points, and leftCap
// and topCap hold the arguments given to stretchable.
struct Image::Impl {
    std::shared_ptr<Pixels> pixels;
    double scale = 1;
    ImageOrientation orientation = ImageOrientation::Up;
    EdgeInsets capInsets;
    ImageResizingMode resizingMode = ImageResizingMode::Tile;
    int leftCap = 0;
    int topCap = 0;
};

namespace {

// Takes over the caller's surface reference. A scale that is zero, negative or NaN becomes 1.
std::shared_ptr<const Image::Impl> makeImpl(cairo_surface_t* s, double scale, ImageOrientation o) {
    auto impl = std::make_shared<Image::Impl>();
    impl->pixels = std::make_shared<Pixels>(s);
    impl->scale = scale > 0 ? scale : 1;
    impl->orientation = o;
    return impl;
}

}  // namespace

// Tests the PNG file signature and the JPEG start-of-image marker. Anything else is Unknown and
// decodes to an empty Image.
ImageFormat Image::sniff(std::span<const std::uint8_t> b) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (b.size() >= 8 && std::memcmp(b.data(), png, 8) == 0) return ImageFormat::PNG;
    if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return ImageFormat::JPEG;
    return ImageFormat::Unknown;
}

// PNG carries no orientation and is always upright. A JPEG's EXIF orientation is only recorded;
// the pixels stay as stored.
Image Image::decode(std::span<const std::uint8_t> bytes, double scale) {
    switch (sniff(bytes)) {
        case ImageFormat::PNG:
            if (cairo_surface_t* s = decodePNG(bytes)) return Image(makeImpl(s, scale, ImageOrientation::Up));
            return {};
        case ImageFormat::JPEG: {
            JpegDecoded d = decodeJPEG(bytes);
            if (d.surface) return Image(makeImpl(d.surface, scale, d.orientation));
            return {};
        }
        case ImageFormat::Unknown:
            return {};
    }
    return {};
}

Image Image::decode(const std::string& bytes, double scale) {
    return decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  scale);
}

// The scale comes from an @2x or @3x suffix on the file name.
Image Image::fromFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes)) return {};
    return decode(bytes, scaleFromName(path));
}

// The cache is keyed by the name exactly as given, and only successes are stored, so a missing
// resource is searched again on every call. The lock is not held while loading, so two threads may
// load the same name; emplace keeps whichever entry came first.
Image Image::named(std::string_view name) {
    if (name.empty()) return {};
    static std::mutex mutex;
    static std::map<std::string, Image, std::less<>> cache;
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(name); it != cache.end()) return it->second;
    }
    std::string base(name), ext = "png";
    // A dot is taken as the extension only when no '/' follows it, so a dot in a directory name is
    // left alone. Without an extension, png is assumed.
    if (auto dot = base.find_last_of('.'); dot != std::string::npos && base.find('/', dot) == std::string::npos) {
        ext = base.substr(dot + 1);
        base.resize(dot);
    }
    if (base.size() > 3 && (base.ends_with("@2x") || base.ends_with("@3x"))) base.resize(base.size() - 3);
    Image found;
    for (const char* suffix : {"@2x", "@3x", ""}) {
        std::string path = bundle::pathForResource(base + suffix, ext);
        if (path.empty()) continue;
        found = fromFile(path);
        if (found) break;
    }
    if (found) {
        std::lock_guard lock(mutex);
        cache.emplace(std::string(name), found);
    }
    return found;
}

// stride is in bytes and pixels must already be premultiplied native ARGB32. w * 4 is only
// evaluated once the size has passed, so it cannot overflow. Rows are copied because cairo's
// stride may differ from the caller's.
Image Image::fromPixels(int w, int h, const std::uint32_t* pixels, int stride, double scale) {
    if (!pixels || !sizeAcceptable(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0))) || stride < w * 4)
        return {};
    cairo_surface_t* s = newSurface(w, h);
    if (!s) return {};
    cairo_surface_flush(s);
    std::uint8_t* dst = cairo_image_surface_get_data(s);
    int ds = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + std::size_t(y) * ds, reinterpret_cast<const std::uint8_t*>(pixels) + std::size_t(y) * stride,
                    std::size_t(w) * 4);
    cairo_surface_mark_dirty(s);
    return Image(makeImpl(s, scale, ImageOrientation::Up));
}

// Cairo makes new image surfaces fully transparent.
Image Image::blank(int w, int h, double scale) {
    if (!sizeAcceptable(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0)))) return {};
    cairo_surface_t* s = newSurface(w, h);
    if (!s) return {};
    return Image(makeImpl(s, scale, ImageOrientation::Up));
}

// Adds a reference instead of copying, so later drawing into the caller's surface shows in this
// Image. Only ARGB32 image surfaces in a good state are accepted.
Image Image::sharingSurface(void* cairoSurface, double scale) {
    auto* s = static_cast<cairo_surface_t*>(cairoSurface);
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
        return {};
    cairo_surface_flush(s);
    return Image(makeImpl(cairo_surface_reference(s), scale, ImageOrientation::Up));
}

// Points are pixels divided by scale, with the axes swapped for quarter turns. For example, 200 by
// 100 pixels at scale 2 turned Right give 50 by 100.
Size Image::size() const {
    if (!impl_) return {};
    double w = impl_->pixels->width() / impl_->scale, h = impl_->pixels->height() / impl_->scale;
    return swapsAxes(impl_->orientation) ? Size{h, w} : Size{w, h};
}
double Image::scale() const { return impl_ ? impl_->scale : 1; }
ImageOrientation Image::orientation() const { return impl_ ? impl_->orientation : ImageOrientation::Up; }
int Image::pixelWidth() const { return impl_ ? impl_->pixels->width() : 0; }
int Image::pixelHeight() const { return impl_ ? impl_->pixels->height() : 0; }
EdgeInsets Image::capInsets() const { return impl_ ? impl_->capInsets : EdgeInsets{}; }
ImageResizingMode Image::resizingMode() const { return impl_ ? impl_->resizingMode : ImageResizingMode::Tile; }
int Image::leftCapWidth() const { return impl_ ? impl_->leftCap : 0; }
int Image::topCapHeight() const { return impl_ ? impl_->topCap : 0; }

// A new Impl over the same pixels. Caps are measured against the point size after orientation.
Image Image::resizable(EdgeInsets caps, ImageResizingMode mode) const {
    if (!impl_) return {};
    auto impl = std::make_shared<Impl>(*impl_);
    Size s = size();
    // Caps that overlap are cut back to meet, so the slices stay inside the picture.
    auto fit = [](double& a, double& b, double total) {
        a = std::max(0.0, a);
        b = std::max(0.0, b);
        if (a + b > total && a + b > 0) {
            double k = total / (a + b);
            a *= k;
            b *= k;
        }
    };
    fit(caps.left, caps.right, s.width);
    fit(caps.top, caps.bottom, s.height);
    impl->capInsets = caps;
    impl->resizingMode = mode;
    return Image(std::move(impl));
}

// Leaves one point between the caps to stretch. For example, width 20 with a left cap of 9 gives a
// right cap of 20 - 9 - 1 = 10. A cap of 0 or less leaves that axis without caps.
Image Image::stretchable(int leftCapWidth, int topCapHeight) const {
    if (!impl_) return {};
    Size s = size();
    EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = leftCapWidth;
        caps.right = std::max(0.0, s.width - leftCapWidth - 1);
    }
    if (topCapHeight > 0) {
        caps.top = topCapHeight;
        caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
    }
    Image r = resizable(caps, ImageResizingMode::Stretch);
    // A second copy so that leftCap and topCap can be set on the result resizable returned.
    auto impl = std::make_shared<Impl>(*r.impl_);
    impl->leftCap = std::max(leftCapWidth, 0);
    impl->topCap = std::max(topCapHeight, 0);
    return Image(std::move(impl));
}

Image Image::withOrientation(ImageOrientation o) const {
    if (!impl_) return {};
    auto impl = std::make_shared<Impl>(*impl_);
    impl->orientation = o;
    return Image(std::move(impl));
}

Image Image::withScale(double scale) const {
    if (!impl_) return {};
    auto impl = std::make_shared<Impl>(*impl_);
    impl->scale = scale > 0 ? scale : 1;
    return Image(std::move(impl));
}

Image Image::normalized() const {
    if (!impl_) return {};
    // An upright image is returned as is, sharing its pixels and caps.
    if (impl_->orientation == ImageOrientation::Up) return *this;
    int w = impl_->pixels->width(), h = impl_->pixels->height();
    bool swap = swapsAxes(impl_->orientation);
    // A quarter turn swaps the output sides. The nearest filter copies each pixel exactly, since
    // every orientation maps pixels onto whole pixel positions.
    int ow = swap ? h : w, oh = swap ? w : h;
    cairo_surface_t* s = newSurface(ow, oh);
    if (!s) return {};
    cairo_t* cr = cairo_create(s);
    cairo_matrix_t m = orientationMatrix(impl_->orientation, w, h);
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, impl_->pixels->surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The new surface is upright, and the scale is kept.
    auto impl = makeImpl(s, impl_->scale, ImageOrientation::Up);
    return Image(impl);
}

Image Image::scaledTo(Size points, double scale) const {
    if (!impl_) return {};
    // A scale of zero or less means the image's own scale. For example, 50 by 30 points at k 2
    // make a 100 by 60 pixel surface, which must pass the size limits before anything is drawn.
    double k = scale > 0 ? scale : impl_->scale;
    int w = int(std::lround(points.width * k)), h = int(std::lround(points.height * k));
    if (!sizeAcceptable(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0)))) return {};
    Image up = normalized();
    cairo_surface_t* s = newSurface(w, h);
    if (!s) return {};
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, double(w) / up.pixelWidth(), double(h) / up.pixelHeight());
    cairo_set_source_surface(cr, up.impl_->pixels->surface, 0, 0);
    // Padding the source edge stops the filter from blending in transparency along the borders.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image(makeImpl(s, k, ImageOrientation::Up));
}

// r is in pixels of the upright picture. It is rounded out to whole pixels and cut to the picture,
// and an empty result gives an empty Image.
Image Image::cropped(Rect r) const {
    if (!impl_) return {};
    Image up = normalized();
    Rect whole{0, 0, double(up.pixelWidth()), double(up.pixelHeight())};
    Rect c = r.integral().intersection(whole);
    if (c.isEmpty()) return {};
    int x = int(c.origin.x), y = int(c.origin.y), w = int(c.size.width), h = int(c.size.height);
    cairo_surface_t* s = newSurface(w, h);
    if (!s) return {};
    cairo_t* cr = cairo_create(s);
    // SOURCE copies alpha and colour exactly instead of blending over the new surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, up.impl_->pixels->surface, -x, -y);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image(makeImpl(s, impl_->scale, ImageOrientation::Up));
}

// The encoders write stored pixels without orientation, so the upright copy is encoded. Failure
// gives empty bytes.
std::vector<std::uint8_t> Image::jpegData(double quality) const {
    if (!impl_) return {};
    Image up = normalized();
    return encodeJPEG(up.impl_->pixels->surface, quality);
}

std::vector<std::uint8_t> Image::pngData() const {
    if (!impl_) return {};
    Image up = normalized();
    return encodePNG(up.impl_->pixels->surface);
}

namespace {
// Empty bytes, from an empty Image or a failed encode, give false without touching the file.
bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Whole or not at all: a reader never meets half a picture.
    return !bytes.empty() && platform::sandbox::writeFileAtomically(
                                 path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
}  // namespace

bool Image::writeJPEG(const std::string& path, double quality) const { return writeBytes(path, jpegData(quality)); }
bool Image::writePNG(const std::string& path) const { return writeBytes(path, pngData()); }

// Returns the colour unpremultiplied. Out-of-range coordinates and an empty Image give 0, as does
// any fully transparent pixel. For example, a stored 0x80808080 returns 0x80FFFFFF.
std::uint32_t Image::pixel(int x, int y) const {
    if (!impl_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
    cairo_surface_t* s = impl_->pixels->surface;
    cairo_surface_flush(s);
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                       std::size_t(y) * cairo_image_surface_get_stride(s));
    std::uint32_t p = row[x];
    std::uint32_t a = p >> 24;
    if (a == 0) return 0;
    if (a == 255) return p;
    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 0xff) << 16) | (un((p >> 8) & 0xff) << 8) | un(p & 0xff);
}

// No reference is added. The surface belongs to the pixels this Image shares.
void* Image::cairoSurface() const { return impl_ ? impl_->pixels->surface : nullptr; }

// True for the four quarter-turn orientations, where width and height trade places.
bool swapsAxes(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

// Maps stored pixels onto the upright surface that normalized() draws. For example, UpMirrored
// sends x to w - x, Down sends (x, y) to (w - x, h - y), and DownMirrored sends y to h - y.
cairo_matrix_t orientationMatrix(ImageOrientation o, int w, int h) {
    cairo_matrix_t m;
    switch (o) {
        case ImageOrientation::Up:
            cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
            break;
        case ImageOrientation::UpMirrored:
            cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
            break;
        case ImageOrientation::Down:
            cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
            break;
        case ImageOrientation::DownMirrored:
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
            break;
        // Stored pixel (x, y) lands at (h - 1 - y, x): turned a quarter clockwise.
        case ImageOrientation::Right:
            cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
            break;
        case ImageOrientation::Left:
            // Sends (x, y) to (y, w - x), a quarter turn counterclockwise.
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
            break;
        case ImageOrientation::RightMirrored:
            // Sends (x, y) to (h - y, w - x), a quarter turn plus a mirror.
            cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
            break;
        case ImageOrientation::LeftMirrored:
            // Sends (x, y) to (y, x), a transpose, so no translation is needed.
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
    }
    return m;
}

}  // namespace platform::media
