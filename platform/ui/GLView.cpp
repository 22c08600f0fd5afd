/*
 * Renders a GL view into its offscreen framebuffer and keeps a CPU copy of the pixels, which
 * drawRect paints with cairo. display binds the framebuffer, runs the draw hook, and calls
 * present. present reads the pixels into picture_ and marks the view for redraw. snapshot and
 * drawRect both read that picture, and a width or height of zero means there is nothing to show.
 */
#include "platform/ui/GLView.h"

#include <cairo.h>

#include <cmath>

#include "platform/dispatch/Check.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/GLContext.h"
#include "platform/media/GLFramebuffer.h"
#include "platform/ui/Canvas.h"

namespace platform::ui {

GLView::GLView(Rect frame) : View(frame), framebuffer_(std::make_unique<media::GLFramebuffer>()) {}

GLView::~GLView() = default;

void GLView::setContentScaleFactor(double s) {
    // Zero or negative scales are ignored and the previous one stays.
    if (s > 0) scale_ = s;
}

// Pixel sizes are rounded: 100.3 points at scale 2 gives 200.6, so 201 pixels.
int GLView::drawableWidth() const { return int(std::lround(bounds().size.width * scale_)); }
int GLView::drawableHeight() const { return int(std::lround(bounds().size.height * scale_)); }

bool GLView::isGLAvailable() { return media::GLContext::shared() != nullptr; }

bool GLView::bindDrawable() {
    // SF_DCHECK_ON_MAIN_THREAD() belongs here once platform/dispatch has it: the
    // context is current on the main thread only.
    SF_DCHECK(dispatch::isMainThread());
    return framebuffer_->bind(drawableWidth(), drawableHeight());
}

void GLView::display() {
    if (!bindDrawable()) {
        setNeedsDisplay();  // without GL the view shows black
        return;
    }
    drawInRect(bounds());
    present();
}

void GLView::drawInRect(const Rect& rect) {
    if (on_draw) on_draw(*this, rect);
}

void GLView::present() {
    SF_DCHECK(dispatch::isMainThread());
    const int w = framebuffer_->width(), h = framebuffer_->height();
    // A framebuffer with no pixels leaves the previous picture in place.
    if (w <= 0 || h <= 0) return;
    // The picture is kept between frames: only a new size makes new storage.
    picture_.resize(std::size_t(w) * std::size_t(h));
    pictureWidth_ = w;
    pictureHeight_ = h;
    // A failed read zeroes the size, so snapshot returns empty and drawRect draws nothing.
    if (!framebuffer_->readPixels(picture_)) pictureWidth_ = pictureHeight_ = 0;  // nothing half-read is shown
    setNeedsDisplay();
}

media::Image GLView::snapshot() const {
    if (pictureWidth_ <= 0 || pictureHeight_ <= 0) return {};
    // Each row is 4 bytes per pixel, matching the ARGB32 layout of picture_.
    return media::Image::fromPixels(pictureWidth_, pictureHeight_, picture_.data(), pictureWidth_ * 4, scale_);
}

void GLView::drawRect(Canvas& canvas, const Rect& rect) {
    const Rect& b = bounds();
    if (!isGLAvailable()) {
        canvas.fillRect(b, Color::black());
        return;
    }
    if (pictureWidth_ <= 0 || pictureHeight_ <= 0) return;
    // Drawn straight from the kept pixels: no image is made per frame.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(picture_.data()), CAIRO_FORMAT_ARGB32,
                                            pictureWidth_, pictureHeight_, pictureWidth_ * 4);
    auto* cr = static_cast<cairo_t*>(canvas.cairo());
    cairo_save(cr);
    cairo_translate(cr, b.origin.x, b.origin.y);
    // The picture is stretched to the bounds: 200 pixels into 100 points scales by 0.5.
    cairo_scale(cr, b.size.width / pictureWidth_, b.size.height / pictureHeight_);
    cairo_set_source_surface(cr, surface, 0, 0);
    // Pad extension repeats the edge pixels when sampling, so scaled edges do not fade into
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, pictureWidth_, pictureHeight_);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

}  // namespace platform::ui
