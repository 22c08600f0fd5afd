#pragma once
// A video or audio file opened once to read what a screen asks of it: duration,
// natural size, which tracks it has and how its picture is to be turned. Opening
// reads only the container headers; frames come from AssetImageGenerator.

#include <memory>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::media {

// The preferred transform of the video track, in the track header's matrix
// convention: x' = a*x + c*y + tx, y' = b*x + d*y + ty. A picture stored
// landscape and shown turned 90 degrees clockwise has (0, 1, -1, 0).
struct TrackTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const TrackTransform&, const TrackTransform&) = default;
};

// Clockwise degrees 0, 90, 180 or 270 -> the transform with translation that keeps
// the turned picture at the origin (width and height are the natural size).
TrackTransform transformForRotation(int degrees, int width, int height);

// (0, 1, -1, 0) 90, (0, -1, 1, 0) 270, (-1, 0, 0, -1) 180, anything else 0.
int rotationDegreesForTransform(const TrackTransform& t);

// Errors of the video operations: this domain and one of these codes.
inline constexpr const char* kVideoErrorDomain = "VideoErrorDomain";
enum VideoErrorCode : long {
    kVideoErrorUnknown = 1,       // unknown preset, anything else
    kVideoErrorCannotOpen = 2,    // missing, unreadable or not media
    kVideoErrorNoFrame = 3,       // no picture could be decoded at that time
    kVideoErrorDecodeFailed = 4,  // corrupt or truncated data, no video to export
    kVideoErrorEncodeFailed = 5,  // encoder or muxer refused
    kVideoErrorCannotWrite = 6,   // output file could not be created (or already exists)
    kVideoErrorCancelled = 7,     // cancelled by the caller
    kVideoErrorNoCamera = 8,      // no capture source available
};

class VideoAsset {
public:
    // A path or a "file://" URL. nullptr (and the error filled) when the file
    // cannot be opened or holds neither video nor audio.
    static std::shared_ptr<VideoAsset> open(const std::string& pathOrFileUrl, platform::Error* error = nullptr);

    ~VideoAsset();
    VideoAsset(const VideoAsset&) = delete;
    VideoAsset& operator=(const VideoAsset&) = delete;

    // The file path (a file URL is turned into its path).
    const std::string& path() const;
    // Seconds; 0 when unknown.
    double duration() const;
    bool hasVideo() const;
    bool hasAudio() const;
    // Natural size of the first video track, as stored (before the transform);
    // 0 without video.
    int width() const;
    int height() const;
    // From the track's display matrix; the identity without one or without video.
    TrackTransform preferredTransform() const;
    // rotationDegreesForTransform(preferredTransform()).
    int rotationDegrees() const;
    // Average frames per second of the video track; 0 when unknown.
    double frameRate() const;

    struct Impl;

private:
    explicit VideoAsset(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::media
