/*
 * Records frames taken from a VideoCaptureSource at its frame rate into an ff::Mp4Writer. Each
 * frame is converted from RGB32 to YUV 4:2:0 and stamped in milliseconds, and mono 44100 Hz sound
 * from an optional CaptureSource is written after each frame. startRecording claims the recorder
 * under the State mutex and runs record() on the State's worker thread. stopRecording and the
 * destructor only raise the atomic stop flag, which the frame loop checks. The worker publishes
 * seconds written through an atomic, calls the completion, then clears recording and wakes
 * waitUntilFinished.
 */
#include "platform/media/MovieFileRecorder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/WorkerThread.h"
#include "platform/media/FfmpegSupport.h"

namespace platform::media {

// The worker lambda holds its own shared_ptr to this, so the State stays valid when the recorder
// is destroyed from inside the completion and the thread is not joined.
struct MovieFileRecorder::State {
    std::mutex mutex;
    std::condition_variable changed;
    // recording is guarded by mutex and announced through changed; stop and recorded are atomics
    // read by the frame loop without the lock.
    bool recording = false;
    std::atomic<bool> stop{false};
    std::atomic<double> recorded{0};
    dispatch::WorkerThread worker;
};

namespace {

constexpr int kAudioRate = 44100;

std::optional<platform::Error> record(VideoCaptureSource& video, CaptureSource* audio, const std::string& path,
                                      const MovieRecordingOptions& options, MovieFileRecorder::State& state) {
    platform::Error error;
    // Rounds down to an even size of at least 2, as 4:2:0 halves the chroma both ways: 641x481
    // becomes 640x480, and a width of 1 becomes 2.
    const int width = std::max(2, video.width() & ~1);
    const int height = std::max(2, video.height() & ~1);
    // A source reporting a zero or negative frame rate is recorded at 30 frames a second.
    const double rate = video.frameRate() > 0 ? video.frameRate() : 30;

    bool withAudio = options.recordsAudio && audio;
    if (withAudio) {
        AudioFormat format;
        format.sampleRate = kAudioRate;
        format.channels = 1;
        // A sound source that fails to open leaves the movie without a sound track instead of
        // failing the recording.
        withAudio = audio->open(format);
        if (withAudio) audio->start();
    }

    ff::Mp4Writer::Config config;
    config.width = width;
    config.height = height;
    // Video times are counted in milliseconds; pts below is t*1000 rounded, so at 30 fps frame 1
    // gets 33.
    config.videoTimeBase = AVRational{1, 1000};
    config.frameRate = av_d2q(rate, 1000);
    // A camera must keep up with itself.
    config.x264Preset = "veryfast";
    config.crf = options.x264Crf;
    // A sample rate of 0 tells the writer there is no sound.
    config.audioSampleRate = withAudio ? kAudioRate : 0;
    config.audioChannels = 1;
    config.audioBitRate = 64000;
    ff::Mp4Writer writer;
    if (!writer.open(path, config, &error)) {
        if (withAudio) audio->stop();
        return error;
    }

    ff::FramePtr yuv(av_frame_alloc());
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = width;
    yuv->height = height;
    if (av_frame_get_buffer(yuv.get(), 0) < 0) return ff::makeError(kVideoErrorEncodeFailed, "Cannot Record", "memory");
    ff::SwsPtr sws;
    VideoFrame frame;
    std::vector<std::int16_t> samples;
    std::vector<float> floats;
    std::int64_t samplesWritten = 0;
    const auto startTime = std::chrono::steady_clock::now();

    for (std::int64_t i = 0;; ++i) {
        // The time is recomputed from the index rather than summed frame by frame, so rounding
        // cannot build up over a long recording.
        const double t = i / rate;
        // The tolerance makes the limit exact: at 30 fps with a 1 s limit, frames 0 to 29 are
        // written and frame 30 (t = 1.0) ends the loop.
        if (options.maximumDuration > 0 && t >= options.maximumDuration - 1e-9) break;
        if (state.stop) break;
        if (options.realTime) {
            auto due = startTime + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(t));
            std::this_thread::sleep_until(due);
            // Checked again because stop may have been raised during the sleep.
            if (state.stop) break;
        }
        if (!video.frameAt(t, frame) || frame.width <= 0 || frame.height <= 0) {
            if (withAudio) audio->stop();
            return ff::makeError(kVideoErrorNoCamera, "Cannot Record", "the camera gave no picture");
        }
        // sws_getCachedContext reuses the context while the source size stays the same and builds
        // a new one when it changes; release and reset hand ownership in and out of the smart
        // pointer.
        sws.reset(sws_getCachedContext(sws.release(), frame.width, frame.height, AV_PIX_FMT_RGB32, width, height,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        // av_frame_make_writable gives the frame its own buffer if the previous write left it
        // shared, so converting into it cannot alter a picture still held downstream.
        if (!sws || av_frame_make_writable(yuv.get()) < 0) {
            if (withAudio) audio->stop();
            return ff::makeError(kVideoErrorEncodeFailed, "Cannot Record", "cannot convert the picture");
        }
        const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(frame.pixels.data()), nullptr, nullptr,
                                      nullptr};
        // One packed plane of 4 bytes a pixel, rows without padding.
        int srcStride[4] = {frame.width * 4, 0, 0, 0};
        sws_scale(sws.get(), src, srcStride, 0, frame.height, yuv->data, yuv->linesize);
        yuv->pts = std::llround(t * 1000);
        if (!writer.writeVideo(yuv.get(), &error)) {
            if (withAudio) audio->stop();
            return error;
        }
        const double end = (i + 1) / rate;
        // recorded is the end of the frame just written, e.g. 1/30 s once frame 0 is written at 30
        // fps.
        state.recorded = end;
        if (withAudio) {
            // Sound is kept level with video: the target is the sample count up to this frame's
            // end minus what was already written, e.g. 1470 samples for frame 0 at 30 fps.
            std::int64_t wanted = std::llround(end * kAudioRate) - samplesWritten;
            // A device is asked only for what it already holds; any shortfall is carried to the
            // next frame because samplesWritten counts only what was written.
            if (audio->isDevice()) wanted = std::min<std::int64_t>(wanted, audio->framesAvailable());
            if (wanted > 0) {
                samples.resize(static_cast<std::size_t>(wanted));
                std::size_t got = audio->read(samples.data(), samples.size());
                got = std::min(got, samples.size());
                floats.resize(got);
                // Maps 16-bit samples onto floats in [-1, 1).
                for (std::size_t k = 0; k < got; ++k) floats[k] = samples[k] / 32768.0f;
                const float* planes[1] = {floats.data()};
                if (!writer.writeAudio(planes, static_cast<int>(got), &error)) {
                    audio->stop();
                    return error;
                }
                samplesWritten += static_cast<std::int64_t>(got);
            }
        }
    }
    if (withAudio) audio->stop();
    // When the loop ended before any frame, the writer is not finished and an error is returned
    // instead.
    if (state.recorded.load() <= 0)
        return ff::makeError(kVideoErrorUnknown, "Cannot Record", "stopped before the first frame");
    if (!writer.finish(&error)) return error;
    return std::nullopt;
}

}  // namespace

MovieFileRecorder::MovieFileRecorder(std::shared_ptr<VideoCaptureSource> video, std::shared_ptr<CaptureSource> audio)
    : video_(std::move(video)), audio_(std::move(audio)), state_(std::make_shared<State>()) {}

MovieFileRecorder::~MovieFileRecorder() {
    // Raising stop makes the frame loop end at its next check.
    state_->stop = true;
    // From the completion itself the thread ends on its own once it returns.
    if (!state_->worker.isCurrent()) state_->worker.join();
}

bool MovieFileRecorder::startRecording(const std::string& outputPath, const MovieRecordingOptions& options,
                                       Completion completion) {
    {
        std::lock_guard lock(state_->mutex);
        // A second start while one runs answers false and never calls its completion.
        if (state_->recording) return false;
        state_->recording = true;
    }
    // The previous worker clears recording just before its thread returns, so the thread may still
    // be running here; it is joined before a new one starts.
    state_->worker.join();  // the previous recording has ended
    state_->stop = false;
    state_->recorded = 0;
    // The lambda gets its own copies of the shared pointers and the path, keeping the sources and
    // the State alive for the whole run.
    auto state = state_;
    auto video = video_;
    auto audio = audio_;
    std::string path = outputPath;
    state_->worker.start("sf-recorder", [state, video, audio, path, options, completion = std::move(completion)] {
        std::optional<platform::Error> error;
        if (!video)
            error = ff::makeError(kVideoErrorNoCamera, "Cannot Record", "no camera");
        else if (path.empty())
            error = ff::makeError(kVideoErrorCannotWrite, "Cannot Save", "no output file");
        else
            error = record(*video, audio.get(), path, options, *state);
        // The completion runs before recording is cleared, so waitUntilFinished returns only after
        // it has been called; on error the path passed is empty.
        if (completion) completion(error ? std::string() : path, error);
        {
            std::lock_guard lock(state->mutex);
            state->recording = false;
        }
        state->changed.notify_all();
    });
    return true;
}

// Only raises the flag; the worker notices it at the next frame or after its real-time sleep, and
// the file written so far is finished.
void MovieFileRecorder::stopRecording() { state_->stop = true; }

void MovieFileRecorder::waitUntilFinished() {
    std::unique_lock lock(state_->mutex);
    // Returns at once when nothing runs, otherwise when the worker clears recording after the
    // completion.
    state_->changed.wait(lock, [&] { return !state_->recording; });
}

bool MovieFileRecorder::isRecording() const {
    std::lock_guard lock(state_->mutex);
    return state_->recording;
}

double MovieFileRecorder::recordedDuration() const { return state_->recorded.load(); }

}  // namespace platform::media
