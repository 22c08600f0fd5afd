/*
 * Wraps one platform asset writer for a single movie. The constructor configures the inputs and
 * starts writing. Each append passes a sample through only while the writer is writing and its
 * input is ready. The first accepted sample fixes the movie's start time, and finishing is
 * attempted only after that.
 */
#include "live/engine/AVFileWriter.h"

#include <algorithm>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"

namespace live::engine {

using platform::media::AssetWriter;

AVFileWriter::AVFileWriter(std::string path, int videoWidth, int videoHeight, int videoFPS,
                           int videoMaxKeyFrameInterval, int videoBitRate, int audioSampleRate, int audioBitRate)
    : path_(std::move(path)) {
    AssetWriter::VideoSettings v;
    v.width = videoWidth;
    v.height = videoHeight;
    v.fps = videoFPS;
    v.maxKeyFrameInterval = videoMaxKeyFrameInterval;
    v.bitRate = videoBitRate;
    v.allowFrameReordering = false;
    // Read on every construction and clamped to 0 to 16: 32 gives 16, and -1 gives 0.
    v.threads = int(std::clamp<std::int64_t>(platform::settings::integer("VideoEncoderThreads", 0), 0, 16));
    std::optional<AssetWriter::AudioSettings> a;
    if (audioSampleRate > 0 && audioBitRate > 0) a = AssetWriter::AudioSettings{audioSampleRate, 1, audioBitRate};
    writer_ = AssetWriter::create(path_, v, a);
    writer_->startWriting();
}

bool AVFileWriter::append(const platform::media::SampleBufferRef& sample, bool video) {
    if (!sample || !sample->dataReady) return false;
    // Once the writer has failed or finished, every later sample is refused.
    if (writer_->status() != AssetWriter::Status::Writing) return false;
    if (video ? !writer_->isReadyForMoreVideo() : !writer_->isReadyForMoreAudio()) return false;
    // The first accepted sample, video or audio, sets the session's start to its timestamp.
    // Samples refused before it never count.
    if (!started_) {
        started_ = true;
        writer_->startSessionAtSourceTime(sample->pts);
    }
    return video ? writer_->appendVideo(sample) : writer_->appendAudio(sample);
}

bool AVFileWriter::appendVideoSampleBuffer(const platform::media::SampleBufferRef& sample) {
    return append(sample, true);
}

bool AVFileWriter::appendAudioSampleBuffer(const platform::media::SampleBufferRef& sample) {
    return append(sample, false);
}

bool AVFileWriter::finishWithCompletionHandler(std::function<void()> completion) {
    // The completion is dropped in this case, so the caller must clean up when the answer is
    // false.
    if (writer_->status() != AssetWriter::Status::Writing || !started_) {
        writer_->cancelWriting();
        return false;
    }
    return writer_->finishWriting(std::move(completion));
}

}  // namespace live::engine
