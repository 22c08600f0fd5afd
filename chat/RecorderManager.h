#pragma once
// Records one voice message at a time into a new "Chat-<UUID>.spx" file in
// AppFiles and tells its delegate what happened:
//   recordingStopped at once when a recording stops (on the stopping thread);
//   recordingFinishedWithFileName when the file is complete (on the writer's thread);
//   recordingTimeout once, 60 s after the start (the recording goes on: the
//   delegate decides); recordingFailed when the microphone cannot start or the
//   file cannot be written, with that recording's file (the failure of an
//   earlier file may come while the next one records); levelMeterChanged every
//   0.1 s with the peak, 0 to 1.
// An interruption, or a route change other than a category change, stops the
// recording as if the user had let go.
//
// The length reported for a recording stopped after its time-out is at most
// 60 s, so the chat keeps and sends it rather than dropping it as too long.
// A new recording never waits for the last one's file: that file is completed
// on the writer's queue meanwhile and reported with its own name and length.
// Main thread, except where said.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "chat/AudioQueueRecorder.h"
#include "chat/VoiceFileWriter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace chat {

inline constexpr std::string_view kRecordingFailedText = "程序错误，无法继续录音，请重启程序试试";

class RecordingDelegate {
public:
    virtual ~RecordingDelegate() = default;
    virtual void recordingFinishedWithFileName(const std::string& filePath, double interval) = 0;
    virtual void recordingTimeout() = 0;
    virtual void recordingStopped() = 0;
    virtual void recordingFailed(const std::string& failureInfoString, const std::string& filePath) = 0;
    virtual void levelMeterChanged(float levelMeter) {}
};

class RecorderManager : public EncapsulatingDelegate, public std::enable_shared_from_this<RecorderManager> {
public:
    static constexpr double kTimeoutSeconds = 60.0;
    static constexpr double kLevelMeterInterval = 0.1;
    // The lengths a voice message may have, both ends included.
    static constexpr double kMinimumSeconds = 0.5;
    static constexpr double kMaximumSeconds = 60.0;
    static bool isSendableLength(double seconds) { return seconds >= kMinimumSeconds && seconds <= kMaximumSeconds; }

    static std::shared_ptr<RecorderManager> sharedManager();
    ~RecorderManager() override;

    // Reports a failure through recordingFailed; a start while a recording runs
    // leaves that recording alone.
    void startRecording();
    void stopRecording();
    // Ends the recording and abandons its file: no finished report.
    void cancelRecording();
    void stopRecording(bool cancel);
    bool isRecording() const;
    // Seconds from the start to the stop; 0 when either is missing.
    double recordedTimeInterval() const;

    // EncapsulatingDelegate: the writer's thread.
    void encapsulatingOver() override;
    void encapsulatingFailed(const std::string& message) override;

    // Timer targets.
    void updateLevelMeter();
    void timeoutCheck();

    std::string filename() const;
    std::optional<platform::Date> dateStartRecording() const;
    std::optional<platform::Date> dateStopRecording() const;
    std::shared_ptr<RecordingDelegate> delegate() const;
    void setDelegate(std::weak_ptr<RecordingDelegate> delegate);
    std::shared_ptr<Encapsulator> encapsulator() const;
    AudioQueueRecorder& audioQueueRecorder() { return recorder_; }

private:
    RecorderManager() = default;
    // A recording stopped normally whose file the writer has yet to complete.
    struct Ending {
        std::string filename;
        double interval = 0;
    };

    void setUpAudioSession();
    std::optional<Ending> takeEnding();
    double intervalLocked() const;  // mutex_ held
    void interruption(const platform::Notification& n);
    void routeChange(const platform::Notification& n);
    // The recorder could not open or start the microphone for that file.
    void startFailed(const std::string& path);

    AudioQueueRecorder recorder_;
    bool sessionReady_ = false;
    platform::ObserverSet sessionObservers_;
    std::unique_ptr<platform::dispatch::Timer> timerLevelMeter_;
    std::unique_ptr<platform::dispatch::Timer> timerTimeout_;

    mutable std::mutex mutex_;   // guards the members below
    std::deque<Ending> ending_;  // in the order they were stopped, as the writer completes them
    std::string filename_;
    std::shared_ptr<Encapsulator> encapsulator_;
    std::optional<platform::Date> dateStartRecording_;
    std::optional<platform::Date> dateStopRecording_;
    bool timedOut_ = false;
    std::weak_ptr<RecordingDelegate> delegate_;
};

}  // namespace chat
