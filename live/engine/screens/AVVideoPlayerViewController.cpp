/*
 * Decodes frame records off the main thread and draws each picture as three YUV planes through a
 * GL shader. viewDidLoad creates the decoder, its serial queue and the GL program. render() sends
 * each item to the queue, then hops to the main queue to upload the planes and ask the GL view to
 * redraw. The view's draw callback reaches drawInRect, which clears the view to black and draws
 * the current textures unless clear_ is set or no program exists.
 */
#include "live/engine/screens/AVVideoPlayerViewController.h"

#include <array>

#include "live/engine/FFmpegVideoDecoder.h"
#include "live/engine/MediaFrame.h"
#include "platform/foundation/Callbacks.h"
#include "platform/media/GLContext.h"
#include "platform/media/YuvProgram.h"
#include "platform/ui/Color.h"
#include "platform/ui/GLView.h"

namespace live::engine {

// Passes each vertex through the projection matrix and hands its texture coordinate on to the
// fragment stage.
const char* const AVVideoPlayerViewController::kVertexShader =
    "attribute vec4 position; attribute vec2 texcoord; uniform mat4 modelViewProjectionMatrix; varying highp vec2 "
    "v_texcoord; void main() { gl_Position = modelViewProjectionMatrix * position; v_texcoord = texcoord.xy; }";

// Samples one channel from each plane and subtracts 0.5 from U and V so chroma is centred on zero.
// It then mixes Y, U and V into RGB with fixed coefficients and full alpha.
const char* const AVVideoPlayerViewController::kFragmentShader =
    "varying highp vec2 v_texcoord; uniform sampler2D s_texture_y; uniform sampler2D s_texture_u; uniform sampler2D "
    "s_texture_v; void main() { highp float y = texture2D(s_texture_y, v_texcoord).r; highp float u = "
    "texture2D(s_texture_u, v_texcoord).r - 0.5; highp float v = texture2D(s_texture_v, v_texcoord).r - 0.5; highp "
    "float r = y + 1.402 * v; highp float g = y - 0.344 * u - 0.714 * v; highp float b = y + 1.772 * u; gl_FragColor "
    "= vec4(r,g,b,1.0); }";

namespace {
// The whole viewport; the first row of each plane at the top.
constexpr std::array<float, 8> kVertices = {-1, -1, 1, -1, -1, 1, 1, 1};
// V runs from 1 at the bottom vertices to 0 at the top ones, so row 0 of each plane lands at the
// top of the strip.
constexpr std::array<float, 8> kTexCoords = {0, 1, 1, 1, 0, 0, 1, 0};
// Orthographic projection for left -1, right 1, bottom -1, top 1, near -1, far 1.
constexpr std::array<float, 16> kMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
}  // namespace

AVVideoPlayerViewController::AVVideoPlayerViewController() = default;

// Releasing the program here ties its GL objects to the controller's lifetime.
AVVideoPlayerViewController::~AVVideoPlayerViewController() { tearDownGL(); }

std::shared_ptr<platform::ui::GLView> AVVideoPlayerViewController::glView() {
    // The cast holds because loadView installs a GLView as the view.
    return std::static_pointer_cast<platform::ui::GLView>(view());
}

void AVVideoPlayerViewController::loadView() {
    auto v = platform::ui::GLView::create();
    v->setBackgroundColor(platform::ui::Color::black());
    v->setUserInteractionEnabled(true);
    v->setMultipleTouchEnabled(true);
    // Each redraw requested through display() comes back here and ends in drawInRect.
    v->on_draw = platform::bindWeak(
        weakSelf<AVVideoPlayerViewController>(),
        [](AVVideoPlayerViewController& self, platform::ui::GLView&, const platform::Rect&) { self.drawInRect(); });
    setView(v);
}

// The decoder and its queue must exist before the first render(), which uses both without
// checking.
void AVVideoPlayerViewController::viewDidLoad() {
    decoder_ = std::make_shared<FFmpegVideoDecoder>();
    decoder_->setupDecoder();
    decoderQueue_ = platform::dispatch::SerialQueue(kDecoderQueueLabel);
    setupGL();
}

// Without a shared GL context, or if the shaders fail to load, program_ stays null. updateTextures
// and drawInRect then skip all program work and only black is drawn.
bool AVVideoPlayerViewController::setupGL() {
    if (!platform::media::GLContext::shared()) return false;
    program_ = std::make_unique<platform::media::YuvProgram>();
    if (!loadShaders()) {
        program_.reset();
        return false;
    }
    program_->setVertexArrays(kVertices, kTexCoords);
    return true;
}

bool AVVideoPlayerViewController::loadShaders() { return program_ && program_->load(kVertexShader, kFragmentShader); }

void AVVideoPlayerViewController::tearDownGL() {
    // The program deletes its textures and itself; the context is the process's.
    program_.reset();
}

void AVVideoPlayerViewController::render(const FrameRecord& item) {
    // Any render() call lifts the cleared state, even one with an empty item or an unloaded view.
    clear_ = false;
    if (!item || !isViewLoaded()) return;
    std::weak_ptr<AVVideoPlayerViewController> weak = weakSelf<AVVideoPlayerViewController>();
    // A record without a pts is reported to on_picture as 0.
    const std::uint64_t pts = recordPTS(*item).value_or(0);
    // The decoder lives on in the queued work if the screen goes first.
    decoderQueue_->async([weak, decoder = decoder_, decoded = decoded_, item, pts] {
        auto frame = decoder->decodeDataToYUV(*item);
        if (!frame) return;
        // This counts every frame that decoded, including frames whose picture is never shown
        // because the screen has already gone.
        ++*decoded;
        platform::dispatch::mainQueue()->async([weak, frame = std::move(*frame), pts] {
            // Uploads only happen while the controller is still alive, so a frame that decodes
            // after the screen is destroyed is simply dropped.
            auto self = weak.lock();
            if (!self) return;
            self->updateTextures(frame);
            ++self->picturesDrawn_;
            if (self->on_picture) self->on_picture(pts);
        });
    });
}

void AVVideoPlayerViewController::updateTextures(const YUVVideoFrame& frame) {
    if (program_) program_->upload({frame.width, frame.height, frame.luma, frame.chromaB, frame.chromaR});
    // The redraw is requested even without a program, and it then draws black.
    glView()->display();
}

bool AVVideoPlayerViewController::prepareRender() { return program_ && program_->prepare(); }

void AVVideoPlayerViewController::drawInRect() {
    // The view is cleared to opaque black on every pass, so the cleared state and a failed setup
    // both show black rather than stale content.
    platform::media::YuvProgram::clear(0, 0, 0, 1, false);
    if (clear_ || !program_) return;
    program_->use();
    // Textures are prepared after use(), and a failed preparation leaves the black clear in place.
    if (!prepareRender()) return;
    program_->loadMatrix(kMatrix);
    program_->drawTriangleStrip();
}

void AVVideoPlayerViewController::clearDisplay() {
    // Without a loaded view the flag is still set and takes effect on the first draw.
    clear_ = true;
    if (isViewLoaded()) glView()->display();
}

}  // namespace live::engine
