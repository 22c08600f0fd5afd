#include "live/engine/AVFileRecorder.h"

#include <algorithm>

#include "live/engine/AVFileWriter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/Image.h"
#include "platform/media/PhotoLibrary.h"

namespace live::engine {

using platform::media::CaptureDevice;
using platform::media::CaptureDeviceInput;
using platform::media::CaptureOutput;
using platform::media::CaptureSession;

namespace {
void onMain(std::function<void()> work) {
    if (platform::dispatch::isMainThread())
        work();
    else
        platform::dispatch::mainQueue()->async(std::move(work));
}
}  // namespace

std::shared_ptr<AVFileRecorder> AVFileRecorder::create() { return std::make_shared<AVFileRecorder>(); }

AVFileRecorder::AVFileRecorder() = default;

AVFileRecorder::~AVFileRecorder() {
    if (session_) session_->stopRunning();
}

std::string AVFileRecorder::tempFilePath() {
    return platform::sandbox::join(platform::sandbox::tmp(), kTempFileName);
}

void AVFileRecorder::setPreviewState(int state) {
    const int old = previewState_.exchange(state);
    if (old == state) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    platform::dispatch::mainQueue()->async([weak, state, old] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->avFileRecorderPreviewStateDidChangeCallback(*self, state, old);
    });
}

void AVFileRecorder::setRecordState(int state) {
    const int old = recordState_.exchange(state);
    if (old == state) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    onMain([weak, state, old] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->avFileRecorderRecordStateDidChangeCallback(*self, state, old);
    });
}

void AVFileRecorder::errorNotification(int code, const std::string& message) {
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    onMain([weak, code, message] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->avFileRecorderErrorCallback(*self, code, message);
    });
}

void AVFileRecorder::startup() {
    if (!captureQueue_) captureQueue_ = platform::dispatch::SerialQueue("com.AVRecorder.capture");
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    captureQueue_->async([weak] {
        if (auto self = weak.lock()) self->buildSession();
    });
}

void AVFileRecorder::buildSession() {
    if (previewState_ != 0) return;
    setPreviewState(1);
    session_ = CaptureSession::create();
    session_->beginConfiguration();
    if (session_->canSetSessionPreset(CaptureSession::kPreset1280x720))
        session_->setSessionPreset(CaptureSession::kPreset1280x720);
    else
        errorNotification(0, "Error: [self.session canSetSessionPreset:AVCaptureSessionPreset1280x720]");
    auto videoInput = CaptureDeviceInput::create(CaptureDevice::defaultDevice(CaptureDevice::MediaType::Video));
    if (session_->canAddInput(videoInput)) {
        session_->addInput(videoInput);
        videoDeviceInput_ = videoInput;
        setFrameRate(1.0 / 25);
    } else {
        errorNotification(0, "Error: [self.session canAddInput:self.videoInput]");
    }
    std::weak_ptr<platform::media::CaptureOutputSampleBufferDelegate> self = weak_from_this();
    videoDataOutput_ = std::make_shared<CaptureOutput>(CaptureOutput::Kind::VideoData);
    videoDataOutput_->setAlwaysDiscardsLateVideoFrames(true);
    videoDataOutput_->setSampleBufferDelegate(self, captureQueue_);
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
    setPreviewState(2);
    setFocusWithMode(CaptureDevice::FocusModeContinuousAutoFocus, CaptureDevice::ExposureModeContinuousAutoExposure,
                     {0.5, 0.5}, false);
}

void AVFileRecorder::shutdown() {
    if (!captureQueue_) return;
    captureQueue_->sync([this] {
        if (previewState_ != 2) return;
        setPreviewState(3);
        stopRecordInternal();
        if (session_ && session_->isRunning()) {
            removeObservers(false);
            session_->stopRunning();
        }
        setPreviewState(0);
    });
}

