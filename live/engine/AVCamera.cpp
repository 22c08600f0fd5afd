/*
 * Runs a live push: it drives the camera's controls, finds and logs in to a media server over a
 * socket, and writes each captured frame to it. Video goes through the hardware encoder and audio
 * through the AAC converter, and both end in processFrame. From there the frame is stamped,
 * checked against the backlog of incomplete writes and written. startLive reads the parameters on
 * the calling thread and hops to the capture queue. It then reaches the server either directly or
 * through a lookup on the main queue, and prepareLive connects. The socket's connect and read
 * messages send the login and accept it, and startLiveInternal builds the encoder and resets the
 * counters. Write completions move uploadedLength_ and the saved timestamps, which TimestampSaver
 * writes on its own queue. liveGeneration_ and the live-state checks make callbacks from an
 * earlier live return early.
 */
#include "live/engine/AVCamera.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "live/engine/EngineMessages.h"
#include "live/engine/MediaFrame.h"
#include "live/engine/PCM2AACConverter.h"
#include "net/TidalSocket.h"
#include "platform/foundation/UserDefaults.h"

namespace live::engine {

using platform::media::CaptureDevice;
using platform::media::CaptureOutput;

namespace {

// Short names for the three frame types; socketDidWriteDataWithTag compares a frame's first byte
// against them.
constexpr int kAudio = kMediaFrameAudio, kVideo = kMediaFrameVideo, kKey = kMediaFrameKeyVideo;

// Turns a disconnect code into the text shown to the user; any code not listed falls back to the
// default text.
std::string disconnectText(std::int64_t code) {
    switch (code) {
        case 20001:
            return "网络连接断开,配置错误[20001]";
        case 20002:
            return "网络连接断开,参数错误[20002]";
        case 20003:
            return "网络连接断开,连接超时[20003]";
        case 20004:
            return "网络连接断开,读取超时[20004]";
        case 20005:
            return "网络连接断开,上传超时[20005]";
        case 20006:
            return "网络连接断开,读取指定长度数据超时[20006]";
        case 20007:
            return "网络连接断开,被服务器断开[20007]";
        case 20008:
            return "网络连接断开,连接被拒绝[20008]";
        case 20009:
            return "网络连接断开,连接被拒绝[20009]";
        default:
            return "网络连接断开,请重新开启[20000]";
    }
}

// Maps the bytes handed to the socket but not yet completed to a network state. The bounds are
// exclusive: exactly 500000 still gives 5. A backlog of 1200000 fails the first two tests, passes
// the 1000000 one, and gives 3.
int networkStateFor(std::uint64_t backlog) {
    if (backlog > 2000000) return 1;
    if (backlog > 1500000) return 2;
    if (backlog > 1000000) return 3;
    if (backlog > 500000) return 4;
    return 5;
}

}  // namespace

// Writes the newest timestamps handed to it to the user defaults, on a queue of
// its own: each write of the defaults reaches the disk (tens of milliseconds),
// so the capture queue never waits for one. A pair handed over while another is
// written replaces any older one still waiting. Lives as long as a save on its way.
class AVCamera::TimestampSaver : public std::enable_shared_from_this<TimestampSaver> {
public:
    // Only the first save since the last write queues writePending. Later saves overwrite pending_
    // and ride on that queued task. shared_from_this keeps the saver alive until the task runs, so
    // the saver must be owned by a shared_ptr.
    void save(std::uint64_t liveID, double video, double audio) {
        {
            std::lock_guard lock(m_);
            // True while a queued writePending has not yet taken pending_.
            const bool queued = pending_.has_value();
            // The defaults of the sandbox in force now, whenever the write happens.
            pending_ = Pending{&platform::UserDefaults::standard(), liveID, video, audio};
            if (queued) return;  // the write on its way takes this pair
        }
        // Queued outside the lock, so the writing task can take m_ without waiting on this caller.
        queue_->async([self = shared_from_this()] { self->writePending(); });
    }
    // Waits for the writes handed over so far.
    void flush() {
        // The queue is serial, so an empty sync returns only after every task queued before it has
        // run. A save made after this call is not waited for.
        queue_->sync([] {});
    }

private:
    struct Pending {
        platform::UserDefaults* defaults = nullptr;
        std::uint64_t liveID = 0;
        double video = 0, audio = 0;
    };
    // Takes the pair and empties pending_ under the lock before the slow write. A save that
    // arrives during the write therefore queues a fresh task instead of being lost.
    void writePending() {
        std::optional<Pending> p;
        {
            std::lock_guard lock(m_);
            p = std::exchange(pending_, std::nullopt);
        }
        // Gone with its sandbox (tests change it; the app never does).
        if (!p || p->defaults != &platform::UserDefaults::standard()) return;
        // Every setter writes the file through, atomically.
        if (p->video > 0) p->defaults->setObject(savedKey(kLastVideoPTSKey, p->liveID), platform::Value(p->video));
        if (p->audio > 0) p->defaults->setObject(savedKey(kLastAudioPTSKey, p->liveID), platform::Value(p->audio));
    }

