/*
 * Lists the capture devices and keeps each one's adjustable camera state. devices() gives one
 * microphone for audio and, for video, zero to two cameras decided by the VideoCaptureSource and
 * CameraCount settings. It builds new objects on every call, so no state carries from one list to
 * the next. Every setter does nothing unless lockForConfiguration() has succeeded and the value is
 * supported or in range. A focus or exposure change marks the device adjusting, and
 * pictureCaptured() counts pictures down until that ends; key observers are called outside the
 * mutex with the new and old values.
 */
#include <algorithm>

#include "platform/foundation/Settings.h"
#include "platform/media/CapturePictureMaker.h"
#include "platform/media/CaptureSession.h"

namespace platform::media {

using capture::cameraSetting;

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices(MediaType type) {
    std::vector<std::shared_ptr<CaptureDevice>> out;
    if (type == MediaType::Audio) {
        // Audio always gets exactly this one device, whatever the settings say.
        out.push_back(std::make_shared<CaptureDevice>(type, PositionUnspecified, "microphone"));
        return out;
    }
    const std::string setting = cameraSetting();
    if (setting == "none") return out;
    // CameraCount defaults to 2 and is held to 0..2: a value of 5 lists both cameras, -1 lists
    // none. The back camera comes first, so defaultDevice() picks it.
    const auto count = std::clamp<std::int64_t>(settings::integer("CameraCount", 2), 0, 2);
    if (count >= 1) out.push_back(std::make_shared<CaptureDevice>(type, PositionBack, "camera-back"));
    if (count >= 2) out.push_back(std::make_shared<CaptureDevice>(type, PositionFront, "camera-front"));
    return out;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDevice(MediaType type) {
    auto all = devices(type);
    // Null when no device is listed, for example a video request with the setting "none".
    return all.empty() ? nullptr : all.front();
}

CaptureDevice::CaptureDevice(MediaType type, Position position, std::string uniqueID)
    : type_(type), position_(position), uniqueID_(std::move(uniqueID)) {}

bool CaptureDevice::lockForConfiguration() {
    std::lock_guard lock(m_);
    // The lock is a plain flag, not a count and not tied to any caller. A second call fails until
    // unlockForConfiguration(), which clears it unconditionally.
    if (locked_) return false;
    locked_ = true;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(m_);
    locked_ = false;
}

bool CaptureDevice::isFocusPointOfInterestSupported() const { return type_ == MediaType::Video; }
// Modes 0 to 2 are valid only for video; an audio device rejects every mode.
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
        // A call made without the lock, or with an unsupported mode, is ignored without any error.
        if (!locked_ || !isFocusModeSupported(mode)) return;
        focusMode_ = mode;
        // The locked mode is stored but starts no countdown and raises no adjusting flag.
        if (mode == FocusModeLocked) return;
        // The count is reset to 3 on each change, so a change made while still settling restarts
        // the count.
        focusSettle_ = 3;
    }
    // Called after the scope ends because setAdjusting() takes the same non-recursive mutex.
    setAdjusting("adjustingFocus", adjustingFocus_, true);
}

void CaptureDevice::setFocusPointOfInterest(Point p) {
    std::lock_guard lock(m_);
    // Points are clamped into the unit square: (1.4, -0.2) becomes (1, 0).
    if (locked_) focusPoint_ = {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
}

void CaptureDevice::setExposureMode(int mode) {
    {
        std::lock_guard lock(m_);
        if (!locked_ || !isExposureModeSupported(mode)) return;
        exposureMode_ = mode;
        // The locked and custom modes are stored without starting any settling.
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
    // An ISO outside 50..1600 rejects the whole call. A non-positive duration keeps the previous
    // duration but still switches the mode and sets the ISO.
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
    // A bias outside -8..8 is ignored rather than clamped.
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
    // Zoom must lie between 1 and 16 inclusive; any other value leaves the zoom as it was.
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
    // Accepted only within the range from minSupportedFrameDuration() to
    // maxSupportedFrameDuration().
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
    // Both observer maps share one counter, so an id never appears in both. Removing an id with
    // the wrong remove method does nothing.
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
        // Observers are copied under the lock and called after it is released, so an observer may
        // add or remove observers or call setters.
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
        // An unchanged value notifies no one.
        if (old == value) return;
        field = value;
        for (auto& [id, o] : observers_)
            if (o.first == key) targets.push_back(o.second);
    }
    // Each observer receives the key, the new value and the old value.
    for (auto& o : targets) o(key, value, old);
}

void CaptureDevice::pictureCaptured() {
    bool focusDone = false, exposureDone = false;
    {
        std::lock_guard lock(m_);
        // The count only goes down while it is positive. After setFocusMode(2) sets it to 3, the
        // third picture brings it to zero, which clears adjustingFocus_ and notifies observers
        // with false as the new value and true as the old.
        if (focusSettle_ > 0 && --focusSettle_ == 0) focusDone = true;
        if (exposureSettle_ > 0 && --exposureSettle_ == 0) exposureDone = true;
    }
    if (focusDone) setAdjusting("adjustingFocus", adjustingFocus_, false);
    if (exposureDone) setAdjusting("adjustingExposure", adjustingExposure_, false);
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(const CaptureDeviceRef& device, std::string* error) {
    // A null device gives null, with "no device" written to `error` when one is passed.
    if (!device) {
        if (error) *error = "no device";
        return nullptr;
    }
    return std::make_shared<CaptureDeviceInput>(device);
}

}  // namespace platform::media
