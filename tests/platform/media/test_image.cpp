// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Sandbox.h"
#include "platform/media/Image.h"
#include "platform/media/ImageExif.h"

using namespace platform::media;
using platform::EdgeInsets;
using platform::Rect;
using platform::Size;

namespace {

// Premultiplied ARGB, as the pixel store keeps it.
std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
}

// Left half `left`, right half `right`, opaque.
Image twoTone(int w, int h, std::uint32_t left, std::uint32_t right, double scale = 1) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = x < w / 2 ? left : right;
    return Image::fromPixels(w, h, px.data(), w * 4, scale);
}

bool near(std::uint32_t got, std::uint32_t want, int tolerance) {
    for (int shift : {24, 16, 8, 0}) {
        int a = int((got >> shift) & 0xff), b = int((want >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

#define EXPECT_PIXEL(got, want, tol) EXPECT_TRUE(near(got, want, tol)) << hex(got) << " vs " << hex(want)

// An APP1 "Exif\0\0" block: a TIFF header and one IFD entry, 0x0112 SHORT 1 = value.
std::vector<std::uint8_t> exifBlock(int orientation, bool bigEndian = false) {
    std::vector<std::uint8_t> block = {'E', 'x',  'i',  'f', 0,
                                       0,   'I',  'I',  42,  0,
                                       8,   0,    0,    0,   1,
                                       0,   0x12, 0x01, 3,   0,
                                       1,   0,    0,    0,   std::uint8_t(orientation),
                                       0,   0,    0,    0,   0,
                                       0,   0};
    if (bigEndian)
        block = {'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
                 8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, std::uint8_t(orientation),
                 0,   0,   0,   0,    0,    0};
    return block;
}

// The blocks as APP1 segments right after the JPEG's start marker, in order.
std::vector<std::uint8_t> withApp1(std::vector<std::uint8_t> jpeg,
                                   const std::vector<std::vector<std::uint8_t>>& blocks) {
    std::vector<std::uint8_t> segments;
    for (const auto& body : blocks) {
        const std::size_t len = body.size() + 2;
        segments.insert(segments.end(), {0xff, 0xe1, std::uint8_t(len >> 8), std::uint8_t(len & 0xff)});
        segments.insert(segments.end(), body.begin(), body.end());
    }
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

std::vector<std::uint8_t> withExifOrientation(std::vector<std::uint8_t> jpeg, int orientation) {
    return withApp1(std::move(jpeg), {exifBlock(orientation)});
}

// A progressive JPEG written by libjpeg, its first scan then repeated: a
// stream of scans that libjpeg takes one by one (each only warns).
std::vector<std::uint8_t> progressiveJpegWithScans(int repeats) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(16 * 3, 128);
    JSAMPROW r = row.data();
    while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, &r, 1);
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> jpeg(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);

    // The first scan: its SOS segment and the coded bytes up to the next marker.
    std::size_t sos = 2;
    while (!(jpeg[sos] == 0xff && jpeg[sos + 1] == 0xda)) sos += 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
    std::size_t end = sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
    while (!(jpeg[end] == 0xff && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xf8) != 0xd0)) ++end;
    const std::vector<std::uint8_t> scan(jpeg.begin() + std::ptrdiff_t(sos), jpeg.begin() + std::ptrdiff_t(end));
    for (int i = 0; i < repeats; ++i) jpeg.insert(jpeg.begin() + std::ptrdiff_t(end), scan.begin(), scan.end());
    return jpeg;
}

}  // namespace

TEST(ImageCodec, PngRoundTripKeepsEveryPixelIncludingTranslucentOnes) {
    std::vector<std::uint32_t> px = {argb(255, 255, 0, 0),  argb(128, 0, 255, 0),   argb(0, 0, 0, 0),
                                     argb(255, 10, 20, 30), argb(64, 200, 100, 50), argb(255, 255, 255, 255)};
    Image img = Image::fromPixels(3, 2, px.data(), 12);
    auto png = img.pngData();
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(Image::sniff(png), ImageFormat::PNG);
    Image back = Image::decode(png);
    ASSERT_FALSE(back.isNull());
    ASSERT_EQ(back.pixelWidth(), 3);
    ASSERT_EQ(back.pixelHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_PIXEL(back.pixel(x, y), img.pixel(x, y), 2);
    EXPECT_PIXEL(back.pixel(1, 0), 0x8000ff00u, 2);
}

TEST(ImageCodec, JpegRoundTripKeepsSizeAndColoursAndQualityTradesSize) {
    Image img = twoTone(64, 32, 0xffff0000u, 0xff0000ffu);
    auto jpg = img.jpegData(0.9);
    ASSERT_FALSE(jpg.empty());
    EXPECT_EQ(Image::sniff(jpg), ImageFormat::JPEG);
    Image back = Image::decode(jpg);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.pixelWidth(), 64);
    EXPECT_EQ(back.pixelHeight(), 32);
    EXPECT_PIXEL(back.pixel(8, 16), 0xffff0000u, 12);
    EXPECT_PIXEL(back.pixel(56, 16), 0xff0000ffu, 12);

    // A busy picture shows the quality: lower quality, fewer bytes.
    std::vector<std::uint32_t> noise(128 * 128);
    std::uint32_t seed = 7;
    for (auto& p : noise) {
        seed = seed * 1103515245 + 12345;
        p = 0xff000000u | (seed >> 8);
    }
    Image busy = Image::fromPixels(128, 128, noise.data(), 128 * 4);
    EXPECT_LT(busy.jpegData(0.1).size(), busy.jpegData(1.0).size());
    EXPECT_FALSE(busy.jpegData(0.0).empty());  // quality 0 still encodes
}

struct BadInput {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

class ImageBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(ImageBadInput, GivesTheNullImage) {
    auto bytes = GetParam().bytes();
    Image img = Image::decode(bytes);
    EXPECT_TRUE(img.isNull());
    EXPECT_EQ(img.size(), Size(0, 0));
    EXPECT_TRUE(img.pngData().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageBadInput,
    testing::Values(BadInput{"Empty", [] { return std::vector<std::uint8_t>{}; }},
                    BadInput{"NotAnImage",
                             [] {
                                 return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', ' ',
                                                                  'w', 'o', 'r', 'l', 'd'};
                             }},
                    BadInput{"TruncatedJpeg",
                             [] {
                                 auto j = twoTone(64, 64, 0xff00ff00u, 0xffff00ffu).jpegData(0.8);
                                 j.resize(j.size() * 2 / 3);
                                 return j;
                             }},
                    BadInput{"JpegHeaderOnly",
                             [] {
                                 auto j = twoTone(16, 16, 0xff00ff00u, 0xffff00ffu).jpegData(0.8);
                                 j.resize(20);
                                 return j;
                             }},
                    BadInput{"TruncatedPng",
                             [] {
                                 auto p = twoTone(64, 64, 0xff00ff00u, 0xffff00ffu).pngData();
                                 p.resize(p.size() / 2);
                                 return p;
                             }},
                    BadInput{"PngSignatureOnly",
                             [] { return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}; }},
                    // Each scan is decoded over the whole picture: thousands of
                    // them in a small file would hold the decoder for minutes.
                    BadInput{"JpegOfThousandsOfScans", [] { return progressiveJpegWithScans(2000); }},
                    BadInput{"JpegClaimingHugeDimensions",
                             [] {
                                 // The frame header's height and width bytes say 65000 x 65000.
                                 auto j = twoTone(16, 16, 0xff00ff00u, 0xffff00ffu).jpegData(0.8);
                                 for (std::size_t i = 2; i + 9 < j.size(); ++i)
                                     if (j[i] == 0xff && (j[i + 1] == 0xc0 || j[i + 1] == 0xc2)) {
                                         j[i + 5] = 0xfd;
                                         j[i + 6] = 0xe8;
                                         j[i + 7] = 0xfd;
                                         j[i + 8] = 0xe8;
                                         break;
                                     }
                                 return j;
                             }}),
    [](const testing::TestParamInfo<BadInput>& i) { return i.param.name; });

TEST(ImageOrientation, ExifOrientationTurnsTheShownPicture) {
    // 40 x 20 stored: red left half, blue right half; EXIF 6 shows it turned clockwise.
    auto jpg = withExifOrientation(twoTone(40, 20, 0xffff0000u, 0xff0000ffu).jpegData(0.95), 6);
    Image img = Image::decode(jpg);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.orientation(), ImageOrientation::Right);
    EXPECT_EQ(img.size(), Size(20, 40));
    Image up = img.normalized();
    ASSERT_EQ(up.pixelWidth(), 20);
    ASSERT_EQ(up.pixelHeight(), 40);
    EXPECT_EQ(up.orientation(), ImageOrientation::Up);
    EXPECT_PIXEL(up.pixel(10, 5), 0xffff0000u, 16);  // the left half is now on top
    EXPECT_PIXEL(up.pixel(10, 35), 0xff0000ffu, 16);
    // Encoding writes the shown picture.
    Image again = Image::decode(img.pngData());
    EXPECT_EQ(again.size(), Size(20, 40));
}

