#pragma once
// The asset writer: takes captured pictures (NV12) and sound (16-bit PCM) with
// their capture times, encodes them (H.264 through libx264: High profile, the
// given average bit rate and key-frame interval, frame reordering only when
// allowed; AAC through FFmpeg's encoder, resampled to the track's rate) and
// writes a QuickTime movie. Every packet goes to the file as soon as it is
// encoded (length-prefixed NAL units inside the growing 'mdat'), so a reader
// can follow the file while it grows; the index is written by finishWriting.
//
// Appends are taken on any thread and encoded in order on the writer's own
// queue; the writer holds at most kMaxPending samples, and an append beyond
// that (the input not ready for more data) is refused and lost. A failed
// encode or write fails the writer for good. The finish completion runs on
// the writer's queue, not the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/SampleBuffer.h"

namespace platform::media {

class AssetWriter : public std::enable_shared_from_this<AssetWriter> {
public:
    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

    struct VideoSettings {
        int width = 1280;
        int height = 720;
        int fps = 25;
        int maxKeyFrameInterval = 100;
        int bitRate = 800000;
        bool allowFrameReordering = false;
        // Encoder threads (0: automatic); 1 gives one slice a picture.
        int threads = 0;
    };
    struct AudioSettings {
        int sampleRate = 44100;
        int channels = 1;
        int bitRate = 64000;
    };

    static constexpr std::size_t kMaxPending = 8;
    // The x264 preset and tuning of every writer: real-time encoding without
    // look-ahead, so no picture is held back waiting for later ones.
    static constexpr const char* kPreset = "veryfast";
    static constexpr const char* kTune = "zerolatency";

    // Removes any file at the path. No audio settings: no sound track.
    static std::shared_ptr<AssetWriter> create(const std::string& path, const VideoSettings& video,
                                               std::optional<AudioSettings> audio = std::nullopt);
    AssetWriter(std::string path, VideoSettings video, std::optional<AudioSettings> audio);
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    const std::string& path() const { return path_; }
    bool hasAudio() const { return audio_.has_value(); }

    // Opens the encoders and the file and writes its header; false (Failed)
    // when any of them cannot be made. Only from Unknown.
    bool startWriting();
    // The capture time that becomes the movie's time 0.
    void startSessionAtSourceTime(MediaTime time);
    Status status() const;
    std::string errorText() const;

    bool isReadyForMoreVideo() const;
    bool isReadyForMoreAudio() const;
    // False when not writing, not ready, or the sample is not of the track's
    // kind (a picture of another size, sound without samples).
    bool appendVideo(const SampleBufferRef& sample);
    bool appendAudio(const SampleBufferRef& sample);

    // Only while writing: encodes what is pending, flushes the encoders and
    // writes the index; then Completed (or Failed) and the completion, on the
    // writer's queue; answers true. In any other state nothing happens (false).
    bool finishWriting(std::function<void()> completion);
    // Stops writing and leaves the file as it is.
    void cancelWriting();

    // Pictures and sound buffers encoded so far.
    std::uint64_t videoFramesWritten() const;
    // Samples taken and not yet encoded (the input is ready while under kMaxPending).
    std::size_t pendingSamples() const;

    struct Impl;

private:
    bool append(const SampleBufferRef& sample, bool video);

    std::string path_;
    VideoSettings video_;
    std::optional<AudioSettings> audio_;
    std::shared_ptr<Impl> impl_;
};
using AssetWriterRef = std::shared_ptr<AssetWriter>;

}  // namespace platform::media
