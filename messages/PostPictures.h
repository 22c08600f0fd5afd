#pragma once
// How a new picture leaves the composer: its longer side brought down to at
// most 1000 pixels (never enlarged), then JPEG at quality 0.8; when that is
// over 307,200 bytes at 0.6, and when still over at 0.4, kept whatever its size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/Image.h"

namespace messages {

struct PostPictureBudget {
    static constexpr double kMaxSide = 1000;
    static constexpr std::size_t kMaxBytes = 307200;
    static constexpr double kQualities[] = {0.8, 0.6, 0.4};
};

// The picture as the composer sends it; empty for a picture that cannot be
// drawn or encoded (a null image).
std::vector<std::uint8_t> postPictureJpeg(const platform::media::Image& image);
// The scaled picture alone (the size the JPEG is made at).
platform::media::Image postPictureScaled(const platform::media::Image& image);

}  // namespace messages
