#pragma once
// What the capture session draws its pictures with: the stamped test pattern or a
// media file's video, as the setting `VideoCaptureSource` picks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/CaptureSession.h"

namespace platform::media::capture {

std::string cameraSetting();

class PictureMaker {
public:
    virtual ~PictureMaker() = default;
    // The picture `number` captured at `seconds` on the capture clock (its
    // `elapsed` seconds after the start), into an NV12 buffer of the size.
    virtual bool make(std::vector<std::uint8_t>& nv12, int width, int height, std::uint32_t number, double seconds,
                      double elapsed) = 0;
};

// The device's maker for the current setting; null for a setting with no pictures.
std::unique_ptr<PictureMaker> makePictureMaker(const CaptureDevice& device);

}  // namespace platform::media::capture
