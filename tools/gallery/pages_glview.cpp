// GL video views: colour bars and the test camera's picture drawn from YUV planes
// by the video players' shader, a mini player beside a player, and a blanked view.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Gallery.h"
#include "platform/media/VideoCaptureSource.h"
#include "platform/media/YuvProgram.h"
#include "platform/ui/GLView.h"

using namespace platform;
using namespace platform::ui;
using media::YuvProgram;

namespace {

// Positions go through the matrix unchanged otherwise; the texture coordinate is passed through
// for the fragment shader.
constexpr const char* kVertexShader =
    "attribute vec4 position; attribute vec2 texcoord; uniform mat4 modelViewProjectionMatrix; varying highp vec2 "
    "v_texcoord; void main() { gl_Position = modelViewProjectionMatrix * position; v_texcoord = texcoord.xy; }";
// Each plane is read from its red channel. Chroma is centred by subtracting 0.5, then converted
// with BT.601 full-range factors; a mid grey with y, u and v all 0.5 gives r, g and b of 0.5.
constexpr const char* kFragmentShader =
    "varying highp vec2 v_texcoord; uniform sampler2D s_texture_y; uniform sampler2D s_texture_u; uniform sampler2D "
    "s_texture_v; void main() { highp float y = texture2D(s_texture_y, v_texcoord).r; highp float u = "
    "texture2D(s_texture_u, v_texcoord).r - 0.5; highp float v = texture2D(s_texture_v, v_texcoord).r - 0.5; highp "
    "float r = y + 1.402 * v; highp float g = y - 0.344 * u - 0.714 * v; highp float b = y + 1.772 * u; gl_FragColor "
    "= vec4(r,g,b,1.0); }";
// Four corners of clip space form a strip covering the view.
constexpr std::array<float, 8> kVertices = {-1, -1, 1, -1, -1, 1, 1, 1};
// Texture v runs opposite to y, so plane row 0 is drawn at the top of the view.
constexpr std::array<float, 8> kTexCoords = {0, 1, 1, 1, 0, 0, 1, 0};
constexpr std::array<float, 16> kMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

// Y holds one byte per pixel; U and V hold one byte per 2 × 2 block.
struct Planes {
    int width, height;
    std::vector<std::uint8_t> y, u, v;
};

// Full-range BT.601, the shader's inverse; `rgb` gives 0xRRGGBB at a pixel.
template <typename Rgb>
Planes toYuv(int width, int height, Rgb rgb) {
    Planes p{width, height, {}, {}, {}};
    p.y.resize(std::size_t(width) * height);
    // Integer halving drops an odd last column or row from the chroma planes; width 5 gives chroma
    // 2 wide.
    p.u.resize(std::size_t(width / 2) * (height / 2));
    p.v.resize(p.u.size());
    auto byte = [](double c) { return std::uint8_t(std::lround(std::clamp(c, 0.0, 255.0))); };
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const std::uint32_t c = rgb(i, j);
            const double r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
            const double y = 0.299 * r + 0.587 * g + 0.114 * b;
            p.y[std::size_t(j) * width + i] = byte(y);
            // Chroma is taken from the top-left pixel of each 2 × 2 block, not averaged. The
            // bounds test skips the odd edge: with width 5, i = 4 gives 2, which is not below 2.
            if (i % 2 == 0 && j % 2 == 0 && i / 2 < width / 2 && j / 2 < height / 2) {
                const std::size_t k = std::size_t(j / 2) * (width / 2) + i / 2;
                // These invert the shader. For example, u byte = (b − y)/1.772 + 127.5 reads back
                // as (b − y)/1.772/255 after the shader's −0.5. White gives 127.5 for both, which
                // rounds to 128.
                p.u[k] = byte((b - y) / 1.772 + 127.5);
                p.v[k] = byte((r - y) / 1.402 + 127.5);
            }
        }
    return p;
}

// 75% colour bars over a grey ramp.
Planes colourBars() {
    const std::uint32_t bars[] = {0xbfbfbf, 0xbfbf00, 0x00bfbf, 0x00bf00, 0xbf00bf, 0xbf0000, 0x0000bf};
    return toYuv(320, 180, [&](int i, int j) -> std::uint32_t {
        // The top 135 rows are split into seven bars; i × 7 / 320 runs from 0 at i = 0 to 6 at i =
        // 319.
        if (j < 135) return bars[i * 7 / 320];
        // The bottom rows ramp from 0 at the left edge to 255 at x = 319.
        const std::uint32_t g = std::uint32_t(i * 255 / 319);
        return g << 16 | g << 8 | g;
    });
}

Planes cameraFrame(double seconds) {
    auto source = media::makePatternVideoSource(320, 240, 30);
    media::VideoFrame frame;
    // With no source or no frame, the fallback is 320 × 240 black: y is 0 and both chroma bytes
    // are 128.
    if (!source || !source->frameAt(seconds, frame)) return toYuv(320, 240, [](int, int) { return 0u; });
    // The mask keeps the 0xRRGGBB bits that toYuv expects.
    return toYuv(frame.width, frame.height,
                 [&](int i, int j) { return frame.pixels[std::size_t(j) * frame.width + i] & 0xffffffu; });
}

// A player's view and program; the page's root keeps it alive through the view.
std::shared_ptr<GLView> playerView(Rect frame, const Planes* picture) {
    auto view = GLView::create(frame);
    view->setBackgroundColor(Color::black());
    auto program = std::make_shared<YuvProgram>();
    // If the program fails to load, the view keeps only its black background and gets no draw
    // callback.
    if (!program->load(kVertexShader, kFragmentShader)) return view;
    program->setVertexArrays(kVertices, kTexCoords);
    // A null picture uploads nothing, so drawing only clears.
    if (picture) program->upload({picture->width, picture->height, picture->y, picture->u, picture->v});
    view->on_draw = [program](GLView&, const Rect&) {
        YuvProgram::clear(0, 0, 0, 1, true);
        program->use();
        // If prepare fails, the frame stays cleared to black.
        if (!program->prepare()) return;
        program->loadMatrix(kMatrix);
        program->drawTriangleStrip();
    };
    // display() comes after on_draw is set, so the first draw runs the callback.
    view->display();
    return view;
}

gallery::Register glVideo("gl-video-view", [] {
    gallery::Sheet sheet;
    // Without GL, the titles gain a note that the views show black.
    const char* gl = GLView::isGLAvailable() ? "" : "（无 GL：显示黑色）";
    const Planes bars = colourBars();
    sheet.add(std::string("GLView 彩条 320x180 YUV 4:2:0 经着色器") + gl, playerView({10, 0, 300, 169}, &bars));

    const Planes camera = cameraFrame(2);
    auto row = View::create({10, 0, 300, 110});
    row->addSubview(playerView({0, 0, 146, 110}, &camera));
    // The second view in the row is the smaller one, 146 × 82 beside 146 × 110.
    row->addSubview(playerView({154, 0, 146, 82}, &bars));
    sheet.add("两个 GLView 同时显示：测试摄像头与小窗播放", row);

    sheet.add("画面前只清屏（黑色）", playerView({10, 0, 140, 79}, nullptr));
    return sheet.view();
});

}  // namespace
