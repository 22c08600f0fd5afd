#pragma once
// The device player's drawing: a YUV program (three luminance textures and the
// players' shader), the geometry, the matrix, and the GL video view that shows
// the result. The player makes a GLView its view, gives it to setupGL, and then
// calls updateTextures with each decoded picture (which draws it at once),
// clearDisplay to blank it, and tearDownGL when it goes.
//
// The picture is stretched over the whole view, first row at the top; the
// embedding screens give the view its proportions. Drawing clears colour and
// stencil to opaque black first, so a view without a picture is black.
//
// Main thread only (the GL context's thread).

#include <array>
#include <memory>

#include "devices/VideoFrame.h"
#include "platform/media/YuvProgram.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {
class GLView;
}

namespace devices {

class PlayerGLState {
public:
    static constexpr const char* kVertexShader =
        "attribute vec4 position; attribute vec2 texcoord; uniform mat4 modelViewProjectionMatrix; varying highp "
        "vec2 v_texcoord; void main() { gl_Position = modelViewProjectionMatrix * position; v_texcoord = "
        "texcoord.xy; }";
    static constexpr const char* kFragmentShader =
        "varying highp vec2 v_texcoord; uniform sampler2D s_texture_y; uniform sampler2D s_texture_u; uniform "
        "sampler2D s_texture_v; void main() { highp float y = texture2D(s_texture_y, v_texcoord).r; highp float u = "
        "texture2D(s_texture_u, v_texcoord).r - 0.5; highp float v = texture2D(s_texture_v, v_texcoord).r - 0.5; "
        "highp float r = y + 1.402 * v; highp float g = y - 0.344 * u - 0.714 * v; highp float b = y + 1.772 * u; "
        "gl_FragColor = vec4(r,g,b,1.0); }";
    // Attribute 0: the whole viewport as a strip; attribute 1: the first plane
    // row at the top.
    static constexpr std::array<float, 8> kVertices = {-1, -1, 1, -1, -1, 1, 1, 1};
    static constexpr std::array<float, 8> kTexCoords = {0, 1, 1, 1, 0, 0, 1, 0};
    // Orthographic projection of left -1, right 1, bottom -1, top 1, near -1, far
    // 1: the identity with z negated (column-major).
    static constexpr std::array<float, 16> kMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

    PlayerGLState() = default;
    // Tears down and unhooks the view.
    ~PlayerGLState();
    PlayerGLState(const PlayerGLState&) = delete;
    PlayerGLState& operator=(const PlayerGLState&) = delete;

    // Makes the context current, loads the shaders, sets the vertex arrays and
    // the matrix, and hooks drawInRect to the view (shown on black). False when
    // there is no GL or the shaders fail: the view then stays black.
    bool setupGL(const std::shared_ptr<platform::ui::GLView>& view);
    // Compiles and links the two shader texts; false (nothing kept) on failure.
    bool loadShaders();
    // Loads the picture's planes (making the textures the first time) and draws
    // the view; false when the picture cannot be loaded (the last one stays).
    bool updateTextures(const VideoFrame& frame);
    // Binds texture i to unit i and sampler i to i; false without textures.
    bool prepareRender();
    // The view's draw hook: clear, program, textures, matrix, one strip.
    void drawInRect(const platform::ui::Rect& rect);
    // Blanks the view at once: black textures loaded and presented.
    void clearDisplay();
    // Deletes the textures and the program.
    void tearDownGL();

    bool isSetUp() const { return program_.isLoaded(); }
    bool hasTextures() const { return program_.hasTextures(); }
    const std::string& shaderLog() const { return program_.errorLog(); }

private:
    std::weak_ptr<platform::ui::GLView> view_;
    platform::media::YuvProgram program_;
    std::array<float, 16> matrix_ = kMatrix;
};

}  // namespace devices