void AVFileRecorder::startRecord() {
    if (!captureQueue_) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    captureQueue_->async([weak] {
        auto self = weak.lock();
        if (!self || self->recordState_ != 0) return;
        self->setRecordState(1);
        platform::sandbox::removeItem(tempFilePath());
        self->writer_ = std::make_shared<AVFileWriter>(tempFilePath(), 1280, 720, 25, 100, 800000, 44100, 64000);
        self->setRecordState(2);
    });
}

void AVFileRecorder::stopRecord() {
    if (!captureQueue_) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    captureQueue_->async([weak] {
        if (auto self = weak.lock()) self->stopRecordInternal();
    });
}

void AVFileRecorder::stopRecordInternal() {
    if (recordState_ == 0) return;
    setRecordState(3);
    auto writer = std::move(writer_);
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    const bool finishing = writer && writer->finishWithCompletionHandler([weak, writer] {
        auto self = weak.lock();
        if (!self) return;
        self->setRecordState(0);
        if (writer->status() != platform::media::AssetWriter::Status::Completed) {
            self->errorNotification(0, kRecordFailedText);
            return;
        }
        if (auto d = self->delegate_.lock()) d->avFileRecorderFinishedCallback(*self, tempFilePath());
    });
    // Stopped before the first sample, or the writer failed: no clip.
    if (!finishing) {
        platform::sandbox::removeItem(tempFilePath());
        setRecordState(0);
        errorNotification(0, kRecordFailedText);
    }
}

void AVFileRecorder::captureOutputDidOutputSampleBuffer(CaptureOutput& output,
                                                        const platform::media::SampleBufferRef& sample) {
    if (recordState_ != 2 || !writer_ || !sample) return;
    if (&output == videoDataOutput_.get() && sample->isVideo())
        writer_->appendVideoSampleBuffer(sample);
    else if (&output == audioDataOutput_.get() && sample->isAudio())
        writer_->appendAudioSampleBuffer(sample);
}

platform::media::CaptureDeviceRef AVFileRecorder::videoCaptureDevice() const {
    return videoDeviceInput_ ? videoDeviceInput_->device() : nullptr;
}

platform::media::CaptureDeviceRef AVFileRecorder::cameraWithPosition(int position) {
    for (auto& d : CaptureDevice::devices(CaptureDevice::MediaType::Video))
        if (d->position() == position) return d;
    return nullptr;
}

int AVFileRecorder::focusMode() const {
    auto d = videoCaptureDevice();
    return d ? d->focusMode() : 0;
}

int AVFileRecorder::exposureMode() const {
    auto d = videoCaptureDevice();
    return d ? d->exposureMode() : 0;
}

void AVFileRecorder::setFrameRate(double duration) {
    auto device = videoCaptureDevice();
    if (!device || duration < device->minSupportedFrameDuration() || duration > device->maxSupportedFrameDuration())
        return;
    if (!device->lockForConfiguration()) return;
    device->setActiveMinFrameDuration(duration);
    device->setActiveMaxFrameDuration(duration);
    device->unlockForConfiguration();
}

void AVFileRecorder::toggleCamera() {
    if (!captureQueue_) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    captureQueue_->async([weak] {
        auto self = weak.lock();
        if (!self || self->previewState_ != 2 || !self->session_) return;
        if (CaptureDevice::devices(CaptureDevice::MediaType::Video).size() < 2) return;
        auto current = self->videoCaptureDevice();
        const int position = current && current->position() == CaptureDevice::PositionFront
                                 ? CaptureDevice::PositionBack
                                 : current && current->position() == CaptureDevice::PositionBack
                                       ? CaptureDevice::PositionFront
                                       : CaptureDevice::PositionBack;
        auto input = CaptureDeviceInput::create(cameraWithPosition(position));
        auto& session = *self->session_;
        session.beginConfiguration();
        if (self->videoDeviceInput_) session.removeInput(self->videoDeviceInput_);
        if (input && session.canAddInput(input)) {
            self->removeObservers(true);
            session.addInput(input);
            self->videoDeviceInput_ = input;
            self->setFrameRate(1.0 / 25);
            self->addObservers(true);
        } else if (self->videoDeviceInput_) {
            session.addInput(self->videoDeviceInput_);
        }
        session.commitConfiguration();
    });
}

