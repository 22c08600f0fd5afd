#pragma once
// Pictures: decoded from JPEG or PNG, encoded back, scaled, cropped, turned, and
// made stretchable with cap insets. An Image is a cheap handle to immutable pixels
// (copies share them); the default Image is the null image, which is what anything
// unreadable gives. Sizes are in points: pixels / scale. A name ending "@2x" or
// "@3x" loads at that scale.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace platform::media {

// How the stored pixels are to be shown (EXIF orientations 1..8 in this order:
// Up 1, Down 3, Left 8, Right 6, UpMirrored 2, DownMirrored 4, LeftMirrored 5,
// RightMirrored 7).
enum class ImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

enum class ImageResizingMode { Tile, Stretch };

enum class ImageFormat { Unknown, JPEG, PNG };

class Image {
public:
    Image() = default;

    // JPEG or PNG by their signature; a JPEG's EXIF orientation is kept. Anything
    // unreadable, truncated or too large gives the null image.
    static Image decode(std::span<const std::uint8_t> bytes, double scale = 1.0);
    static Image decode(const std::string& bytes, double scale = 1.0);
    // A file; "name@2x.png" loads at scale 2.
    static Image fromFile(const std::string& path);
    // A bundle resource by name ("DefaultHead.png", "sidebar_bg"): the "@2x" form is
    // preferred, then "@3x", then the plain one. Loaded images are kept by name.
    static Image named(std::string_view name);
    // Premultiplied ARGB32 pixels in native order (cairo's layout); stride in bytes.
    static Image fromPixels(int pixelWidth, int pixelHeight, const std::uint32_t* pixels, int stride,
                            double scale = 1.0);
    // A transparent image to draw into.
    static Image blank(int pixelWidth, int pixelHeight, double scale = 1.0);
    // The pixels of a cairo ARGB32 image surface, shared, not copied (a reference is
    // taken): for the drawing layer, which draws into the surface again only once no
    // image holds it. Null for any other surface.
    static Image sharingSurface(void* cairoSurface, double scale = 1.0);
    static ImageFormat sniff(std::span<const std::uint8_t> bytes);

    bool isNull() const { return !impl_; }
    explicit operator bool() const { return impl_ != nullptr; }
    // The same pixels and presentation (the platform's object identity).
    friend bool operator==(const Image& a, const Image& b) { return a.impl_ == b.impl_; }

    // Points, as shown (a Left or Right orientation swaps width and height).
    Size size() const;
    double scale() const;
    ImageOrientation orientation() const;
    // Stored pixels, before orientation.
    int pixelWidth() const;
    int pixelHeight() const;

    EdgeInsets capInsets() const;
    ImageResizingMode resizingMode() const;
    bool isResizable() const { return !capInsets().isZero(); }
    // The same pixels drawn as 9 slices: corners unscaled, edges and middle filled.
    Image resizable(EdgeInsets capInsets, ImageResizingMode mode = ImageResizingMode::Tile) const;
    // The older form: right cap = width - left - 1, bottom cap = height - top - 1;
    // a zero cap leaves that axis unsliced.
    Image stretchable(int leftCapWidth, int topCapHeight) const;
    int leftCapWidth() const;
    int topCapHeight() const;

    Image withOrientation(ImageOrientation o) const;
    Image withScale(double scale) const;
    // Pixels turned so that the orientation is Up.
    Image normalized() const;
    // Drawn stretched into the size in points at the scale (0 keeps this scale).
    Image scaledTo(Size points, double scale = 0) const;
    // The pixels in the rectangle, given in pixels of the shown (normalized) image;
    // clipped to the image, null when nothing is left.
    Image cropped(Rect pixelRect) const;

    // Encodings of the shown image; empty on failure. JPEG quality 0..1 as the
    // platform takes it.
    std::vector<std::uint8_t> jpegData(double quality) const;
    std::vector<std::uint8_t> pngData() const;
    bool writeJPEG(const std::string& path, double quality) const;
    bool writePNG(const std::string& path) const;

    // One pixel of the stored pixels, unpremultiplied 0xAARRGGBB (0 outside).
    std::uint32_t pixel(int x, int y) const;
    // The cairo_surface_t* holding the stored pixels, for the drawing layer.
    void* cairoSurface() const;

    struct Impl;

private:
    explicit Image(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace platform::media