// Which APP1 block the orientation comes from, and what it gives.
struct ExifCase {
    const char* name;
    std::vector<std::vector<std::uint8_t>> blocks;
    ImageOrientation shown;
};

void PrintTo(const ExifCase& c, std::ostream* os) { *os << c.name; }

class ImageExif : public testing::TestWithParam<ExifCase> {};

TEST_P(ImageExif, TheFirstExifBlockGivesTheOrientation) {
    const ExifCase& c = GetParam();
    Image img = Image::decode(withApp1(twoTone(40, 20, 0xffff0000u, 0xff0000ffu).jpegData(0.8), c.blocks));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.orientation(), c.shown);
    EXPECT_EQ(img.pixelWidth(), 40);
}

namespace {
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> b, std::size_t n) {
    b.resize(n);
    return b;
}

const std::vector<std::uint8_t> kXmpBlock = [] {
    const std::string text = "http://ns.adobe.com/xap/1.0/";
    std::vector<std::uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    b.insert(b.end(), packet.begin(), packet.end());
    return b;
}();
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageExif,
    testing::Values(ExifCase{"LittleEndian", {exifBlock(6)}, ImageOrientation::Right},
                    ExifCase{"BigEndian", {exifBlock(8, true)}, ImageOrientation::Left},
                    ExifCase{"Mirrored", {exifBlock(5)}, ImageOrientation::LeftMirrored},
                    ExifCase{"AfterAnXmpBlock", {kXmpBlock, exifBlock(3)}, ImageOrientation::Down},
                    ExifCase{"OnlyAnXmpBlock", {kXmpBlock}, ImageOrientation::Up},
                    ExifCase{"TheFirstOfTwoExifBlocks", {exifBlock(6), exifBlock(8)}, ImageOrientation::Right},
                    ExifCase{"AValueOutOfRange", {exifBlock(9)}, ImageOrientation::Up},
                    ExifCase{"ABlockCutInsideItsEntry", {cut(exifBlock(6), 20)}, ImageOrientation::Up}),
    [](const testing::TestParamInfo<ExifCase>& i) { return i.param.name; });