    // Guards pending_ only; the write itself runs outside it.
    std::mutex m_;
    std::optional<Pending> pending_;
    // Serial, so two writes never overlap and they land in the order they were queued.
    platform::dispatch::QueueRef queue_ = platform::dispatch::SerialQueue("com.avcamera.save");
};

// Every queued task captures weak_from_this(), which is empty unless a shared_ptr owns the object.
// Such a task would return at once, so instances come from here.
std::shared_ptr<AVCamera> AVCamera::create() { return std::make_shared<AVCamera>(); }

// The base class is built first, so captureQueue_ already exists when captureSequence_ is bound to
// it.
AVCamera::AVCamera()
    : CaptureRig(platform::dispatch::SerialQueue("com.avcamera.capture")),
      captureSequence_(captureQueue_),
      saver_(std::make_shared<TimestampSaver>()) {}

// The session stops after this, in ~CaptureRig.
AVCamera::~AVCamera() {
    // The delegate is cleared before disconnecting, so no socket message reaches this object while
    // it is being destroyed.
    if (socket_) {
        socket_->setDelegate(nullptr);
        socket_->disconnect();
    }
    if (avEncoder_) avEncoder_->shutdown();
}

// ---- Reports ---------------------------------------------------------------------------------

void AVCamera::reportState(void (AVCameraDelegate::*message)(int, int), int newState, int oldState) {
    // Held weakly: if the delegate is gone by the time the main queue runs the task, the report is
    // dropped.
    std::weak_ptr<AVCameraDelegate> weak = delegate_;
    // Each report carries the change it stands for, so a quick succession of
    // changes is seen in order, every pair as it happened.
    onMain([weak, message, newState, oldState] {
        if (auto d = weak.lock()) ((*d).*message)(newState, oldState);
    });
}

void AVCamera::setPreviewState(int state) {
    // exchange returns the previous value atomically, so setting the same state twice reports
    // nothing and each real change is reported once.
    const int old = previewState_.exchange(state);
    if (old != state) reportState(&AVCameraDelegate::avCameraPreviewStateDidChangeCallback, state, old);
}

void AVCamera::setLiveState(int state) {
    const int old = liveState_.exchange(state);
    if (old != state) reportState(&AVCameraDelegate::avCameraLiveStateDidChangeCallback, state, old);
}

void AVCamera::setNetworkState(int state) {
    const int old = networkState_.exchange(state);
    if (old != state) reportState(&AVCameraDelegate::avCameraNetworkStateDidChangeCallback, state, old);
}

// Stored under errorM_ so lastError() can read the whole string from any thread; only the delegate
// call moves to the main queue.
void AVCamera::errorNotification(int code, const std::string& message) {
    {
        std::lock_guard lock(errorM_);
        lastError_ = message;
    }
    std::weak_ptr<AVCameraDelegate> weak = delegate_;
    onMain([weak, code, message] {
        if (auto d = weak.lock()) d->avCameraErrorCallback(code, message);
    });
}

// ---- Capture ---------------------------------------------------------------------------------

void AVCamera::startup() {
    // Built once; a later startup keeps the existing converter. Audio samples are ignored until it
    // exists.
    if (!pcm2AACConverter_) pcm2AACConverter_ = std::make_unique<PCM2AACConverter>();
    startSession();
}

namespace {
// A reading of the camera in use, or `none` while there is none.
template <class T, class Device, class R>
T fromDevice(const std::shared_ptr<Device>& device, R (Device::*read)() const, T none) {
    // Calls the getter through the member pointer and converts its result to T. With no camera,
    // torchMode() returns int{}, which is 0.
    return device ? T(((*device).*read)()) : none;
}
}  // namespace

platform::media::CaptureDeviceRef AVCamera::audioCaptureDevice() const {
    return audioDeviceInput_ ? audioDeviceInput_->device() : nullptr;
}

platform::media::CaptureDeviceRef AVCamera::frontCamera() { return cameraWithPosition(CaptureDevice::PositionFront); }
platform::media::CaptureDeviceRef AVCamera::backCamera() { return cameraWithPosition(CaptureDevice::PositionBack); }

// Points continuous focus and exposure at the frame's centre. The subject-area observer passes
// true; focusAfterZoom passes false.
void AVCamera::focusAtCentre(bool monitor) {
    setFocusWithMode(CaptureDevice::FocusModeContinuousAutoFocus, CaptureDevice::ExposureModeContinuousAutoExposure,
                     {0.5, 0.5}, monitor);
}

void AVCamera::setSmoothAutoFocusEnabled() {
    // Each setter locks the device for configuration and unlocks it after the change; if the lock
    // fails, nothing is changed.
    withCamera([](CaptureDevice& device) {
        if (!device.isSmoothAutoFocusSupported() || !device.lockForConfiguration()) return;
        device.setSmoothAutoFocusEnabled(true);
        device.unlockForConfiguration();
    });
}

void AVCamera::setFlashMode(int mode) {
    withCamera([mode](CaptureDevice& device) {
        if (!device.hasFlash() || !device.isFlashModeSupported(mode) || !device.lockForConfiguration()) return;
        device.setFlashMode(mode);
        device.unlockForConfiguration();
    });
}

void AVCamera::setTorchMode(int mode) {
    withCamera([mode](CaptureDevice& device) {
        if (!device.isTorchModeSupported(mode) || !device.lockForConfiguration()) return;
        device.setTorchMode(mode);
        device.unlockForConfiguration();
    });
}

// The exposure is set whatever the preview is doing.
void AVCamera::setISOWithValue(double iso) {
    withCamera(
        [iso](CaptureDevice& device) {
            // An ISO outside the device's range is ignored. The unlock below runs even when custom
            // exposure is unsupported, because the lock was already taken. The current exposure
            // duration is kept.
            if (iso < device.minISO() || iso > device.maxISO() || !device.lockForConfiguration()) return;
            if (device.isExposureModeSupported(CaptureDevice::ExposureModeCustom))
                device.setExposureModeCustom(device.exposureDuration(), float(iso));
            device.unlockForConfiguration();
        },
        false);
}

void AVCamera::setExposureTargetBias(float bias) {
    withCamera(
        [bias](CaptureDevice& device) {
            // A bias outside the device's range is ignored before any lock is taken.
            if (bias < device.minExposureTargetBias() || bias > device.maxExposureTargetBias() ||
                !device.lockForConfiguration())
                return;
            device.setExposureTargetBias(bias);
            device.unlockForConfiguration();
        },
        false);
}

int AVCamera::torchMode() const { return fromDevice(videoCaptureDevice(), &CaptureDevice::torchMode, int{}); }
int AVCamera::flashMode() const { return fromDevice(videoCaptureDevice(), &CaptureDevice::flashMode, int{}); }
float AVCamera::maxISO() const { return fromDevice(videoCaptureDevice(), &CaptureDevice::maxISO, float{}); }
float AVCamera::minISO() const { return fromDevice(videoCaptureDevice(), &CaptureDevice::minISO, float{}); }
float AVCamera::ISO() const { return fromDevice(videoCaptureDevice(), &CaptureDevice::iso, float{}); }
float AVCamera::exposureTargetBias() const {
    return fromDevice(videoCaptureDevice(), &CaptureDevice::exposureTargetBias, float{});
}
float AVCamera::maxExposureTargetBias() const {
    return fromDevice(videoCaptureDevice(), &CaptureDevice::maxExposureTargetBias, float{});
}
float AVCamera::minExposureTargetBias() const {
    return fromDevice(videoCaptureDevice(), &CaptureDevice::minExposureTargetBias, float{});
}

// The subject-area observer hops to the capture queue. It refocuses only if the camera is still
// the one observed and focus is not locked, so a message from a camera switched away since is
// ignored.
void AVCamera::addObservers(bool deviceOnly) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    std::weak_ptr<AVCamera> weak = weak_from_this();
    auto device = videoCaptureDevice();
    if (!deviceOnly && device) {
        subjectDevice_ = device;
        subjectObserver_ = device->addSubjectAreaObserver([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->captureQueue_->async([weak] {
                auto me = weak.lock();
                if (!me || me->videoCaptureDevice() != me->subjectDevice_) return;
                if (me->focusMode() != CaptureDevice::FocusModeLocked) me->focusAtCentre(true);
            });
        });
        // Interruptions and runtime errors are observed and left alone.
        if (session_) sessionObserver_ = session_->addEventObserver([](const std::string&) {});
    }
    // With no camera no device observers are added, and removeObservers then has nothing to
    // remove.
    if (!device) return;
    // Kept so removeObservers detaches from this device even after the camera in use has changed.
    observedDevice_ = device;
    auto tell = [weak](void (AVCameraDelegate::*message)()) {
        auto self = weak.lock();
        if (!self) return;
        std::weak_ptr<AVCameraDelegate> d = self->delegate_;
        platform::dispatch::mainQueue()->async([d, message] {
            if (auto delegate = d.lock()) ((*delegate).*message)();
        });
    };
    if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(CaptureDevice::FocusModeAutoFocus))
        focusObserver_ =
            device->addObserver("adjustingFocus", [weak, device, tell](const std::string&, bool now, bool) {
                // Tells the delegate only when the adjusting flag has just turned false in
                // continuous mode, that is, once an adjustment has settled.
                if (!now && device->focusMode() == CaptureDevice::FocusModeContinuousAutoFocus)
                    tell(&AVCameraDelegate::avCameraAdjustingFocusCallback);
            });
    if (device->isExposurePointOfInterestSupported() &&
        device->isExposureModeSupported(CaptureDevice::ExposureModeAutoExpose))
        exposureObserver_ =
            device->addObserver("adjustingExposure", [weak, device, tell](const std::string&, bool now, bool) {
                if (!now && device->exposureMode() == CaptureDevice::ExposureModeContinuousAutoExposure)
                    tell(&AVCameraDelegate::avCameraAdjustingExposureCallback);
            });
}

