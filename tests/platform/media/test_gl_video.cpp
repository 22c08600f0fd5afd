// The GL video path without views: the process's EGL context, the YUV program
// driven the way the video players drive it, and the offscreen framebuffer's
// read-back. Every case needs Mesa's EGL: without a context they fail, never skip.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/GLContext.h"
#include "platform/media/GLFramebuffer.h"
#include "platform/media/YuvProgram.h"
#include "yuv_video_support.h"

using platform::media::GLContext;
using platform::media::GLFramebuffer;
using platform::media::YuvPlanes;
using platform::media::YuvProgram;

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xff000000u;

class GLVideo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GLContext::shared(), nullptr)
            << "no OpenGL ES context: " << GLContext::failureReason() << " (scripts/setup installs Mesa's EGL)";
    }

    std::unique_ptr<YuvProgram> loadedProgram() {
        auto p = std::make_unique<YuvProgram>();
        EXPECT_TRUE(p->load(yuvtest::kVertexShader, yuvtest::kFragmentShader)) << p->errorLog();
        p->setVertexArrays(yuvtest::kVertices, yuvtest::kTexCoords);
        return p;
    }

    // One frame drawn as the players draw it into a w x h framebuffer, read back.
    std::vector<std::uint32_t> draw(YuvProgram& p, int w, int h) {
        std::vector<std::uint32_t> pixels(std::size_t(w) * h);
        if (!target.bind(w, h)) {
            ADD_FAILURE() << "framebuffer " << w << "x" << h << " not made";
            return pixels;
        }
        YuvProgram::clear(0, 0, 0, 1, true);
        p.use();
        if (p.prepare()) {
            p.loadMatrix(yuvtest::kMatrix);
            p.drawTriangleStrip();
        }
        EXPECT_TRUE(target.readPixels(pixels));
        return pixels;
    }

    // The largest channel difference from the shader's formula over the picture.
    static int worstDistance(const yuvtest::Frame& f, const std::vector<std::uint32_t>& pixels, int w, int h) {
        int worst = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const std::uint32_t got = pixels[std::size_t(j) * w + i];
                if ((got >> 24) != 0xff) return 255;
                worst = std::max(worst, yuvtest::channelDistance(got, yuvtest::shaderColour(f, w, h, i, j)));
            }
        return worst;
    }

    GLFramebuffer target;
};

TEST(GLContextTest, OneOpenGLESContextForTheProcess) {
    GLContext* c = GLContext::shared();
    ASSERT_NE(c, nullptr) << GLContext::failureReason();
    EXPECT_EQ(GLContext::shared(), c);
    EXPECT_EQ(c->version().rfind("OpenGL ES ", 0), 0u) << c->version();
    EXPECT_FALSE(c->renderer().empty());
    EXPECT_TRUE(GLContext::failureReason().empty());
    EXPECT_GE(c->maxTextureSize(), 2048);
    EXPECT_TRUE(c->makeCurrent());
}

// The picture through the players' shader against the same formula on the CPU
// (full-range BT.601 constants, chroma filtered linearly as GL does). Allowed:
// 2 levels of 255 in any channel, for GL's fixed-point filtering and rounding.
TEST_F(GLVideo, ShaderGivesTheFormulasColours) {
    struct Case {
        int frameW, frameH, outW, outH;
    };
    const Case cases[] = {
        {64, 48, 64, 48},      // one pixel per texel
        {352, 287, 352, 287},  // odd height: chroma rows rounded down
        {33, 17, 33, 17},      // odd width too
        {160, 90, 320, 180},   // stretched over a larger view
        {320, 180, 100, 60},   // and a smaller one
    };
    auto p = loadedProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " into " << c.outW << "x" << c.outH);
        const yuvtest::Frame f = yuvtest::testFrame(c.frameW, c.frameH);
        ASSERT_TRUE(p->upload(f.planes()));
        EXPECT_LE(worstDistance(f, draw(*p, c.outW, c.outH), c.outW, c.outH), 2);
    }
}

