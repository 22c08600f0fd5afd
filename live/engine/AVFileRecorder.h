#pragma once
// The HD clip recorder: a capture session of its own (1280x720 at 25 frames a
// second, microphone, stills) and, while recording, every picture and sound
// buffer handed to an AVFileWriter that writes "AVRecorderTemp.mp4" in the
// temporary folder (a QuickTime movie: H.264 at 800,000 bit/s, key frame at
// least every 100 pictures, mono AAC at 44,100 Hz and 64,000 bit/s). Shows
// nothing itself: its screen shows session() in a preview.
//
// All session, device and writer work runs on the serial queue
// "com.AVRecorder.capture", which is also where the samples arrive. Reports
// reach the delegate on the main queue, except the finished clip, which comes
// on the writer's queue.
//
// The writer's state is checked: a recording whose writer failed (or that was
// stopped before its first sample) is reported as an error and leaves no file,
// and the record state always returns to 0.

#include <atomic>
#include <memory>
#include <string>

#include "live/engine/CaptureRig.h"

namespace live::engine {

class AVFileRecorder;
class AVFileWriter;

class AVFileRecorderDelegate {
public:
    virtual ~AVFileRecorderDelegate() = default;
    virtual void avFileRecorderPreviewStateDidChangeCallback(AVFileRecorder&, int newState, int oldState) {}
    virtual void avFileRecorderRecordStateDidChangeCallback(AVFileRecorder&, int newState, int oldState) {}
    virtual void avFileRecorderErrorCallback(AVFileRecorder&, int code, const std::string& message) {}
    // On the writer's queue, with the full path of the clip.
    virtual void avFileRecorderFinishedCallback(AVFileRecorder&, const std::string& path) {}
    virtual void avFileRecorderAdjustingFocusCallback(AVFileRecorder&) {}
};

class AVFileRecorder : public CaptureRig, public std::enable_shared_from_this<AVFileRecorder> {
public:
    static constexpr const char* kTempFileName = "AVRecorderTemp.mp4";
    // A recording that ends without a clip (the writer failed, or no sample
    // came before the stop).
    static constexpr const char* kRecordFailedText = "录制失败";

    static std::shared_ptr<AVFileRecorder> create();
    AVFileRecorder();

    void setDelegate(std::weak_ptr<AVFileRecorderDelegate> d) { delegate_ = std::move(d); }
    static std::string tempFilePath();

    // The session and the camera's controls: CaptureRig.
    void startup() override;
    void startRecord();
    void stopRecord();
    int recordState() const { return recordState_; }
    // For tests and measures, on the capture queue: samples the writer has
    // taken and not yet written (0 when not recording). The writer drops what
    // comes while it holds AssetWriter::kMaxPending.
    std::size_t samplesAwaitingWriter() const;

    void errorNotification(int code, const std::string& message) override;

    void captureOutputDidOutputSampleBuffer(platform::media::CaptureOutput& output,
                                            const platform::media::SampleBufferRef& sample) override;

private:
    std::weak_ptr<CaptureRig> weakRig() override { return weak_from_this(); }
    void setPreviewState(int state) override;
    void previewWillStop() override { stopRecordInternal(); }
    void focusAfterZoom() override;
    void addObservers(bool cameraOnly) override;
    void removeObservers(bool cameraOnly) override;
    void stopRecordInternal();
    void setRecordState(int state);

    std::weak_ptr<AVFileRecorderDelegate> delegate_;
    std::shared_ptr<AVFileWriter> writer_;
    std::atomic<int> recordState_{0};
    // The camera's observer follows the camera in use; the subject-area one
    // stays with the camera that was current at start-up, until the preview ends.
    platform::media::CaptureDeviceRef observedDevice_, subjectDevice_;
    int focusObserver_ = 0, subjectObserver_ = 0;
};

}  // namespace live::engine