// deviceOnly keeps the subject-area and session observers and drops only those on the device. The
// ids are reset to 0 either way.
void AVCamera::removeObservers(bool deviceOnly) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    if (!deviceOnly) {
        if (subjectDevice_) subjectDevice_->removeSubjectAreaObserver(subjectObserver_);
        subjectDevice_.reset();
        if (session_) session_->removeEventObserver(sessionObserver_);
    }
    if (observedDevice_) {
        observedDevice_->removeObserver(focusObserver_);
        observedDevice_->removeObserver(exposureObserver_);
    }
    observedDevice_.reset();
    focusObserver_ = exposureObserver_ = 0;
}

// ---- Live: start -----------------------------------------------------------------------------

std::string AVCamera::savedKey(const char* prefix, std::uint64_t liveID) {
    // Prefix plus the decimal id: prefix "LastVideoPTS-020" and id 42 give "LastVideoPTS-02042".
    return std::string(prefix) + std::to_string(liveID);
}

// Runs on the caller's thread; synchronize pushes the removal to the defaults at once.
void AVCamera::removeSavedTimestamps(std::uint64_t liveID) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(savedKey(kLastVideoPTSKey, liveID));
    defaults.removeObject(savedKey(kLastAudioPTSKey, liveID));
    defaults.synchronize();
}

