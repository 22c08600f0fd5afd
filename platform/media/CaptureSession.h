#pragma once
// The capture session: cameras and microphones as devices, inputs made of
// them, data outputs that hand each sample to a delegate on a queue, and a
// still-picture output. The devices are the capture sources of this machine:
//
//   cameras ("VideoCaptureSource"): "stamped" (the default), a synthetic camera
//     giving NV12 pictures with the frame number and the capture time drawn in
//     as rows of blocks (CaptureStamp.h); "file:<path>" a media file's video,
//     looped; "none" no camera. "CameraCount" (1 or 2, default 2) says how many
//     positions exist (back, then front); "CameraFrameLimit" (> 0) makes the
//     camera end after that many frames.
//   microphone: the audio capture source of CaptureSource.h at
//     "AudioCaptureRate" (default 44100) mono, delivered in buffers of
//     "AudioCaptureBufferBytes" (default 2048).
//
// A running session makes pictures at the camera's frame duration and sound in
// buffers, each stamped with the capture clock, either in real time on a
// thread of its own, or, with manual pacing (tests, measures), one picture and
// the sound captured up to it at each step().
//
// Thread-safe: configuration may be changed from any thread while the outputs
// deliver on their queues.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/media/SampleBuffer.h"

namespace platform::media {

class CaptureSession;

class CaptureDevice {
public:
    enum class MediaType { Video, Audio };
    enum Position { PositionUnspecified = 0, PositionBack = 1, PositionFront = 2 };
    enum FocusMode { FocusModeLocked = 0, FocusModeAutoFocus = 1, FocusModeContinuousAutoFocus = 2 };
    enum ExposureMode {
        ExposureModeLocked = 0,
        ExposureModeAutoExpose = 1,
        ExposureModeContinuousAutoExposure = 2,
        ExposureModeCustom = 3,
    };
    enum TorchMode { TorchModeOff = 0, TorchModeOn = 1, TorchModeAuto = 2 };
    enum FlashMode { FlashModeOff = 0, FlashModeOn = 1, FlashModeAuto = 2 };
    struct Point {
        double x = 0.5, y = 0.5;
    };

    // The devices of a type as the settings describe them (a new list at each
    // call; a device object stands for its camera while it is held).
    static std::vector<std::shared_ptr<CaptureDevice>> devices(MediaType type);
    static std::shared_ptr<CaptureDevice> defaultDevice(MediaType type);

    CaptureDevice(MediaType type, Position position, std::string uniqueID);
    MediaType mediaType() const { return type_; }
    Position position() const { return position_; }
    const std::string& uniqueID() const { return uniqueID_; }

    // Settings below change only between lock and unlock; a setter called
    // without the lock changes nothing.
    bool lockForConfiguration();
    void unlockForConfiguration();

    bool isFocusPointOfInterestSupported() const;
    bool isFocusModeSupported(int mode) const;
    int focusMode() const;
    void setFocusMode(int mode);
    Point focusPointOfInterest() const;
    void setFocusPointOfInterest(Point p);
    bool isAdjustingFocus() const;
    bool isSmoothAutoFocusSupported() const;
    bool isSmoothAutoFocusEnabled() const;
    void setSmoothAutoFocusEnabled(bool on);

    bool isExposurePointOfInterestSupported() const;
    bool isExposureModeSupported(int mode) const;
    int exposureMode() const;
    void setExposureMode(int mode);
    Point exposurePointOfInterest() const;
    void setExposurePointOfInterest(Point p);
    bool isAdjustingExposure() const;
    float minISO() const;
    float maxISO() const;
    float iso() const;
    double exposureDuration() const;
    // Custom exposure at that ISO with the given duration.
    void setExposureModeCustom(double duration, float iso);
    float minExposureTargetBias() const;
    float maxExposureTargetBias() const;
    float exposureTargetBias() const;
    void setExposureTargetBias(float bias);

    bool isSubjectAreaChangeMonitoringEnabled() const;
    void setSubjectAreaChangeMonitoringEnabled(bool on);

    double videoZoomFactor() const;
    double maxVideoZoomFactor() const;
    void setVideoZoomFactor(double factor);

    bool hasTorch() const;
    bool isTorchModeSupported(int mode) const;
    int torchMode() const;
    void setTorchMode(int mode);
    bool hasFlash() const;
    bool isFlashModeSupported(int mode) const;
    int flashMode() const;
    void setFlashMode(int mode);

    // Frame durations in seconds: the active format supports 1/60 to 1 s.
    double minSupportedFrameDuration() const { return 1.0 / 60; }
    double maxSupportedFrameDuration() const { return 1.0; }
    double activeMinFrameDuration() const;
    double activeMaxFrameDuration() const;
    void setActiveMinFrameDuration(double seconds);
    void setActiveMaxFrameDuration(double seconds);

    // Key-value observing of "adjustingFocus" and "adjustingExposure": the
    // observer gets the new and the old value, on the capture thread.
    using Observer = std::function<void(const std::string& key, bool newValue, bool oldValue)>;
    int addObserver(const std::string& key, Observer observer);
    void removeObserver(int id);

    // The subject-area-change notification of this device.
    using SubjectAreaObserver = std::function<void()>;
    int addSubjectAreaObserver(SubjectAreaObserver observer);
    void removeSubjectAreaObserver(int id);
    void postSubjectAreaDidChange();

    // The capture side: a device changing its focus or exposure settles after a
    // few pictures; the session calls this once per picture.
    void pictureCaptured();

private:
    void setAdjusting(const std::string& key, bool& field, bool value);

