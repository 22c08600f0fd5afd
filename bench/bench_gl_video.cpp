// One 1280x720 video picture shown by a GL view as the players show it: three
// luminance uploads, the YUV shader into the view's framebuffer and the read-back
// into the view's picture. The yardstick, timed in the same run on the same frame,
// is swscale converting YUV 4:2:0 to RGBA (full-range BT.601, bilinear), what a
// program without GL would do for every picture. Each iteration times both; the
// counters are their medians and "ratio" is ours over swscale's.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/media/GLContext.h"
#include "platform/media/YuvProgram.h"
#include "platform/ui/GLView.h"
#include "tests/platform/media/yuv_video_support.h"

using platform::media::YuvProgram;
using platform::ui::GLView;

namespace {

using Clock = std::chrono::steady_clock;

using bench::median;

void GLVideo720p(benchmark::State& state) {
    const int w = 1280, h = 720;
    auto* context = platform::media::GLContext::shared();
    if (!context) return state.SkipWithError("no OpenGL ES context");
    const yuvtest::Frame frame = yuvtest::testFrame(w, h);

    auto view = GLView::create({0, 0, w / 2.0, h / 2.0});  // 2x: 1280x720 pixels
    YuvProgram program;
    if (!program.load(yuvtest::kVertexShader, yuvtest::kFragmentShader)) return state.SkipWithError("shader");
    program.setVertexArrays(yuvtest::kVertices, yuvtest::kTexCoords);
    view->on_draw = [&](GLView&, const platform::ui::Rect&) {
        YuvProgram::clear(0, 0, 0, 1, true);
        program.use();
        if (!program.prepare()) return;
        program.loadMatrix(yuvtest::kMatrix);
        program.drawTriangleStrip();
    };

    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return state.SkipWithError("swscale");
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    const std::uint8_t* src[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
    const int srcStride[3] = {w, w / 2, w / 2};
    std::uint8_t* dst[1] = {rgba.data()};
    const int dstStride[1] = {w * 4};

    // The first picture makes the textures, the framebuffer and the picture buffer.
    program.upload(frame.planes());
    view->display();

    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        program.upload(frame.planes());
        view->display();
        const auto t1 = Clock::now();
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(view->picturePixels().data());
        benchmark::DoNotOptimize(rgba.data());
        const double a = std::chrono::duration<double>(t1 - t0).count();
        ours.push_back(a);
        theirs.push_back(std::chrono::duration<double>(t2 - t1).count());
        state.SetIterationTime(a);
    }
    sws_freeContext(sws);
    const double m = median(ours), s = median(theirs);
    state.counters["gl_ms"] = m * 1000;
    state.counters["swscale_ms"] = s * 1000;
    state.counters["ratio"] = s > 0 ? m / s : 0;
    state.SetLabel(context->renderer());
}

}  // namespace

BENCHMARK(GLVideo720p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

BENCHMARK_MAIN();