namespace {
// The reader alone, on a heap copy of exactly the block's size: a read past
// the block is an overflow the address sanitizer reports (libjpeg's own copy
// of a marker sits in a larger pool, where it would go unseen).
int orientationOfExactCopy(std::span<const std::uint8_t> block) {
    const auto copy = std::make_unique<std::uint8_t[]>(block.size());
    std::copy(block.begin(), block.end(), copy.get());
    return exifOrientation({copy.get(), block.size()});
}

// exifBlock's parts: "Exif\0\0", the TIFF header, the entry count, the one entry.
constexpr std::size_t kTiffStart = 6, kEntryEnd = 6 + 8 + 2 + 12;
}  // namespace

TEST(ImageExifReader, EveryCutOfABlockReadsOnlyWithinIt) {
    for (const bool bigEndian : {false, true}) {
        const std::vector<std::uint8_t> block = exifBlock(bigEndian ? 8 : 6, bigEndian);
        for (std::size_t n = 0; n <= block.size(); ++n)
            EXPECT_EQ(orientationOfExactCopy(std::span(block).first(n)), n >= kEntryEnd ? (bigEndian ? 8 : 6) : 1)
                << (bigEndian ? "big" : "little") << "-endian block cut to " << n << " bytes";
    }
}

TEST(ImageExifReader, OnlyTheDirectoryOffsetThatFitsFindsTheEntry) {
    const std::vector<std::uint8_t> block = exifBlock(6);
    const std::uint32_t tiffSize = std::uint32_t(block.size() - kTiffStart);
    std::vector<std::uint32_t> offsets = {0xffffffffu};
    for (std::uint32_t at = 0; at <= tiffSize + 2; ++at) offsets.push_back(at);
    for (const std::uint32_t ifd : offsets) {
        std::vector<std::uint8_t> b = block;
        for (int i = 0; i < 4; ++i) b[kTiffStart + 4 + std::size_t(i)] = std::uint8_t(ifd >> (8 * i));
        EXPECT_EQ(orientationOfExactCopy(b), ifd == 8 ? 6 : 1) << "directory at " << ifd << " of " << tiffSize;
    }
}

