#pragma once
// One asset writer with its video input (H.264: the size, frame rate, key-frame
// interval and bit rate given, no frame reordering, High profile) and, when an
// audio rate and bit rate are both above 0, an audio input (AAC, mono). The
// file (a QuickTime movie) is created at once; the first sample appended
// starts the movie's time.
//
// The encoder threads come from the setting "VideoEncoderThreads" (0, the
// default: automatic; 1 gives the same bytes as libx264 run on one thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/AssetWriter.h"

namespace live::engine {

class AVFileWriter {
public:
    AVFileWriter(std::string path, int videoWidth, int videoHeight, int videoFPS, int videoMaxKeyFrameInterval,
                 int videoBitRate, int audioSampleRate = 0, int audioBitRate = 0);

    const std::string& path() const { return path_; }

    // False when the sample's data is not ready, the writer has failed, or its
    // input is not ready for more (the sample is then lost).
    bool appendVideoSampleBuffer(const platform::media::SampleBufferRef& sample);
    bool appendAudioSampleBuffer(const platform::media::SampleBufferRef& sample);

    // Only while writing a movie that has its first sample: finishes the file
    // and calls the completion on the writer's queue; answers true. Otherwise
    // (nothing was ever appended, or the writer failed) the file is abandoned,
    // the completion is never called, and the answer is false.
    bool finishWithCompletionHandler(std::function<void()> completion);

    bool hasStarted() const { return started_; }
    // Samples appended and not yet written.
    std::size_t pendingSamples() const { return writer_->pendingSamples(); }
    platform::media::AssetWriter::Status status() const { return writer_->status(); }
    std::string errorText() const { return writer_->errorText(); }

private:
    bool append(const platform::media::SampleBufferRef& sample, bool video);

    std::string path_;
    platform::media::AssetWriterRef writer_;
    bool started_ = false;
};

}  // namespace live::engine