// Sets the saved pair and isContinuing_ as startLiveInternal would derive them, without a login.
void AVCamera::setSavedTimestampsForTesting(double video, double audio) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    savedVideoPTS_ = video;
    savedAudioPTS_ = audio;
    isContinuing_ = video != 0 || audio != 0;
}

void AVCamera::flushSavedTimestampsForTesting() { saver_->flush(); }

// A missing data source or missing parameters report code 0 and leave the live state untouched.
void AVCamera::startLive() {
    auto source = dataSource_.lock();
    if (!source) {
        errorNotification(0, "请设置直播参数数据源");
        return;
    }
    auto params = source->avCameraLiveParams();
    if (!params) {
        errorNotification(0, "请设置直播参数");
        return;
    }
    std::weak_ptr<AVCamera> weak = weak_from_this();
    // Everything after this runs on the capture queue, so it is ordered after any stop already
    // queued there.
    captureQueue_->async([weak, params] {
        auto self = weak.lock();
        // A second start while starting or live is ignored.
        if (!self || self->liveState_ != kLiveIdle) return;
        SF_DCHECK_CALLED_ON_VALID_SEQUENCE(self->captureSequence_);
        // Read here, behind any stop queued before; what this camera saved last
        // counts too, as its write may still be on its way to the disk.
        auto& defaults = platform::UserDefaults::standard();
        self->liveParams_ = params;
        self->savedVideoPTS_ = defaults.doubleForKey(savedKey(kLastVideoPTSKey, params->liveID));
        self->savedAudioPTS_ = defaults.doubleForKey(savedKey(kLastAudioPTSKey, params->liveID));
        // The saver may not have written this id's last pair yet, so the larger value wins. If the
        // defaults hold 12.0 and the last live completed 12.4, then 12.4 is used.
        if (self->doneLiveID_ == params->liveID) {
            self->savedVideoPTS_ = std::max(self->savedVideoPTS_, self->doneVideoPTS_);
            self->savedAudioPTS_ = std::max(self->savedAudioPTS_, self->doneAudioPTS_);
        }
        self->setLiveState(kLiveStarting);
        // A lookup reply carries this number. A stop or a later start bumps it, and the reply is
        // then ignored.
        const std::uint64_t generation = ++self->liveGeneration_;
        // A direct id skips the lookup: the scheduling server in the parameters is the media
        // server, and the delegate hears of it before the connect.
        if (isDirectLiveID(params->liveID)) {
            const ServerAddress server = params->schedulingServer;
            if (auto d = self->delegate_.lock()) {
                d->avCameraGetMSCallback(server);
                // The delegate is a screen: should this be the last hold on it,
                // it goes on the main thread, where its views live.
                platform::dispatch::mainQueue()->async([d = std::move(d)] {});
            }
            self->prepareLive(server);
            return;
        }
        // Built on the capture queue; the lookup itself is started on the main queue, where
        // lookup_ is used.
        const std::string url = EngineLookup::getMSUrl(*params, true);
        platform::dispatch::mainQueue()->async([weak, url, generation] {
            auto owner = weak.lock();
            if (!owner) return;
            owner->lookup_.start(url, [weak, generation](const EngineLookup::Result& result) {
                auto me = weak.lock();
                // A reply for a live that has stopped since is not this live's.
                if (!me || me->liveGeneration_ != generation) return;
                const auto server = result.server();
                // The stop is queued onto the capture queue; the error is queued for the delegate
                // right after.
                if (result.kind == EngineLookup::Result::Kind::Failure) {
                    me->stopLive();
                    me->errorNotification(0, "直播启动失败，请稍后再试[" + std::to_string(result.code) + "]");
                    return;
                }
                if (!server) {
                    me->stopLive();
                    me->errorNotification(0, "服务器忙，请稍后再试[10001]");
                    return;
                }
                // After a lookup the connect is queued first and the delegate is told second, the
                // reverse of the direct path.
                me->prepareLive(*server);
                if (auto d = me->delegate_.lock()) d->avCameraGetMSCallback(*server);
            });
        });
    });
}

