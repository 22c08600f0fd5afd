#pragma once
// A YUV 4:2:0 picture drawn by a shader from three luminance textures, in the
// shared GL context (GLContext), without the caller touching GL. Each operation is
// one step of the video players' drawing; the shader texts, the geometry and the
// matrix are the caller's. Main thread only.
//
// The program binds attribute 0 to "position" and 1 to "texcoord" and reads one
// 4x4 matrix uniform and three sampler uniforms (names below; the defaults are the
// players' own). The textures are one-byte luminance images with linear filters and
// clamp-to-edge wrapping, texture i on unit i for sampler i.
//
// A player whose view is a GLView (platform/ui) drives it in this order:
//
//   setupGL          GLContext::shared() (null: no GL, nothing below draws);
//                    program.load(vertexText, fragmentText) (false: the texts did
//                    not compile or link, errorLog() says why);
//                    program.setVertexArrays(vertices, texcoords); keep the matrix.
//   updateTextures   program.upload({width, height, luma, chromaB, chromaR});
//                    then view->display(), which runs the draw hook.
//   drawInRect       (the view's on_draw, context current, framebuffer bound)
//                    YuvProgram::clear(0, 0, 0, 1, stencil); program.use();
//                    if (!program.prepare()) return;   // no textures yet
//                    program.loadMatrix(matrix); program.drawTriangleStrip();
//   tearDownGL       program.deleteTextures(); program.deleteProgram() (the
//                    destructor does both); the context is the process's and stays.
//
// The device player clears colour and stencil (stencil = true). Its clearDisplay:
//   view->bindDrawable(); YuvProgram::clear(0, 0, 0, 0, false);
//   program.upload({8, 8, 64 bytes of 0, 16 of 125, 16 of 125}); view->present().
// The engine's player clears the colour buffer only (stencil = false), and its
// clearDisplay sets its own `clear` flag and calls view->display(): while the flag
// is set its drawInRect stops after the clear.
//
// Two players at once (a camera and a mini player) each own a YuvProgram and a
// GLView; the vertex arrays are copied here and set again at every draw, because
// GL keeps them per context, not per program.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::media {

// One picture's packed planes, borrowed: Y is `height` rows of `width` bytes, U and
// V are height/2 rows of width/2 bytes (rounded down), rows back to back.
struct YuvPlanes {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> y, u, v;

    int chromaWidth() const { return width / 2; }
    int chromaHeight() const { return height / 2; }
    // A size of at least one pixel and every plane holding all its rows.
    bool isValid() const;
};

// The uniforms the program reads: the matrix, then the Y, U and V samplers.
struct YuvUniformNames {
    std::string matrix = "modelViewProjectionMatrix";
    std::array<std::string, 3> samplers = {"s_texture_y", "s_texture_u", "s_texture_v"};
};

class YuvProgram {
public:
    YuvProgram() = default;
    // Deletes the textures and the program.
    ~YuvProgram();
    YuvProgram(const YuvProgram&) = delete;
    YuvProgram& operator=(const YuvProgram&) = delete;

    // Compiles the vertex then the fragment text, binds the attributes, links and
    // reads the uniform locations; the shaders are deleted either way. On a failed
    // compile or link nothing is kept and errorLog() holds GL's log. A program
    // already loaded is replaced.
    bool load(std::string_view vertexShader, std::string_view fragmentShader, const YuvUniformNames& names = {});
    bool isLoaded() const { return program_ != 0; }
    const std::string& errorLog() const { return errorLog_; }
    void deleteProgram();

    // The three textures.
    bool hasTextures() const { return textures_[0] != 0; }
    void makeTextures();
    void deleteTextures();
    // Loads the planes at their sizes (unpack alignment 1), making the textures
    // when none exist. A picture that is not valid, or larger than GL takes, loads
    // nothing and answers false: the previous picture stays.
    bool upload(const YuvPlanes& planes);

    // Drawing, with the target framebuffer bound.
    // Makes the program the current one.
    void use();
    // Binds texture i to unit i and sets sampler i to i; false when no textures
    // exist (or no program), and nothing is bound.
    bool prepare();
    // Column-major 4x4, not transposed.
    void loadMatrix(std::span<const float, 16> matrix);
    // Two floats a vertex for attribute 0 and for attribute 1, copied; the shorter
    // array sets the vertex count.
    void setVertexArrays(std::span<const float> positions, std::span<const float> texcoords);
    // One triangle strip over the vertex arrays.
    void drawTriangleStrip();
    // Clears the bound framebuffer's colour (and stencil) to the colour.
    static void clear(float r, float g, float b, float a, bool stencil = false);

private:
    unsigned program_ = 0;
    int matrixLocation_ = -1;
    std::array<int, 3> samplerLocations_{-1, -1, -1};
    std::array<unsigned, 3> textures_{};
    std::array<int, 6> textureSizes_{-1, -1, -1, -1, -1, -1};  // width, height of each as loaded
    std::vector<float> positions_, texcoords_;
    std::string errorLog_;
};

}  // namespace platform::media
