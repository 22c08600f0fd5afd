#pragma once
// What the GL video tests and the benchmark share: the video players' shader texts,
// geometry and matrix, written here as the players write them; test pictures in
// packed YUV 4:2:0 planes; and the colour the players' shader gives, computed on
// the CPU with GL's linear texture filtering.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/media/YuvProgram.h"

namespace yuvtest {

inline constexpr const char* kVertexShader =
    "attribute vec4 position; attribute vec2 texcoord; uniform mat4 modelViewProjectionMatrix; varying highp vec2 "
    "v_texcoord; void main() { gl_Position = modelViewProjectionMatrix * position; v_texcoord = texcoord.xy; }";
inline constexpr const char* kFragmentShader =
    "varying highp vec2 v_texcoord; uniform sampler2D s_texture_y; uniform sampler2D s_texture_u; uniform sampler2D "
    "s_texture_v; void main() { highp float y = texture2D(s_texture_y, v_texcoord).r; highp float u = "
    "texture2D(s_texture_u, v_texcoord).r - 0.5; highp float v = texture2D(s_texture_v, v_texcoord).r - 0.5; highp "
    "float r = y + 1.402 * v; highp float g = y - 0.344 * u - 0.714 * v; highp float b = y + 1.772 * u; gl_FragColor "
    "= vec4(r,g,b,1.0); }";

// The whole viewport, first plane row at the top.
inline constexpr std::array<float, 8> kVertices = {-1, -1, 1, -1, -1, 1, 1, 1};
inline constexpr std::array<float, 8> kTexCoords = {0, 1, 1, 1, 0, 0, 1, 0};
// Orthographic projection of left -1, right 1, bottom -1, top 1, near -1, far 1.
inline constexpr std::array<float, 16> kMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

// A picture owning its planes.
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;
    platform::media::YuvPlanes planes() const { return {width, height, y, u, v}; }
    int cw() const { return width / 2; }
    int ch() const { return height / 2; }
};

// Luma with fine detail that tells rows and columns apart (so a flipped or shifted
// picture shows), chroma in smooth ramps across the whole range.
inline Frame testFrame(int width, int height, std::uint32_t seed = 1) {
    Frame f{width, height, {}, {}, {}};
    f.y.resize(std::size_t(width) * height);
    f.u.resize(std::size_t(f.cw()) * f.ch());
    f.v.resize(f.u.size());
    std::uint32_t s = seed;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            s = s * 1664525u + 1013904223u;
            const int ramp = (i * 160) / std::max(1, width - 1) + (j * 60) / std::max(1, height - 1);
            f.y[std::size_t(j) * width + i] = std::uint8_t(std::clamp(16 + ramp + int(s >> 28), 0, 255));
        }
    for (int j = 0; j < f.ch(); ++j)
        for (int i = 0; i < f.cw(); ++i) {
            f.u[std::size_t(j) * f.cw() + i] = std::uint8_t(32 + (i * 190) / std::max(1, f.cw() - 1));
            f.v[std::size_t(j) * f.cw() + i] = std::uint8_t(220 - (j * 190) / std::max(1, f.ch() - 1));
        }
    return f;
}

// Every pixel one colour.
inline Frame flatFrame(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    Frame f{width, height, {}, {}, {}};
    f.y.assign(std::size_t(width) * height, y);
    f.u.assign(std::size_t(f.cw()) * f.ch(), u);
    f.v.assign(f.u.size(), v);
    return f;
}

// GL_LINEAR with clamp-to-edge at texture coordinates (s, t), as 0..1.
inline double sampleLinear(const std::vector<std::uint8_t>& plane, int w, int h, double s, double t) {
    const double x = s * w - 0.5, yy = t * h - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(yy));
    const double fx = x - x0, fy = yy - y0;
    auto at = [&](int i, int j) {
        i = std::clamp(i, 0, w - 1);
        j = std::clamp(j, 0, h - 1);
        return plane[std::size_t(j) * w + i] / 255.0;
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// The players' shader's colour at pixel (px, py) of a picture stretched over
// outW x outH (row 0 at the top), as 0xRRGGBB.
inline std::uint32_t shaderColour(const Frame& f, int outW, int outH, int px, int py) {
    const double s = (px + 0.5) / outW, t = (py + 0.5) / outH;
    const double y = sampleLinear(f.y, f.width, f.height, s, t);
    const double u = sampleLinear(f.u, f.cw(), f.ch(), s, t) - 0.5;
    const double v = sampleLinear(f.v, f.cw(), f.ch(), s, t) - 0.5;
    auto byte = [](double c) { return std::uint32_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return byte(y + 1.402 * v) << 16 | byte(y - 0.344 * u - 0.714 * v) << 8 | byte(y + 1.772 * u);
}

// The largest difference of the red, green and blue bytes of two 0x..RRGGBB words.
inline int channelDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d = std::max(d, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return d;
}

}  // namespace yuvtest
