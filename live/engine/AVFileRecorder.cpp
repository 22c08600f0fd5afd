/*
 * Records the rig's camera and microphone into one movie in the temporary folder and reports what
 * happens to a delegate it holds weakly. startup() makes the serial capture queue, and the session
 * is built on it. startRecord() and stopRecord() post to that queue. There the record state goes 0
 * → 1 → 2 while a fresh AVFileWriter is made, and 2 → 3 → 0 while it finishes. Samples arrive on
 * the same queue and reach the writer only in state 2. State changes and errors reach the delegate
 * on the main queue through weak pointers, so a recorder destroyed meanwhile reports nothing.
 */
#include "live/engine/AVFileRecorder.h"

#include "live/engine/AVFileWriter.h"
#include "platform/foundation/Sandbox.h"

namespace live::engine {

using platform::media::CaptureDevice;
using platform::media::CaptureOutput;

// Recorders must be made this way. Every method that posts work calls weak_from_this(), which is
// empty for an object not owned by a shared_ptr, so all of its posted work would return at once.
std::shared_ptr<AVFileRecorder> AVFileRecorder::create() { return std::make_shared<AVFileRecorder>(); }

AVFileRecorder::AVFileRecorder() = default;

// Gives the same path on every call. The next startRecord() deletes whatever is there, so a
// finished clip lasts only until then.
std::string AVFileRecorder::tempFilePath() { return platform::sandbox::join(platform::sandbox::tmp(), kTempFileName); }

void AVFileRecorder::setPreviewState(int state) {
    // exchange swaps in the new value atomically, so `old` is exactly the state this call
    // replaced, even when another thread sets it at the same time. Setting the current state again
    // sends no report.
    const int old = previewState_.exchange(state);
    if (old == state) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    // Runs later on the main queue. If the recorder is destroyed before then, the weak pointer
    // fails and nothing is reported.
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
    // onMain runs the work at once when already on the main thread, so the report may come before
    // this call returns.
    onMain([weak, state, old] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->avFileRecorderRecordStateDidChangeCallback(*self, state, old);
    });
}

// Also receives the session-building errors raised in CaptureRig. The message is copied into the
// lambda because the caller's string may be gone by the time it runs.
void AVFileRecorder::errorNotification(int code, const std::string& message) {
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    onMain([weak, code, message] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->avFileRecorderErrorCallback(*self, code, message);
    });
}

void AVFileRecorder::startup() {
    // The queue is made on the first call only. On later calls buildSession returns at once unless
    // the preview has stopped, so a repeated startup while running builds nothing.
    if (!captureQueue_) captureQueue_ = platform::dispatch::SerialQueue("com.AVRecorder.capture");
    startSession();
}

