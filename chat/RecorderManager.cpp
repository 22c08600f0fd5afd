#include "chat/RecorderManager.h"

#include <algorithm>

#include "chat/VoiceFileFormat.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioSession.h"

namespace chat {

using platform::media::AudioSession;
using platform::media::AudioSessionCategory;

namespace {

// Audio-session events may be posted on any thread; the recorder handles them
// on the main thread.
void onMain(std::function<void()> fn) {
    if (platform::dispatch::isMainThread())
        fn();
    else
        platform::dispatch::mainQueue()->async(std::move(fn));
}

}  // namespace

std::shared_ptr<RecorderManager> RecorderManager::sharedManager() {
    static const std::shared_ptr<RecorderManager> manager(new RecorderManager());
    return manager;
}

RecorderManager::~RecorderManager() = default;

void RecorderManager::setUpAudioSession() {
    sessionReady_ = true;
    std::weak_ptr<RecorderManager> weak = weak_from_this();
    sessionObservers_.observe(
        platform::media::kAudioSessionInterruptionNotification, [weak](const platform::Notification& n) {
            onMain(platform::bindWeak(weak, [n](RecorderManager& self) { self.interruption(n); }));
        });
    sessionObservers_.observe(platform::media::kAudioSessionRouteChangeNotification,
                              [weak](const platform::Notification& n) {
                                  onMain(platform::bindWeak(weak, [n](RecorderManager& self) { self.routeChange(n); }));
                              });
    AudioSession& session = AudioSession::sharedInstance();
    if (!session.setCategory(AudioSessionCategory::PlayAndRecord))
        platform::log::error("RecorderManager", "couldn't set audio category!");
    if (!session.setActive(true)) platform::log::error("RecorderManager", "AudioSessionSetActive (true) failed");
}

void RecorderManager::startRecording() {
    if (!sessionReady_) setUpAudioSession();
    // A second start would leave both files unfinished: the running one goes on.
    if (recorder_.isRunning()) return;

    std::shared_ptr<Encapsulator> encapsulator = this->encapsulator();
    // The last recording's file may still be in the writer's hands: it is
    // completed and reported on the writer's queue, the new one queued after it.
    // The recorder hands the writer its new file after the last stop.
    const std::string path = voicefile::newVoiceMessagePath();
    if (!encapsulator) {
        encapsulator = Encapsulator::initWithFileName(path);
        encapsulator->setDelegete(weak_from_this());
    }
    {
        std::lock_guard lock(mutex_);
        filename_ = path;
        encapsulator_ = encapsulator;
        timedOut_ = false;
        dateStopRecording_.reset();
    }

    AudioSession::sharedInstance().setCategory(AudioSessionCategory::PlayAndRecord);
    // The microphone opens off the main thread; a failure comes back later.
    recorder_.setStartFailedHandler(platform::bindWeak(
        weak_from_this(), [](RecorderManager& self, const std::string& failed) { self.startFailed(failed); }));
    if (!recorder_.start(encapsulator, path)) return;
    {
        std::lock_guard lock(mutex_);
        dateStartRecording_ = platform::Clock::wallNow();
    }
    timerLevelMeter_ = std::make_unique<platform::dispatch::Timer>(
        kLevelMeterInterval, true, platform::bindWeak(weak_from_this(), &RecorderManager::updateLevelMeter));
    timerTimeout_ = std::make_unique<platform::dispatch::Timer>(
        kTimeoutSeconds, false, platform::bindWeak(weak_from_this(), &RecorderManager::timeoutCheck));
    timerLevelMeter_->start();
    timerTimeout_->start();
}

void RecorderManager::stopRecording() { stopRecording(false); }

void RecorderManager::cancelRecording() { stopRecording(true); }

void RecorderManager::stopRecording(bool cancel) {
    if (auto d = delegate()) d->recordingStopped();
    if (timerLevelMeter_) timerLevelMeter_->cancel();
    if (timerTimeout_) timerTimeout_->cancel();
    timerLevelMeter_.reset();
    const bool running = recorder_.isRunning();
    {
        // Taken before the writer is told to finish, so the report sees it.
        std::lock_guard lock(mutex_);
        dateStopRecording_ = platform::Clock::wallNow();
        if (running && !cancel) ending_.push_back({filename_, intervalLocked()});
    }
    // A cancel reaches the writer on the recorder's worker, in order with its start.
    recorder_.stop(cancel);
}

void RecorderManager::startFailed(const std::string& path) {
    bool current = false;
    {
        std::lock_guard lock(mutex_);
        current = path == filename_;
        // Stopped before the failure was known: no file will be reported.
        std::erase_if(ending_, [&](const Ending& e) { return e.filename == path; });
    }
    if (current && !recorder_.isRunning()) {
        if (timerLevelMeter_) timerLevelMeter_->cancel();
        if (timerTimeout_) timerTimeout_->cancel();
        timerLevelMeter_.reset();
    }
    // Nothing was recorded: the file is abandoned, not reported as finished.
    if (auto e = encapsulator()) e->afterPendingWork([path] { platform::sandbox::removeItem(path); });
    if (auto d = delegate()) d->recordingFailed(std::string(kRecordingFailedText), path);
}

bool RecorderManager::isRecording() const { return recorder_.isRunning(); }

double RecorderManager::recordedTimeInterval() const {
    std::lock_guard lock(mutex_);
    return intervalLocked();
}

double RecorderManager::intervalLocked() const {
    if (!dateStartRecording_ || !dateStopRecording_) return 0;
    double interval = dateStopRecording_->seconds - dateStartRecording_->seconds;
    // Stopped by the time-out: what the limit allowed, not the moment the stop took.
    if (timedOut_) interval = std::min(interval, kMaximumSeconds);
    return interval;
}

std::optional<RecorderManager::Ending> RecorderManager::takeEnding() {
    std::lock_guard lock(mutex_);
    if (ending_.empty()) return std::nullopt;
    Ending e = std::move(ending_.front());
    ending_.pop_front();
    return e;
}

void RecorderManager::encapsulatingOver() {
    const auto ending = takeEnding();
    if (!ending) return;
    if (auto d = delegate()) d->recordingFinishedWithFileName(ending->filename, ending->interval);
}

void RecorderManager::encapsulatingFailed(const std::string&) {
    const auto ending = takeEnding();
    if (!ending) return;
    // A file that could not be written is no message: it goes, and the chat hears
    // which recording failed (the next one may be running by now).
    platform::sandbox::removeItem(ending->filename);
    if (auto d = delegate()) d->recordingFailed(std::string(kRecordingFailedText), ending->filename);
}

void RecorderManager::updateLevelMeter() {
    auto d = delegate();
    if (!d) return;
    d->levelMeterChanged(recorder_.peakPower());
}

void RecorderManager::timeoutCheck() {
    {
        std::lock_guard lock(mutex_);
        timedOut_ = true;
    }
    if (auto d = delegate()) d->recordingTimeout();
}

void RecorderManager::interruption(const platform::Notification& n) {
    const auto state = n.userInfo.get(platform::media::kAudioSessionInterruptionStateKey).int64Value();
    if (state == static_cast<int>(platform::media::AudioSessionInterruptionState::Began) && recorder_.isRunning())
        stopRecording();
}

void RecorderManager::routeChange(const platform::Notification& n) {
    const auto reason = n.userInfo.get(platform::media::kAudioSessionRouteChangeReasonKey).int64Value();
    if (reason != static_cast<int>(platform::media::AudioSessionRouteChangeReason::CategoryChange) &&
        recorder_.isRunning())
        stopRecording();
}

std::string RecorderManager::filename() const {
    std::lock_guard lock(mutex_);
    return filename_;
}

std::optional<platform::Date> RecorderManager::dateStartRecording() const {
    std::lock_guard lock(mutex_);
    return dateStartRecording_;
}

std::optional<platform::Date> RecorderManager::dateStopRecording() const {
    std::lock_guard lock(mutex_);
    return dateStopRecording_;
}

std::shared_ptr<RecordingDelegate> RecorderManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void RecorderManager::setDelegate(std::weak_ptr<RecordingDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<Encapsulator> RecorderManager::encapsulator() const {
    std::lock_guard lock(mutex_);
    return encapsulator_;
}

}  // namespace chat
