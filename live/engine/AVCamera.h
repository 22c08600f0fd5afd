#pragma once
// The push client: one object owns the capture session (camera at 1280x720 and
// 25 frames a second, microphone, stills), the video encoder, the AAC encoder
// and the socket to the media server. The push screen starts and ends the
// preview, and starts and stops the live: the media server is looked up (or,
// for ids 101 to 200, is the scheduling server), logged in to, and sent
// every frame in one write each; congestion is read from the socket's write
// completions, and a restarted broadcast continues its timestamps.
//
// Every live step, the socket's messages and the capture callbacks run on the
// serial capture queue "com.avcamera.capture" (checked); state changes, errors and the
// focus events reach the delegate on the main queue. startLive() reads the
// data source on the calling thread (the screen's main thread) and the saved
// timestamps on the capture queue.
//
// The timestamps of every completed frame write are saved: the newest pair is
// handed to a queue of its own that writes the user defaults (which reach the
// disk at each write), so the capture queue never waits for the disk.
//
// Restarts, congestion and failures:
// - after a restart both streams continue from one offset, fixed at the first
//   key frame, so sound is not 40 ms later for every video frame sent first;
// - the stop also saves the last timestamps handed to the socket (their
//   completions are dropped with it), and removeSavedTimestamps() drops them
//   when a broadcast ends;
// - congestion never drops a key frame: it drops P-frames until the next one;
// - an encoder that stops delivering ends the live with an error.
//
// Create with create(); the delegate and data source are held weakly.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "live/engine/CaptureRig.h"
#include "live/engine/EngineLookup.h"
#include "live/engine/HWEncoder.h"
#include "live/engine/LiveParams.h"
#include "net/TidalSocketDelegate.h"
#include "platform/dispatch/SequenceChecker.h"

namespace live::engine {

class PCM2AACConverter;

class AVCameraDelegate {
public:
    virtual ~AVCameraDelegate() = default;
    virtual void avCameraErrorCallback(int code, const std::string& message) {}
    virtual void avCameraLiveStateDidChangeCallback(int newState, int oldState) {}
    virtual void avCameraNetworkStateDidChangeCallback(int newState, int oldState) {}
    virtual void avCameraPreviewStateDidChangeCallback(int newState, int oldState) {}
    virtual void avCameraAdjustingFocusCallback() {}
    virtual void avCameraAdjustingExposureCallback() {}
    virtual void avCameraGetMSCallback(const ServerAddress& server) {}
};

class AVCameraDataSource {
public:
    virtual ~AVCameraDataSource() = default;
    virtual std::optional<LiveParams> avCameraLiveParams() = 0;
};

class AVCamera : public CaptureRig,
                 public net::TidalSocketDelegate,
                 public AVEncoderDelegate,
                 public std::enable_shared_from_this<AVCamera> {
public:
    enum LiveState { kLiveIdle = 0, kLiveStarting = 1, kLiveRunning = 2 };

    static constexpr int kWidth = 1280, kHeight = 720, kFPS = 25, kMaxKeyFrameInterval = 100, kBitRate = 800000;
    static constexpr double kConnectTimeout = 10;
    static constexpr double kWriteTimeout = 10;
    static constexpr long kLoginWriteTag = 0x13000001;
    static constexpr long kLoginReplyTag = 0x31000001;
    static constexpr long kFrameWriteTag = 0x10001;
    static constexpr std::uint64_t kStopBacklog = 2500000;
    static constexpr std::uint64_t kDropBacklog = 2000000;
    static constexpr const char* kLastVideoPTSKey = "LastVideoPTS-020";
    static constexpr const char* kLastAudioPTSKey = "LastAudioPTS-020";
    // The text of an encoder that stopped delivering.
    static constexpr const char* kEncoderFailedText = "视频编码出错,请重新开启";

    static std::shared_ptr<AVCamera> create();
    AVCamera();
    ~AVCamera() override;

    void setDelegate(std::weak_ptr<AVCameraDelegate> d) { delegate_ = std::move(d); }
    void setDataSource(std::weak_ptr<AVCameraDataSource> d) { dataSource_ = std::move(d); }

    // ---- Capture (the session and the camera's controls: CaptureRig)
    void startup() override;
    static platform::media::CaptureDeviceRef frontCamera();
    static platform::media::CaptureDeviceRef backCamera();
    void setFrameRateWithDurationInternal(double frameDuration) { setFrameDuration(frameDuration); }
    void setSmoothAutoFocusEnabled();
    void setFlashMode(int mode);
    void setTorchMode(int mode);
    void setISOWithValue(double iso);
    void setExposureTargetBias(float bias);
    void addObservers(bool deviceOnly = false) override;
    void removeObservers(bool deviceOnly = false) override;

    platform::media::CaptureDeviceRef audioCaptureDevice() const;
    int torchMode() const;
    int flashMode() const;
    float maxISO() const;
    float minISO() const;
    float ISO() const;
    float exposureTargetBias() const;
    float maxExposureTargetBias() const;
    float minExposureTargetBias() const;

    // ---- Live
    void startLive();
    void stopLive() { stopLiveInternal(true); }
    void stopLiveInternal(bool queued);
    void prepareLive(const ServerAddress& server);
    void startLiveInternal();
    // A finished frame (8 audio, 9 video, 10 key frame) with its capture time.
    void processFrame(int type, double pts, platform::Bytes data);
    double adjustPTS(int type, double pts);
    void errorNotification(int code, const std::string& message) override;

    int liveState() const { return liveState_; }
    int networkState() const { return networkState_; }
    std::uint64_t bufferLength() const { return bufferLength_; }
    std::uint64_t uploadedLength() const { return uploadedLength_; }
    const std::optional<LiveParams>& liveParams() const { return liveParams_; }

    // How far the pictures of the lives so far went, counted from creation:
    // captured while live, taken by the encoder, read back from its file, and
    // written to the socket (completed). Any thread; a step that gives up says
    // where they stopped.
    struct PictureCounts {
        std::uint64_t captured = 0, encoding = 0, encoded = 0, sent = 0;
    };
    PictureCounts pictureCounts() const { return {captured_.load(), encoding_.load(), encoded_.load(), sent_.load()}; }
    // The last error told to the delegate ("" before any). Any thread.
    std::string lastError() const {
        std::lock_guard lock(errorM_);
        return lastError_;
    }

    // The saved timestamps of a broadcast (user defaults), and their removal
    // when the broadcast has ended for good. Main thread.
    static std::string savedKey(const char* prefix, std::uint64_t liveID);
    static void removeSavedTimestamps(std::uint64_t liveID);

    // Test seams: the live state as a login would leave it, and the backlog.
    void setLiveStateForTesting(int state) { setLiveState(state); }
    void setBacklogForTesting(std::uint64_t buffered, std::uint64_t uploaded) {
        bufferLength_ = buffered;
        uploadedLength_ = uploaded;
    }
    void setSavedTimestampsForTesting(double video, double audio);
    // Waits until the timestamps handed to the disk so far are written.
    void flushSavedTimestampsForTesting();

    // Callbacks.
    void captureOutputDidOutputSampleBuffer(platform::media::CaptureOutput& output,
                                            const platform::media::SampleBufferRef& sample) override;
    void avEncoderFrameDidEncode(AVEncoder& encoder, platform::Bytes frame, double pts, bool isKeyFrame) override;
    void avEncoderDidFail(AVEncoder& encoder, const std::string& reason) override;
    void socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string& host, std::uint16_t port) override;
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    using net::TidalSocketDelegate::socketDidWriteDataWithTag;
    void socketDidWriteDataWithTag(const net::TidalSocketRef& sock, long tag,
                                   const std::shared_ptr<const platform::Bytes>& data) override;
    void socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) override;

