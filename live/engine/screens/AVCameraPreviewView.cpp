/*
 * Shows the newest picture of a capture session, stretched to fill the view with the overflow cut
 * off evenly on both sides. A repeating timer calls refresh(), which runs only while the view has
 * both a session and a window. refresh() skips a picture it has already drawn, splits the NV12
 * chroma into separate U and V planes, uploads the planes to the YUV program and asks for a
 * redraw. drawInRect() and captureDevicePointOfInterestForPoint() both use the same crop
 * rectangle, so a tap maps to the part of the picture the user actually sees.
 */
#include "live/engine/screens/AVCameraPreviewView.h"

#include <array>

#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/media/GLContext.h"
#include "platform/media/YuvProgram.h"
#include "platform/ui/Color.h"

namespace live::engine {

namespace {
// The four corners of clip space in triangle-strip order; texcoords in drawInRect lists its
// corners in the same order.
constexpr std::array<float, 8> kVertices = {-1, -1, 1, -1, -1, 1, 1, 1};
constexpr std::array<float, 16> kMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
}  // namespace

AVCameraPreviewView::AVCameraPreviewView(platform::ui::Rect frame) : GLView(frame) {
    setBackgroundColor(platform::ui::Color::black());
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
}

AVCameraPreviewView::~AVCameraPreviewView() = default;

void AVCameraPreviewView::setSession(platform::media::CaptureSessionRef session) {
    // Setting the same session again keeps the current picture. A new one clears shown_ so its
    // first picture is not skipped as already drawn.
    if (session == session_) return;
    session_ = std::move(session);
    shown_.reset();
    updateTimer();
    // With no session, shown_ is empty and drawInRect only clears, so this redraw leaves the view
    // black.
    if (!session_) display();  // black
}

void AVCameraPreviewView::didMoveToWindow() { updateTimer(); }

void AVCameraPreviewView::layoutSubviews() {
    // A new size redraws the picture at it.
    if (shown_) display();
}

void AVCameraPreviewView::updateTimer() {
    const bool wanted = session_ && window();
    if (!wanted) {
        timer_.reset();
        return;
    }
    if (timer_) return;
    // shared_from_this needs the view to be owned by a shared_ptr, which is why create() is the
    // way to make one. The timer holds the view only weakly, so a running timer never keeps a
    // removed view alive.
    std::weak_ptr<AVCameraPreviewView> weak = std::static_pointer_cast<AVCameraPreviewView>(shared_from_this());
    timer_ = std::make_unique<platform::dispatch::Timer>(
        kRefreshInterval, true, platform::bindWeak(weak, [](AVCameraPreviewView& self) { self.refresh(); }));
    timer_->start();
}

bool AVCameraPreviewView::refresh() {
    if (!session_) return false;
    auto picture = session_->latestPicture();
    // Pictures are compared by pointer, so the one already drawn is skipped. A picture that is not
    // whole is skipped too and is looked for again on the next tick.
    if (!picture || picture == shown_ || !picture->isWholePicture()) return false;
    shown_ = picture;
    // The program is made only once a shared GL context exists. If loading fails, the program is
    // dropped so a later refresh tries again.
    if (!program_ && platform::media::GLContext::shared()) {
        program_ = std::make_unique<platform::media::YuvProgram>();
        if (!program_->load(AVVideoPlayerViewController::kVertexShader, AVVideoPlayerViewController::kFragmentShader))
            program_.reset();
    }
    const int w = picture->width, h = picture->height;
    pictureWidth_ = w;
    pictureHeight_ = h;
    // NV12 carries Cb and Cr interleaved; the shader takes them apart.
    const std::size_t lumaSize = std::size_t(w) * std::size_t(h), chroma = lumaSize / 4;
    u_.resize(chroma);
    v_.resize(chroma);
    const std::uint8_t* uv = picture->data.data() + lumaSize;
    for (std::size_t i = 0; i < chroma; ++i) {
        u_[i] = uv[2 * i];
        v_[i] = uv[2 * i + 1];
    }
    if (program_) program_->upload({w, h, {picture->data.data(), lumaSize}, u_, v_});
    // This count grows even when no program could be loaded.
    ++picturesShown_;
    display();
    return true;
}

AVCameraPreviewView::Crop AVCameraPreviewView::crop() const {
    Crop c;
    const double vw = bounds().width(), vh = bounds().height();
    if (vw <= 0 || vh <= 0 || pictureWidth_ <= 0 || pictureHeight_ <= 0) return c;
    const double viewAspect = vw / vh, pictureAspect = double(pictureWidth_) / double(pictureHeight_);
    // A wider view shows the full width and cuts height. For a 1000×500 view and a 1280×720
    // picture, f = 1.778/2 = 0.889, giving y from 0.056 to 0.944.
    if (viewAspect > pictureAspect) {
        const double f = pictureAspect / viewAspect;  // the share of the height shown
        c.y0 = (1 - f) / 2;
        c.y1 = (1 + f) / 2;
    } else {
        // A narrower view cuts width instead. A 1024×768 view on a 16:9 picture gives f = 0.75, so
        // x runs from 0.125 to 0.875.
        const double f = viewAspect / pictureAspect;
        c.x0 = (1 - f) / 2;
        c.x1 = (1 + f) / 2;
    }
    return c;
}

platform::media::CaptureDevice::Point AVCameraPreviewView::captureDevicePointOfInterestForPoint(
    platform::ui::Point p) const {
    const double vw = bounds().width(), vh = bounds().height();
    if (vw <= 0 || vh <= 0) return {};
    const Crop c = crop();
    // A linear map into the crop. The centre of the 1000×500 view maps to (0.5, 0.5), and its top
    // edge maps to y = 0.056.
    return {c.x0 + (p.x / vw) * (c.x1 - c.x0), c.y0 + (p.y / vh) * (c.y1 - c.y0)};
}

void AVCameraPreviewView::drawInRect(const platform::ui::Rect&) {
    // Clearing first means a view with no program or no picture, or one whose prepare() fails,
    // still shows black.
    platform::media::YuvProgram::clear(0, 0, 0, 1, false);
    if (!program_ || !shown_) return;
    program_->use();
    if (!program_->prepare()) return;
    const Crop c = crop();
    const std::array<float, 8> texcoords = {float(c.x0), float(c.y1), float(c.x1), float(c.y1),
                                            float(c.x0), float(c.y0), float(c.x1), float(c.y0)};
    program_->setVertexArrays(kVertices, texcoords);
    program_->loadMatrix(kMatrix);
    program_->drawTriangleStrip();
}

}  // namespace live::engine
