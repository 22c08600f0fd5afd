/*
 * Builds and drives a capture session with a camera, a microphone, and video, audio and still
 * outputs, for a subclass that provides the weak self, the preview-state setter, error reports and
 * observers. Session and camera work runs on the serial capture queue. onCaptureQueue posts work
 * through a weak pointer and, when asked, skips it unless the preview is running. startSession
 * posts buildSession, which moves the preview from stopped through starting to running. shutdown
 * runs synchronously on the queue from running through stopping to stopped, calling the subclass's
 * hook first. Both data outputs deliver their samples to the subclass on that same queue.
 */
#include "live/engine/CaptureRig.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/media/Image.h"
#include "platform/media/PhotoLibrary.h"

namespace live::engine {

using platform::media::CaptureDevice;
using platform::media::CaptureDeviceInput;
using platform::media::CaptureOutput;
using platform::media::CaptureSession;

namespace {
// Used as both the shortest and the longest frame time, which fixes the rate at 25 frames a
// second.
constexpr double kFrameDuration = 1.0 / 25;
}  // namespace

CaptureRig::~CaptureRig() {
    if (session_) session_->stopRunning();
}

void CaptureRig::onMain(std::function<void()> work) {
    // On the main thread the work runs before this returns; from any other thread it is posted.
    if (platform::dispatch::isMainThread())
        work();
    else
        platform::dispatch::mainQueue()->async(std::move(work));
}

void CaptureRig::onCaptureQueue(std::function<void(CaptureRig&)> work, bool previewing) {
    if (!captureQueue_) return;
    std::weak_ptr<CaptureRig> weak = weakRig();
    captureQueue_->async([weak, previewing, work = std::move(work)] {
        auto self = weak.lock();
        // With previewing true, work that was posted while running but runs after a shutdown is
        // skipped.
        if (!self || (previewing && self->previewState_ != kPreviewRunning)) return;
        work(*self);
    });
}

void CaptureRig::withCamera(std::function<void(CaptureDevice&)> work, bool previewing) {
    onCaptureQueue(
        [work = std::move(work)](CaptureRig& self) {
            // Without a camera input, for example when adding it failed, the work is skipped.
            if (auto device = self.videoCaptureDevice()) work(*device);
        },
        previewing);
}

// ---- Session ---------------------------------------------------------------------------------

void CaptureRig::startSession() {
    std::weak_ptr<CaptureRig> weak = weakRig();
    // captureQueue_ must already exist: AVFileRecorder::startup makes it before calling this.
    captureQueue_->async([weak] {
        if (auto self = weak.lock()) self->buildSession();
    });
}

void CaptureRig::buildSession() {
    // Runs only from stopped, so a second start while starting or running builds nothing.
    if (previewState_ != kPreviewStopped) return;
    setPreviewState(kPreviewStarting);
    session_ = CaptureSession::create();
    session_->beginConfiguration();
    // A step that fails is reported, and building goes on, so the session runs with whatever parts
    // could be added.
    if (session_->canSetSessionPreset(CaptureSession::kPreset1280x720))
        session_->setSessionPreset(CaptureSession::kPreset1280x720);
    else
        errorNotification(0, "Error: [self.session canSetSessionPreset:AVCaptureSessionPreset1280x720]");

    auto videoInput = CaptureDeviceInput::create(CaptureDevice::defaultDevice(CaptureDevice::MediaType::Video));
    if (session_->canAddInput(videoInput)) {
        session_->addInput(videoInput);
        videoDeviceInput_ = videoInput;
        // Set only after the camera has joined the session.
        setFrameDuration(kFrameDuration);
    } else {
        errorNotification(0, "Error: [self.session canAddInput:self.videoInput]");
    }

    // The rig is the delegate for both data outputs, through a weak pointer, and is called on the
    // capture queue, the same queue as the session work.
    std::weak_ptr<platform::media::CaptureOutputSampleBufferDelegate> self = weakRig();
    videoDataOutput_ = std::make_shared<CaptureOutput>(CaptureOutput::Kind::VideoData);
    // The output drops frames that arrive while the previous one is still being handled, rather
    // than queueing them.
    videoDataOutput_->setAlwaysDiscardsLateVideoFrames(true);
    videoDataOutput_->setSampleBufferDelegate(self, captureQueue_);
    videoDataOutput_->setPixelFormat(platform::media::kPixelFormatNV12VideoRange);
    if (session_->canAddOutput(videoDataOutput_))
        session_->addOutput(videoDataOutput_);
    else
        errorNotification(0, "Error: [self.session canAddOutput:self.videoDataOutput]");

    auto audioInput = CaptureDeviceInput::create(CaptureDevice::defaultDevice(CaptureDevice::MediaType::Audio));
    if (session_->canAddInput(audioInput)) {
        session_->addInput(audioInput);
        audioDeviceInput_ = audioInput;
    } else {
        errorNotification(0, "Error: [self.session canAddInput:self.audioInput]");
    }

    audioDataOutput_ = std::make_shared<CaptureOutput>(CaptureOutput::Kind::AudioData);
    audioDataOutput_->setSampleBufferDelegate(self, captureQueue_);
    if (session_->canAddOutput(audioDataOutput_))
        session_->addOutput(audioDataOutput_);
    else
        errorNotification(0, "Error: [self.session canAddOutput:self.audioDataOutput]");

    stillImageOutput_ = std::make_shared<CaptureOutput>(CaptureOutput::Kind::StillImage);
    if (session_->canAddOutput(stillImageOutput_))
        session_->addOutput(stillImageOutput_);
    else
        errorNotification(0, "Error: [self.session canAddOutput:self.stillImageOutput]");

    session_->commitConfiguration();
    session_->startRunning();
    addObservers(false);
    setPreviewState(kPreviewRunning);
    // Posted through withCamera, so it runs after buildSession returns: continuous focus and
    // exposure at the centre, with subject monitoring off.
    setFocusWithMode(CaptureDevice::FocusModeContinuousAutoFocus, CaptureDevice::ExposureModeContinuousAutoExposure,
                     {0.5, 0.5}, false);
}

void CaptureRig::shutdown() {
    if (!captureQueue_) return;
    // Waits until the session has stopped. It captures this rather than a weak pointer because the
    // caller is blocked until the work has run.
    captureQueue_->sync([this] {
        if (previewState_ != kPreviewRunning) return;
        setPreviewState(kPreviewStopping);
        // The subclass ends its own work before the session stops.
        previewWillStop();
        if (session_ && session_->isRunning()) {
            // Observers are removed only when the session was running.
            removeObservers(false);
            session_->stopRunning();
        }
        // Reaches stopped even when the session was not running, so a later start can build a new
        // session.
        setPreviewState(kPreviewStopped);
    });
}

// ---- Camera ----------------------------------------------------------------------------------

platform::media::CaptureDeviceRef CaptureRig::videoCaptureDevice() const {
    // Null before buildSession, or when the camera input could not be added.
    return videoDeviceInput_ ? videoDeviceInput_->device() : nullptr;
}

platform::media::CaptureDeviceRef CaptureRig::cameraWithPosition(int position) {
    // Returns the first camera at that position, or null when there is none.
    for (auto& d : CaptureDevice::devices(CaptureDevice::MediaType::Video))
        if (d->position() == position) return d;
    return nullptr;
}

int CaptureRig::focusMode() const {
    auto d = videoCaptureDevice();
    // Gives 0 when there is no camera.
    return d ? d->focusMode() : 0;
}

int CaptureRig::exposureMode() const {
    auto d = videoCaptureDevice();
    return d ? d->exposureMode() : 0;
}

void CaptureRig::setFrameDuration(double frameDuration) {
    auto device = videoCaptureDevice();
    // Out-of-range values are ignored. Example: on a camera whose shortest frame time is 1/20 s,
    // 1/25 s is below it and nothing changes.
    if (!device || frameDuration < device->minSupportedFrameDuration() ||
        frameDuration > device->maxSupportedFrameDuration())
        return;
    if (!device->lockForConfiguration()) return;
    // Equal bounds fix the frame rate.
    device->setActiveMaxFrameDuration(frameDuration);
    device->setActiveMinFrameDuration(frameDuration);
    device->unlockForConfiguration();
}

void CaptureRig::toggleCamera() {
    onCaptureQueue([](CaptureRig& self) {
        if (!self.session_) return;
        // Needs at least two cameras.
        if (CaptureDevice::devices(CaptureDevice::MediaType::Video).size() < 2) return;
        // The front camera after the back one; the back one after any other.
        auto current = self.videoCaptureDevice();
        // With no current camera, toFront is false, so the back camera is chosen.
        const bool toFront = current && current->position() == CaptureDevice::PositionBack;
        auto input = CaptureDeviceInput::create(
            cameraWithPosition(toFront ? CaptureDevice::PositionFront : CaptureDevice::PositionBack));
        auto& session = *self.session_;
        session.beginConfiguration();
        // The old input is removed first so that canAddInput judges the new one alone. If the new
        // camera is missing or refused, the old input is added back, all within one configuration.
        if (self.videoDeviceInput_) session.removeInput(self.videoDeviceInput_);
        if (input && session.canAddInput(input)) {
            // Only the focus observer moves to the new camera.
            self.removeObservers(true);
            session.addInput(input);
            self.videoDeviceInput_ = input;
            self.setFrameDuration(kFrameDuration);
            self.addObservers(true);
        } else if (self.videoDeviceInput_) {
            session.addInput(self.videoDeviceInput_);
        }
        session.commitConfiguration();
    });
}

void CaptureRig::setFocusWithMode(int focusMode, CaptureDevice::Point point, bool monitor) {
    setFocusWithMode(focusMode, -1, point, monitor);
}

// An exposure mode below 0 leaves the exposure as it is.
void CaptureRig::setFocusWithMode(int focusMode, int exposureMode, CaptureDevice::Point point, bool monitor) {
    withCamera([focusMode, exposureMode, point, monitor](CaptureDevice& device) {
        if (!device.lockForConfiguration()) return;
        // Each part is applied only when the camera supports it. The monitoring flag is set either
        // way.
        if (device.isFocusPointOfInterestSupported() && device.isFocusModeSupported(focusMode)) {
            device.setFocusPointOfInterest(point);
            device.setFocusMode(focusMode);
        }
        if (exposureMode >= 0 && device.isExposurePointOfInterestSupported() &&
            device.isExposureModeSupported(exposureMode)) {
            device.setExposurePointOfInterest(point);
            device.setExposureMode(exposureMode);
        }
        device.setSubjectAreaChangeMonitoringEnabled(monitor);
        device.unlockForConfiguration();
    });
}

void CaptureRig::prepareZoom() {
    // A zoom gesture scales from the factor recorded when it began.
    if (auto device = videoCaptureDevice()) initialVideoZoomFactor_ = device->videoZoomFactor();
}

void CaptureRig::zoomWithScale(double scale) {
    // Computed on the caller's thread. Example: from 2.0, a scale of 3 gives 6.0, clamped to 4.0;
    // a scale of 0.25 gives 0.5, clamped to 1.0.
    const double factor = std::clamp(initialVideoZoomFactor_ * scale, 1.0, 4.0);
    onCaptureQueue([factor](CaptureRig& self) {
        auto device = self.videoCaptureDevice();
        if (!device || !device->lockForConfiguration()) return;
        device->setVideoZoomFactor(factor);
        device->unlockForConfiguration();
        // After every zoom, the subclass's refocus runs on the capture queue.
        self.focusAfterZoom();
    });
}

void CaptureRig::stillImage() {
    onCaptureQueue([](CaptureRig& self) {
        if (!self.stillImageOutput_) return;
        // Empty data means no picture was taken. Nothing is reported when decoding fails, and the
        // save's result is ignored.
        self.stillImageOutput_->captureStillImageAsynchronously([](const std::vector<std::uint8_t>& jpeg) {
            if (jpeg.empty()) return;
            auto image = platform::media::Image::decode(std::span<const std::uint8_t>(jpeg));
            if (!image.isNull())
                platform::media::PhotoLibrary().saveImage(image, [](const std::string&, const auto&) {});
        });
    });
}

}  // namespace live::engine