void AVFileRecorder::startRecord() {
    // Before startup() there is no queue, and the call does nothing.
    if (!captureQueue_) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    captureQueue_->async([weak] {
        auto self = weak.lock();
        // Starts only from state 0. A start while creating, recording or finishing is ignored.
        if (!self || self->recordState_ != 0) return;
        self->setRecordState(1);
        // Deletes the previous clip before the writer creates its file at the same path.
        platform::sandbox::removeItem(tempFilePath());
        // Made on the capture queue, the same queue that reads writer_ in the sample callback, so
        // the two never overlap.
        self->writer_ = std::make_shared<AVFileWriter>(tempFilePath(), 1280, 720, 25, 100, 800000, 44100, 64000);
        // Set only once writer_ exists, so no sample can see state 2 with no writer.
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
    // Does nothing in state 0. previewWillStop() also calls this during shutdown, so stopping the
    // preview ends any recording.
    if (recordState_ == 0) return;
    setRecordState(3);
    // Moving writer_ out means new samples find no writer. The lambda keeps its own reference, so
    // the writer lives until its completion has run.
    auto writer = std::move(writer_);
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    // Finishing counts as refused when there is no writer, or when finishWithCompletionHandler
    // answers false, which it does for a failed writer or one with no sample; the completion is
    // then never called. Example: a stop before the first frame leaves started_ false, so the
    // writer cancels and the branch below cleans up.
    const bool finishing = writer && writer->finishWithCompletionHandler([weak, writer] {
        // Read on the writer's queue after the finish, because the finish itself can still fail.
        const bool completed = writer->status() == platform::media::AssetWriter::Status::Completed;
        // A movie whose finish failed has no index: no one may take it for a
        // clip. Gone before the state is 0, when the next recording may start.
        if (!completed) platform::sandbox::removeItem(tempFilePath());
        auto self = weak.lock();
        if (!self) return;
        // Set before the error or finished report, so a delegate reacting to it sees a recorder
        // that can start again.
        self->setRecordState(0);
        if (!completed) {
            self->errorNotification(0, kRecordFailedText);
            return;
        }
        auto d = self->delegate_.lock();
        if (!d) return;
        // Runs on the writer's queue, not the main one.
        d->avFileRecorderFinishedCallback(*self, tempFilePath());
        // The delegate is a screen: if this was the last hold on it, it must go
        // on the main thread, where its views' GL objects live.
        platform::dispatch::mainQueue()->async([d = std::move(d)] {});
    });
    // Stopped before the first sample, or the writer failed: no clip.
    if (!finishing) {
        // Runs on the capture queue. Here finishing was refused, and the writer may already have
        // created the file.
        platform::sandbox::removeItem(tempFilePath());
        setRecordState(0);
        errorNotification(0, kRecordFailedText);
    }
}

// writer_ is null outside a recording and from state 3 on, so the answer there is 0.
std::size_t AVFileRecorder::samplesAwaitingWriter() const { return writer_ ? writer_->pendingSamples() : 0; }

void AVFileRecorder::captureOutputDidOutputSampleBuffer(CaptureOutput& output,
                                                        const platform::media::SampleBufferRef& sample) {
    // Samples in any state but 2 are dropped, so nothing reaches a writer that is being made or
    // finished.
    if (recordState_ != 2 || !writer_ || !sample) return;
    // Matched by address against the outputs buildSession made, and also by media kind. The
    // writer's result is ignored, so a refused sample is simply lost.
    if (&output == videoDataOutput_.get() && sample->isVideo())
        writer_->appendVideoSampleBuffer(sample);
    else if (&output == audioDataOutput_.get() && sample->isAudio())
        writer_->appendAudioSampleBuffer(sample);
}

void AVFileRecorder::focusAfterZoom() {
    // Continuous focus at the frame's centre, with subject-area monitoring turned on so the
    // subject observer can refocus later.
    setFocusWithMode(CaptureDevice::FocusModeContinuousAutoFocus, {0.5, 0.5}, true);
}

// toggleCamera passes true. The subject-area observer then stays on the camera it was added to,
// and only the focus observer moves to the new camera.
void AVFileRecorder::addObservers(bool cameraOnly) {
    auto device = videoCaptureDevice();
    if (!device) return;
    std::weak_ptr<AVFileRecorder> weak = weak_from_this();
    if (!cameraOnly) {
        subjectDevice_ = device;
        subjectObserver_ = device->addSubjectAreaObserver([weak] {
            auto self = weak.lock();
            if (!self) return;
            // Only a change of the camera in use moves the focus; the check runs
            // on the capture queue, where the camera changes.
            self->captureQueue_->async([weak] {
                auto me = weak.lock();
                // Refocuses only while the camera the observer watches is still in use. Monitoring
                // is turned off, so a subject change moves the focus once.
                if (!me || me->videoCaptureDevice() != me->subjectDevice_) return;
                me->setFocusWithMode(CaptureDevice::FocusModeContinuousAutoFocus, {0.5, 0.5}, false);
            });
        });
    }
    observedDevice_ = device;
    // Cameras without a focus point or auto-focus get no focus observer.
    if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(CaptureDevice::FocusModeAutoFocus))
        focusObserver_ = device->addObserver("adjustingFocus", [weak, device](const std::string&, bool now, bool) {
            // Only the end of a focus pass is reported (`now` false), and only in continuous auto
            // focus.
            if (now || device->focusMode() != CaptureDevice::FocusModeContinuousAutoFocus) return;
            platform::dispatch::mainQueue()->async([weak] {
                auto self = weak.lock();
                if (!self) return;
                if (auto d = self->delegate_.lock()) d->avFileRecorderAdjustingFocusCallback(*self);
            });
        });
}

void AVFileRecorder::removeObservers(bool cameraOnly) {
    if (!cameraOnly) {
        // Removed from the device it was added to, which after a toggle may not be the camera in
        // use.
        if (subjectDevice_) subjectDevice_->removeSubjectAreaObserver(subjectObserver_);
        subjectDevice_.reset();
        subjectObserver_ = 0;
    }
    // Both tokens return to 0 and both devices are released, so a later addObservers starts clean.
    if (observedDevice_) observedDevice_->removeObserver(focusObserver_);
    observedDevice_.reset();
    focusObserver_ = 0;
}

}  // namespace live::engine