// Connects on the capture queue, and only while the live is still starting, so a stop queued in
// between cancels the connect.
void AVCamera::prepareLive(const ServerAddress& server) {
    std::weak_ptr<AVCamera> weak = weak_from_this();
    captureQueue_->async([weak, server] {
        auto self = weak.lock();
        if (!self || self->liveState_ != kLiveStarting) return;
        SF_DCHECK_CALLED_ON_VALID_SEQUENCE(self->captureSequence_);
        if (!self->socket_)
            self->socket_ = net::TidalSocket::create(self, self->captureQueue_);
        else if (!self->socket_->delegate())
            self->socket_->setDelegate(self);
        net::ErrorRef error;
        // A connect that cannot even begin ends the live at once.
        if (!self->socket_->connectToHost(server.host, server.port, kConnectTimeout, &error)) self->stopLiveNow();
    });
}

// Messages from a socket other than the current one are ignored. The login is written, and a read
// of the fixed-size reply is queued with the login tag.
void AVCamera::socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string&, std::uint16_t) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    if (sock != socket_ || !liveParams_) return;
    auto login = std::make_shared<const platform::Bytes>(
        pushLoginPacket(liveParams_->liveID, liveParams_->schedulingServer.token));
    socket_->writeData(login, kWriteTimeout, kLoginWriteTag);
    socket_->readDataToLength(kLoginReplySize, kWriteTimeout, kLoginReplyTag);
}

