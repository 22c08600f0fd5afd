#pragma once
// A view whose content is drawn with OpenGL ES 2. It owns an offscreen framebuffer
// at its pixel size (bounds x contentScaleFactor, with a stencil buffer) in the
// process's one GL context; display() runs the draw hook into it and reads the
// result back into the view's picture, which the renderer draws like any other
// content, so screenshots, the test driver's walk and the desktop window show it.
//
// There is no display loop: the picture changes only when display() (or present())
// is called, as the video players want. Main thread only. Without GL (no EGL
// context; the reason is logged once) the view shows black.
//
// Video players drive a YuvProgram (platform/media/YuvProgram.h, where the order of
// calls is written out) from on_draw and call display() when a picture arrives. A
// player that is a view controller makes a GLView its view in loadView; there is
// no GL controller type, since there is no display loop to pause. The view's
// framebuffer goes with the view.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/View.h"

namespace platform::media {
class GLFramebuffer;
}

namespace platform::ui {

class GLView : public View {
public:
    explicit GLView(Rect frame = {});
    ~GLView() override;
    static std::shared_ptr<GLView> create(Rect frame = {}) { return std::make_shared<GLView>(frame); }

    // Called by display() with the GL context current, this view's framebuffer
    // bound and the viewport over all of it; `rect` is the view's bounds. A
    // controller that owns the view captures itself weakly.
    std::function<void(GLView& view, const Rect& rect)> on_draw;

    // Draws now: drawInRect into the framebuffer, then present().
    void display();
    // For drawing outside display(): makes the context current and binds the
    // framebuffer at the view's present pixel size. False without GL or pixels.
    bool bindDrawable();
    // Shows what the framebuffer holds now (drawn since the last bindDrawable or
    // display), without drawing.
    void present();

    // Pixels of the framebuffer per point; 2 unless set.
    double contentScaleFactor() const { return scale_; }
    void setContentScaleFactor(double s);
    // The framebuffer's size in pixels for the present bounds.
    int drawableWidth() const;
    int drawableHeight() const;

    // Whether GL is there to draw with.
    static bool isGLAvailable();
    // The picture shown (premultiplied ARGB32, top row first, pictureWidth() per
    // row); kept and overwritten by each present, not made anew.
    std::span<const std::uint32_t> picturePixels() const { return picture_; }
    int pictureWidth() const { return pictureWidth_; }
    int pictureHeight() const { return pictureHeight_; }
    // A copy of the picture as an image at the view's scale; null before the first
    // present.
    media::Image snapshot() const;

    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "GLView"; }

protected:
    // Runs on_draw; subclasses may draw here instead.
    virtual void drawInRect(const Rect& rect);

private:
    std::unique_ptr<media::GLFramebuffer> framebuffer_;
    std::vector<std::uint32_t> picture_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    double scale_ = 2;
};

}  // namespace platform::ui
