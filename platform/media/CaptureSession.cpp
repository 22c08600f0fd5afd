#include "platform/media/CaptureSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/foundation/Settings.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/CaptureStamp.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/Image.h"
#include "platform/media/VideoCaptureSource.h"

namespace platform::media {

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(seconds)) return {};
    return {std::int64_t(std::llround(seconds * double(timescale))), timescale};
}

namespace {

std::atomic<CaptureSession::Pacing> gPacing{CaptureSession::Pacing::RealTime};

// The capture clock: seconds of the monotonic clock, as the phone stamps its
// samples with the host time.
double hostSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string cameraSetting() { return settings::string("VideoCaptureSource", "stamped"); }

// ---- Picture makers -------------------------------------------------------------------------

class PictureMaker {
public:
    virtual ~PictureMaker() = default;
    // The picture `number` captured at `seconds` on the capture clock (its
    // `elapsed` seconds after the start), into an NV12 buffer of the size.
    virtual bool make(std::vector<std::uint8_t>& nv12, int width, int height, std::uint32_t number, double seconds,
                      double elapsed) = 0;
};

// Colour bars (back camera) or a softer gradient (front camera), then the stamp.
class StampedMaker final : public PictureMaker {
public:
    explicit StampedMaker(bool front) : front_(front) {}
    bool make(std::vector<std::uint8_t>& nv12, int width, int height, std::uint32_t number, double seconds,
              double) override {
        if (background_.size() != std::size_t(width) * height * 3 / 2) paint(width, height);
        nv12 = background_;
        stamp::drawNV12(nv12.data(), width, height, number, std::uint32_t(std::llround(seconds * 1000.0)));
        return true;
    }

private:
    void paint(int width, int height) {
        background_.assign(std::size_t(width) * height * 3 / 2, 0);
        // Y, Cb, Cr of eight bars (video range).
        static constexpr std::uint8_t bars[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                                    {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {40, 128, 128}};
        std::uint8_t* chroma = background_.data() + std::size_t(width) * height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int b = front_ ? 7 - x * 8 / width : x * 8 / width;
                background_[std::size_t(y) * width + x] = front_ ? std::uint8_t(60 + 120 * y / height) : bars[b][0];
                if (y % 2 == 0 && x % 2 == 0) {
                    chroma[std::size_t(y / 2) * width + x] = bars[b][1];
                    chroma[std::size_t(y / 2) * width + x + 1] = bars[b][2];
                }
            }
    }

    bool front_;
    std::vector<std::uint8_t> background_;
};

// A media file's video (looped), scaled into the picture.
class FileMaker final : public PictureMaker {
public:
    explicit FileMaker(std::shared_ptr<VideoCaptureSource> source) : source_(std::move(source)) {}
    bool make(std::vector<std::uint8_t>& nv12, int width, int height, std::uint32_t, double, double elapsed) override {
        if (!source_->frameAt(elapsed, frame_) || frame_.width <= 0 || frame_.height <= 0) return false;
        sws_.reset(sws_getCachedContext(sws_.release(), frame_.width, frame_.height, AV_PIX_FMT_RGB32, width, height,
                                        AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws_) return false;
        nv12.resize(std::size_t(width) * height * 3 / 2);
        const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(frame_.pixels.data()), nullptr, nullptr,
                                      nullptr};
        int srcStride[4] = {frame_.width * 4, 0, 0, 0};
        std::uint8_t* dst[4] = {nv12.data(), nv12.data() + std::size_t(width) * height, nullptr, nullptr};
        int dstStride[4] = {width, width, 0, 0};
        sws_scale(sws_.get(), src, srcStride, 0, frame_.height, dst, dstStride);
        return true;
    }

private:
    std::shared_ptr<VideoCaptureSource> source_;
    VideoFrame frame_;
    ff::SwsPtr sws_;
};

std::unique_ptr<PictureMaker> makePictureMaker(const CaptureDevice& device) {
    const std::string setting = cameraSetting();
    if (setting.rfind("file:", 0) == 0) {
        auto source = makeFileVideoSource(setting.substr(5));
        if (!source) return nullptr;
        return std::make_unique<FileMaker>(source);
    }
    if (setting == "stamped" || setting == "pattern" || setting.empty())
        return std::make_unique<StampedMaker>(device.position() == CaptureDevice::PositionFront);
    return nullptr;
}

}  // namespace