void AVCamera::socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    // Only the login reply is read here; any other read tag is ignored.
    if (sock != socket_ || tag != kLoginReplyTag) return;
    const platform::Bytes bytes = data.bytes();
    const LoginReply reply = checkLoginReply(bytes, {kPushLoginReplyCommand});
    if (reply.check == LoginReplyCheck::Accepted) {
        startLiveInternal();
        return;
    }
    // The live is stopped first, so its state change is queued on the main queue ahead of the
    // error.
    stopLiveNow();
    if (reply.check == LoginReplyCheck::Refused)
        errorNotification(0, "请求出错(" + std::to_string(reply.result) + ")");
    else
        errorNotification(0, std::string("严重错误: ") + unreadableLoginReplyText(reply.check));
}

// Runs only from the starting state. It builds a new encoder, marks the live running and resets
// the per-live counters.
void AVCamera::startLiveInternal() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    if (liveState_ != kLiveStarting) return;
    avEncoder_ = HWEncoder::create(kWidth, kHeight, kFPS, kMaxKeyFrameInterval, kBitRate);
    avEncoder_->setDelegate(std::weak_ptr<AVEncoderDelegate>(weak_from_this()));
    avEncoder_->startup();
    setLiveState(kLiveRunning);
    bufferLength_ = 0;
    uploadedLength_ = 0;
    isDroping_ = false;
    firstVideoPTS_ = 0;
    firstAudioPTS_ = 0;
    // Any saved timestamp, video or audio, makes both streams continue from it.
    isContinuing_ = savedVideoPTS_ != 0 || savedAudioPTS_ != 0;
    ptsSubtract_.reset();
    lastVideoPTS_ = savedVideoPTS_;
    lastAudioPTS_ = savedAudioPTS_;
    // Remembered so that a later startLive with the same id can merge these values with what the
    // defaults hold.
    doneLiveID_ = liveParams_ ? std::optional<std::uint64_t>(liveParams_->liveID) : std::nullopt;
    doneVideoPTS_ = savedVideoPTS_;
    doneAudioPTS_ = savedAudioPTS_;
}

// ---- Live: frames ----------------------------------------------------------------------------

