/*
 * Brings up the process's single OpenGL ES 2 context through EGL, with no window surface, and
 * hands it to callers on the main thread. GLContextMaker picks a display, checks for surfaceless
 * contexts, creates and binds the context, and records its version, renderer, extensions and size
 * limits. shared() runs this once and caches the result, null included. The failure text stays in
 * a function-local string that failureReason() returns, and later calls to shared() only make the
 * cached context current again.
 */
#include "platform/media/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>

#include "platform/dispatch/Check.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

namespace platform::media {

namespace {

// Only whole space-separated names match, so GL_OES_foo does not match GL_OES_foo_bar; a null list
// has no names.
bool listHas(const char* list, std::string_view name) {
    if (!list) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

std::string eglError(const char* what) {
    char text[96];
    // eglGetError reports this thread's last EGL error, so this is called straight after the
    // failing call.
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what, unsigned(eglGetError()));
    return text;
}

std::string glText(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

// As a function-local static the string exists before anything writes it. It stays empty when the
// context was made.
std::string& failure() {
    static std::string reason;
    return reason;
}

}  // namespace

struct GLContextMaker {
    // The context or null with `why` filled.
    static GLContext* make(std::string& why) {
        // Mesa's surfaceless platform needs no window system at all, so the same
        // path serves the headless tests and the desktop host. Other drivers get
        // the default display and the surfaceless-context extension.
        EGLDisplay display = EGL_NO_DISPLAY;
        // Client extensions are listed by a query with no display.
        if (listHas(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
            display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY) {
            why = "no EGL display";
            return nullptr;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display, &major, &minor)) {
            why = eglError("eglInitialize");
            return nullptr;
        }
        // Once eglInitialize has succeeded, each later failure terminates the display before
        // returning.
        auto fail = [&](std::string reason) -> GLContext* {
            why = std::move(reason);
            eglTerminate(display);
            return nullptr;
        };
        if (!listHas(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
            return fail("EGL has no surfaceless contexts (EGL_KHR_surfaceless_context)");
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(eglError("eglBindAPI(OpenGL ES)"));

        // The surface type is left open because no surface is ever made, and the first matching
        // config is taken.
        const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE,
                                        EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1)
            return fail("no EGL configuration renders OpenGL ES 2");
        const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
        if (context == EGL_NO_CONTEXT) return fail(eglError("eglCreateContext(OpenGL ES 2)"));
        // Binding without surfaces is what EGL_KHR_surfaceless_context allows. The context must be
        // current for the glGetString and glGetIntegerv calls below.
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            std::string reason = eglError("eglMakeCurrent");
            eglDestroyContext(display, context);
            return fail(reason);
        }

        auto* c = new GLContext;
        c->display_ = display;
        c->context_ = context;
        c->version_ = glText(GL_VERSION);
        c->renderer_ = glText(GL_RENDERER);
        c->extensions_ = glText(GL_EXTENSIONS);
        int esMajor = 0;
        // If GL_VERSION does not begin "OpenGL ES <major>", esMajor stays 0 and the context counts
        // as ES 2.
        std::sscanf(c->version_.c_str(), "OpenGL ES %d", &esMajor);
        c->es3_ = esMajor >= 3;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &c->maxTextureSize_);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &c->maxRenderbufferSize_);
        log::info("GL", c->version_ + " on " + c->renderer_ + " (EGL " + std::to_string(major) + "." +
                            std::to_string(minor) + ", surfaceless)");
        return c;
    }
};

GLContext* GLContext::shared() {
    // EGL contexts are current per thread: every GL view lives on the main thread.
    SF_DCHECK(dispatch::isMainThread());
    // Made once and kept for the life of the process: views, programs and
    // textures of any screen may still be released while the process ends.
    static GLContext* context = [] {
        GLContext* c = GLContextMaker::make(failure());
        if (!c) log::error("GL", "no OpenGL ES context: " + failure() + "; GL views show black");
        return c;
    }();
    // Each call makes the context current again. If that fails the caller gets null, while the
    // cached context is kept for the next call.
    if (context && !context->makeCurrent()) return nullptr;
    return context;
}

const std::string& GLContext::failureReason() { return failure(); }

bool GLContext::makeCurrent() {
    // When the context is already current, no EGL call is made.
    if (eglGetCurrentContext() == context_) return true;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

bool GLContext::hasExtension(std::string_view name) const { return listHas(extensions_.c_str(), name); }

}  // namespace platform::media
