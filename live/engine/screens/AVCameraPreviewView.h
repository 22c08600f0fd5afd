#pragma once
// The view that shows a capture session: its newest picture, looked for 25
// times a second and drawn through the YUV shader so that it fills the view
// (aspect fill: what overflows is cut off, centred). A view without a session,
// or not in a window, draws nothing and keeps no timer.
//
// Points of interest for focus follow the same mapping: a point of the view
// becomes the camera's point from (0, 0) to (1, 1) across the picture, with
// the picture in landscape right as the capture screens show it.
//
// Make it with create(). Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/CaptureSession.h"
#include "platform/ui/GLView.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::media {
class YuvProgram;
}

namespace live::engine {

class AVCameraPreviewView : public platform::ui::GLView {
public:
    static constexpr double kRefreshInterval = 1.0 / 25;
    // The connection's video orientation the capture screens set (landscape right).
    static constexpr int kLandscapeRight = 3;

    explicit AVCameraPreviewView(platform::ui::Rect frame = {});
    ~AVCameraPreviewView() override;
    static std::shared_ptr<AVCameraPreviewView> create(platform::ui::Rect frame = {}) {
        return std::make_shared<AVCameraPreviewView>(frame);
    }

    const platform::media::CaptureSessionRef& session() const { return session_; }
    void setSession(platform::media::CaptureSessionRef session);
    int videoOrientation() const { return videoOrientation_; }
    void setVideoOrientation(int orientation) { videoOrientation_ = orientation; }

    platform::media::CaptureDevice::Point captureDevicePointOfInterestForPoint(platform::ui::Point p) const;

    // Draws the session's newest picture if it is one not yet shown; false otherwise.
    bool refresh();
    std::uint64_t picturesShown() const { return picturesShown_; }

    void didMoveToWindow() override;
    void layoutSubviews() override;
    const char* className() const override { return "AVCameraPreviewView"; }

protected:
    void drawInRect(const platform::ui::Rect& rect) override;

private:
    // The part of the picture the view shows, in texture coordinates.
    struct Crop {
        double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    };
    Crop crop() const;
    void updateTimer();

    platform::media::CaptureSessionRef session_;
    int videoOrientation_ = kLandscapeRight;
    std::unique_ptr<platform::media::YuvProgram> program_;
    std::unique_ptr<platform::dispatch::Timer> timer_;
    platform::media::SampleBufferRef shown_;
    int pictureWidth_ = 0, pictureHeight_ = 0;
    std::vector<std::uint8_t> u_, v_;
    std::uint64_t picturesShown_ = 0;
};

}  // namespace live::engine
