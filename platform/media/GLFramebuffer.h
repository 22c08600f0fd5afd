#pragma once
// An offscreen framebuffer in the shared GL context (GLContext): an RGBA colour
// renderbuffer and a stencil one at a pixel size, read back into memory as
// the drawing layer's pixels (premultiplied ARGB32 in native order, top row first,
// Image::fromPixels' layout). A GL view draws into one and shows what is read back.
// Main thread only, like the context.

#include <cstdint>
#include <span>

namespace platform::media {

class GLFramebuffer {
public:
    GLFramebuffer() = default;
    // Deletes its GL objects.
    ~GLFramebuffer();
    GLFramebuffer(const GLFramebuffer&) = delete;
    GLFramebuffer& operator=(const GLFramebuffer&) = delete;

    // Makes the storage at the size (again only when the size changed), binds the
    // framebuffer and sets the viewport over it. False without a context, for an
    // empty or oversized size, or when GL refuses the attachments.
    bool bind(int pixelWidth, int pixelHeight);
    int width() const { return width_; }
    int height() const { return height_; }

    // Reads the whole framebuffer into `pixels` (width * height, no padding).
    // False when it is not made or the span is too short.
    bool readPixels(std::span<std::uint32_t> pixels);

    // What readPixels does after glReadPixels, in place: bottom-up rows turned top
    // row first, RGBA bytes (`rgbaOrder`, else BGRA) put in native ARGB order, and
    // colour premultiplied where alpha is below 1 (GL does not premultiply).
    static void toDrawingPixels(std::span<std::uint32_t> pixels, int width, int height, bool rgbaOrder, bool bottomUp);

private:
    void release();

    unsigned framebuffer_ = 0;
    unsigned colour_ = 0;
    unsigned stencil_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool readBgra_ = false;
    bool readTopDown_ = false;
};

}  // namespace platform::media