TEST(ImageGeometry, ScaleCropAndCaps) {
    Image img = twoTone(40, 20, 0xffff0000u, 0xff0000ffu, 2);
    EXPECT_EQ(img.size(), Size(20, 10));

    Image right = img.cropped(Rect{20, 0, 20, 20});
    ASSERT_FALSE(right.isNull());
    EXPECT_EQ(right.pixelWidth(), 20);
    EXPECT_PIXEL(right.pixel(0, 0), 0xff0000ffu, 0);
    EXPECT_EQ(img.cropped(Rect{30, 10, 50, 50}).pixelWidth(), 10);  // clipped to the picture
    EXPECT_TRUE(img.cropped(Rect{100, 100, 5, 5}).isNull());

    Image small = img.scaledTo(Size{8, 4}, 1);
    EXPECT_EQ(small.pixelWidth(), 8);
    EXPECT_EQ(small.pixelHeight(), 4);
    EXPECT_DOUBLE_EQ(small.scale(), 1);
    EXPECT_PIXEL(small.pixel(1, 2), 0xffff0000u, 8);

    Image caps = img.stretchable(5, 3);
    EXPECT_EQ(caps.capInsets(), EdgeInsets(3, 5, 10 - 3 - 1, 20 - 5 - 1));
    EXPECT_EQ(caps.leftCapWidth(), 5);
    EXPECT_EQ(caps.resizingMode(), ImageResizingMode::Stretch);
    EXPECT_FALSE(caps == img);  // a new image over the same pixels
    EXPECT_EQ(caps.cairoSurface(), img.cairoSurface());
    EXPECT_EQ(img.resizable(EdgeInsets::all(2)).capInsets(), EdgeInsets::all(2));
}

TEST(ImageFiles, NameSuffixGivesTheScaleAndMissingFilesGiveNull) {
    auto dir = std::filesystem::temp_directory_path() / ("sf-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Image img = twoTone(40, 20, 0xffff0000u, 0xff0000ffu);
    ASSERT_TRUE(img.writePNG((dir / "pic@2x.png").string()));
    ASSERT_TRUE(img.writeJPEG((dir / "pic.jpg").string(), 0.7));
    Image two = Image::fromFile((dir / "pic@2x.png").string());
    EXPECT_DOUBLE_EQ(two.scale(), 2);
    EXPECT_EQ(two.size(), Size(20, 10));
    EXPECT_DOUBLE_EQ(Image::fromFile((dir / "pic.jpg").string()).scale(), 1);
    EXPECT_TRUE(Image::fromFile((dir / "missing.png").string()).isNull());
    std::filesystem::remove_all(dir);
}

TEST(ImageFiles, NamedResourcesPreferTheDoubleScaleFileAndAreKept) {
    auto dir = std::filesystem::temp_directory_path() / ("sf-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    twoTone(20, 20, 0xffff0000u, 0xffff0000u).writePNG((dir / "GalleryBadge.png").string());
    twoTone(40, 40, 0xff0000ffu, 0xff0000ffu).writePNG((dir / "GalleryBadge@2x.png").string());
    twoTone(10, 10, 0xff00ff00u, 0xff00ff00u).writePNG((dir / "OnlyPlain.png").string());
    platform::sandbox::setBundle(dir.string());
    Image badge = Image::named("GalleryBadge.png");
    EXPECT_DOUBLE_EQ(badge.scale(), 2);
    EXPECT_EQ(badge.size(), Size(20, 20));
    EXPECT_EQ(badge.pixel(0, 0), 0xff0000ffu);
    EXPECT_DOUBLE_EQ(Image::named("GalleryBadge").scale(), 2);  // no extension means PNG
    EXPECT_TRUE(Image::named("GalleryBadge.png") == badge);     // the same image again
    EXPECT_DOUBLE_EQ(Image::named("OnlyPlain.png").scale(), 1);
    EXPECT_TRUE(Image::named("NoSuchPicture.png").isNull());
    EXPECT_TRUE(Image::named("../escape.png").isNull());
    platform::sandbox::setBundle("");
    std::filesystem::remove_all(dir);
}