void AVCamera::captureOutputDidOutputSampleBuffer(CaptureOutput& output,
                                                  const platform::media::SampleBufferRef& sample) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    // Samples outside a running live are dropped before any counting.
    if (liveState_ != kLiveRunning || !sample) return;
    if (&output == videoDataOutput_.get() && sample->isVideo()) {
        ++captured_;
        // encoding_ counts only samples the encoder accepted.
        if (avEncoder_ && avEncoder_->encodeSampleBuffer(sample)) ++encoding_;
    } else if (&output == audioDataOutput_.get() && sample->isAudio() && pcm2AACConverter_) {
        const double pts = sample->pts.seconds();
        for (auto& frame : pcm2AACConverter_->convertWithSampleBuffer(sample))
            if (frame.size() >= 20) processFrame(kAudio, pts, std::move(frame));
    }
}

// May be called off the capture queue: the counters are atomic, and processFrame moves the work
// onto that queue.
void AVCamera::avEncoderFrameDidEncode(AVEncoder&, platform::Bytes frame, double pts, bool isKeyFrame) {
    ++encoded_;
    processFrame(isKeyFrame ? kKey : kVideo, pts, std::move(frame));
}

// Moved onto the capture queue; a failure after the live has ended is ignored.
void AVCamera::avEncoderDidFail(AVEncoder&, const std::string&) {
    std::weak_ptr<AVCamera> weak = weak_from_this();
    captureQueue_->async([weak] {
        auto self = weak.lock();
        if (!self || self->liveState_ != kLiveRunning) return;
        SF_DCHECK_CALLED_ON_VALID_SEQUENCE(self->captureSequence_);
        self->stopLiveNow();
        self->errorNotification(0, kEncoderFailedText);
    });
}

double AVCamera::adjustPTS(int type, double pts) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    double sent = pts;
    if (isContinuing_) {
        // One offset for both streams, fixed by the first frame sent (the key
        // frame): the later saved timestamp plus one frame.
        if (!ptsSubtract_) ptsSubtract_ = pts - std::max(savedVideoPTS_, savedAudioPTS_);
        sent = pts - *ptsSubtract_ + 0.04;
    }
    if (type == kAudio)
        lastAudioPTS_ = sent;
    else
        lastVideoPTS_ = sent;
    return sent;
}

void AVCamera::processFrame(int type, double pts, platform::Bytes data) {
    std::weak_ptr<AVCamera> weak = weak_from_this();
    // Held by a shared_ptr so the buffer patched below is the same one handed to the socket and
    // seen again at its completion.
    captureQueue_->async([weak, type, pts, data = std::make_shared<platform::Bytes>(std::move(data))] {
        auto self = weak.lock();
        if (!self || self->liveState_ != kLiveRunning || !self->socket_) return;
        AVCamera& c = *self;
        SF_DCHECK_CALLED_ON_VALID_SEQUENCE(c.captureSequence_);
        // Shorter frames are dropped; the guard has to cover the eight bytes written at offset 5
        // below.
        if (data->size() < MediaFrameHeader::kSize + kFramePTSSize) return;
        // Nothing before the first key frame, and no sound captured before it.
        if (c.firstVideoPTS_ == 0) {
            if (type != kKey) return;
            c.firstVideoPTS_ = pts;
        } else if (type == kAudio && pts < c.firstVideoPTS_) {
            return;
        }
        if (c.firstAudioPTS_ == 0 && type == kAudio) c.firstAudioPTS_ = pts;
        const double sent = c.adjustPTS(type, pts);

        // Bytes handed to the socket minus bytes whose writes have completed.
        const std::uint64_t backlog = c.bufferLength_ - c.uploadedLength_;
        // Above 2500000 the live ends with an error and this frame is not sent.
        if (backlog > kStopBacklog) {
            c.stopLiveNow();
            c.errorNotification(0, "网络不给力,请稍后再试");
            return;
        }
        // While dropping, P-frames are skipped, audio passes, and a key frame ends the dropping
        // and is sent. The frame that starts the dropping, at a backlog of 2100000 for example, is
        // still sent.
        if (c.isDroping_) {
            c.setNetworkState(1);
            if (type == kVideo) return;
            if (type == kKey) c.isDroping_ = false;
        } else if (backlog > kDropBacklog) {
            // P-frames go until the next key frame; a key frame is always sent.
            c.isDroping_ = true;
            c.setNetworkState(1);
        } else {
            c.setNetworkState(networkStateFor(backlog));
        }
        // Counts only frames actually written, so dropped frames never add to the backlog.
        c.bufferLength_ += data->size();
        // Negative times are clamped to zero; 100.04 seconds becomes 100040000 microseconds.
        const std::uint64_t us = std::uint64_t(std::max(0.0, sent) * 1000000.0);
        // Little-endian into bytes 5 to 12, the same place and order that readLE64 reads at the
        // completion.
        for (int i = 0; i < 8; ++i) (*data)[5 + std::size_t(i)] = std::uint8_t(us >> (8 * i));
        c.socket_->writeData(std::shared_ptr<const platform::Bytes>(data), kWriteTimeout, kFrameWriteTag);
    });
}