// swscale's full-range BT.601 conversion of the same frame is the same colour up to
// where each puts the chroma samples (swscale left-sited, GL centred) and the
// shader's 0.5 against swscale's 128/255 for the chroma zero.
TEST_F(GLVideo, SwscaleFullRangeBt601AgreesLoosely) {
    const int w = 320, h = 240;
    const yuvtest::Frame f = yuvtest::testFrame(w, h, 7);
    auto p = loadedProgram();
    ASSERT_TRUE(p->upload(f.planes()));
    const std::vector<std::uint32_t> gl = draw(*p, w, h);

    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    ASSERT_GE(sws_setColorspaceDetails(sws, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16), 0);
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    const std::uint8_t* src[3] = {f.y.data(), f.u.data(), f.v.data()};
    const int srcStride[3] = {w, f.cw(), f.cw()};
    std::uint8_t* dst[1] = {rgba.data()};
    const int dstStride[1] = {w * 4};
    ASSERT_EQ(sws_scale(sws, src, srcStride, 0, h, dst, dstStride), h);
    sws_freeContext(sws);

    double total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < gl.size(); ++i) {
        const std::uint8_t* s = &rgba[i * 4];
        const std::uint32_t theirs = std::uint32_t(s[0]) << 16 | std::uint32_t(s[1]) << 8 | s[2];
        const int d = yuvtest::channelDistance(gl[i], theirs);
        worst = std::max(worst, d);
        total += d;
    }
    EXPECT_LE(total / double(gl.size()), 1.5);
    EXPECT_LE(worst, 4);
}

TEST_F(GLVideo, DrawingBeforeAnyPictureOnlyClears) {
    auto p = loadedProgram();
    EXPECT_FALSE(p->hasTextures());
    EXPECT_FALSE(p->prepare());
    for (std::uint32_t px : draw(*p, 40, 30)) ASSERT_EQ(px, kOpaqueBlack);
}

// The device player's blanking textures (8 x 8 luma of 0, 4 x 4 chroma of 125).
TEST_F(GLVideo, BlankingTexturesDrawBlack) {
    auto p = loadedProgram();
    ASSERT_TRUE(p->upload(yuvtest::testFrame(64, 48).planes()));
    ASSERT_TRUE(p->upload(yuvtest::flatFrame(8, 8, 0, 125, 125).planes()));
    for (std::uint32_t px : draw(*p, 64, 48)) ASSERT_LE(yuvtest::channelDistance(px, 0), 3) << std::hex << px;
}

TEST_F(GLVideo, ShaderFailuresAreReportedAndNothingIsKept) {
    // A fragment shader reading a varying the vertex shader never writes links badly.
    const char* noVarying = "attribute vec4 position; void main() { gl_Position = position; }";
    struct Case {
        const char* name;
        const char* vertex;
        const char* fragment;
        const char* logMentions;
    };
    const Case cases[] = {
        {"vertex", "attribute vec4 position; void main() { gl_Position = undefined; }", yuvtest::kFragmentShader,
         "vertex"},
        {"fragment", yuvtest::kVertexShader, "void main() { gl_FragColor = vec3(1.0); }", "fragment"},
        {"link", noVarying, yuvtest::kFragmentShader, "link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YuvProgram p;
        ASSERT_TRUE(p.load(yuvtest::kVertexShader, yuvtest::kFragmentShader));
        EXPECT_FALSE(p.load(c.vertex, c.fragment));
        EXPECT_FALSE(p.isLoaded());
        EXPECT_NE(p.errorLog().find(c.logMentions), std::string::npos) << p.errorLog();
        EXPECT_TRUE(p.load(yuvtest::kVertexShader, yuvtest::kFragmentShader)) << p.errorLog();
        EXPECT_TRUE(p.errorLog().empty());
    }
}

// A picture whose planes are shorter than its size says must not be read past its
// end; it is refused and the previous picture stays.
TEST_F(GLVideo, MalformedPicturesAreRefused) {
    const yuvtest::Frame good = yuvtest::flatFrame(32, 16, 200, 128, 128);
    const yuvtest::Frame big = yuvtest::flatFrame(64, 32, 50, 128, 128);
    struct Case {
        const char* name;
        YuvPlanes planes;
    };
    const Case cases[] = {
        {"short luma", {64, 32, std::span(big.y).first(64 * 32 - 1), big.u, big.v}},
        {"short U", {64, 32, big.y, std::span(big.u).first(big.u.size() - 1), big.v}},
        {"short V", {64, 32, big.y, big.u, std::span(big.v).first(big.v.size() - 1)}},
        {"no width", {0, 32, big.y, big.u, big.v}},
        {"negative height", {64, -2, big.y, big.u, big.v}},
        {"wider than GL takes", {GLContext::shared()->maxTextureSize() + 2, 1, big.y, big.u, big.v}},
    };
    auto p = loadedProgram();
    ASSERT_TRUE(p->upload(good.planes()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(p->upload(c.planes));
        const std::vector<std::uint32_t> px = draw(*p, 32, 16);
        EXPECT_LE(yuvtest::channelDistance(px[100], 0xc8c8c8), 2) << std::hex << px[100];
    }
}

// Pictures change size (a new stream, the blanking textures): each draws whole.
TEST_F(GLVideo, PicturesOfNewSizesReplaceTheOldOnes) {
    struct Case {
        int w, h;
        std::uint8_t y, u, v;
    };
    const Case cases[] = {
        {64, 48, 76, 85, 255},   // red
        {64, 48, 150, 44, 21},   // green, same size
        {30, 10, 29, 255, 107},  // blue, smaller
        {64, 48, 76, 85, 255},   // red again
    };
    auto p = loadedProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " y " << int(c.y));
        const yuvtest::Frame f = yuvtest::flatFrame(c.w, c.h, c.y, c.u, c.v);
        ASSERT_TRUE(p->upload(f.planes()));
        const std::uint32_t want = yuvtest::shaderColour(f, 1, 1, 0, 0);
        const std::vector<std::uint32_t> px = draw(*p, 48, 36);
        EXPECT_LE(yuvtest::channelDistance(px.front(), want), 2) << std::hex << px.front() << " " << want;
        EXPECT_LE(yuvtest::channelDistance(px.back(), want), 2) << std::hex << px.back() << " " << want;
    }
}