private:
    std::weak_ptr<CaptureRig> weakRig() override { return weak_from_this(); }
    void setPreviewState(int state) override;
    void previewWillStop() override { stopLiveInternal(false); }
    void focusAfterZoom() override { focusAtCentre(false); }
    void setLiveState(int state);
    void setNetworkState(int state);
    void reportState(void (AVCameraDelegate::*message)(int, int), int newState, int oldState);
    void stopLiveNow();
    void saveTimestamps();
    void focusAtCentre(bool monitor);

    std::weak_ptr<AVCameraDelegate> delegate_;
    std::weak_ptr<AVCameraDataSource> dataSource_;

    // Holds the state below to the capture queue.
    platform::dispatch::SequenceChecker captureSequence_;

    // Capture, on the capture queue.
    int focusObserver_ = 0, exposureObserver_ = 0, subjectObserver_ = 0, sessionObserver_ = 0;
    platform::media::CaptureDeviceRef observedDevice_, subjectDevice_;
    std::unique_ptr<PCM2AACConverter> pcm2AACConverter_;

    // Live, on the capture queue.
    std::atomic<int> liveState_{0};
    std::atomic<int> networkState_{0};
    std::optional<LiveParams> liveParams_;
    std::shared_ptr<net::TidalSocket> socket_;
    std::shared_ptr<HWEncoder> avEncoder_;
    EngineLookup lookup_;  // main queue
    std::atomic<std::uint64_t> bufferLength_{0};
    std::atomic<std::uint64_t> uploadedLength_{0};
    bool isDroping_ = false;
    double firstVideoPTS_ = 0;
    double firstAudioPTS_ = 0;
    bool isContinuing_ = false;  // saved timestamps exist: both streams continue
    double savedVideoPTS_ = 0, savedAudioPTS_ = 0;
    std::optional<double> ptsSubtract_;
    double lastVideoPTS_ = 0, lastAudioPTS_ = 0;
    // The saved timestamps of the live under way or last ended: its broadcast,
    // and the last sent ones whose writes completed.
    std::optional<std::uint64_t> doneLiveID_;
    double doneVideoPTS_ = 0, doneAudioPTS_ = 0;
    class TimestampSaver;
    std::shared_ptr<TimestampSaver> saver_;
    std::atomic<std::uint64_t> liveGeneration_{0};
    std::atomic<std::uint64_t> captured_{0}, encoding_{0}, encoded_{0}, sent_{0};
    mutable std::mutex errorM_;
    std::string lastError_;
};

}  // namespace live::engine
