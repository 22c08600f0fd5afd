#pragma once
// What the push camera and the clip recorder capture alike: one session with
// the camera at 1280x720 and 25 pictures a second, the microphone, and
// picture, sound and still outputs whose samples reach the owner on its serial
// capture queue; and the camera's controls (switching, focus, zoom, stills),
// each run on that queue while the preview runs. The owner reports the
// preview's states and its errors, and observes the camera, its own way.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/CaptureSession.h"

namespace live::engine {

class CaptureRig : public platform::media::CaptureOutputSampleBufferDelegate {
public:
    enum PreviewState { kPreviewStopped = 0, kPreviewStarting = 1, kPreviewRunning = 2, kPreviewStopping = 3 };

    ~CaptureRig() override;

    // Starts the preview.
    virtual void startup() = 0;
    // Ends the preview (and what the owner does with the samples); waits for
    // the capture queue, so not to be called on it.
    void shutdown();
    void toggleCamera();
    static platform::media::CaptureDeviceRef cameraWithPosition(int position);
    void setFocusWithMode(int focusMode, platform::media::CaptureDevice::Point point, bool monitorSubjectAreaChange);
    void setFocusWithMode(int focusMode, int exposureMode, platform::media::CaptureDevice::Point point,
                          bool monitorSubjectAreaChange);
    void prepareZoom();
    void zoomWithScale(double scale);
    // A still into the photo library.
    void stillImage();

    platform::media::CaptureSessionRef session() const { return session_; }
    const platform::dispatch::QueueRef& captureQueue() const { return captureQueue_; }
    int previewState() const { return previewState_; }
    platform::media::CaptureDeviceRef videoCaptureDevice() const;
    int focusMode() const;
    int exposureMode() const;
    double initialVideoZoomFactor() const { return initialVideoZoomFactor_; }

    virtual void errorNotification(int code, const std::string& message) = 0;

protected:
    CaptureRig() = default;
    explicit CaptureRig(platform::dispatch::QueueRef queue) : captureQueue_(std::move(queue)) {}

    // Builds the session on the capture queue and starts the preview.
    void startSession();
    void setFrameDuration(double frameDuration);
    // Runs `work` on the capture queue while the owner lives and, when
    // `previewing`, while the preview runs; nothing before there is a queue.
    void onCaptureQueue(std::function<void(CaptureRig&)> work, bool previewing = true);
    // The same with the camera in use, when there is one.
    void withCamera(std::function<void(platform::media::CaptureDevice&)> work, bool previewing = true);
    // Work already on the main thread runs at once; other work is queued to it.
    static void onMain(std::function<void()> work);

    virtual std::weak_ptr<CaptureRig> weakRig() = 0;
    virtual void setPreviewState(int state) = 0;
    virtual void addObservers(bool cameraOnly) = 0;
    virtual void removeObservers(bool cameraOnly) = 0;
    // On the capture queue as the preview stops: the owner ends its use of the samples.
    virtual void previewWillStop() = 0;
    // On the capture queue after a zoom.
    virtual void focusAfterZoom() = 0;

    platform::dispatch::QueueRef captureQueue_;
    platform::media::CaptureSessionRef session_;
    platform::media::CaptureDeviceInputRef videoDeviceInput_, audioDeviceInput_;
    platform::media::CaptureOutputRef videoDataOutput_, audioDataOutput_, stillImageOutput_;
    std::atomic<int> previewState_{kPreviewStopped};
    double initialVideoZoomFactor_ = 1;

private:
    void buildSession();
};

}  // namespace live::engine
