#include "platform/media/GLFramebuffer.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <bit>

#include "platform/media/GLContext.h"

namespace platform::media {

static_assert(std::endian::native == std::endian::little,
              "readback maps GL's byte order onto native ARGB words as a little-endian machine does");

namespace {

inline std::uint32_t premultiplied(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((p >> 16) & 0xff) << 16) | (mul((p >> 8) & 0xff) << 8) | mul(p & 0xff);
}

}  // namespace

GLFramebuffer::~GLFramebuffer() { release(); }

void GLFramebuffer::release() {
    if (!framebuffer_ && !colour_ && !stencil_) return;
    if (GLContext::shared()) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        GLuint buffers[] = {colour_, stencil_};
        glDeleteRenderbuffers(2, buffers);
    }
    framebuffer_ = colour_ = stencil_ = 0;
    width_ = height_ = 0;
}

bool GLFramebuffer::bind(int w, int h) {
    GLContext* c = GLContext::shared();
    if (!c || w <= 0 || h <= 0 || w > c->maxRenderbufferSize() || h > c->maxRenderbufferSize()) return false;
    if (!framebuffer_ || w != width_ || h != height_) {
        release();
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(1, &colour_);
        glGenRenderbuffers(1, &stencil_);
        const bool rgba8 = c->isES3() || c->hasExtension("GL_OES_rgb8_rgba8");
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, rgba8 ? GL_RGBA8_OES : GL_RGBA4, w, h);
        // Stencil alone: nothing draws with depth, and clearing the stencil of a
        // packed depth-stencil buffer costs a pass that keeps the depth.
        glBindRenderbuffer(GL_RENDERBUFFER, stencil_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            release();
            return false;
        }
        // Read in the format the driver reads fastest (Mesa: RGBA; others BGRA,
        // which is already the drawing layer's order), top row first when GL can.
        GLint format = 0, type = 0;
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
        readBgra_ = format == GL_BGRA_EXT && type == GL_UNSIGNED_BYTE;
        readTopDown_ = c->hasExtension("GL_ANGLE_pack_reverse_row_order");
        width_ = w;
        height_ = h;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, w, h);
    return true;
}

bool GLFramebuffer::readPixels(std::span<std::uint32_t> pixels) {
    GLContext* c = GLContext::shared();
    if (!c || !framebuffer_ || pixels.size() < std::size_t(width_) * std::size_t(height_)) return false;
    // Errors left by the drawing are not the read's (bounded: a lost context
    // keeps answering one).
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (readTopDown_) glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
    glReadPixels(0, 0, width_, height_, readBgra_ ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (readTopDown_) glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
    if (glGetError() != GL_NO_ERROR) return false;
    toDrawingPixels(pixels, width_, height_, !readBgra_, !readTopDown_);
    return true;
}

void GLFramebuffer::toDrawingPixels(std::span<std::uint32_t> pixels, int width, int height, bool rgbaOrder,
                                    bool bottomUp) {
    const std::size_t w = std::size_t(std::max(width, 0));
    const std::size_t h = std::size_t(std::max(height, 0));
    if (pixels.size() < w * h) return;
    std::uint32_t* p = pixels.data();
    if (bottomUp) {
        for (std::size_t top = 0, bottom = h; top + 1 < bottom; ++top, --bottom)
            std::swap_ranges(p + top * w, p + (top + 1) * w, p + (bottom - 1) * w);
    }
    // Kept to plain loops the compiler vectorises: a swap of R and B (bytes R, G,
    // B, A read as a little-endian word are A B G R), then premultiplying only
    // when some pixel is not opaque, which a video picture never is.
    const std::size_t n = w * h;
    std::uint32_t alphas = 0xffffffffu;
    if (rgbaOrder) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t v = p[i];
            p[i] = (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
            alphas &= v;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) alphas &= p[i];
    }
    if ((alphas >> 24) == 0xffu) return;
    for (std::size_t i = 0; i < n; ++i)
        if ((p[i] >> 24) != 0xffu) p[i] = premultiplied(p[i]);
}

}  // namespace platform::media