void AVFileRecorder::setFocusWithMode(int focusMode, CaptureDevice::Point point, bool monitor) {
    setFocusWithMode(focusMode, -1, point, monitor);
}

void AVFileRecorder::setFocusWithMode(int focusMode, int exposureMode, CaptureDevice::Point point, bool monitor) {
    if (!captureQueue_) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    captureQueue_->async([weak, focusMode, exposureMode, point, monitor] {
        auto self = weak.lock();
        if (!self || self->previewState_ != 2) return;
        auto device = self->videoCaptureDevice();
        if (!device || !device->lockForConfiguration()) return;
        if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(focusMode)) {
            device->setFocusMode(focusMode);
            device->setFocusPointOfInterest(point);
        }
        if (exposureMode >= 0 && device->isExposurePointOfInterestSupported() &&
            device->isExposureModeSupported(exposureMode)) {
            device->setExposureMode(exposureMode);
            device->setExposurePointOfInterest(point);
        }
        device->setSubjectAreaChangeMonitoringEnabled(monitor);
        device->unlockForConfiguration();
    });
}

void AVFileRecorder::prepareZoom() {
    if (auto device = videoCaptureDevice()) initialVideoZoomFactor_ = device->videoZoomFactor();
}

void AVFileRecorder::zoomWithScale(double scale) {
    const double factor = std::clamp(initialVideoZoomFactor_ * scale, 1.0, 4.0);
    if (!captureQueue_) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    captureQueue_->async([weak, factor] {
        auto self = weak.lock();
        if (!self || self->previewState_ != 2) return;
        auto device = self->videoCaptureDevice();
        if (!device || !device->lockForConfiguration()) return;
        device->setVideoZoomFactor(factor);
        device->unlockForConfiguration();
        self->setFocusWithMode(CaptureDevice::FocusModeContinuousAutoFocus, {0.5, 0.5}, true);
    });
}

void AVFileRecorder::stillImage() {
    if (!captureQueue_) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    captureQueue_->async([weak] {
        auto self = weak.lock();
        if (!self || self->previewState_ != 2 || !self->stillImageOutput_) return;
        self->stillImageOutput_->captureStillImageAsynchronously([](const std::vector<std::uint8_t>& jpeg) {
            if (jpeg.empty()) return;
            auto image = platform::media::Image::decode(std::span<const std::uint8_t>(jpeg));
            if (!image.isNull()) platform::media::PhotoLibrary().saveImage(image, [](const std::string&, const auto&) {});
        });
    });
}

void AVFileRecorder::addObservers(bool cameraOnly) {
    auto device = videoCaptureDevice();
    if (!device) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    if (!cameraOnly) {
        subjectObserver_ = device->addSubjectAreaObserver([weak] {
            if (auto self = weak.lock())
                self->setFocusWithMode(CaptureDevice::FocusModeContinuousAutoFocus, {0.5, 0.5}, false);
        });
    }
    observedDevice_ = device;
    if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(CaptureDevice::FocusModeAutoFocus))
        focusObserver_ = device->addObserver("adjustingFocus", [weak, device](const std::string&, bool now, bool) {
            if (now || device->focusMode() != CaptureDevice::FocusModeContinuousAutoFocus) return;
            platform::dispatch::mainQueue()->async([weak] {
                auto self = weak.lock();
                if (!self) return;
                if (auto d = self->delegate_.lock()) d->avFileRecorderAdjustingFocusCallback(*self);
            });
        });
}

void AVFileRecorder::removeObservers(bool cameraOnly) {
    if (observedDevice_) {
        observedDevice_->removeObserver(focusObserver_);
        if (!cameraOnly) observedDevice_->removeSubjectAreaObserver(subjectObserver_);
    }
    observedDevice_.reset();
}

}  // namespace live::engine
