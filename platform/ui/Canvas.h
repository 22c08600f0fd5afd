#pragma once
// Drawing in points over cairo: what drawRect and the renderer use, and the
// platform's image context (a canvas over a bitmap that ends as an Image).
// Coordinates are y-down, origin top left, in the current transform.

#include <memory>
#include <string_view>

#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Path.h"
#include "platform/ui/TextLayout.h"

namespace platform::ui {

class AttributedString;
class LayerStore;
class ScaledImageCache;

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class BlendMode { Normal, Multiply, Copy, Clear };

class Canvas {
public:
    // A transparent (or white, when opaque) bitmap of the size in points at the
    // scale; makeImage() answers what was drawn.
    Canvas(Size points, double scale, bool opaque = false);
    // Over an existing cairo_t* (borrowed, referenced while the canvas lives).
    explicit Canvas(void* cairoContext);
    // The same, with transparency layers and shadow masks drawn in the store's memory
    // (kept by the caller from frame to frame); otherwise the canvas keeps its own.
    Canvas(void* cairoContext, LayerStore& layers);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Bitmap canvases only; the null image otherwise.
    media::Image makeImage() const;
    Size size() const { return size_; }
    double scale() const { return scale_; }

    void save();
    void restore();
    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    AffineTransform currentTransform() const;
    void clipToRect(const Rect& r);
    void clipToPath(const Path& p);
    Rect clipBounds() const;
    // Everything drawn until endTransparencyLayer is composited once at the alpha.
    // Meanwhile cairo() is the layer's context.
    void beginTransparencyLayer(double alpha);
    void endTransparencyLayer();
    void setBlendMode(BlendMode m);
    // The shape's blurred shadow, moved by the offset (a layer's shadow).
    void drawShadow(const Path& shape, Size offset, double blur, const Color& color);

    void setLineCap(LineCap c);
    void setLineJoin(LineJoin j);
    void setLineDash(const std::vector<double>& lengths, double phase = 0);

    void fillRect(const Rect& r, const Color& c);
    void strokeRect(const Rect& r, const Color& c, double width = 1);
    void clearRect(const Rect& r);
    void fillPath(const Path& p, const Color& c, bool evenOdd = false);
    void strokePath(const Path& p, const Color& c, double width);
    void drawLine(Point a, Point b, const Color& c, double width = 1);
    void fillEllipse(const Rect& r, const Color& c);
    void strokeEllipse(const Rect& r, const Color& c, double width = 1);

    // The image laid into the rectangle under the content mode; a resizable image is
    // drawn in 9 slices (corners unscaled, edges and middle stretched or tiled).
    // The image's orientation is applied. With a cache, a picture drawn at another
    // size is filtered only when it or where it lands changed since the last draw
    // through that cache; the pixels are the same either way.
    void drawImage(const media::Image& image, const Rect& r, ContentMode mode = ContentMode::ScaleToFill,
                   double alpha = 1.0, ScaledImageCache* cache = nullptr);
    void drawImageAt(const media::Image& image, Point p, double alpha = 1.0);
    // The image's opaque parts filled with the colour (template images).
    void drawImageTinted(const media::Image& image, const Rect& r, const Color& tint);

    // Text in the rectangle: lines from its top, aligned per alignment, cut per mode,
    // at most numberOfLines (0: any).
    void drawText(std::string_view text, const Rect& r, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap,
                  int numberOfLines = 0);
    void drawAttributedText(const AttributedString& text, const Rect& r, int numberOfLines = 0,
                            LineBreakMode mode = LineBreakMode::WordWrap);

    // The cairo_t* underneath.
    void* cairo() const;

private:
    void paintKept(const media::Image& image, const Rect& r, double alpha, ScaledImageCache& cache);

    struct Impl;
    std::unique_ptr<Impl> d_;
    Size size_;
    double scale_ = 1;
};

}  // namespace platform::ui
