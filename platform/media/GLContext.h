#pragma once
// The process's one OpenGL ES 2 context, through EGL. It is made on first use and
// kept current on the main thread, where all GL drawing happens: every GL view,
// program and texture of the app lives in it, so no GL object ever crosses threads
// and views share nothing but the context. There is no window surface: on Mesa the
// display is the surfaceless platform (headless or not), and each view draws into
// a framebuffer of its own (GLFramebuffer) that is read back for the view tree.
//
// Where EGL or GLES cannot be brought up, shared() answers null, the reason is
// written once to the log, and GL views show black.

#include <string>
#include <string_view>

namespace platform::media {

class GLContext {
public:
    // The context, made on the first call and current on the calling thread (the
    // main thread); null when there is no GL.
    static GLContext* shared();
    // Why shared() answered null; empty when it did not.
    static const std::string& failureReason();

    // Makes the context current on the calling thread; cheap when it already is.
    // Fails on any thread but the one that holds it (the main thread).
    bool makeCurrent();

    // GL_VERSION ("OpenGL ES 3.2 Mesa ...") and GL_RENDERER ("llvmpipe ...").
    const std::string& version() const { return version_; }
    const std::string& renderer() const { return renderer_; }
    // Whether GL_EXTENSIONS names the extension.
    bool hasExtension(std::string_view name) const;
    // Whether the context is OpenGL ES 3 or later (sized renderbuffer formats,
    // packed depth-stencil without extensions).
    bool isES3() const { return es3_; }
    // GL_MAX_TEXTURE_SIZE and GL_MAX_RENDERBUFFER_SIZE.
    int maxTextureSize() const { return maxTextureSize_; }
    int maxRenderbufferSize() const { return maxRenderbufferSize_; }

    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

private:
    GLContext() = default;
    friend struct GLContextMaker;

    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
    std::string version_, renderer_, extensions_;
    bool es3_ = false;
    int maxTextureSize_ = 0;
    int maxRenderbufferSize_ = 0;
};

}  // namespace platform::media
