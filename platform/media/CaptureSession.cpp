/*
 * Runs a capture session, with inputs and outputs registered under the mutex m. startRunning
 * resets the capture state and opens a microphone source from the settings when an audio input is
 * present, then either starts a worker thread or leaves capture to step() under manual pacing.
 * Each pass (captureOnce) copies the camera, outputs and size under m, then makes one picture and
 * every whole sound buffer due by the end of that picture's duration under captureM, and delivers
 * them after releasing it. stopRunning wakes the worker through the condition variable, joins it
 * and stops the microphone.
 */
#include "platform/media/CaptureSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>

#include "platform/dispatch/WorkerThread.h"
#include "platform/foundation/Settings.h"
#include "platform/media/CapturePictureMaker.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/FfmpegSupport.h"

namespace platform::media {

// Rounds to the nearest tick: 1.5 s at timescale 600 gives 900/600; a non-positive timescale, NaN
// or infinity gives an empty MediaTime {}.
MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(seconds)) return {};
    return {std::int64_t(std::llround(seconds * double(timescale))), timescale};
}

namespace {

using capture::makePictureMaker;
using capture::PictureMaker;

// Copied into each session when it is constructed, so changing it affects only sessions made
// afterwards.
std::atomic<CaptureSession::Pacing> gPacing{CaptureSession::Pacing::RealTime};

// The capture clock: seconds of the monotonic clock, the host time every sample
// is stamped with.
double hostSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Shared by the session and its worker thread, which holds its own shared_ptr to it. m guards
// configuration, run flags and observers, and captureM guards the capture state.
struct CaptureSession::Impl {
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<CaptureDeviceInputRef> inputs;
    std::vector<CaptureOutputRef> outputs;
    int width = 1280, height = 720;
    bool running = false;
    bool stopThread = false;
    std::unique_ptr<dispatch::WorkerThread> thread;
    // Nesting depth of beginConfiguration and commitConfiguration; commit never takes it below
    // zero.
    int configuring = 0;

    // Capture state, on the capturing thread (or step()'s caller) only.
    std::mutex captureM;
    CaptureDeviceRef camera;
    std::unique_ptr<PictureMaker> maker;
    std::shared_ptr<CaptureSource> microphone;
    int audioRate = 44100;
    std::size_t audioBufferBytes = 2048;
    // Pictures made since startRunning; also the frame number and index handed to the maker for
    // the next picture.
    std::uint32_t pictures = 0;
    // 0 means no limit; read from "CameraFrameLimit" at each start, with negative settings clamped
    // to 0.
    std::uint32_t frameLimit = 0;
    bool cameraEnded = false;
    double start = 0;        // capture clock at the first picture
    double lastPicture = 0;  // capture clock of the last picture
    // Advanced by a full buffer per read even when the source gives fewer, so audio timestamps
    // stay on the buffer grid.
    std::uint64_t audioFrames = 0;
    SampleBufferRef latest;

    int nextObserver = 1;
    std::map<int, EventObserver> eventObservers;

    // First device of that type; canAddInput allows at most one input per type. The caller holds
    // m.
    CaptureDeviceRef inputOf(CaptureDevice::MediaType type) const {
        for (const auto& i : inputs)
            if (i->device()->mediaType() == type) return i->device();
        return nullptr;
    }
    // The caller holds m; the copied references let delivery run after the lock is released.
    std::vector<CaptureOutputRef> outputsOf(CaptureOutput::Kind kind) const {
        std::vector<CaptureOutputRef> out;
        for (const auto& o : outputs)
            if (o->kind() == kind) out.push_back(o);
        return out;
    }
    // Seconds between pictures: the camera's active minimum frame duration, or 1/25 s (40 ms)
    // without a camera or when that duration is not positive.
    double frameDuration() const {
        if (!camera) return 1.0 / 25;
        const double d = camera->activeMinFrameDuration();
        return d > 0 ? d : 1.0 / 25;
    }
};

void CaptureSession::setDefaultPacing(Pacing pacing) { gPacing = pacing; }
CaptureSession::Pacing CaptureSession::defaultPacing() { return gPacing; }

std::shared_ptr<CaptureSession> CaptureSession::create() { return std::make_shared<CaptureSession>(); }

// Pacing is read once here and never changes for this session.
CaptureSession::CaptureSession() : pacing_(gPacing.load()), impl_(std::make_shared<Impl>()) { ff::quietLogging(); }

CaptureSession::~CaptureSession() { stopRunning(); }

bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
    return preset == kPreset1280x720 || preset == kPresetHigh;
}

