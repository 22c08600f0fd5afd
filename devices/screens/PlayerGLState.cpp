/*
 * Binds a YUV shader program to a weakly held GL view on the main thread: setupGL stores the view,
 * routes its draw hook to drawInRect and loads the program, updateTextures uploads each picture's
 * planes and asks the view to redraw, and clearDisplay uploads a flat dark picture and presents it
 * at once. Because the view is held weakly, each step that needs it locks it first and does
 * nothing once it is gone.
 */
#include "devices/screens/PlayerGLState.h"

#include "platform/dispatch/SequenceChecker.h"
#include "platform/media/GLContext.h"
#include "platform/ui/Color.h"
#include "platform/ui/GLView.h"

namespace devices {

using platform::media::YuvProgram;
using platform::ui::GLView;

PlayerGLState::~PlayerGLState() {
    // The hook captures this, so it is cleared before the object dies while the view may still
    // call it.
    if (auto view = view_.lock()) view->on_draw = nullptr;
    tearDownGL();
}

bool PlayerGLState::setupGL(const std::shared_ptr<GLView>& view) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!view) return false;
    view_ = view;
    // An opaque video surface: where nothing is drawn, black shows.
    view->setBackgroundColor(platform::ui::Color::black());
    view->on_draw = [this](GLView&, const platform::ui::Rect& rect) { drawInRect(rect); };
    auto* context = platform::media::GLContext::shared();
    if (!context || !context->makeCurrent()) return false;
    if (!loadShaders()) return false;
    program_.setVertexArrays(kVertices, kTexCoords);
    matrix_ = kMatrix;
    return true;
}

bool PlayerGLState::loadShaders() { return program_.load(kVertexShader, kFragmentShader); }

bool PlayerGLState::updateTextures(const VideoFrame& frame) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!program_.isLoaded() || !program_.upload(frame.planes())) return false;
    if (auto view = view_.lock()) view->display();
    return true;
}

bool PlayerGLState::prepareRender() { return program_.prepare(); }

void PlayerGLState::drawInRect(const platform::ui::Rect&) {
    YuvProgram::clear(0, 0, 0, 1, true);
    program_.use();
    if (!prepareRender()) return;
    program_.loadMatrix(matrix_);
    program_.drawTriangleStrip();
}

void PlayerGLState::clearDisplay() {
    SF_DCHECK_ON_MAIN_THREAD();
    auto view = view_.lock();
    if (!view || !view->bindDrawable()) return;
    YuvProgram::clear(0, 0, 0, 0, false);
    if (program_.isLoaded()) {
        // An 8×8 picture with zero luma and 16-byte chroma planes at 125, just under the 0.5 the
        // shader subtracts, so u and v come out near zero and the result is near black.
        static const std::array<std::uint8_t, 64> luma{};
        static const auto chroma = [] {
            std::array<std::uint8_t, 16> c{};
            c.fill(125);
            return c;
        }();
        program_.upload({8, 8, luma, chroma, chroma});
    }
    view->present();
}

void PlayerGLState::tearDownGL() {
    auto* context = platform::media::GLContext::shared();
    if (context) context->makeCurrent();
    program_.deleteTextures();
    program_.deleteProgram();
}

}  // namespace devices