// ---- Device ---------------------------------------------------------------------------------

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices(MediaType type) {
    std::vector<std::shared_ptr<CaptureDevice>> out;
    if (type == MediaType::Audio) {
        out.push_back(std::make_shared<CaptureDevice>(type, PositionUnspecified, "microphone"));
        return out;
    }
    const std::string setting = cameraSetting();
    if (setting == "none") return out;
    const auto count = std::clamp<std::int64_t>(settings::integer("CameraCount", 2), 0, 2);
    if (count >= 1) out.push_back(std::make_shared<CaptureDevice>(type, PositionBack, "camera-back"));
    if (count >= 2) out.push_back(std::make_shared<CaptureDevice>(type, PositionFront, "camera-front"));
    return out;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDevice(MediaType type) {
    auto all = devices(type);
    return all.empty() ? nullptr : all.front();
}

CaptureDevice::CaptureDevice(MediaType type, Position position, std::string uniqueID)
    : type_(type), position_(position), uniqueID_(std::move(uniqueID)) {}

bool CaptureDevice::lockForConfiguration() {
    std::lock_guard lock(m_);
    if (locked_) return false;
    locked_ = true;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(m_);
    locked_ = false;
}

bool CaptureDevice::isFocusPointOfInterestSupported() const { return type_ == MediaType::Video; }
bool CaptureDevice::isFocusModeSupported(int mode) const { return type_ == MediaType::Video && mode >= 0 && mode <= 2; }
int CaptureDevice::focusMode() const {
    std::lock_guard lock(m_);
    return focusMode_;
}
bool CaptureDevice::isExposurePointOfInterestSupported() const { return type_ == MediaType::Video; }
bool CaptureDevice::isExposureModeSupported(int mode) const {
    return type_ == MediaType::Video && mode >= 0 && mode <= 3;
}
int CaptureDevice::exposureMode() const {
    std::lock_guard lock(m_);
    return exposureMode_;
}
CaptureDevice::Point CaptureDevice::focusPointOfInterest() const {
    std::lock_guard lock(m_);
    return focusPoint_;
}
CaptureDevice::Point CaptureDevice::exposurePointOfInterest() const {
    std::lock_guard lock(m_);
    return exposurePoint_;
}
bool CaptureDevice::isAdjustingFocus() const {
    std::lock_guard lock(m_);
    return adjustingFocus_;
}
bool CaptureDevice::isAdjustingExposure() const {
    std::lock_guard lock(m_);
    return adjustingExposure_;
}

// A change of focus or exposure sets the device adjusting for three pictures.
void CaptureDevice::setFocusMode(int mode) {
    {
        std::lock_guard lock(m_);
        if (!locked_ || !isFocusModeSupported(mode)) return;
        focusMode_ = mode;
        if (mode == FocusModeLocked) return;
        focusSettle_ = 3;
    }
    setAdjusting("adjustingFocus", adjustingFocus_, true);
}

void CaptureDevice::setFocusPointOfInterest(Point p) {
    std::lock_guard lock(m_);
    if (locked_) focusPoint_ = {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
}

void CaptureDevice::setExposureMode(int mode) {
    {
        std::lock_guard lock(m_);
        if (!locked_ || !isExposureModeSupported(mode)) return;
        exposureMode_ = mode;
        if (mode == ExposureModeLocked || mode == ExposureModeCustom) return;
        exposureSettle_ = 3;
    }
    setAdjusting("adjustingExposure", adjustingExposure_, true);
}

void CaptureDevice::setExposurePointOfInterest(Point p) {
    std::lock_guard lock(m_);
    if (locked_) exposurePoint_ = {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
}

bool CaptureDevice::isSmoothAutoFocusSupported() const { return type_ == MediaType::Video; }
bool CaptureDevice::isSmoothAutoFocusEnabled() const {
    std::lock_guard lock(m_);
    return smoothFocus_;
}
void CaptureDevice::setSmoothAutoFocusEnabled(bool on) {
    std::lock_guard lock(m_);
    if (locked_) smoothFocus_ = on;
}

float CaptureDevice::minISO() const { return 50; }
float CaptureDevice::maxISO() const { return 1600; }
float CaptureDevice::iso() const {
    std::lock_guard lock(m_);
    return iso_;
}
double CaptureDevice::exposureDuration() const {
    std::lock_guard lock(m_);
    return exposureDuration_;
}
void CaptureDevice::setExposureModeCustom(double duration, float iso) {
    std::lock_guard lock(m_);
    if (!locked_ || iso < minISO() || iso > maxISO()) return;
    exposureMode_ = ExposureModeCustom;
    if (duration > 0) exposureDuration_ = duration;
    iso_ = iso;
}
float CaptureDevice::minExposureTargetBias() const { return -8; }
float CaptureDevice::maxExposureTargetBias() const { return 8; }
float CaptureDevice::exposureTargetBias() const {
    std::lock_guard lock(m_);
    return bias_;
}
void CaptureDevice::setExposureTargetBias(float bias) {
    std::lock_guard lock(m_);
    if (locked_ && bias >= minExposureTargetBias() && bias <= maxExposureTargetBias()) bias_ = bias;
}

bool CaptureDevice::isSubjectAreaChangeMonitoringEnabled() const {
    std::lock_guard lock(m_);
    return monitoring_;
}
void CaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool on) {
    std::lock_guard lock(m_);
    if (locked_) monitoring_ = on;
}

double CaptureDevice::videoZoomFactor() const {
    std::lock_guard lock(m_);
    return zoom_;
}
double CaptureDevice::maxVideoZoomFactor() const { return 16; }
void CaptureDevice::setVideoZoomFactor(double factor) {
    std::lock_guard lock(m_);
    if (locked_ && factor >= 1 && factor <= maxVideoZoomFactor()) zoom_ = factor;
}

// The back camera has a torch and a flash; the front camera neither.
bool CaptureDevice::hasTorch() const { return type_ == MediaType::Video && position_ == PositionBack; }
bool CaptureDevice::isTorchModeSupported(int mode) const { return hasTorch() && mode >= 0 && mode <= 2; }
int CaptureDevice::torchMode() const {
    std::lock_guard lock(m_);
    return torch_;
}
void CaptureDevice::setTorchMode(int mode) {
    std::lock_guard lock(m_);
    if (locked_ && isTorchModeSupported(mode)) torch_ = mode;
}
bool CaptureDevice::hasFlash() const { return hasTorch(); }
bool CaptureDevice::isFlashModeSupported(int mode) const { return hasFlash() && mode >= 0 && mode <= 2; }
int CaptureDevice::flashMode() const {
    std::lock_guard lock(m_);
    return flash_;
}
void CaptureDevice::setFlashMode(int mode) {
    std::lock_guard lock(m_);
    if (locked_ && isFlashModeSupported(mode)) flash_ = mode;
}

double CaptureDevice::activeMinFrameDuration() const {
    std::lock_guard lock(m_);
    return minFrameDuration_;
}
double CaptureDevice::activeMaxFrameDuration() const {
    std::lock_guard lock(m_);
    return maxFrameDuration_;
}
void CaptureDevice::setActiveMinFrameDuration(double seconds) {
    std::lock_guard lock(m_);
    if (locked_ && seconds >= minSupportedFrameDuration() && seconds <= maxSupportedFrameDuration())
        minFrameDuration_ = seconds;
}
void CaptureDevice::setActiveMaxFrameDuration(double seconds) {
    std::lock_guard lock(m_);
    if (locked_ && seconds >= minSupportedFrameDuration() && seconds <= maxSupportedFrameDuration())
        maxFrameDuration_ = seconds;
}

int CaptureDevice::addObserver(const std::string& key, Observer observer) {
    std::lock_guard lock(m_);
    const int id = nextObserver_++;
    observers_[id] = {key, std::move(observer)};
    return id;
}

void CaptureDevice::removeObserver(int id) {
    std::lock_guard lock(m_);
    observers_.erase(id);
}

int CaptureDevice::addSubjectAreaObserver(SubjectAreaObserver observer) {
    std::lock_guard lock(m_);
    const int id = nextObserver_++;
    subjectObservers_[id] = std::move(observer);
    return id;
}

void CaptureDevice::removeSubjectAreaObserver(int id) {
    std::lock_guard lock(m_);
    subjectObservers_.erase(id);
}

void CaptureDevice::postSubjectAreaDidChange() {
    std::vector<SubjectAreaObserver> targets;
    {
        std::lock_guard lock(m_);
        for (auto& [id, o] : subjectObservers_) targets.push_back(o);
    }
    for (auto& o : targets) o();
}

void CaptureDevice::setAdjusting(const std::string& key, bool& field, bool value) {
    std::vector<Observer> targets;
    bool old;
    {
        std::lock_guard lock(m_);
        old = field;
        if (old == value) return;
        field = value;
        for (auto& [id, o] : observers_)
            if (o.first == key) targets.push_back(o.second);
    }
    for (auto& o : targets) o(key, value, old);
}

void CaptureDevice::pictureCaptured() {
    bool focusDone = false, exposureDone = false;
    {
        std::lock_guard lock(m_);
        if (focusSettle_ > 0 && --focusSettle_ == 0) focusDone = true;
        if (exposureSettle_ > 0 && --exposureSettle_ == 0) exposureDone = true;
    }
    if (focusDone) setAdjusting("adjustingFocus", adjustingFocus_, false);
    if (exposureDone) setAdjusting("adjustingExposure", adjustingExposure_, false);
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(const CaptureDeviceRef& device, std::string* error) {
    if (!device) {
        if (error) *error = "no device";
        return nullptr;
    }
    return std::make_shared<CaptureDeviceInput>(device);
}

// ---- Outputs --------------------------------------------------------------------------------

void CaptureOutput::setSampleBufferDelegate(std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate,
                                            platform::dispatch::QueueRef queue) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

void CaptureOutput::deliver(const SampleBufferRef& sample, bool realTime) {
    std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate;
    platform::dispatch::QueueRef queue;
    {
        std::lock_guard lock(m_);
        delegate = delegate_;
        queue = queue_;
        if (!queue || delegate.expired()) return;
        if (realTime && discardLate_ && sample->isVideo() && *inFlight_ > 0) return;
        ++*inFlight_;
    }
    // The output outlives no delivery: the work holds it.
    std::weak_ptr<int> inFlight = inFlight_;
    auto self = shared_from_this();
    queue->async([self, delegate, sample, inFlight] {
        if (auto d = delegate.lock()) d->captureOutputDidOutputSampleBuffer(*self, sample);
        if (auto n = inFlight.lock()) {
            std::lock_guard lock(self->m_);
            --*n;
        }
    });
}

void CaptureOutput::captureStillImageAsynchronously(StillCompletion completion) {
    auto session = session_.lock();
    SampleBufferRef picture = session ? session->latestPicture() : nullptr;
    platform::dispatch::globalQueue()->async([picture, completion = std::move(completion)] {
        std::vector<std::uint8_t> jpeg;
        if (picture && picture->isWholePicture()) {
            const int w = picture->width, h = picture->height;
            std::vector<std::uint32_t> argb(std::size_t(w) * h);
            ff::SwsPtr sws(sws_getContext(w, h, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr));
            if (sws) {
                const std::uint8_t* src[4] = {picture->data.data(), picture->data.data() + std::size_t(w) * h,
                                              nullptr, nullptr};
                int srcStride[4] = {w, w, 0, 0};
                std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(argb.data()), nullptr, nullptr, nullptr};
                int dstStride[4] = {w * 4, 0, 0, 0};
                sws_scale(sws.get(), src, srcStride, 0, h, dst, dstStride);
                jpeg = Image::fromPixels(w, h, argb.data(), w * 4).jpegData(0.9);
            }
        }
        platform::dispatch::mainQueue()->async([completion, jpeg] { completion(jpeg); });
    });
}

// ---- Session --------------------------------------------------------------------------------

struct CaptureSession::Impl {
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<CaptureDeviceInputRef> inputs;
    std::vector<CaptureOutputRef> outputs;
    int width = 1280, height = 720;
    bool running = false;
    bool stopThread = false;
    std::thread thread;
    int configuring = 0;

    // Capture state, on the capturing thread (or step()'s caller) only.
    std::mutex captureM;
    CaptureDeviceRef camera;
    std::unique_ptr<PictureMaker> maker;
    std::shared_ptr<CaptureSource> microphone;
    int audioRate = 44100;
    std::size_t audioBufferBytes = 2048;
    std::uint32_t pictures = 0;
    std::uint32_t frameLimit = 0;
    bool cameraEnded = false;
    double start = 0;         // capture clock at the first picture
    double lastPicture = 0;   // capture clock of the last picture
    std::uint64_t audioFrames = 0;
    SampleBufferRef latest;

    int nextObserver = 1;
    std::map<int, EventObserver> eventObservers;

    CaptureDeviceRef inputOf(CaptureDevice::MediaType type) const {
        for (const auto& i : inputs)
            if (i->device()->mediaType() == type) return i->device();
        return nullptr;
    }
    std::vector<CaptureOutputRef> outputsOf(CaptureOutput::Kind kind) const {
        std::vector<CaptureOutputRef> out;
        for (const auto& o : outputs)
            if (o->kind() == kind) out.push_back(o);
        return out;
    }
    double frameDuration() const {
        if (!camera) return 1.0 / 25;
        const double d = camera->activeMinFrameDuration();
        return d > 0 ? d : 1.0 / 25;
    }
};

void CaptureSession::setDefaultPacing(Pacing pacing) { gPacing = pacing; }
CaptureSession::Pacing CaptureSession::defaultPacing() { return gPacing; }

std::shared_ptr<CaptureSession> CaptureSession::create() { return std::make_shared<CaptureSession>(); }

CaptureSession::CaptureSession() : pacing_(gPacing.load()), impl_(std::make_shared<Impl>()) { ff::quietLogging(); }

CaptureSession::~CaptureSession() { stopRunning(); }

bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
    return preset == kPreset1280x720 || preset == kPresetHigh;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
    if (!canSetSessionPreset(preset)) return;
    preset_ = preset;
    std::lock_guard lock(impl_->m);
    impl_->width = 1280;
    impl_->height = 720;
}

int CaptureSession::width() const {
    std::lock_guard lock(impl_->m);
    return impl_->width;
}
int CaptureSession::height() const {
    std::lock_guard lock(impl_->m);
    return impl_->height;
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(impl_->m);
    ++impl_->configuring;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard lock(impl_->m);
    if (impl_->configuring > 0) --impl_->configuring;
}

bool CaptureSession::canAddInput(const CaptureDeviceInputRef& input) const {
    if (!input || !input->device()) return false;
    std::lock_guard lock(impl_->m);
    if (impl_->inputOf(input->device()->mediaType())) return false;
    if (input->device()->mediaType() == CaptureDevice::MediaType::Video) {
        // A camera the settings cannot make pictures from is refused.
        if (!makePictureMaker(*input->device())) return false;
    }
    return true;
}

void CaptureSession::addInput(const CaptureDeviceInputRef& input) {
    if (!canAddInput(input)) return;
    std::lock_guard lock(impl_->m);
    impl_->inputs.push_back(input);
}

void CaptureSession::removeInput(const CaptureDeviceInputRef& input) {
    std::lock_guard lock(impl_->m);
    std::erase(impl_->inputs, input);
}

std::vector<CaptureDeviceInputRef> CaptureSession::inputs() const {
    std::lock_guard lock(impl_->m);
    return impl_->inputs;
}

bool CaptureSession::canAddOutput(const CaptureOutputRef& output) const {
    if (!output) return false;
    std::lock_guard lock(impl_->m);
    return std::find(impl_->outputs.begin(), impl_->outputs.end(), output) == impl_->outputs.end();
}

void CaptureSession::addOutput(const CaptureOutputRef& output) {
    if (!canAddOutput(output)) return;
    output->setSession(weak_from_this());
    std::lock_guard lock(impl_->m);
    impl_->outputs.push_back(output);
}

void CaptureSession::removeOutput(const CaptureOutputRef& output) {
    std::lock_guard lock(impl_->m);
    std::erase(impl_->outputs, output);
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(impl_->m);
    return impl_->running;
}

std::uint32_t CaptureSession::picturesCaptured() const {
    std::lock_guard lock(impl_->captureM);
    return impl_->pictures;
}

SampleBufferRef CaptureSession::latestPicture() const {
    std::lock_guard lock(impl_->captureM);
    return impl_->latest;
}

int CaptureSession::addEventObserver(EventObserver observer) {
    std::lock_guard lock(impl_->m);
    const int id = impl_->nextObserver++;
    impl_->eventObservers[id] = std::move(observer);
    return id;
}

void CaptureSession::removeEventObserver(int id) {
    std::lock_guard lock(impl_->m);
    impl_->eventObservers.erase(id);
}

namespace {

// Captures one picture and the sound up to the next; answers false when there
// is nothing left to capture. `now` is the capture clock of the picture.
bool captureOnce(CaptureSession::Impl& d, double now, bool realTime, bool& ended) {
    std::unique_lock lock(d.captureM);
    std::vector<CaptureOutputRef> videoOuts, audioOuts;
    CaptureDeviceRef camera;
    int width, height;
    {
        std::lock_guard l(d.m);
        camera = d.inputOf(CaptureDevice::MediaType::Video);
        videoOuts = d.outputsOf(CaptureOutput::Kind::VideoData);
        audioOuts = d.outputsOf(CaptureOutput::Kind::AudioData);
        width = d.width;
        height = d.height;
    }
    // A camera switched mid-session makes pictures of its own.
    if (camera != d.camera) {
        d.camera = camera;
        d.maker = camera ? makePictureMaker(*camera) : nullptr;
    }
    if (d.pictures == 0 && d.audioFrames == 0) d.start = now;
    const double frameDuration = d.frameDuration();
    SampleBufferRef picture;
    if (d.camera && d.maker && !d.cameraEnded) {
        if (d.frameLimit > 0 && d.pictures >= d.frameLimit) {
            d.cameraEnded = true;
            ended = true;
        } else {
            auto s = std::make_shared<SampleBuffer>();
            s->type = SampleBuffer::Type::Video;
            s->width = width;
            s->height = height;
            s->frameNumber = d.pictures;
            s->pts = MediaTime::fromSeconds(now);
            if (d.maker->make(s->data, width, height, d.pictures, now, now - d.start)) {
                ++d.pictures;
                d.lastPicture = now;
                picture = s;
                d.latest = s;
            }
        }
    }
    // Sound: every whole buffer captured by the end of this picture's duration.
    std::vector<SampleBufferRef> sound;
    if (d.microphone) {
        const std::size_t framesPerBuffer = std::max<std::size_t>(1, d.audioBufferBytes / 2);
        const double until = (now - d.start) + frameDuration;
        while (double(d.audioFrames + framesPerBuffer) / d.audioRate <= until + 1e-9) {
            auto s = std::make_shared<SampleBuffer>();
            s->type = SampleBuffer::Type::Audio;
            s->sampleRate = d.audioRate;
            s->channels = 1;
            s->pts = MediaTime::fromSeconds(d.start + double(d.audioFrames) / d.audioRate);
            s->data.resize(framesPerBuffer * 2);
            const std::size_t got =
                d.microphone->read(reinterpret_cast<std::int16_t*>(s->data.data()), framesPerBuffer);
            if (got < framesPerBuffer) s->data.resize(got * 2);
            d.audioFrames += framesPerBuffer;
            if (!s->data.empty()) sound.push_back(s);
            if (d.microphone->isDevice() && got < framesPerBuffer) break;
        }
    }
    if (d.camera) d.camera->pictureCaptured();
    lock.unlock();
    if (picture)
        for (auto& o : videoOuts) o->deliver(picture, realTime);
    for (auto& s : sound)
        for (auto& o : audioOuts) o->deliver(s, realTime);
    return picture || !sound.empty() || (d.microphone != nullptr);
}

void postEvent(CaptureSession::Impl& d, const std::string& event) {
    std::vector<CaptureSession::EventObserver> targets;
    {
        std::lock_guard l(d.m);
        for (auto& [id, o] : d.eventObservers) targets.push_back(o);
    }
    for (auto& o : targets) o(event);
}

}  // namespace

void CaptureSession::startRunning() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.m);
        if (d.running) return;
        d.running = true;
        d.stopThread = false;
    }
    {
        std::lock_guard lock(d.captureM);
        d.pictures = 0;
        d.audioFrames = 0;
        d.cameraEnded = false;
        d.latest.reset();
        d.camera.reset();
        d.maker.reset();
        d.frameLimit = std::uint32_t(std::max<std::int64_t>(0, settings::integer("CameraFrameLimit", 0)));
        d.audioRate = int(std::clamp<std::int64_t>(settings::integer("AudioCaptureRate", 44100), 8000, 96000));
        d.audioBufferBytes =
            std::size_t(std::clamp<std::int64_t>(settings::integer("AudioCaptureBufferBytes", 2048), 2, 1 << 20));
        d.microphone.reset();
        bool hasMic;
        {
            std::lock_guard l(d.m);
            hasMic = d.inputOf(CaptureDevice::MediaType::Audio) != nullptr;
        }
        if (hasMic) {
            d.microphone = openCaptureSourceFromSettings(AudioFormat{double(d.audioRate), 1, 16});
            if (d.microphone) d.microphone->start();
        }
    }
    if (pacing_ == Pacing::Manual) return;
    d.thread = std::thread([impl = impl_] {
        Impl& w = *impl;
        const double t0 = hostSeconds();
        std::uint64_t n = 0;
        bool told = false;
        for (;;) {
            double due;
            {
                std::lock_guard l(w.captureM);
                due = t0 + double(n) * w.frameDuration();
            }
            std::unique_lock lock(w.m);
            const auto wait = std::chrono::duration<double>(std::max(0.0, due - hostSeconds()));
            w.cv.wait_for(lock, wait, [&] { return w.stopThread; });
            if (w.stopThread) return;
            lock.unlock();
            bool ended = false;
            captureOnce(w, hostSeconds(), true, ended);
            if (ended && !told) {
                told = true;
                postEvent(w, "RuntimeError");
            }
            ++n;
        }
    });
}

bool CaptureSession::step() {
    if (pacing_ != Pacing::Manual || !isRunning()) return false;
    Impl& d = *impl_;
    double now;
    {
        std::lock_guard l(d.captureM);
        now = d.pictures == 0 && d.audioFrames == 0 ? 1000.0 : d.lastPicture + d.frameDuration();
        if (d.cameraEnded) now = d.start + double(d.audioFrames) / d.audioRate;
    }
    bool ended = false;
    const bool captured = captureOnce(d, now, false, ended);
    bool cameraEnded;
    {
        std::lock_guard l(d.captureM);
        cameraEnded = d.cameraEnded;
    }
    if (ended) postEvent(d, "RuntimeError");
    return captured && !cameraEnded;
}

void CaptureSession::stopRunning() {
    Impl& d = *impl_;
    std::thread t;
    {
        std::lock_guard lock(d.m);
        if (!d.running) return;
        d.running = false;
        d.stopThread = true;
        t = std::move(d.thread);
    }
    d.cv.notify_all();
    if (t.joinable()) t.join();
    std::lock_guard lock(d.captureM);
    if (d.microphone) d.microphone->stop();
    d.microphone.reset();
}

}  // namespace platform::media