// Every accepted preset gives 1280x720; a refused preset leaves both the name and the size
// unchanged.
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
    // One input per media type: a second camera or microphone is refused until the first is
    // removed.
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
    // Removing an input that was never added does nothing.
    std::erase(impl_->inputs, input);
}

std::vector<CaptureDeviceInputRef> CaptureSession::inputs() const {
    std::lock_guard lock(impl_->m);
    return impl_->inputs;
}

bool CaptureSession::canAddOutput(const CaptureOutputRef& output) const {
    if (!output) return false;
    std::lock_guard lock(impl_->m);
    // Refuses null and duplicates; outputs of any kind are accepted.
    return std::find(impl_->outputs.begin(), impl_->outputs.end(), output) == impl_->outputs.end();
}

void CaptureSession::addOutput(const CaptureOutputRef& output) {
    if (!canAddOutput(output)) return;
    // The output holds only a weak reference, so it never keeps the session alive; weak_from_this
    // is empty unless the session is owned by a shared_ptr, as create() makes it.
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
    // Ids start at 1 and are not reused within a session.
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
    // Held for the whole pass so that step() and the worker never capture at once; m is taken
    // inside it briefly, always in the order captureM then m.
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
        // A camera without a maker still counts as present but yields no pictures.
        d.maker = camera ? makePictureMaker(*camera) : nullptr;
    }
    // The first pass of a run fixes the start, and picture and audio offsets are measured from it.
    if (d.pictures == 0 && d.audioFrames == 0) d.start = now;
    const double frameDuration = d.frameDuration();
    SampleBufferRef picture;
    if (d.camera && d.maker && !d.cameraEnded) {
        // Once the limit is reached the camera stays ended for the rest of the run, and `ended` is
        // set on this pass only.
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
            // A picture the maker fails to make is not counted: the frame number and latest
            // picture stay as they were, and the next pass tries the same index again.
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
        // 16-bit mono, so two bytes per frame: the default 2048 bytes gives 1024 frames.
        const std::size_t framesPerBuffer = std::max<std::size_t>(1, d.audioBufferBytes / 2);
        const double until = (now - d.start) + frameDuration;
        // At 44100 Hz with 1024-frame buffers and 40 ms pictures, the first pass (until = 0.04)
        // takes one buffer, because a second would end at 0.0464 s; the 1e-9 admits a buffer
        // ending exactly on the boundary despite rounding.
        while (double(d.audioFrames + framesPerBuffer) / d.audioRate <= until + 1e-9) {
            auto s = std::make_shared<SampleBuffer>();
            s->type = SampleBuffer::Type::Audio;
            s->sampleRate = d.audioRate;
            s->channels = 1;
            // Stamped on the audio frame grid from the start rather than from the host clock, so
            // consecutive buffers are contiguous.
            s->pts = MediaTime::fromSeconds(d.start + double(d.audioFrames) / d.audioRate);
            s->data.resize(framesPerBuffer * 2);
            const std::size_t got =
                d.microphone->read(reinterpret_cast<std::int16_t*>(s->data.data()), framesPerBuffer);
            // A short read keeps only the frames that came, and a buffer with none is dropped.
            if (got < framesPerBuffer) s->data.resize(got * 2);
            d.audioFrames += framesPerBuffer;
            if (!s->data.empty()) sound.push_back(s);
            // A device that ran short ends this pass; generators always give the full count, so
            // the loop runs until the picture's end.
            if (d.microphone->isDevice() && got < framesPerBuffer) break;
        }
    }
    // Lets the camera advance its focus and exposure settling once per pass, even when no picture
    // was made.
    if (d.camera) d.camera->pictureCaptured();
    // Outputs get the samples after captureM is released, so accessors that take captureM are not
    // held up during delivery.
    lock.unlock();
    if (picture)
        for (auto& o : videoOuts) o->deliver(picture, realTime);
    for (auto& s : sound)
        for (auto& o : audioOuts) o->deliver(s, realTime);
    return picture || !sound.empty() || (d.microphone != nullptr);
}