void AVCamera::socketDidWriteDataWithTag(const net::TidalSocketRef& sock, long tag,
                                         const std::shared_ptr<const platform::Bytes>& data) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    if (sock != socket_ || !data) return;
    // Every completed write counts toward the backlog, the login included; only frame writes of at
    // least 14 bytes go on to update the timestamps.
    uploadedLength_ += data->size();
    if (tag != kFrameWriteTag || data->size() < 14) return;
    const std::uint8_t type = (*data)[0];
    const double ts = double(readLE64(data->data() + 5)) / 1000000.0;
    if (type == kAudio) {
        doneAudioPTS_ = ts;
    } else if (type == kVideo || type == kKey) {
        doneVideoPTS_ = ts;
        // sent_ counts completed video writes only.
        ++sent_;
    } else {
        return;
    }
    saveTimestamps();
}

// At every completed write: after a crash a restart continues past what the
// server has.
void AVCamera::saveTimestamps() {
    // Nothing is saved before any live has started, while doneLiveID_ is still empty.
    if (doneLiveID_) saver_->save(*doneLiveID_, doneVideoPTS_, doneAudioPTS_);
}

// ---- Live: stop ------------------------------------------------------------------------------

void AVCamera::stopLiveInternal(bool queued) {
    // The unqueued path must already be on the capture queue; previewWillStop takes it.
    if (!queued) {
        stopLiveNow();
        return;
    }
    std::weak_ptr<AVCamera> weak = weak_from_this();
    captureQueue_->async([weak] {
        if (auto self = weak.lock()) self->stopLiveNow();
    });
}

void AVCamera::stopLiveNow() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    // Stopping while already idle does nothing, so repeated stops are harmless.
    if (liveState_ == kLiveIdle) return;
    ++liveGeneration_;
    // Completions still on their way are dropped with the socket, yet their
    // frames may have reached the server: the last timestamps handed to the
    // socket are saved, so a restart never repeats one.
    if (liveState_ == kLiveRunning && bufferLength_ > 0) {
        doneVideoPTS_ = std::max(doneVideoPTS_, lastVideoPTS_);
        doneAudioPTS_ = std::max(doneAudioPTS_, lastAudioPTS_);
        saveTimestamps();
    }
    if (socket_) {
        // The delegate is cleared first, so the disconnect sends no message back into stopLiveNow.
        socket_->setDelegate(nullptr);
        if (socket_->isConnected()) socket_->disconnect();
        socket_.reset();
    }
    if (avEncoder_) {
        avEncoder_->shutdown();
        // Detached, so this object is no longer the encoder's delegate once it is dropped.
        avEncoder_->setDelegate({});
        avEncoder_.reset();
    }
    // Both reports go out only if the value changed, idle first, then network state 0.
    setLiveState(kLiveIdle);
    setNetworkState(0);
}

void AVCamera::socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(captureSequence_);
    // A disconnect of an earlier socket is ignored; with no error the live stops without a
    // message.
    if (sock != socket_) return;
    stopLiveNow();
    if (err) errorNotification(0, disconnectText(disconnectCode(*err)));
}

}  // namespace live::engine