// GL keeps vertex arrays per context, not per program: a second player's geometry,
// or a player gone, must not change what another draws.
TEST_F(GLVideo, EachProgramDrawsWithItsOwnVertexArrays) {
    const yuvtest::Frame white = yuvtest::flatFrame(16, 16, 255, 128, 128);
    auto full = loadedProgram();
    ASSERT_TRUE(full->upload(white.planes()));
    {
        // A left-half strip, set after the full one's.
        auto half = loadedProgram();
        const float leftHalf[] = {-1, -1, 0, -1, -1, 1, 0, 1};
        half->setVertexArrays(leftHalf, yuvtest::kTexCoords);
        ASSERT_TRUE(half->upload(white.planes()));
        const std::vector<std::uint32_t> px = draw(*half, 20, 10);
        EXPECT_GE(px[5 * 20 + 2] & 0xff, 250u);
        EXPECT_EQ(px[5 * 20 + 17], kOpaqueBlack);
    }
    const std::vector<std::uint32_t> px = draw(*full, 20, 10);
    EXPECT_GE(px[5 * 20 + 2] & 0xff, 250u);
    EXPECT_GE(px[5 * 20 + 17] & 0xff, 250u);
}

// After glReadPixels: rows turned top first, bytes put in ARGB order, colour
// premultiplied where GL left alpha below 1.
TEST(GLFramebufferReadback, ToDrawingPixels) {
    // Two rows of two pixels; bottom row first as GL reads them.
    auto bytes = [](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        return std::uint32_t(b3) << 24 | std::uint32_t(b2) << 16 | std::uint32_t(b1) << 8 | b0;
    };
    struct Case {
        const char* name;
        bool rgba, bottomUp;
        std::vector<std::uint32_t> in, want;
    };
    const Case cases[] = {
        {"RGBA bottom-up",
         true,
         true,
         {bytes(1, 2, 3, 255), bytes(4, 5, 6, 255), bytes(7, 8, 9, 255), bytes(10, 11, 12, 255)},
         {0xff070809u, 0xff0a0b0cu, 0xff010203u, 0xff040506u}},
        {"BGRA top-down",
         false,
         false,
         {bytes(3, 2, 1, 255), bytes(6, 5, 4, 255), bytes(9, 8, 7, 255), bytes(12, 11, 10, 255)},
         {0xff010203u, 0xff040506u, 0xff070809u, 0xff0a0b0cu}},
        {"alpha premultiplied",
         true,
         false,
         {bytes(255, 128, 0, 128), bytes(200, 100, 50, 0), bytes(0, 0, 0, 0), bytes(255, 255, 255, 255)},
         {0x80804000u, 0x00000000u, 0x00000000u, 0xffffffffu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> px = c.in;
        GLFramebuffer::toDrawingPixels(px, 2, 2, c.rgba, c.bottomUp);
        EXPECT_EQ(px, c.want);
    }
}

TEST_F(GLVideo, FramebufferRefusesSizesGLCannotMake) {
    EXPECT_FALSE(target.bind(0, 10));
    EXPECT_FALSE(target.bind(10, -1));
    EXPECT_FALSE(target.bind(GLContext::shared()->maxRenderbufferSize() + 1, 1));
    std::vector<std::uint32_t> small(3);
    ASSERT_TRUE(target.bind(2, 2));
    EXPECT_FALSE(target.readPixels(small));
}

}  // namespace