// Observers are copied under m and called without it, so an observer may add or remove observers.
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
        // Starting a session that already runs does nothing.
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
        // Settings are read at each start: a negative frame limit means none, the rate is held to
        // 8000–96000 Hz and the buffer to 2 bytes–1 MiB.
        d.frameLimit = std::uint32_t(std::max<std::int64_t>(0, settings::integer("CameraFrameLimit", 0)));
        d.audioRate = int(std::clamp<std::int64_t>(settings::integer("AudioCaptureRate", 44100), 8000, 96000));
        d.audioBufferBytes =
            std::size_t(std::clamp<std::int64_t>(settings::integer("AudioCaptureBufferBytes", 2048), 2, 1 << 20));
        // The old source is dropped; a new one is opened only when an audio input is present, and
        // it stays null if no source opens.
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
    // Manual pacing starts no thread; step() drives capture instead.
    if (pacing_ == Pacing::Manual) return;
    d.thread = std::make_unique<dispatch::WorkerThread>();
    // The thread captures impl_ by value, so Impl outlives the session object while the thread
    // runs.
    d.thread->start("camera", [impl = impl_] {
        Impl& w = *impl;
        const double t0 = hostSeconds();
        std::uint64_t n = 0;
        bool told = false;
        for (;;) {
            double due;
            {
                std::lock_guard l(w.captureM);
                // Deadlines are t0 plus n frame durations rather than the last wake plus one, so
                // lateness does not build up; at 30 fps pass 9 is due 0.3 s after t0. The duration
                // is read again on each pass.
                due = t0 + double(n) * w.frameDuration();
            }
            std::unique_lock lock(w.m);
            // A deadline already past gives a zero wait, and the pass runs at once.
            const auto wait = std::chrono::duration<double>(std::max(0.0, due - hostSeconds()));
            // The predicate catches a stop set before the wait as well as during it.
            w.cv.wait_for(lock, wait, [&] { return w.stopThread; });
            if (w.stopThread) return;
            lock.unlock();
            bool ended = false;
            // Stamped with the actual wake time, not the deadline.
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
        // Virtual clock: the first step of a run is stamped 1000 s, and each later one a frame
        // duration after the last picture (1000, 1000.0333, … at 30 fps). After the camera ends it
        // follows the audio, so each step still yields about one frame duration of sound.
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
    // Reported on the single step where the limit is reached.
    if (ended) postEvent(d, "RuntimeError");
    // True only while pictures can still come; after the camera ends it is false even though sound
    // was captured.
    return captured && !cameraEnded;
}

void CaptureSession::stopRunning() {
    Impl& d = *impl_;
    std::unique_ptr<dispatch::WorkerThread> t;
    {
        std::lock_guard lock(d.m);
        // Stopping a stopped session does nothing, so the destructor after an explicit stop has no
        // effect.
        if (!d.running) return;
        d.running = false;
        d.stopThread = true;
        // Moved out under m and joined after m is released, because the worker needs m to see
        // stopThread.
        t = std::move(d.thread);
    }
    d.cv.notify_all();
    if (t) t->join();
    std::lock_guard lock(d.captureM);
    // Stopped after the join and under captureM, so neither the worker nor a step() is in the
    // middle of a read.
    if (d.microphone) d.microphone->stop();
    d.microphone.reset();
}

}  // namespace platform::media