    MediaType type_;
    Position position_;
    std::string uniqueID_;
    mutable std::mutex m_;
    bool locked_ = false;
    int focusMode_ = FocusModeContinuousAutoFocus;
    int exposureMode_ = ExposureModeContinuousAutoExposure;
    Point focusPoint_, exposurePoint_;
    bool adjustingFocus_ = false, adjustingExposure_ = false;
    int focusSettle_ = 0, exposureSettle_ = 0;
    bool smoothFocus_ = false;
    bool monitoring_ = false;
    float iso_ = 100, bias_ = 0;
    double exposureDuration_ = 1.0 / 50;
    double zoom_ = 1;
    int torch_ = TorchModeOff, flash_ = FlashModeOff;
    double minFrameDuration_ = 1.0 / 30, maxFrameDuration_ = 1.0 / 30;
    int nextObserver_ = 1;
    std::map<int, std::pair<std::string, Observer>> observers_;
    std::map<int, SubjectAreaObserver> subjectObservers_;
};
using CaptureDeviceRef = std::shared_ptr<CaptureDevice>;

class CaptureDeviceInput {
public:
    // Null (with a reason) when the device cannot be opened.
    static std::shared_ptr<CaptureDeviceInput> create(const CaptureDeviceRef& device, std::string* error = nullptr);
    explicit CaptureDeviceInput(CaptureDeviceRef device) : device_(std::move(device)) {}
    const CaptureDeviceRef& device() const { return device_; }

private:
    CaptureDeviceRef device_;
};
using CaptureDeviceInputRef = std::shared_ptr<CaptureDeviceInput>;

class CaptureOutput;

// What a data output's delegate receives, on the queue it was given.
class CaptureOutputSampleBufferDelegate {
public:
    virtual ~CaptureOutputSampleBufferDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(CaptureOutput& output, const SampleBufferRef& sample) = 0;
};

class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    enum class Kind { VideoData, AudioData, StillImage };
    explicit CaptureOutput(Kind kind) : kind_(kind) {}
    virtual ~CaptureOutput() = default;
    Kind kind() const { return kind_; }

    // Data outputs: the delegate (held weakly) and its queue.
    void setSampleBufferDelegate(std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate,
                                 platform::dispatch::QueueRef queue);
    // A picture that comes while the delegate still works on the previous one
    // is dropped (real-time pacing only).
    bool alwaysDiscardsLateVideoFrames() const { return discardLate_; }
    void setAlwaysDiscardsLateVideoFrames(bool on) { discardLate_ = on; }
    std::uint32_t pixelFormat() const { return pixelFormat_; }
    void setPixelFormat(std::uint32_t format) { pixelFormat_ = format; }

    // Still output: JPEG bytes of the camera's current picture, or empty on
    // failure, on the main queue.
    using StillCompletion = std::function<void(const std::vector<std::uint8_t>& jpeg)>;
    void captureStillImageAsynchronously(StillCompletion completion);

    // The session: hands a sample to the delegate.
    void deliver(const SampleBufferRef& sample, bool realTime);
    void setSession(std::weak_ptr<CaptureSession> session) { session_ = std::move(session); }

private:
    Kind kind_;
    std::mutex m_;
    std::weak_ptr<CaptureOutputSampleBufferDelegate> delegate_;
    platform::dispatch::QueueRef queue_;
    bool discardLate_ = false;
    std::uint32_t pixelFormat_ = kPixelFormatNV12VideoRange;
    std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
    std::weak_ptr<CaptureSession> session_;
};
using CaptureOutputRef = std::shared_ptr<CaptureOutput>;

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static constexpr const char* kPreset1280x720 = "AVCaptureSessionPreset1280x720";
    static constexpr const char* kPresetHigh = "AVCaptureSessionPresetHigh";

    enum class Pacing { RealTime, Manual };
    // The pacing of sessions made from now on (tests and measures choose Manual).
    static void setDefaultPacing(Pacing pacing);
    static Pacing defaultPacing();

    static std::shared_ptr<CaptureSession> create();
    CaptureSession();
    ~CaptureSession();  // stops
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    bool canSetSessionPreset(const std::string& preset) const;
    void setSessionPreset(const std::string& preset);
    const std::string& sessionPreset() const { return preset_; }
    int width() const;
    int height() const;

    void beginConfiguration();
    void commitConfiguration();

    bool canAddInput(const CaptureDeviceInputRef& input) const;
    void addInput(const CaptureDeviceInputRef& input);
    void removeInput(const CaptureDeviceInputRef& input);
    std::vector<CaptureDeviceInputRef> inputs() const;

    bool canAddOutput(const CaptureOutputRef& output) const;
    void addOutput(const CaptureOutputRef& output);
    void removeOutput(const CaptureOutputRef& output);

    void startRunning();
    void stopRunning();
    bool isRunning() const;
    Pacing pacing() const { return pacing_; }

    // Manual pacing: captures the next picture and the sound up to it and hands
    // them to the outputs; false when the session does not run or the camera
    // has ended. Real-time pacing: does nothing.
    bool step();
    // Pictures captured so far.
    std::uint32_t picturesCaptured() const;

    // The latest picture (a preview shows it); null before the first.
    SampleBufferRef latestPicture() const;

    // Runtime-error, interruption and interruption-ended notifications: the
    // session calls this with "RuntimeError" when its camera ends.
    using EventObserver = std::function<void(const std::string& event)>;
    int addEventObserver(EventObserver observer);
    void removeEventObserver(int id);

    struct Impl;

private:
    std::string preset_ = kPresetHigh;
    Pacing pacing_;
    std::shared_ptr<Impl> impl_;
};
using CaptureSessionRef = std::shared_ptr<CaptureSession>;

}  // namespace platform::media
