#pragma once
// Records a capture source (and optionally a sound capture source) into an MP4 with
// H.264 and AAC, faststart, for a given length or until stopped. Runs on its own
// thread; the completion is called there once with the path (empty on failure)
// or an error; a failed or empty recording leaves no file. Each
// recording writes the path it is given; an existing file there is replaced.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/VideoCaptureSource.h"

namespace platform::media {

struct MovieRecordingOptions {
    double maximumDuration = 30;  // seconds of video; <= 0 means until stopped
    // Real time: frames are taken as the wall clock passes (a camera). Otherwise they
    // are generated as fast as the encoder takes them (tests, tools), and only
    // maximumDuration or stopRecording ends the recording.
    bool realTime = true;
    bool recordsAudio = true;  // from the sound source, 44100 Hz mono AAC
    int x264Crf = 23;
};

class MovieFileRecorder {
public:
    using Completion = std::function<void(const std::string& path, const std::optional<platform::Error>& error)>;

    // audio may be null (no sound track).
    MovieFileRecorder(std::shared_ptr<VideoCaptureSource> video, std::shared_ptr<CaptureSource> audio);
    ~MovieFileRecorder();  // stops and waits
    MovieFileRecorder(const MovieFileRecorder&) = delete;
    MovieFileRecorder& operator=(const MovieFileRecorder&) = delete;

    // False (and no completion) when a recording is already running.
    bool startRecording(const std::string& outputPath, const MovieRecordingOptions& options, Completion completion);
    // Ends the recording; the file written so far is completed and kept.
    void stopRecording();
    // Blocks until a running recording has called its completion.
    void waitUntilFinished();
    bool isRecording() const;
    // Seconds of video written so far.
    double recordedDuration() const;

    struct State;

private:
    std::shared_ptr<VideoCaptureSource> video_;
    std::shared_ptr<CaptureSource> audio_;
    std::shared_ptr<State> state_;
};

}  // namespace platform::media
