#pragma once
// Where the camera's picture comes from on a machine without one: a synthetic test
// pattern (colour bars and a square that moves with time) or a media file
// played in a loop. Which one is a setting, "VideoCaptureSource":
//   "pattern"       the test pattern, 640x480 at 30 frames a second (the default)
//   "file:<path>"   the file's video, looped
//   "none"          no camera: opening fails with kVideoErrorNoCamera (so does any
//                   other value, or a file without usable video)
// Frames are generated on demand for a time, so recording can run faster or slower
// than real time. Sources may be asked from several threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/Image.h"
#include "platform/media/VideoAsset.h"  // error domain and codes

namespace platform::media {

// One picture: premultiplied ARGB32 in native order (Image::fromPixels' layout),
// width * height pixels, no padding.
struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class VideoCaptureSource {
public:
    virtual ~VideoCaptureSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double frameRate() const = 0;
    // The picture at `seconds` from the start of capture; false when none can be made.
    virtual bool frameAt(double seconds, VideoFrame& frame) = 0;
    // "pattern", "file:<path>".
    virtual std::string description() const = 0;
};

std::shared_ptr<VideoCaptureSource> makePatternVideoSource(int width = 640, int height = 480, double frameRate = 30);
// nullptr (error filled) when the file has no decodable video.
std::shared_ptr<VideoCaptureSource> makeFileVideoSource(const std::string& path, platform::Error* error = nullptr);
// The source the setting names; nullptr with kVideoErrorNoCamera when it is "none"
// or the file cannot be opened (a missing camera is reported, not replaced).
std::shared_ptr<VideoCaptureSource> openVideoCaptureSourceFromSettings(platform::Error* error = nullptr);

// A still picture from the camera (the frame at `seconds`); the null image on failure.
Image captureStillImage(VideoCaptureSource& source, double seconds = 0);

}  // namespace platform::media
